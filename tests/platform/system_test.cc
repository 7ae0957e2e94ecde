/*
 * Checks what the platform layer reports about the running system on a POSIX host: module paths,
 * special folders and drives. Results come back in Windows form with backslashes, so the tests
 * convert them to native form before asking the file system about them. The special folder test
 * drives its answers through environment variables and a temporary home folder, which have to be
 * in place before each query.
 */
#include <gtest/gtest.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstring>
#include <string>

#include "platform/platform.h"
#include "support/temp_folder.h"

namespace korva {
namespace {

// EXPECT is used because the ASSERT macros can only return from void functions; a failed
// conversion is reported and the test goes on with whatever the buffer holds.
std::string Native(const std::string& windows) {
  char out[1024];
  EXPECT_EQ(OsPathToNative(windows.c_str(), out, sizeof out), kOsOk);
  return out;
}

// stat follows symbolic links, so a link to a regular file counts as one; a missing path gives
// false.
bool IsRegularFile(const std::string& native) {
  struct stat st;
  return stat(native.c_str(), &st) == 0 && S_ISREG(st.st_mode);
}

// Does nothing; only its address matters, as a piece of code known to be linked into the test
// executable.
void LocalFunction() {}

TEST(Modules, ExecutableAndModulesAreNamedByFullPaths) {
  char exe[1024];
  size_t length = 0;
  ASSERT_EQ(OsExecutablePath(exe, sizeof exe, &length), kOsOk);
  EXPECT_EQ(length, std::strlen(exe));
  EXPECT_EQ(exe[0], '\\');
  EXPECT_EQ(std::strchr(exe, '/'), nullptr);
  const char* leaf = std::strrchr(exe, '\\') + 1;
  // Ties the test to the name of its build target: renaming the executable means changing this
  // string.
  EXPECT_STREQ(leaf, "platform_test");
  EXPECT_TRUE(IsRegularFile(Native(exe)));

  // Code of the executable lies in the executable's module.
  char module[1024];
  ASSERT_EQ(
      OsModulePathOf(reinterpret_cast<const void*>(&LocalFunction), module, sizeof module, nullptr),
      kOsOk);
  EXPECT_STREQ(module, exe);
  // Code of the C library lies in another module, a file of its own.
  ASSERT_EQ(OsModulePathOf(reinterpret_cast<const void*>(&getpid), module, sizeof module, nullptr),
            kOsOk);
  EXPECT_STRNE(module, exe);
  EXPECT_TRUE(IsRegularFile(Native(module))) << module;

  // A null address belongs to no module. The length argument may be null as well, as in the calls
  // above.
  EXPECT_EQ(OsModulePathOf(nullptr, module, sizeof module, nullptr), kOsErrModNotFound);
  EXPECT_EQ(OsExecutablePath(exe, 4, nullptr), kOsErrInsufficientBuffer);
}

// Sets or unsets environment variables for one test.
void SetEnv(const char* name, const char* value) {
  // Null means unset, which differs from setting an empty value. The final 1 passed to setenv
  // overwrites what an earlier table row left behind.
  if (value == nullptr) {
    unsetenv(name);
  } else {
    setenv(name, value, 1);
  }
}

TEST(SpecialFolders, PosixStandInsFollowTheEnvironment) {
  testing::TempFolder home;
  ASSERT_TRUE(home.ok());
  std::string h = home.Native();
  h.pop_back();  // as $HOME is usually written, without the final '/'
  std::string hw = home.Folder();
  // A null member stands for an unset variable. The expected path is in Windows form and ends in a
  // backslash, whether or not the variable's value ended in a slash.
  struct Case {
    const char* name;
    OsSpecialFolder which;
    const char* xdg_data_home;
    const char* xdg_documents;
    const char* xdg_data_dirs;
    const char* common_appdata;
    const char* common_files;
    bool with_documents_folder;
    std::string expected;
  };
  // The rows fix the order of precedence. For common app data the KORVA_COMMON_APPDATA setting
  // beats XDG_DATA_DIRS, of which the first entry is taken ("/p:/q" gives "\p\"), and the built-in
  // default comes last.
  const Case cases[] = {
      {"app data from XDG", kOsFolderAppData, "/x/data", nullptr, nullptr, nullptr, nullptr, false,
       "\\x\\data\\"},
      {"app data from HOME", kOsFolderAppData, nullptr, nullptr, nullptr, nullptr, nullptr, false,
       hw + ".local\\share\\"},
      {"relative XDG ignored", kOsFolderAppData, "rel", nullptr, nullptr, nullptr, nullptr, false,
       hw + ".local\\share\\"},
      {"documents from XDG", kOsFolderDocuments, nullptr, "/d/docs/", nullptr, nullptr, nullptr,
       false, "\\d\\docs\\"},
      {"documents folder", kOsFolderDocuments, nullptr, nullptr, nullptr, nullptr, nullptr, true,
       hw + "Documents\\"},
      {"home without documents", kOsFolderDocuments, nullptr, nullptr, nullptr, nullptr, nullptr,
       false, hw},
      {"common app data setting", kOsFolderCommonAppData, nullptr, nullptr, "/p:/q", "/c/app",
       nullptr, false, "\\c\\app\\"},
      {"common app data from XDG", kOsFolderCommonAppData, nullptr, nullptr, "/p:/q", nullptr,
       nullptr, false, "\\p\\"},
      {"common app data default", kOsFolderCommonAppData, nullptr, nullptr, nullptr, nullptr,
       nullptr, false, "\\usr\\local\\share\\"},
      {"common files setting", kOsFolderCommonFiles, nullptr, nullptr, nullptr, nullptr,
       "/opt/common", false, "\\opt\\common\\"},
      {"common files default", kOsFolderCommonFiles, nullptr, nullptr, nullptr, nullptr, nullptr,
       false, "\\usr\\local\\share\\"},
  };
  SetEnv("HOME", h.c_str());
  for (const Case& c : cases) {
    // Each row sets or unsets all five variables, so no value carries over from the row before.
    SetEnv("XDG_DATA_HOME", c.xdg_data_home);
    SetEnv("XDG_DOCUMENTS_DIR", c.xdg_documents);
    SetEnv("XDG_DATA_DIRS", c.xdg_data_dirs);
    SetEnv("KORVA_COMMON_APPDATA", c.common_appdata);
    SetEnv("KORVA_COMMON_FILES_DIR", c.common_files);
    if (c.with_documents_folder) {
      home.MakeFolder("Documents");
    } else {
      // Removes the folder an earlier row made, since its presence decides between Documents and
      // the home folder itself. The result is ignored because usually there is nothing to remove.
      rmdir(home.Native("Documents").c_str());
    }
    char out[1024];
    size_t length = 0;
    ASSERT_EQ(OsGetSpecialFolder(c.which, out, sizeof out, &length), kOsOk) << c.name;
    EXPECT_EQ(std::string(out), c.expected) << c.name;
    // The reported length leaves out the terminator.
    EXPECT_EQ(length, c.expected.size()) << c.name;
  }
  char small[4];
  EXPECT_EQ(OsGetSpecialFolder(kOsFolderAppData, small, sizeof small, nullptr),
            kOsErrInsufficientBuffer);
}

TEST(Volumes, OneRootDriveWithItsSpace) {
  OsDrive drives[4];
  ASSERT_EQ(OsListDrives(drives, 4), 1);
  // Letter 0 marks a root without a drive letter.
  EXPECT_EQ(drives[0].letter, 0);
  EXPECT_STREQ(drives[0].root, "\\");
  EXPECT_EQ(drives[0].type, kOsDriveFixed);
  // With no array and no room the call still returns the number of drives, so a caller can ask for
  // the count first.
  EXPECT_EQ(OsListDrives(nullptr, 0), 1);

  testing::TempFolder dir;
  ASSERT_TRUE(dir.ok());
  uint64_t total = 0, free_bytes = 0;
  ASSERT_EQ(OsDiskSpace(dir.Folder().c_str(), &total, &free_bytes), kOsOk);
  EXPECT_GT(total, 0u);
  EXPECT_LE(free_bytes, total);
  uint64_t root_total = 0;
  EXPECT_EQ(OsDiskSpace("C:", &root_total, &free_bytes), kOsOk);  // a drive alone: the root
  EXPECT_GT(root_total, 0u);
  // The folder "none" was never created, so the query fails instead of falling back to a parent
  // that exists.
  EXPECT_EQ(OsDiskSpace(dir.Path("none\\x").c_str(), &total, &free_bytes), kOsErrPathNotFound);
  EXPECT_EQ(OsFlushVolume('C'), kOsOk);
}

}  // namespace
}  // namespace korva
