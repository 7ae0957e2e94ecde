// The rsrc program, run as a user runs it, on files made by the tool, by the library and by hand.
#include <gtest/gtest.h>
#ifdef _WIN32
#include <windows.h>
#else
#include <sys/wait.h>
#endif

#include <cstdlib>
#include <string>
#include <vector>

#include "fileaccess/fa_testing.h"
#include "platform/fourcc.h"
#include "resources/resfile.h"
#include "resources/resfile_testing.h"

namespace korva {
namespace {

using testing::Pattern;
using testing::PutHeader;

// What one run left behind. A code of -1 means there was no exit code to report: the program's
// path could not be completed (Windows) or the shell did not exit normally (elsewhere).
struct Outcome {
  int code;
  std::string out, err;
};

// Run and LoadWithLibrary work in the same temporary folder, so a test can write a file with the
// tool and read it back through the library. Run changes into that folder first, which is why the
// tests pass bare file names.
class Rsrc : public testing::FATest {
 protected:
  // Runs `rsrc ARGS` (a shell command line) in the temporary folder.
  Outcome Run(const std::string& args) {
#ifdef _WIN32
    // The command interpreter changes drives only when told; the program's path as the build
    // wrote it is completed with the drive it was started from; lines end with CR LF there.
    char program[MAX_PATH];
    if (GetFullPathNameA(KORVA_RSRC, MAX_PATH, program, nullptr) == 0) return Outcome{-1, "", ""};
    const std::string command = "cd /d " + dir_.Path() + " && " + program + " " + args + " >" +
                                dir_.Path("stdout") + " 2>" + dir_.Path("stderr");
    // On Windows system() hands back the command's exit code as it is, so nothing is unpacked
    // here.
    const int code = std::system(command.c_str());
    return Outcome{code, WithoutCarriageReturns(dir_.ReadFile("stdout")),
                   WithoutCarriageReturns(dir_.ReadFile("stderr"))};
#else
    // The && keeps the program from running when the folder cannot be entered. Each run replaces
    // the stdout and stderr files of the run before, so they must be read before the next one.
    const std::string command = "cd " + dir_.Native() + " && " + KORVA_RSRC + " " + args + " >" +
                                dir_.Native("stdout") + " 2>" + dir_.Native("stderr");
    const int status = std::system(command.c_str());
    // Here system() gives a wait status, not an exit code: on Linux an exit with 2 arrives as 512.
    // A shell ended by a signal has no exit code and gives -1.
    return Outcome{WIFEXITED(status) ? WEXITSTATUS(status) : -1, dir_.ReadFile("stdout"),
                   dir_.ReadFile("stderr")};
#endif
  }
#ifdef _WIN32
  static std::string WithoutCarriageReturns(std::string text) {
    std::string out;
    for (size_t i = 0; i < text.size(); ++i) {
      // Only a CR directly before an LF goes; a lone CR is data and stays, so "a\r\nb\rc" becomes
      // "a\nb\rc".
      if (text[i] == '\r' && i + 1 < text.size() && text[i + 1] == '\n') continue;
      out += text[i];
    }
    return out;
  }
#endif
  // The data of (type, id) read by the library, or "<status>" when it cannot be.
  std::string LoadWithLibrary(const std::string& name, uint32_t type, uint32_t id,
                              uint32_t flags = 0) {
    const FAFileSpec spec = Spec(name);
    SRFile file{};
    int32_t status = SROpenResFile(&file, &spec, kSROpenRead | flags);
    if (status < 0) return "<" + std::to_string(status) + ">";
    MBHandle block = nullptr;
    int32_t length = 0;
    status = SRLoadResource(&file, type, id, &block, &length);
    // Closed before the status is looked at, so that a failed load does not leave the file open.
    // The loaded block is used after this and has to be disposed of separately.
    SRCloseResFile(&file);
    if (status < 0) return "<" + std::to_string(status) + ">";
    // Copied by length, because the data may hold zero bytes, and before the block is disposed of.
    std::string data(static_cast<const char*>(MBLock(block)), static_cast<size_t>(length));
    MBDispose(block);
    return data;
  }
};

// Counts only lines ended by a newline: "a\nb" gives just "a", and empty text gives no lines.
// Output that lacks its last newline therefore comes up one line short.
std::vector<std::string> Lines(const std::string& text) {
  std::vector<std::string> lines;
  size_t start = 0;
  for (size_t nl; (nl = text.find('\n', start)) != std::string::npos; start = nl + 1) {
    lines.push_back(text.substr(start, nl - start));
  }
  return lines;
}

// The steps build on each other, so the expected offsets depend on the order of the puts. A record
// takes a 16-byte header plus its data: after the 100 bytes at 1056, ozrc 7 lands at 1172, fdic 2
// at 1193 and the second ozrc 7 at 1214.
TEST_F(Rsrc, TheLifeOfAFileMadeByTheTool) {
  const std::string data = Pattern(100, 1);
  dir_.WriteFile("data.bin", data);
  dir_.WriteFile("small.bin", "small");

  Outcome r = Run("new a.res");
  ASSERT_EQ(r.code, 0) << r.err;
  // Two 16-byte headers, the file's and the map's, and room for 64 map entries of 16 bytes: 32 +
  // 1024 = 1056.
  EXPECT_EQ(dir_.ReadFile("a.res").size(), 1056u);
  // A second new must not overwrite the file; the message has to name the option that would.
  r = Run("new a.res");
  EXPECT_EQ(r.code, 2);
  EXPECT_NE(r.err.find("--force"), std::string::npos) << r.err;

  r = Run("put a.res fdic DBSK data.bin");
  ASSERT_EQ(r.code, 0) << r.err;
  EXPECT_EQ(r.out, "'fdic' 'DBSK': 100 bytes at 1056\n");
  ASSERT_EQ(Run("put a.res ozrc 7 small.bin").code, 0);
  ASSERT_EQ(Run("put a.res fdic 2 small.bin").code, 0);
  r = Run("put a.res ozrc 7 data.bin");  // another length: deleted and appended
  ASSERT_EQ(r.code, 0) << r.err;
  EXPECT_EQ(r.out, "'ozrc' 7: 100 bytes at 1214\n");

  // Sorted by type, then id; the deleted record only with --all.
  r = Run("ls a.res");
  ASSERT_EQ(r.code, 0) << r.err;
  std::vector<std::string> lines = Lines(r.out);
  ASSERT_EQ(lines.size(), 4u) << r.out;
  EXPECT_EQ(lines[0].substr(0, 6), "TYPE  ");
  // The id column starts at character 12. Ids sort as numbers, so 2 comes before 'DBSK', which is
  // 0x4442534b.
  EXPECT_EQ(lines[1].substr(0, 4) + "|" + lines[1].substr(12, 6), "fdic|2     ");
  EXPECT_NE(lines[1].find("1193"), std::string::npos) << lines[1];
  EXPECT_NE(lines[2].find("'DBSK'"), std::string::npos) << lines[2];
  EXPECT_NE(lines[2].find("1056"), std::string::npos) << lines[2];
  EXPECT_NE(lines[3].find("ozrc"), std::string::npos) << lines[3];
  EXPECT_NE(lines[3].find("1214"), std::string::npos) << lines[3];
  r = Run("ls a.res --all");
  ASSERT_EQ(r.code, 0);
  // The heading, the file header and the map, then four records, one of them deleted.
  EXPECT_EQ(Lines(r.out).size(), 1u + 2 + 4) << r.out;
  EXPECT_NE(r.out.find("deleted, was 'ozrc'"), std::string::npos) << r.out;
  r = Run("ls a.res fdic 2");
  EXPECT_EQ(Lines(r.out).size(), 2u) << r.out;

  // The bytes, to a file, to standard output, and as a dump.
  ASSERT_EQ(Run("get a.res fdic DBSK -o out.bin").code, 0);
  EXPECT_EQ(dir_.ReadFile("out.bin"), data);
  r = Run("get a.res ozrc 7");
  ASSERT_EQ(r.code, 0);
  EXPECT_EQ(r.out, data);
  r = Run("get a.res fdic 2 --dump");
  ASSERT_EQ(r.code, 0);
  EXPECT_EQ(r.out,
            "00000000  73 6d 61 6c 6c                                    |small|\n"
            "00000005\n");

  // What the tool wrote, the library reads.
  EXPECT_EQ(LoadWithLibrary("a.res", FourCharCode("fdic"), FourCharCode("DBSK")), data);
  EXPECT_EQ(LoadWithLibrary("a.res", FourCharCode("ozrc"), 7), data);

  ASSERT_EQ(Run("rm a.res fdic 2").code, 0);
  r = Run("get a.res fdic 2");
  EXPECT_EQ(r.code, 1);
  EXPECT_NE(r.err.find("No resources matched"), std::string::npos) << r.err;
  EXPECT_EQ(r.out, "");
  // Removing what is already gone is "no match", exit 1, as for get and ls; exit 2 is kept for
  // files and command lines the tool cannot use.
  EXPECT_EQ(Run("rm a.res fdic 2").code, 1);
  EXPECT_EQ(Run("ls a.res DB_N").code, 1);

  r = Run("check a.res");
  EXPECT_EQ(r.code, 0) << r.out;
  // Deleted records still count and keep their map entries: two live and two deleted make 4
  // entries, and the file header and the map make 6 records.
  EXPECT_EQ(r.out, "a.res: 6 records, 4 map entries: clean\n");
}

TEST_F(Rsrc, FilesMadeByTheLibrary) {
  const FAFileSpec spec = Spec("lib.res");
  ASSERT_EQ(SRCreateResFile(&spec, 1, 2, kSRCreateReplace, -1), 0);
  SRFile file{};
  ASSERT_EQ(SROpenResFile(&file, &spec, kSROpenReadWrite), 0);
  // Added in descending order; listed in ascending order. 65 of them move the map.
  for (int i = 64; i >= 0; --i) {
    ASSERT_EQ(SRAddResourceBytes(&file, FourCharCode("fdic"), static_cast<uint32_t>(i), "x", 1), 0);
  }
  ASSERT_EQ(SRCloseResFile(&file), 0);

  Outcome r = Run("ls lib.res");
  ASSERT_EQ(r.code, 0) << r.err;
  std::vector<std::string> lines = Lines(r.out);
  ASSERT_EQ(lines.size(), 66u);
  for (int i = 0; i < 65; ++i) {
    // Padded to three characters so that a short id cannot match the start of a longer one: "1  "
    // differs from "10 ".
    EXPECT_EQ(lines[static_cast<size_t>(i) + 1].substr(12, 3),
              (std::to_string(i) + "   ").substr(0, 3))
        << lines[static_cast<size_t>(i) + 1];
  }
  r = Run("check lib.res");
  EXPECT_EQ(r.code, 0) << r.out;
  // 65 resources, the file header and two maps: the outgrown map stays in the file as a record.
  EXPECT_EQ(r.out, "lib.res: 68 records, 65 map entries: clean\n");
}

TEST_F(Rsrc, ABigEndianFileMadeByHand) {
  // 'mapl', a map of two entries in a room of four, two records: every field big-endian.
  auto be = [](std::string* s, uint32_t v) {
    // Shifts put the high byte first whatever the machine's own order, so the file is the same
    // everywhere.
    const char b[4] = {static_cast<char>(v >> 24), static_cast<char>(v >> 16),
                       static_cast<char>(v >> 8), static_cast<char>(v)};
    s->append(b, 4);
  };
  auto header = [&](std::string* s, uint32_t type, uint32_t id, uint32_t reserved, uint32_t len) {
    be(s, type);
    be(s, id);
    be(s, reserved);
    be(s, len);
  };
  std::string file;
  // The third field depends on the record: here it is where the map starts, 16, and in the map's
  // own header it is the number of entries in use, 2. The 64 bytes after that are four entries of
  // 16.
  header(&file, FourCharCode("mapl"), 0xffffffffu, 16, 0);
  header(&file, FourCharCode("rmap"), 0xffffffffu, 2, 64);
  // The offsets point at record headers, not data: 96 is 32 + 64, and 116 is 96 + 16 + 4.
  header(&file, FourCharCode("fdic"), FourCharCode("DBSK"), 96,
         4);  // entries: type, id, offset, length
  header(&file, FourCharCode("ozrc"), 0x4f5a0001u, 116, 3);
  file += std::string(32, '\0');
  header(&file, FourCharCode("fdic"), FourCharCode("DBSK"), 0, 4);
  file += "\x01\x02\x03\x04";
  header(&file, FourCharCode("ozrc"), 0x4f5a0001u, 0, 3);
  file += "big";
  ASSERT_EQ(file.size(), 135u);
  dir_.WriteFile("big.kdic", file);

  // The byte order is found from the file ('lpam' read the machine's way) or given.
  const bool machine_is_little = LoadNative32("\x01\x00\x00\x00") == 1;
  for (const char* swap : {"", " --swap"}) {
    if (!machine_is_little && *swap == '\0') continue;
    Outcome r = Run(std::string("ls big.kdic") + swap);
    ASSERT_EQ(r.code, 0) << r.err;
    EXPECT_NE(r.out.find("'DBSK'"), std::string::npos) << r.out;
    // 0x4f5a0001 in decimal. Its last two bytes are not printable, so ls shows the number instead
    // of four characters.
    EXPECT_NE(r.out.find("1331298305"), std::string::npos) << r.out;
    r = Run(std::string("get big.kdic ozrc 0x4f5a0001") + swap);
    ASSERT_EQ(r.code, 0) << r.err;
    EXPECT_EQ(r.out, "big");
  }
  Outcome r = Run("check big.kdic");
  EXPECT_EQ(r.code, 0) << r.out;
  EXPECT_EQ(r.out, machine_is_little
                       ? "big.kdic: 4 records, 2 map entries, other byte order: clean\n"
                       : "big.kdic: 4 records, 2 map entries: clean\n");

  // Written in its own order: the library reads it as the other order.
  dir_.WriteFile("new.bin", "added");
  ASSERT_EQ(Run("put big.kdic DB_N 1 new.bin").code, 0);
  // The put must not have converted the file: a little-endian machine still needs the flag to read
  // it.
  EXPECT_EQ(LoadWithLibrary("big.kdic", FourCharCode("DB_N"), 1,
                            machine_is_little ? kSROtherByteOrder : 0),
            "added");
  const std::string after = dir_.ReadFile("big.kdic");
  EXPECT_EQ(after.substr(0, 4), "mapl");
  // The new record starts at the old end, 135, because its entry fits in the map's spare room. Its
  // type reads as plain text only because it was written big-endian.
  EXPECT_EQ(after.substr(135, 4), "DB_N");
  EXPECT_EQ(Run("check big.kdic").code, 0);
}

TEST_F(Rsrc, DamagedMissingAndForeignFiles) {
  ASSERT_EQ(Run("new d.res").code, 0);
  dir_.WriteFile("x.bin", "xyz");
  ASSERT_EQ(Run("put d.res fdic 1 x.bin").code, 0);
  std::string image = dir_.ReadFile("d.res");
  image += "trailing";  // half a header after the last record
  dir_.WriteFile("d.res", image);
  Outcome r = Run("check d.res");
  EXPECT_EQ(r.code, 1);
  // 1056 + 16 + 3 = 1075 is where the only record ends; 8 bytes are less than a 16-byte header.
  EXPECT_NE(r.out.find("8 bytes at 1075, after the last record, are not a whole header"),
            std::string::npos)
      << r.out;
  EXPECT_NE(r.out.find(": 1 problems"), std::string::npos) << r.out;

  // Cut inside its map: ls and check say the same, exit 2.
  ASSERT_EQ(Run("new m.res").code, 0);
  ASSERT_EQ(Run("put m.res fdic DBSK x.bin").code, 0);
  // The map runs from 16 to 1056, so 200 bytes keep its header but only part of its entries.
  dir_.WriteFile("cut.res", dir_.ReadFile("m.res").substr(0, 200));
  for (const char* command : {"ls cut.res", "check cut.res"}) {
    r = Run(command);
    EXPECT_EQ(r.code, 2) << command;
    EXPECT_NE(r.err.find("cut.res: the file ends too soon"), std::string::npos) << r.err;
  }

  dir_.WriteFile("text.txt", "just some text, no resources here");
  // x.bin exists by now, so when put fails the fault lies with text.txt.
  for (const char* command : {"ls text.txt", "get text.txt fdic 1", "check text.txt",
                              "rm text.txt fdic 1", "put text.txt fdic 1 x.bin"}) {
    r = Run(command);
    EXPECT_EQ(r.code, 2) << command;
    EXPECT_NE(r.err.find("text.txt"), std::string::npos) << r.err;
  }
  r = Run("ls missing.res");
  EXPECT_EQ(r.code, 2);
  EXPECT_NE(r.err.find("no such file"), std::string::npos) << r.err;
  EXPECT_EQ(Run("check missing.res").code, 2);
}

TEST_F(Rsrc, HelpOnEveryCommandAndWrongCommandLines) {
  // The empty entry asks for help on the program itself, without a command.
  for (const char* command : {"", " ls", " get", " put", " rm", " new", " check"}) {
    Outcome r = Run(std::string(command) + " --help");
    EXPECT_EQ(r.code, 0) << command;
    EXPECT_NE(r.out.find("Usage"), std::string::npos) << command;
  }
  ASSERT_EQ(Run("new h.res").code, 0);
  // In turn: no command, an unknown one, a missing id, a type of three characters, an id beyond 32
  // bits, a missing file and a put without its data file. None may fail silently.
  for (const char* wrong : {"", "frobnicate", "get h.res fdic", "get h.res fdi 1",
                            "get h.res fdic 12345678901", "ls", "put h.res fdic 1"}) {
    Outcome r = Run(wrong);
    EXPECT_EQ(r.code, 2) << wrong;
    EXPECT_FALSE(r.err.empty()) << wrong;
  }
}

}  // namespace
}  // namespace korva
