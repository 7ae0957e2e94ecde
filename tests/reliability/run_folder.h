// A folder for the files of one sweep, in memory where the system offers one (/dev/shm: the
// engine flushes its files, and a disk makes thousands of flushes slow), else under /tmp; removed
// with everything in it at the end. Windows has no such folder: there it is a test's temporary
// folder.
#pragma once

#include <stdlib.h>
#include <unistd.h>

#include <filesystem>
#include <string>

#include "support/temp_folder.h"

namespace korva::testing {

#ifdef _WIN32

class RunFolder {
 public:
  bool ok() const { return folder_.ok(); }
  // The native path of `name` in the folder.
  std::string Native(const std::string& name) const { return folder_.Native(name); }

 private:
  TempFolder folder_;
};

#else

class RunFolder {
 public:
  RunFolder() {
    std::string pattern =
        std::string(access("/dev/shm", W_OK) == 0 ? "/dev/shm" : "/tmp") + "/korva-sweep-XXXXXX";
    if (mkdtemp(pattern.data()) != nullptr) path_ = pattern;
  }
  ~RunFolder() {
    std::error_code ec;
    if (!path_.empty()) std::filesystem::remove_all(path_, ec);
  }
  RunFolder(const RunFolder&) = delete;
  RunFolder& operator=(const RunFolder&) = delete;

  bool ok() const { return !path_.empty(); }
  // The native path of `name` in the folder.
  std::string Native(const std::string& name) const { return path_ + "/" + name; }

 private:
  std::string path_;
};

#endif

}  // namespace korva::testing
