// A temporary folder for one test, made with mkdtemp under /tmp (or a folder given; on Windows a
// new folder in the user's temporary folder or the folder given) and removed (with everything in
// it) when the test ends. Paths come in both forms: the native one for setting up and checking
// fixtures with the standard library, the Windows form for the code under test.
//
// On Windows the native path is the Windows form itself, with its drive and backslashes (a '/'
// in `relative` becomes one); Path() keeps that drive whatever drive it is given (the drive
// argument exists for the POSIX form, which has none). Folder() is the folder part alone, as a
// file specification keeps it; Path("") names the folder completely on both.
#pragma once

#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#ifdef _WIN32
#include <windows.h>
#endif

#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>

namespace korva {
namespace testing {

// The folder temporary folders go to when none is given: /tmp; on Windows the user's temporary
// folder ("" when it cannot be written in the plug-in's 8-bit paths).
inline std::string DefaultTempBase() {
#ifdef _WIN32
  wchar_t temp[MAX_PATH + 1];
  DWORD n = GetTempPathW(MAX_PATH + 1, temp);
  if (n == 0 || n > MAX_PATH) return "";
  std::string base;
  for (DWORD i = 0; i < n; ++i) {
    if (temp[i] > 0xFF) return "";
    base += static_cast<char>(temp[i]);
  }
  if (!base.empty() && base.back() == '\\') base.pop_back();
  return base;
#else
  return "/tmp";
#endif
}

class TempFolder {
 public:
  // Under the default base, or under `base` (an existing folder).
  explicit TempFolder(const std::string& base = DefaultTempBase()) {
#ifdef _WIN32
    static unsigned counter = 0;
    if (base.empty()) return;
    for (int attempt = 0; attempt < 1000; ++attempt) {
      std::string name = base + "\\korva-test-" + std::to_string(GetCurrentProcessId()) + "-" +
                         std::to_string(++counter) + "-" + std::to_string(GetTickCount());
      std::wstring wide(name.begin(), name.end());
      if (CreateDirectoryW(wide.c_str(), nullptr)) {
        native_ = name;
        return;
      }
      if (GetLastError() != ERROR_ALREADY_EXISTS) return;
    }
#else
    std::string pattern = base + "/korva-test-XXXXXX";
    if (mkdtemp(pattern.data()) != nullptr) native_ = pattern;
#endif
  }
  ~TempFolder() {
    if (native_.empty()) return;
    std::error_code ec;
    // Read-only files and folders left by a test must not stop the clean-up.
    for (auto it = std::filesystem::recursive_directory_iterator(native_, ec);
         !ec && it != std::filesystem::recursive_directory_iterator(); it.increment(ec)) {
      std::filesystem::permissions(it->path(), std::filesystem::perms::owner_all,
                                   std::filesystem::perm_options::add, ec);
    }
    std::filesystem::remove_all(native_, ec);
  }
  TempFolder(const TempFolder&) = delete;
  TempFolder& operator=(const TempFolder&) = delete;

  bool ok() const {
    return !native_.empty();
  }

  // The native path of `relative` (with '/') inside the folder; the folder itself for "".
#ifdef _WIN32
  // (On Windows with backslashes throughout: the Windows form.)
  std::string Native(const std::string& relative = "") const {
    std::string p = native_ + "\\" + relative;
    for (char& c : p) {
      if (c == '/') c = '\\';
    }
    return p;
  }
#else
  std::string Native(const std::string& relative = "") const {
    return native_ + "/" + relative;
  }
#endif

  // The Windows form of the same path: '\' separators, optionally behind a drive.
  std::string Path(const std::string& relative = "", const std::string& drive = "") const {
#ifdef _WIN32
    (void)drive;
    std::string p = Native(relative);
#else
    std::string p = drive + Native(relative);
#endif
    for (char& c : p) {
      if (c == '/') c = '\\';
    }
    return p;
  }

  // The Windows form of the folder alone, without its drive, ending with a backslash.
  std::string Folder() const {
    std::string p = Path("");
#ifdef _WIN32
    if (p.size() >= 2 && p[1] == ':') p.erase(0, 2);
#endif
    return p;
  }

  void WriteFile(const std::string& relative, const std::string& bytes) const {
    std::ofstream out(Native(relative), std::ios::binary | std::ios::trunc);
    out << bytes;
  }

  std::string ReadFile(const std::string& relative) const {
    std::ifstream in(Native(relative), std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
  }

  bool Exists(const std::string& relative) const {
    struct stat st;
    return stat(Native(relative).c_str(), &st) == 0;
  }

  void MakeFolder(const std::string& relative) const {
    std::filesystem::create_directories(Native(relative));
  }

 private:
  std::string native_;
};

// A folder in memory for tests that flush files to disk often (journaled storage files): /dev/shm
// where the system has it, else /tmp. On Windows the user's temporary folder, which the test runs
// under Wine keep in memory (see cmake/wine-run.in).
inline std::string MemoryTempBase() {
#ifdef _WIN32
  return DefaultTempBase();
#else
  struct stat st;
  return stat("/dev/shm", &st) == 0 && S_ISDIR(st.st_mode) && access("/dev/shm", W_OK) == 0
             ? "/dev/shm"
             : "/tmp";
#endif
}

}  // namespace testing
}  // namespace korva
