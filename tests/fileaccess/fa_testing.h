// Helpers of the file access tests: specifications of paths inside a temporary folder.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <string>

#include "fileaccess/fileaccess.h"
#include "support/temp_folder.h"
#include "testing/os_seam.h"

namespace korva {
namespace testing {

// The file specification of a Windows-form path (split as FAPathToSpec does).
inline FAFileSpec SpecOf(const std::string& path) {
  FAFileSpec spec;
  EXPECT_EQ(FAPathToSpec(&spec, path.c_str(), true), 0) << path;
  return spec;
}

// A test with a temporary folder; Spec(name) names a file inside it (with drive "C:", which the
// POSIX platform accepts and drops, so that the specifications look as they do on Windows) and
// Open(name, flags) opens one.
class FATest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(dir_.ok());
    OsFaultResetIo();
    open_before_ = FAOpenCount();
  }
  void TearDown() override {
    OsFaultResetIo();
    OsFaultArmAlloc(0, false);
    EXPECT_EQ(FAOpenCount(), open_before_) << "a handle was left open";
  }
  FAFileSpec Spec(const std::string& relative) const { return SpecOf(dir_.Path(relative, "C:")); }
  // Opens `name` inside the folder with `flags`; a failed open is a test failure (and nullptr).
  FAHandle* Open(const std::string& name, uint32_t flags) const {
    FAFileSpec spec = Spec(name);
    FAHandle* h = FAOpen(&spec, flags);
    EXPECT_NE(h, nullptr) << name << " status " << FALastError(nullptr);
    return h;
  }

  TempFolder dir_;
  int32_t open_before_ = 0;
};

}  // namespace testing
}  // namespace korva
