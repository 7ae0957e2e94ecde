/*
 * Exercises how path text is split into the drive, folder and name of an FAFileSpec and joined
 * again, how a spec is built from a base and flags, how a type is derived from a file name, and
 * how the running module's own path is found. Most tests walk a table of cases and label each
 * expectation with its row, so a failure names the input. Expected values hold folders with
 * backslashes and cut text to 255 folder and 63 name characters. The report hook and the last
 * status outlive a single call, so the tests that read them bring them to a known state first.
 */
#include <gtest/gtest.h>
#include <unistd.h>

#ifdef _WIN32
#include <windows.h>
#endif

#include <cstring>
#include <string>

#include "fileaccess/fa_testing.h"
#include "fileaccess/fileaccess.h"
#include "platform/report.h"

namespace korva {
namespace {

TEST(FAPathToSpec, SplitsDriveFolderAndName) {
  // 302 characters with both separators, well past the 255 the folder field keeps. The name "x"
  // must still arrive whole although the folder is cut.
  const std::string long_folder = "\\" + std::string(300, 'f') + "\\";
  const std::string long_name(70, 'n');
  struct Case {
    std::string path;
    int16_t drive;
    std::string folder;
    std::string name;
    int32_t status;
  };
  // Everything up to the last separator is folder and the rest is name, so "C:\\a\\" has an empty
  // name. A drive is a letter before a colon and is stored in upper case; in "1:\\x" the digit is
  // no drive, so "1:" stays in the folder.
  const Case cases[] = {
      {"C:\\a\\b\\file.dat", 'C', "\\a\\b\\", "file.dat", 0},
      {"file.dat", 0, "", "file.dat", 0},
      {"c:file", 'C', "", "file", 0},
      {"C:\\a\\", 'C', "\\a\\", "", 0},
      {"\\\\server\\share\\x.txt", 0, "\\\\server\\share\\", "x.txt", 0},
      {"/tmp/x", 0, "\\tmp\\", "x", 0},
      {"1:\\x", 0, "1:\\", "x", 0},
      {"", 0, "", "", 0},
      {long_folder + "x", 0, long_folder.substr(0, 255), "x", kStatusOutOfRange},
      {"\\a\\" + long_name, 0, "\\a\\", long_name.substr(0, 63), kStatusOutOfRange},
  };
  for (const Case& c : cases) {
    FAFileSpec spec;
    // Filling the spec with 'z' makes a field that is left unwritten or without its terminating
    // zero show up in the comparisons.
    std::memset(&spec, 'z', sizeof spec);
    EXPECT_EQ(FAPathToSpec(&spec, c.path.c_str(), true), c.status) << c.path;
    EXPECT_EQ(spec.drive, c.drive) << c.path;
    EXPECT_EQ(std::string(spec.folder), c.folder) << c.path;
    EXPECT_EQ(std::string(spec.name), c.name) << c.path;
  }
}

TEST(FAPathToSpec, WithoutClearKeepsWhatThePathDoesNotGive) {
  FAFileSpec spec = testing::SpecOf("D:\\keep\\old.txt");
  ASSERT_EQ(FAPathToSpec(&spec, "new.txt", false), 0);
  EXPECT_EQ(spec.drive, 'D');
  EXPECT_STREQ(spec.folder, "\\keep\\");
  EXPECT_STREQ(spec.name, "new.txt");
  // This path gives a folder and a name but no drive, so the 'D' from the first spec must survive
  // a second call.
  ASSERT_EQ(FAPathToSpec(&spec, "\\other\\n2", false), 0);
  EXPECT_EQ(spec.drive, 'D');
  EXPECT_STREQ(spec.folder, "\\other\\");
  EXPECT_EQ(FAPathToSpec(nullptr, "x", true), kStatusBadArgument);
  EXPECT_EQ(FAPathToSpec(&spec, nullptr, true), kStatusBadArgument);
}

TEST(FASpecToPath, PartsAndRoom) {
  const FAFileSpec spec = testing::SpecOf("C:\\a\\b\\file.dat");
  FAFileSpec network = testing::SpecOf("\\\\srv\\share\\f");
  // Parsing a network path leaves the drive at 0, so it is set by hand to show that the joined
  // path omits it.
  network.drive = 'C';
  FAFileSpec no_drive = testing::SpecOf("\\a\\b\\file.dat");
  struct Case {
    const FAFileSpec* spec;
    uint32_t parts;
    int32_t size;
    std::string path;
  };
  // Bit 1 asks for the drive, 2 for the folder and 4 for the name, and 0 gives the same as 7. The
  // bits are not independent: 2 alone still brings the drive, and 4 alone brings the folder but
  // not the drive.
  const Case cases[] = {
      {&spec, 0, 64, "C:\\a\\b\\file.dat"},
      {&spec, 7, 64, "C:\\a\\b\\file.dat"},
      {&spec, 3, 64, "C:\\a\\b\\"},
      {&spec, 2, 64, "C:\\a\\b\\"},
      {&spec, 1, 64, "C:"},
      {&spec, 4, 64, "\\a\\b\\file.dat"},
      {&spec, 7, 5, "C:\\a"},  // four characters and the zero
      {&spec, 7, 3, "C:"},
      {&spec, 7, 2, "\\"},  // no room for drive and colon: the folder, cut
      {&spec, 7, 1, ""},
      {&network, 7, 64, "\\\\srv\\share\\f"},  // a network path has no drive
      {&no_drive, 7, 64, "\\a\\b\\file.dat"},
  };
  for (const Case& c : cases) {
    char buffer[80];
    std::memset(buffer, 'x', sizeof buffer);
    int32_t n = FASpecToPath(c.spec, buffer, c.size, c.parts);
    EXPECT_EQ(std::string(buffer), c.path) << "parts " << c.parts << " size " << c.size;
    // The result is the length actually written, without the zero: 4 for size 5, and 0 for size 1.
    EXPECT_EQ(n, static_cast<int32_t>(c.path.size()));
    // The largest size is 64 and the buffer has 80 bytes, so this index is valid. With size 5 the
    // text and its zero fill indexes 0 to 4, and index 5 must still hold the filler.
    EXPECT_EQ(buffer[c.size], 'x') << "wrote beyond the buffer";
  }
  char buffer[4];
  EXPECT_EQ(FASpecToPath(nullptr, buffer, 4, 7), kStatusBadArgument);
}

struct Reports {
  int count = 0;
  int32_t code = 0;
  std::string text;
};
// Global because the hook is a plain function that gets no context argument. A test must reset it
// before counting.
Reports g_reports;
void Hook(int32_t code, const char* text) {
  ++g_reports.count;
  g_reports.code = code;
  g_reports.text = text;
}

TEST(FASetFileSpec, SetsTheFieldsItsFlagsName) {
  const FAFileSpec base = testing::SpecOf("D:\\base\\base.txt");
  struct Case {
    const char* what;
    const FAFileSpec* base;
    uint32_t flags;
    int drive;
    const char* folder;
    const char* name;
    int16_t expect_drive;
    const char* expect_folder;
    const char* expect_name;
  };
  // The base is copied first, then each flagged field is replaced; arguments without their flag
  // are ignored, as "copy only" shows. A null folder with its flag set empties the field. When
  // both name flags are given the plain one wins, so "a%d" is stored as it stands.
  const Case cases[] = {
      {"copy only", &base, 0, 'X', "\\x\\", "x", 'D', "\\base\\", "base.txt"},
      {"drive", &base, kFASpecSetDrive, 'E', nullptr, nullptr, 'E', "\\base\\", "base.txt"},
      {"folder", &base, kFASpecSetFolder, 0, "\\new\\", nullptr, 'D', "\\new\\", "base.txt"},
      {"no folder", &base, kFASpecSetFolder, 0, nullptr, nullptr, 'D', "", "base.txt"},
      {"name", &base, kFASpecSetName, 0, nullptr, "leaf.dat", 'D', "\\base\\", "leaf.dat"},
      {"name over format", &base, kFASpecSetName | kFASpecFormatName, 0, nullptr, "a%d", 'D',
       "\\base\\", "a%d"},
      {"all, no base", nullptr, 7, 'C', "\\p\\", "n", 'C', "\\p\\", "n"},
  };
  for (const Case& c : cases) {
    // Old contents that match no expected value reveal a field that was neither copied from the
    // base nor set.
    FAFileSpec spec = testing::SpecOf("Z:\\z\\z");
    EXPECT_EQ(FASetFileSpec(&spec, c.base, c.flags, c.drive, c.folder, c.name), 0) << c.what;
    EXPECT_EQ(spec.drive, c.expect_drive) << c.what;
    EXPECT_STREQ(spec.folder, c.expect_folder) << c.what;
    EXPECT_STREQ(spec.name, c.expect_name) << c.what;
  }
}

TEST(FASetFileSpec, FormatsNamesAndReportsNamesTooLong) {
  SetReportHook(&Hook);
  g_reports = Reports{};
  FAFileSpec spec{};
  EXPECT_EQ(
      FASetFileSpec(&spec, nullptr, kFASpecFormatName, 0, nullptr, "%s%03d.%s", "log", 7, "txt"),
      0);
  EXPECT_STREQ(spec.name, "log007.txt");
  EXPECT_EQ(g_reports.count, 0);

  // 63 characters fit; 64 are cut to 63 and reported.
  const std::string s63(63, 'a');
  EXPECT_EQ(FASetFileSpec(&spec, nullptr, kFASpecFormatName, 0, nullptr, "%s", s63.c_str()), 0);
  EXPECT_EQ(std::string(spec.name), s63);
  EXPECT_EQ(g_reports.count, 0);
  // The format yields 64 characters, 63 times 'a' and then 'b'. The cut drops the 'b', which is
  // why the name equals s63 again.
  EXPECT_EQ(FASetFileSpec(&spec, nullptr, kFASpecFormatName, 0, nullptr, "%sb", s63.c_str()),
            kStatusOutOfRange);
  EXPECT_EQ(std::string(spec.name), s63);
  EXPECT_EQ(g_reports.count, 1);
  EXPECT_EQ(g_reports.code, -665);
  EXPECT_EQ(g_reports.text, "FASetFileSpec: NAME TOO LONG");
  const std::string s100(100, 'c');
  EXPECT_EQ(FASetFileSpec(&spec, nullptr, kFASpecSetName, 0, nullptr, s100.c_str()),
            kStatusOutOfRange);
  EXPECT_EQ(std::string(spec.name), s100.substr(0, 63));
  EXPECT_EQ(g_reports.count, 2);
  const std::string f300(300, 'f');
  EXPECT_EQ(FASetFileSpec(&spec, nullptr, kFASpecSetFolder, 0, f300.c_str(), nullptr),
            kStatusOutOfRange);
  EXPECT_EQ(std::string(spec.folder), f300.substr(0, 255));
  EXPECT_EQ(g_reports.count, 2);  // only names are reported
  // Takes the hook out again so that reports from later tests do not reach g_reports.
  SetReportHook(nullptr);
}

TEST(FASetFileSpec, StartsTheLastStatusAfresh) {
  FAFileSpec missing = testing::SpecOf("\\no\\such\\folder\\file");
  // The failed open leaves a status behind, which the successful FASetFileSpec below must replace
  // with 0.
  EXPECT_EQ(FAOpen(&missing, kFAOpenRead), nullptr);
  EXPECT_EQ(FALastError(nullptr), kStatusPathNotFound);
  FAFileSpec spec{};
  EXPECT_EQ(FASetFileSpec(&spec, &missing, kFASpecSetName, 0, nullptr, "x"), 0);
  EXPECT_EQ(FALastError(nullptr), 0);
  EXPECT_EQ(FASetFileSpec(nullptr, &missing, kFASpecSetName, 0, nullptr, "x"), kStatusBadArgument);
  EXPECT_EQ(FALastError(nullptr), kStatusBadArgument);
  // The file spec may be its own base.
  EXPECT_EQ(FASetFileSpec(&spec, &spec, kFASpecSetDrive, 'Q', nullptr, nullptr), 0);
  EXPECT_EQ(spec.drive, 'Q');
  EXPECT_STREQ(spec.name, "x");
}

TEST(FAFileTypeFromName, LastCharactersAfterTheDot) {
  struct Case {
    const char* name;
    uint32_t type;
  };
  // The characters are raised to upper case and packed with the first in the highest byte, padded
  // with spaces: "Db" becomes 0x44, 0x42, 0x20, 0x20. A name without a dot gives 0, unlike one
  // that ends in a dot.
  const Case cases[] = {
      {"Korva4Dext.dict", 0x44494354u},  // 'DICT'
      {"notes.txt", 0x54585420u},        // 'TXT '
      {"app.config", 0x4e464947u},       // 'NFIG'
      {"x.Db", 0x44422020u},             // 'DB  '
      {"a.b.c", 0x43202020u},            // 'C   ': the last dot counts
      {"trailing.", 0x20202020u},        // nothing after the dot: four spaces
      {"x.abcdefghij", 0x45464748u},     // 'EFGH': eight taken, the last four remain
      {"noext", 0},
      {nullptr, 0},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(FAFileTypeFromName(c.name), c.type) << (c.name ? c.name : "(null)");
  }
}

// Has no work to do; its address is a place inside this executable for FAModuleSpec to look up.
void SomeFunction() {}

TEST(FAAppSpec, TheRunningExecutable) {
  FAFileSpec app;
  int32_t length = FAAppSpec(&app);
  ASSERT_GT(length, 0);
#ifdef _WIN32
  EXPECT_TRUE(app.drive >= 'A' && app.drive <= 'Z') << app.drive;
  EXPECT_STREQ(app.name, "fileaccess_test.exe");
  // Code of the system lies in a library of its own.
  const void* other_code = reinterpret_cast<const void*>(
      GetProcAddress(GetModuleHandleW(L"kernel32.dll"), "GetTickCount"));
#else
  EXPECT_EQ(app.drive, 0);
  EXPECT_STREQ(app.name, "fileaccess_test");
  // Code of the C library lies in a library of its own.
  const void* other_code = reinterpret_cast<const void*>(&getpid);
#endif
  EXPECT_EQ(app.folder[0], '\\');
  char path[1100];
  // FAAppSpec returns the length of the full path, so joining the parts again must give the same
  // number.
  EXPECT_EQ(FASpecToPath(&app, path, sizeof path, kFAPathFull), length);
  EXPECT_EQ(FAExists(&app), 1);

  FAFileSpec module;
  ASSERT_EQ(FAModuleSpec(reinterpret_cast<const void*>(&SomeFunction), &module), length);
  // Compares whole structures, so the bytes after the terminating zeros must agree too, not just
  // the visible text.
  EXPECT_EQ(std::memcmp(&module, &app, sizeof app), 0);
  ASSERT_GT(FAModuleSpec(other_code, &module), 0);
  EXPECT_STRNE(module.name, app.name);
  EXPECT_EQ(FAExists(&module), 1);
  // A null address belongs to no module and is reported as not found, whereas a null output spec
  // is a bad argument.
  EXPECT_EQ(FAModuleSpec(nullptr, &module), kStatusNotFound);
  EXPECT_EQ(FAAppSpec(nullptr), kStatusBadArgument);
}

}  // namespace
}  // namespace korva
