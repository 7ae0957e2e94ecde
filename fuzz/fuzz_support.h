// What the fuzz targets share: a scratch folder for the files an input becomes, and a way to
// stop with a message when a property does not hold (the fuzzer then keeps the input).
#pragma once

#include <stdlib.h>
#include <unistd.h>

#ifdef _WIN32
#include <direct.h>
#include <io.h>
#endif

#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

namespace korva::fuzz {

// Prints the message and aborts: the fuzzer (or the sanitizer under the replay driver) reports
// the input that led here.
// mingw-w64 tells its own (C99) printf family, which the Windows build uses, from the system's.
#ifdef __MINGW_PRINTF_FORMAT
#define KORVA_FUZZ_PRINTF_FORMAT __MINGW_PRINTF_FORMAT
#else
#define KORVA_FUZZ_PRINTF_FORMAT printf
#endif
[[noreturn]] inline void Fail(const char* format, ...)
    __attribute__((format(KORVA_FUZZ_PRINTF_FORMAT, 1, 2)));
[[noreturn]] inline void Fail(const char* format, ...) {
  va_list args;
  va_start(args, format);
  std::fputs("property failed: ", stderr);
  std::vfprintf(stderr, format, args);
  std::fputc('\n', stderr);
  va_end(args);
  std::abort();
}

// A folder of this process, in memory where the system offers one (/dev/shm), removed at exit.
class ScratchFolder {
 public:
#ifdef _WIN32
  // Windows: a new folder in the user's temporary folder.
  ScratchFolder() {
    std::error_code ec;
    const std::string base = std::filesystem::temp_directory_path(ec).string();
    std::string pattern = base + "\\korva-fuzz-XXXXXX";
    if (ec || _mktemp_s(pattern.data(), pattern.size() + 1) != 0 || _mkdir(pattern.c_str()) != 0) {
      Fail("no scratch folder under %s", base.c_str());
    }
    native_ = pattern;
  }
#else
  ScratchFolder() {
    std::error_code ec;
    const char* base = std::filesystem::is_directory("/dev/shm", ec) ? "/dev/shm" : "/tmp";
    std::string pattern = std::string(base) + "/korva-fuzz-XXXXXX";
    if (mkdtemp(pattern.data()) == nullptr) Fail("no scratch folder under %s", base);
    native_ = pattern;
  }
#endif
  ~ScratchFolder() {
    std::error_code ec;
    std::filesystem::remove_all(native_, ec);
  }
  ScratchFolder(const ScratchFolder&) = delete;
  ScratchFolder& operator=(const ScratchFolder&) = delete;

  // The native path of `relative` inside the folder.
  std::string Native(const std::string& relative) const { return native_ + "/" + relative; }
  // The same path in the plug-in's form (backslashes).
  std::string Path(const std::string& relative) const {
    std::string p = Native(relative);
    for (char& c : p) {
      if (c == '/') c = '\\';
    }
    return p;
  }

  void Write(const std::string& relative, const void* bytes, size_t size) const {
    std::ofstream out(Native(relative), std::ios::binary | std::ios::trunc);
    out.write(static_cast<const char*>(bytes), static_cast<std::streamsize>(size));
    if (!out) Fail("cannot write %s", Native(relative).c_str());
  }
  void Remove(const std::string& relative) const {
    std::error_code ec;
    std::filesystem::remove(Native(relative), ec);
  }
  void MakeFolder(const std::string& relative) const {
    std::error_code ec;
    std::filesystem::create_directories(Native(relative), ec);
  }

 private:
  std::string native_;
};

// Sends the process's standard output to nowhere (the dictionary build prints its progress there).
inline void SilenceStandardOutput() {
  std::fflush(stdout);
#ifdef _WIN32
  const char* nowhere = "NUL";
#else
  const char* nowhere = "/dev/null";
#endif
  if (std::freopen(nowhere, "w", stdout) == nullptr) Fail("cannot silence stdout");
}

}  // namespace korva::fuzz
