/*
 * Exercises the work on folders: finding and making the settings folders, picking unused names,
 * listing entries, asking for drives and space, tidying paths, and creating and removing folders.
 * The fixture redirects the special folders into the test's temporary folder, so expected paths
 * are built from dir_. Walks push entries into the Collect callback, which records them in a Seen
 * passed as context, while the iterator is pulled in a loop until it returns non-zero. Entries are
 * compared as sets, because the order of siblings is not part of what is checked.
 */
#include <gtest/gtest.h>
#include <stdlib.h>

#include <cstring>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "fileaccess/fa_testing.h"
#include "fileaccess/fileaccess.h"
#include "support/special_folders.h"

namespace korva {
namespace {

std::string FolderOf(const FAFileSpec& spec) {
  // A drive and colon, 255 folder characters, 63 name characters and the zero need 321 bytes, so
  // nothing is cut here.
  char path[400];
  FASpecToPath(&spec, path, sizeof path, kFAPathFull);
  return path;
}

class Folders : public testing::FATest {
 protected:
  // The base set-up has to run before dir_ supplies the four folder names.
  void SetUp() override {
    testing::FATest::SetUp();
    folders_ = std::make_unique<testing::SpecialFolders>(testing::SpecialFolders::Folders{
        dir_.Native("appdata"), dir_.Native("common"), dir_.Native("docs"), dir_.Native("cf")});
  }
  // Runs before the fixture's members are destroyed, so the redirection ends while dir_ is still
  // there.
  void TearDown() override { folders_.reset(); }
  // Held by pointer because it can only be built in SetUp, once the temporary folder's names can
  // be asked for.
  std::unique_ptr<testing::SpecialFolders> folders_;
};

TEST_F(Folders, SettingsFoldersAreFoundAndMade) {
  struct Case {
    uint32_t flags;
    std::string folder;  // inside the temporary folder
  };
  // Prefs and Logs choose the subfolder, and the common flags replace the default appdata as its
  // parent. Each row names a folder that no earlier row has made, which the first check in the
  // loop depends on.
  const Case cases[] = {
      {kFAFolderPrefs, "appdata\\Prefs\\"},
      {kFAFolderLogs, "appdata\\Logs\\"},
      {kFAFolderPrefs | kFAFolderCommonAppData, "common\\Prefs\\"},
      {kFAFolderDocuments, "docs\\"},
      {kFAFolderPrefs | kFAFolderCommonRes, "cf\\Vx3Res\\Prefs\\"},
      {kFAFolderLogs | kFAFolderCommonRes, "cf\\Vx3Res\\Logs\\"},
  };
  for (const Case& c : cases) {
    std::string expected = dir_.Path("") + c.folder;
    FAFileSpec out;
#ifdef _WIN32
    // Windows names only a documents folder that exists: it is there from the start.
    const bool exists = c.flags == kFAFolderDocuments;
#else
    const bool exists = false;
#endif
    // Asked only whether it is there, a missing folder is not found and not made.
    EXPECT_EQ(FAFindFolder(c.flags | kFAFolderCheckOnly, &out), exists ? 0 : kStatusNotFound)
        << c.folder;
    // The path is filled in even when the status says not found, so a caller can learn where the
    // folder would be.
    EXPECT_EQ(FolderOf(out), expected);
    if (!exists) {
      EXPECT_LE(FAExists(&out), 0) << c.folder;  // missing (or a folder above it missing)
    }
    // Without the check-only flag missing folders are made, including those above: cf\\Vx3Res does
    // not exist before its first row.
    EXPECT_EQ(FAFindFolder(c.flags, &out), 0) << c.folder;
    EXPECT_EQ(FolderOf(out), expected);
    EXPECT_STREQ(out.name, "");
    EXPECT_EQ(FAExists(&out), 2) << c.folder;
    EXPECT_EQ(FAFindFolder(c.flags | kFAFolderCheckOnly, &out), 0) << c.folder;
  }
  FAFileSpec out;
  // Logs wins over Prefs.
  EXPECT_EQ(FAFindFolder(kFAFolderPrefs | kFAFolderLogs | kFAFolderCheckOnly, &out), 0);
  EXPECT_EQ(FolderOf(out), dir_.Path("") + "appdata\\Logs\\");
  // Some flag must name a folder. No flags at all, or only the flag that picks the parent, is a
  // bad argument.
  EXPECT_EQ(FAFindFolder(0, &out), kStatusBadArgument);
  EXPECT_EQ(FAFindFolder(kFAFolderCommonAppData | kFAFolderCheckOnly, &out), kStatusBadArgument);
  EXPECT_EQ(FAFindFolder(kFAFolderPrefs, nullptr), kStatusBadArgument);
  // A file in the way cannot become the folder.
  dir_.MakeFolder("common");
  // The table made common\\Prefs but not common\\Logs, so this name is still free for a file.
  dir_.WriteFile("common/Logs", "x");
  EXPECT_EQ(FAFindFolder(kFAFolderLogs | kFAFolderCommonAppData, &out), kStatusAlreadyExists);
}

TEST_F(Folders, CommonResourceFolder) {
  std::string expected = dir_.Path("") + "cf\\Vx3Res\\";
  char buffer[512];
  int32_t n = FACommonResFolder(buffer, sizeof buffer);
  ASSERT_EQ(n, static_cast<int32_t>(expected.size()));
  EXPECT_EQ(std::string(buffer), expected);
  // The result does not count the terminating zero: n + 1 bytes are just enough and n bytes are
  // one too few.
  EXPECT_EQ(FACommonResFolder(buffer, n + 1), n);
  EXPECT_EQ(FACommonResFolder(buffer, n), kFAStatusBufferTooSmall);
  // The setting may or may not end with a separator.
  folders_->SetCommonFiles(dir_.Native("cf") + "/");
  EXPECT_EQ(FACommonResFolder(buffer, sizeof buffer), n);
  EXPECT_EQ(std::string(buffer), expected);
}

TEST_F(Folders, UniqueNames) {
  // Takes number 1 for the default stem, and the folder below takes it for "tmp", so both searches
  // must go on to 2.
  dir_.WriteFile("_$$_$1", "");
  dir_.MakeFolder("tmp1.dat");  // a folder takes the name as well
  const std::string stem36 = "abcdefghijklmnopqrstuvwxyz0123456789";
  struct Case {
    const char* stem;
    const char* suffix;
    int32_t room;
    int32_t status;
    std::string name;
  };
  // A name is stem, number and suffix, and the stem is shortened to fit. With room 8, "1.x" takes
  // three characters and leaves five of "abcdefgh". The long stem is cut to 26 so that the whole
  // has 31 characters, although the room is 63. A room of 2 is used up by ".x", and a suffix of
  // five characters is refused.
  const Case cases[] = {
      {nullptr, "", 63, 0, "_$$_$2"},
      {"tmp", ".dat", 63, 0, "tmp2.dat"},
      {stem36.c_str(), ".dat", 63, 0, stem36.substr(0, 26) + "1.dat"},  // 31 characters
      {"abcdefgh", ".x", 8, 0, "abcde1.x"},
      {"s", ".x", 2, kStatusBadArgument, ""},
      {"s", "12345", 63, kStatusBadArgument, ""},
  };
  for (const Case& c : cases) {
    FAFileSpec spec = Spec("");
    EXPECT_EQ(FAUniqueName(&spec, c.stem, c.suffix, c.room), c.status) << c.name;
    if (c.status == 0) {
      EXPECT_EQ(std::string(spec.name), c.name);
    }
  }
  FAFileSpec lost = Spec("no\\");
  EXPECT_EQ(FAUniqueName(&lost, nullptr, "", 63), kStatusPathNotFound);
}

struct Seen {
  std::vector<std::string> entries;  // path relative to the walk's root, '/' after folders
  std::string root;
  std::string stop_at;
};
// A folder entry carries its own name in the folder field and leaves the name field empty, so its
// path ends in a backslash. The root is cut off by length alone, so it must be the walked folder's
// path with its final separator. A non-zero return ends the walk and becomes its result.
int32_t Collect(const FAFileSpec* entry, int is_folder, void* context) {
  Seen* seen = static_cast<Seen*>(context);
  std::string path = FolderOf(*entry);
  EXPECT_EQ(is_folder != 0, entry->name[0] == '\0') << path;
  std::string rel = path.substr(seen->root.size());
  seen->entries.push_back(rel);
  return rel == seen->stop_at ? 7 : 0;
}

TEST_F(Folders, WalksAreInOrderAndCanStop) {
  dir_.MakeFolder("top/a/b");
  dir_.WriteFile("top/a/f1", "");
  dir_.WriteFile("top/a/b/f2", "");
  dir_.WriteFile("top/f3", "");
  FAFileSpec top = Spec("top\\");
  Seen flat;
  flat.root = FolderOf(top);
  EXPECT_EQ(FAWalkFolder(&top, false, &Collect, &flat), 0);
  EXPECT_EQ(std::set<std::string>(flat.entries.begin(), flat.entries.end()),
            (std::set<std::string>{"a\\", "f3"}));

  Seen deep;
  deep.root = flat.root;
  EXPECT_EQ(FAWalkFolder(&top, true, &Collect, &deep), 0);
  EXPECT_EQ(std::set<std::string>(deep.entries.begin(), deep.entries.end()),
            (std::set<std::string>{"a\\", "a\\f1", "a\\b\\", "a\\b\\f2", "f3"}));
  // The set above would hide an entry delivered twice; the count does not.
  ASSERT_EQ(deep.entries.size(), 5u);
  // A folder comes before its own entries.
  auto index = [&](const std::string& e) {
    for (size_t i = 0; i < deep.entries.size(); ++i) {
      if (deep.entries[i] == e) return i;
    }
    return deep.entries.size();
  };
  EXPECT_LT(index("a\\"), index("a\\f1"));
  EXPECT_LT(index("a\\b\\"), index("a\\b\\f2"));

  Seen stopped;
  stopped.root = flat.root;
  stopped.stop_at = "a\\b\\f2";
  EXPECT_EQ(FAWalkFolder(&top, true, &Collect, &stopped), 7);
  // Nothing may be delivered after the entry that asked to stop.
  EXPECT_EQ(stopped.entries.back(), "a\\b\\f2");

  // The folder named by its own name in the name field.
  FAFileSpec by_name = Spec("top\\a");
  Seen inner;
  // Here "a" sits in the name field, so the joined path has no final separator and Collect needs
  // one added to the root.
  inner.root = FolderOf(by_name) + "\\";
  EXPECT_EQ(FAWalkFolder(&by_name, false, &Collect, &inner), 0);
  EXPECT_EQ(std::set<std::string>(inner.entries.begin(), inner.entries.end()),
            (std::set<std::string>{"b\\", "f1"}));

  FAFileSpec missing = Spec("none\\");
  EXPECT_EQ(FAWalkFolder(&missing, true, &Collect, &flat), kStatusPathNotFound);
}

TEST_F(Folders, IteratorYieldsEntriesThenOne) {
  dir_.MakeFolder("it/sub");
  dir_.WriteFile("it/file.txt", "");
  FAFileSpec it_spec = Spec("it\\");
  FAFolderIter it;
  ASSERT_EQ(FAFolderIterOpen(&it, &it_spec), 0);
  std::set<std::string> seen;
  FAFileSpec entry;
  int is_folder = -1;
  int32_t r;
  // Next returns 0 with an entry and 1 at the end; another value would also leave the loop and
  // fail the check after it.
  while ((r = FAFolderIterNext(&it, &entry, &is_folder)) == 0) {
    seen.insert(FolderOf(entry) + (is_folder ? " folder" : " file"));
  }
  EXPECT_EQ(r, 1);
  FAFolderIterClose(&it);
  std::string base = FolderOf(it_spec);
  EXPECT_EQ(seen, (std::set<std::string>{base + "sub\\ folder", base + "file.txt file"}));
  EXPECT_EQ(FAFolderIterNext(&it, &entry, &is_folder), kStatusBadArgument);
  FAFileSpec missing = Spec("none\\");
  EXPECT_EQ(FAFolderIterOpen(&it, &missing), kStatusPathNotFound);
  // Close is called after a failed open as well, so it has to cope with an iterator that holds
  // nothing.
  FAFolderIterClose(&it);
}

TEST_F(Folders, DrivesAndSpace) {
  FADriveIter it;
  FADriveIterOpen(&it);
  FADriveInfo info;
#ifdef _WIN32
  // Every drive by its letter; the one of the temporary folder among them, fixed, with space.
  const char own = dir_.Path("")[0];
  bool found = false;
  int32_t next;
  while ((next = FADriveIterNext(&it, &info)) == 0) {
    EXPECT_EQ(std::string(info.root), std::string(1, static_cast<char>(info.drive)) + ":\\");
    // Type and space are checked only for the drive that holds the temporary folder.
    if (info.drive != own) continue;
    found = true;
    EXPECT_EQ(info.type, static_cast<uint32_t>(kOsDriveFixed));
    EXPECT_GT(info.total_kb, 0u);
    EXPECT_LE(info.free_kb, info.total_kb);
  }
  EXPECT_EQ(next, 1);
  EXPECT_TRUE(found) << own;
#else
  // A single root with drive 0 is listed, and the next call already reports the end.
  ASSERT_EQ(FADriveIterNext(&it, &info), 0);
  EXPECT_EQ(info.drive, 0);
  EXPECT_STREQ(info.root, "\\");
  EXPECT_EQ(info.type, static_cast<uint32_t>(kOsDriveFixed));
  EXPECT_GT(info.total_kb, 0u);
  EXPECT_LE(info.free_kb, info.total_kb);
  EXPECT_EQ(FADriveIterNext(&it, &info), 1);
#endif

  uint64_t total = 0, free_kb = 0;
  FAFileSpec here = Spec("");
  ASSERT_EQ(FADiskSpace(&here, &total, &free_kb), 0);
  EXPECT_GT(total, 0u);
  EXPECT_LE(free_kb, total);
  // A drive with an empty folder and name is enough to ask for space.
  FAFileSpec drive_only{};
  drive_only.drive = 'C';
  EXPECT_EQ(FADiskSpace(&drive_only, &total, &free_kb), 0);
  FAFileSpec missing = Spec("none\\deeper\\");
  EXPECT_EQ(FADiskSpace(&missing, &total, &free_kb), kStatusPathNotFound);
}

TEST_F(Folders, FullPathAndNormalise) {
  FAFileSpec spec = testing::SpecOf("C:\\a\\b\\..\\c\\.\\file.txt");
  ASSERT_EQ(FAFullPath(&spec), 0);
  EXPECT_EQ(spec.drive, 'C');  // kept where the system names no drives
  EXPECT_STREQ(spec.folder, "\\a\\c\\");
  EXPECT_STREQ(spec.name, "file.txt");

  // 250 characters. Moving "123456789\\" out of the name would make 260, more than the 255 that
  // fit, so that row expects an error and both fields unchanged.
  const std::string f250 = "\\" + std::string(248, 'f') + "\\";
  struct Case {
    std::string folder, name;
    bool name_is_folder;
    int32_t status;
    std::string out_folder, out_name;
  };
  // Folder parts inside the name move to the folder field, a missing final separator is added, and
  // slashes become backslashes. With name_is_folder the whole name moves and the field ends up
  // empty.
  const Case cases[] = {
      {"\\a\\", "b\\c.txt", false, 0, "\\a\\b\\", "c.txt"},
      {"\\a", "x", false, 0, "\\a\\", "x"},
      {"\\a\\", "sub", true, 0, "\\a\\sub\\", ""},
      {"", "x\\y", false, 0, "x\\", "y"},
      {"\\a\\", "\\c", false, 0, "\\a\\", "c"},
      {"\\a\\", "b/c", false, 0, "\\a\\b\\", "c"},
      {"\\a\\", "", true, 0, "\\a\\", ""},
      {f250, "123456789\\x", false, kStatusOutOfRange, f250, "123456789\\x"},
  };
  for (const Case& c : cases) {
    FAFileSpec s{};
    std::strcpy(s.folder, c.folder.c_str());
    std::strcpy(s.name, c.name.c_str());
    EXPECT_EQ(FANormalize(&s, c.name_is_folder), c.status) << c.folder << "|" << c.name;
    // Joining with a bar shows both fields in one failure message and catches text that ended up
    // on the wrong side.
    EXPECT_EQ(std::string(s.folder) + "|" + s.name, c.out_folder + "|" + c.out_name);
  }
}

TEST_F(Folders, CreateAndRemove) {
  struct Step {
    bool create;
    std::string path;
    bool parents;
    int32_t status;
  };
  // The steps share one tree and must run in this order. Removing x\\y gives -145 while z is
  // inside it and succeeds once z is gone. A path works with or without its final separator.
  const Step steps[] = {
      {true, "x\\y\\z\\", false, kStatusPathNotFound},
      {true, "x\\y\\z\\", true, 0},
      {true, "x\\y\\z\\", true, 0},  // with parents an existing folder is fine
      {true, "x\\y\\z", false, kStatusAlreadyExists},
      {false, "x\\y\\", false, -145},
      {false, "x\\y\\z", false, 0},
      {false, "x\\y\\", false, 0},
  };
  for (const Step& s : steps) {
    FAFileSpec spec = Spec(s.path);
    int32_t status = s.create ? FACreateFolder(&spec, s.parents) : FARemoveFolder(&spec);
    EXPECT_EQ(status, s.status) << (s.create ? "create " : "remove ") << s.path;
  }
  EXPECT_TRUE(dir_.Exists("x"));
  EXPECT_FALSE(dir_.Exists("x/y"));
}

}  // namespace
}  // namespace korva
