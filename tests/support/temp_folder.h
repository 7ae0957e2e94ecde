// A temporary folder for one test, made with mkdtemp under /tmp and removed (with everything in
// it) when the test ends. Paths come in both forms: the native POSIX one for setting up and
// checking fixtures with the standard library, the Windows form for the code under test.
#pragma once

#include <stdlib.h>
#include <sys/stat.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>

namespace korva {
namespace testing {

class TempFolder {
 public:
  TempFolder() {
    char pattern[] = "/tmp/korva-test-XXXXXX";
    if (mkdtemp(pattern) != nullptr) native_ = pattern;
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

  bool ok() const { return !native_.empty(); }

  // The native path of `relative` (with '/') inside the folder; the folder itself for "".
  std::string Native(const std::string& relative = "") const { return native_ + "/" + relative; }

  // The Windows form of the same path: '\' separators, optionally behind a drive.
  std::string Path(const std::string& relative = "", const std::string& drive = "") const {
    std::string p = drive + Native(relative);
    for (char& c : p) {
      if (c == '/') c = '\\';
    }
    return p;
  }

  // The Windows form of the folder alone, without its drive, ending with a backslash.
  std::string Folder() const { return Path(""); }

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

}  // namespace testing
}  // namespace korva
