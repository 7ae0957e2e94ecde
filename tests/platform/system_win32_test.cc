// The platform layer on Windows where it differs from POSIX: 8-bit paths read as Latin-1 at the
// boundary, modules named by the system, the shell's special folders and the registry's
// common-files setting, drive letters.
#include <gtest/gtest.h>
#include <windows.h>

#include <cstring>
#include <string>

#include "platform/platform.h"
#include "support/special_folders.h"
#include "support/temp_folder.h"

namespace korva {
namespace {

using testing::SpecialFolders;
using testing::TempFolder;

std::wstring Wide(const std::string& latin1) {
  std::wstring wide;
  for (char c : latin1) wide += static_cast<wchar_t>(static_cast<unsigned char>(c));
  return wide;
}

bool IsFile(const std::string& path) {
  DWORD attributes = GetFileAttributesW(Wide(path).c_str());
  return attributes != INVALID_FILE_ATTRIBUTES && !(attributes & FILE_ATTRIBUTE_DIRECTORY);
}

bool EndsWithNoCase(const std::string& text, const std::string& tail) {
  if (text.size() < tail.size()) return false;
  return _stricmp(text.c_str() + text.size() - tail.size(), tail.c_str()) == 0;
}

void LocalFunction() {}

TEST(Modules, ExecutableAndModulesAreNamedWithTheirDrive) {
  char exe[1024];
  size_t length = 0;
  ASSERT_EQ(OsExecutablePath(exe, sizeof exe, &length), kOsOk);
  EXPECT_EQ(length, std::strlen(exe));
  EXPECT_TRUE(std::isalpha(static_cast<unsigned char>(exe[0])) && exe[1] == ':' && exe[2] == '\\')
      << exe;
  EXPECT_TRUE(EndsWithNoCase(exe, "\\platform_test.exe")) << exe;
  EXPECT_TRUE(IsFile(exe)) << exe;

  // Code of the executable lies in the executable's module, code of the system in a library.
  char module[1024];
  ASSERT_EQ(
      OsModulePathOf(reinterpret_cast<const void*>(&LocalFunction), module, sizeof module, nullptr),
      kOsOk);
  EXPECT_STREQ(module, exe);
  HMODULE kernel = GetModuleHandleW(L"kernel32.dll");
  ASSERT_NE(kernel, nullptr);
  const void* system_code = reinterpret_cast<const void*>(GetProcAddress(kernel, "GetTickCount"));
  ASSERT_EQ(OsModulePathOf(system_code, module, sizeof module, nullptr), kOsOk);
  EXPECT_TRUE(EndsWithNoCase(module, "\\kernel32.dll")) << module;
  EXPECT_TRUE(IsFile(module)) << module;

  EXPECT_EQ(OsModulePathOf(nullptr, module, sizeof module, nullptr), kOsErrModNotFound);
  EXPECT_EQ(OsExecutablePath(exe, 4, nullptr), kOsErrInsufficientBuffer);
}

class Latin1Paths : public ::testing::Test {
 protected:
  void SetUp() override { ASSERT_TRUE(dir_.ok()); }
  TempFolder dir_;
};

TEST_F(Latin1Paths, EachByteIsOneUnitBothWays) {
  // "café.dat" and "Æble" in Latin-1: through the layer, the system holds U+00E9 and U+00C6.
  const std::string file = "caf\xE9.dat";
  const std::string folder =
      "\xC6"
      "ble";
  ASSERT_EQ(OsCreateFolder(dir_.Path(folder).c_str()), kOsOk);
  OsFile f;
  ASSERT_EQ(OsFileOpen(&f, dir_.Path(folder + "\\" + file).c_str(), kOsAccessWrite, kOsShareRead,
                       kOsCreateNew),
            kOsOk);
  uint32_t done = 0;
  ASSERT_EQ(OsFileWrite(&f, "abc", 3, &done), kOsOk);
  ASSERT_EQ(OsFileClose(&f), kOsOk);
  std::wstring expected_name = std::wstring(Wide(dir_.Path())) + L"\u00C6ble\\caf\u00E9.dat";
  EXPECT_NE(GetFileAttributesW(expected_name.c_str()), INVALID_FILE_ATTRIBUTES);

  // The enumeration gives the bytes back.
  OsFind find;
  ASSERT_EQ(OsFindOpen(&find, dir_.Path(folder).c_str()), kOsOk);
  OsFindEntry e;
  ASSERT_EQ(OsFindNext(&find, &e), kOsOk);
  EXPECT_EQ(std::string(e.name), file);
  EXPECT_EQ(e.size, 3);
  EXPECT_EQ(OsFindNext(&find, &e), kOsErrNoMoreFiles);
  OsFindClose(&find);

  // So do the full path and the file's information.
  char out[1024];
  ASSERT_EQ(OsFullPath(dir_.Path(folder + "\\.\\" + file).c_str(), out, sizeof out, nullptr),
            kOsOk);
  EXPECT_EQ(std::string(out), dir_.Path(folder + "\\" + file));
  OsFileInfo info;
  ASSERT_EQ(OsGetFileInfo(dir_.Path(folder + "\\" + file).c_str(), &info), kOsOk);
  EXPECT_EQ(info.size, 3);
  EXPECT_EQ(OsDeleteFile(dir_.Path(folder + "\\" + file).c_str()), kOsOk);
  EXPECT_EQ(OsRemoveFolder(dir_.Path(folder).c_str()), kOsOk);
}

TEST_F(Latin1Paths, NamesBeyondLatin1CannotBeNamed) {
  // Made through the system directly: "Łódź.txt" and a plain neighbour.
  const std::wstring folder = Wide(dir_.Path());
  for (const wchar_t* name : {L"\u0141\u00F3d\u017A.txt", L"plain.txt"}) {
    HANDLE h = CreateFileW((folder + name).c_str(), GENERIC_WRITE, 0, nullptr, CREATE_NEW,
                           FILE_ATTRIBUTE_NORMAL, nullptr);
    ASSERT_NE(h, INVALID_HANDLE_VALUE);
    CloseHandle(h);
  }
  // The enumeration skips the one it cannot name.
  OsFind find;
  ASSERT_EQ(OsFindOpen(&find, dir_.Path("").c_str()), kOsOk);
  OsFindEntry e;
  ASSERT_EQ(OsFindNext(&find, &e), kOsOk);
  EXPECT_STREQ(e.name, "plain.txt");
  EXPECT_EQ(OsFindNext(&find, &e), kOsErrNoMoreFiles);
  OsFindClose(&find);

  // A full path through a current folder with such a name cannot be written in 8 bits.
  const std::wstring odd = folder + L"\u0141";
  ASSERT_TRUE(CreateDirectoryW(odd.c_str(), nullptr));
  wchar_t saved[MAX_PATH];
  ASSERT_GT(GetCurrentDirectoryW(MAX_PATH, saved), 0u);
  ASSERT_TRUE(SetCurrentDirectoryW(odd.c_str()));
  char out[1024];
  uint32_t error = OsFullPath("x.dat", out, sizeof out, nullptr);
  ASSERT_TRUE(SetCurrentDirectoryW(saved));
  EXPECT_EQ(error, kOsErrInvalidName);
  EXPECT_TRUE(RemoveDirectoryW(odd.c_str()));
}

TEST(SpecialFolders, TheShellsFoldersAndTheRegistrySetting) {
  TempFolder dir;
  ASSERT_TRUE(dir.ok());
  struct Case {
    OsSpecialFolder which;
    std::string expected;
  };
  const Case cases[] = {
      {kOsFolderAppData, dir.Path("appdata\\")},
      {kOsFolderCommonAppData, dir.Path("common\\")},
      {kOsFolderDocuments, dir.Path("docs\\")},
      {kOsFolderCommonFiles, dir.Path("cf\\")},
  };
  {
    SpecialFolders folders(
        {dir.Native("appdata"), dir.Native("common"), dir.Native("docs"), dir.Native("cf")});
    for (const Case& c : cases) {
      char out[1024];
      size_t length = 0;
      ASSERT_EQ(OsGetSpecialFolder(c.which, out, sizeof out, &length), kOsOk) << c.expected;
      EXPECT_EQ(std::string(out), c.expected);
      EXPECT_EQ(length, c.expected.size());
    }
    // The setting may end with a separator already.
    folders.SetCommonFiles(dir.Native("cf") + "\\");
    char out[1024];
    ASSERT_EQ(OsGetSpecialFolder(kOsFolderCommonFiles, out, sizeof out, nullptr), kOsOk);
    EXPECT_EQ(std::string(out), dir.Path("cf\\"));
    char small[4];
    EXPECT_EQ(OsGetSpecialFolder(kOsFolderAppData, small, sizeof small, nullptr),
              kOsErrInsufficientBuffer);
  }
  {
    // No setting: the registry's answer, value not found.
    SpecialFolders folders({dir.Native("appdata"), "", "", ""});
    char out[1024];
    EXPECT_EQ(OsGetSpecialFolder(kOsFolderCommonFiles, out, sizeof out, nullptr),
              kOsErrFileNotFound);
  }
  // The machine's own folders: full paths ending with a separator.
  for (const Case& c : cases) {
    char out[1024];
    size_t length = 0;
    ASSERT_EQ(OsGetSpecialFolder(c.which, out, sizeof out, &length), kOsOk);
    EXPECT_EQ(out[1], ':') << out;
    EXPECT_EQ(out[length - 1], '\\') << out;
  }
}

TEST(Volumes, DriveLettersWithTheirSpace) {
  OsDrive drives[26];
  const int count = OsListDrives(drives, 26);
  ASSERT_GE(count, 1);
  EXPECT_EQ(OsListDrives(nullptr, 0), count);
  char exe[1024];
  ASSERT_EQ(OsExecutablePath(exe, sizeof exe, nullptr), kOsOk);
  bool found = false;
  for (int i = 0; i < count; ++i) {
    EXPECT_EQ(drives[i].root, std::string(1, drives[i].letter) + ":\\");
    if (i > 0) {
      EXPECT_LT(drives[i - 1].letter, drives[i].letter);
    }
    if (drives[i].letter == std::toupper(static_cast<unsigned char>(exe[0]))) {
      found = true;
      EXPECT_EQ(drives[i].type, kOsDriveFixed);
    }
  }
  EXPECT_TRUE(found) << "the executable's drive " << exe[0];
  // Fewer places than drives: as many as fit, and the count of all.
  OsDrive one[1];
  EXPECT_EQ(OsListDrives(one, 1), count);
  EXPECT_EQ(one[0].letter, drives[0].letter);

  TempFolder dir;
  ASSERT_TRUE(dir.ok());
  uint64_t total = 0, free_bytes = 0;
  ASSERT_EQ(OsDiskSpace(dir.Path("").c_str(), &total, &free_bytes), kOsOk);
  EXPECT_GT(total, 0u);
  EXPECT_LE(free_bytes, total);
  uint64_t root_total = 0;
  const std::string drive(dir.Path(""), 0, 2);
  ASSERT_EQ(OsDiskSpace(drive.c_str(), &root_total, &free_bytes), kOsOk);  // a drive alone
  EXPECT_EQ(root_total, total);
  EXPECT_EQ(OsDiskSpace(dir.Path("none\\x").c_str(), &total, &free_bytes), kOsErrPathNotFound);
  EXPECT_EQ(OsFlushVolume('1'), kOsErrInvalidParameter);
}

}  // namespace
}  // namespace korva
