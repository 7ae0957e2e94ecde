// kstore from the command line: a 10 MB file imported and exported back byte for byte with the
// check clean, the listing, cat and rm, and the check's exit status for a damaged file and for a
// file that is no storage file; recover and compact with their listings and exit statuses.
#include <gtest/gtest.h>
#ifdef _WIN32
#include <windows.h>
#else
#include <sys/wait.h>
#endif

#include <cstdio>
#include <string>

#include "platform/endian.h"
#include "storage/format.h"
#include "support/temp_folder.h"

namespace korva {
namespace {

struct Outcome {
  int exit;
  std::string out;
};

// Runs kstore with `args` (already quoted as the shell needs), its standard output captured (and
// its standard error after it, with `with_errors`).
Outcome Kstore(const std::string& args, bool with_errors = false) {
  const std::string errors = with_errors ? " 2>&1" : "";
  Outcome run{-1, ""};
#ifdef _WIN32
  // The command interpreter: the whole line in one more pair of quotes, the program's path as the
  // build wrote it completed with the drive it was started from; the output read as bytes.
  char program[MAX_PATH];
  if (GetFullPathNameA(KORVA_KSTORE, MAX_PATH, program, nullptr) == 0) return run;
  const std::string command =
      "\"\"" + std::string(program) + "\" " + args + (with_errors ? errors : " 2>NUL") + "\"";
  FILE* pipe = _popen(command.c_str(), "rb");
#else
  const std::string command =
      std::string("'") + KORVA_KSTORE + "' " + args + (with_errors ? errors : " 2>/dev/null");
  FILE* pipe = popen(command.c_str(), "r");
#endif
  if (pipe == nullptr) return run;
  char buffer[4096];
  size_t n;
  while ((n = std::fread(buffer, 1, sizeof buffer, pipe)) > 0) run.out.append(buffer, n);
#ifdef _WIN32
  run.exit = _pclose(pipe);
#else
  const int status = pclose(pipe);
  run.exit = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
#endif
  return run;
}

std::string Q(const std::string& path) {
#ifdef _WIN32
  return "\"" + path + "\"";
#else
  return "'" + path + "'";
#endif
}

std::string Pattern(size_t n) {
  std::string s(n, '\0');
  uint32_t x = 12345;
  for (size_t i = 0; i < n; ++i) {
    x = x * 1103515245u + 12345u;
    s[i] = static_cast<char>(x >> 16);
  }
  return s;
}

class KstoreTest : public ::testing::Test {
 protected:
  testing::TempFolder dir_;
  std::string Path(const std::string& name) const { return dir_.Native(name); }
};

TEST_F(KstoreTest, TenMegabytesGoInAndComeBackByteForByteWithTheCheckClean) {
  const std::string store = Path("store.bjm");
  ASSERT_EQ(Kstore("create " + Q(store)).exit, 0);
  const std::string big = Pattern(10 * 1024 * 1024);
  dir_.WriteFile("big.bin", big);
  dir_.WriteFile("note.txt", "a short note\n");
  ASSERT_EQ(Kstore("import " + Q(store) + " Big.Bin " + Q(Path("big.bin"))).exit, 0);
  ASSERT_EQ(Kstore("import " + Q(store) + " note.txt " + Q(Path("note.txt"))).exit, 0);
  ASSERT_EQ(Kstore("export " + Q(store) + " big.bin " + Q(Path("back.bin"))).exit, 0);
  EXPECT_TRUE(dir_.ReadFile("back.bin") == big);

  const Outcome check = Kstore("check " + Q(store));
  EXPECT_EQ(check.exit, 0) << check.out;
  EXPECT_NE(check.out.find("2 stored files"), std::string::npos) << check.out;
  EXPECT_NE(check.out.find("sound"), std::string::npos) << check.out;

  const Outcome ls = Kstore("ls " + Q(store));
  ASSERT_EQ(ls.exit, 0);
  EXPECT_NE(ls.out.find("Big.Bin"), std::string::npos) << ls.out;
  EXPECT_NE(ls.out.find("10485760"), std::string::npos) << ls.out;
  EXPECT_NE(ls.out.find("TXT "), std::string::npos) << ls.out;
  EXPECT_LT(ls.out.find("Big.Bin"), ls.out.find("note.txt"));

  const Outcome cat = Kstore("cat " + Q(store) + " NOTE.TXT");
  EXPECT_EQ(cat.exit, 0);
  EXPECT_EQ(cat.out, "a short note\n");
  EXPECT_EQ(Kstore("cat " + Q(store) + " missing").exit, 1);

  const Outcome stat = Kstore("stat " + Q(store));
  EXPECT_EQ(stat.exit, 0);
  EXPECT_NE(stat.out.find("*BJM"), std::string::npos) << stat.out;
  EXPECT_NE(stat.out.find("stored files       2"), std::string::npos) << stat.out;

  ASSERT_EQ(Kstore("rm " + Q(store) + " big.bin").exit, 0);
  EXPECT_EQ(Kstore("rm " + Q(store) + " big.bin").exit, 1);
  const Outcome after = Kstore("check " + Q(store));
  EXPECT_EQ(after.exit, 0) << after.out;
  EXPECT_NE(after.out.find("1 stored files"), std::string::npos) << after.out;
}

TEST_F(KstoreTest, TheCheckTellsDamageAndUnusableFilesApart) {
  const std::string store = Path("store.bjm");
  ASSERT_EQ(Kstore("create " + Q(store)).exit, 0);
  dir_.WriteFile("data.bin", Pattern(5000));
  ASSERT_EQ(Kstore("import " + Q(store) + " data " + Q(Path("data.bin"))).exit, 0);
  ASSERT_EQ(Kstore("check " + Q(store)).exit, 0);
  // The last block of the file is a data block of "data": its number no longer fits its place.
  std::string bytes = dir_.ReadFile("store.bjm");
  std::string damaged = bytes;
  bool found = false;
  for (size_t at = 2048; at + 1024 <= damaged.size(); at += 1024) {
    if (damaged.compare(at, 4, "*DAT") == 0) {
      damaged[at + 0x0F] = 0x33;
      found = true;
      break;
    }
  }
  ASSERT_TRUE(found);
  dir_.WriteFile("store.bjm", damaged);
  const Outcome check = Kstore("check " + Q(store));
  EXPECT_EQ(check.exit, 1) << check.out;
  EXPECT_NE(check.out.find("data block"), std::string::npos) << check.out;

  dir_.WriteFile("plain.txt", "not a storage file");
  EXPECT_EQ(Kstore("check " + Q(Path("plain.txt"))).exit, 2);
  EXPECT_EQ(Kstore("check " + Q(Path("missing.bjm"))).exit, 2);
  EXPECT_EQ(Kstore("frobnicate").exit, 2);
  for (const char* help : {"--help", "ls --help", "import --help", "check --help"}) {
    const Outcome run = Kstore(help);
    EXPECT_EQ(run.exit, 0) << help;
    EXPECT_NE(run.out.find("Usage"), std::string::npos) << help;
  }
}

// ---- Damaged storage files ----------------------------------------------------------------------

// A storage file with the stored files "b", "c", "d", "e" (a line of text each) and then "a"
// (3000 bytes, the file's last three data blocks), and where its pieces lie, read from its bytes
// as the format describes them: the directory's root at 2048 (one leaf), each entry's cluster,
// a's header in its cluster's owner data and its list root's entries.
class KstoreDamageTest : public KstoreTest {
 protected:
  void SetUp() override {
    store_ = Path("store.bjm");
    ASSERT_EQ(Kstore("create " + Q(store_)).exit, 0);
    for (const char* n : {"b", "c", "d", "e"}) {
      dir_.WriteFile(std::string(n) + ".txt", std::string("stored file ") + n + "\n");
      ASSERT_EQ(
          Kstore("import " + Q(store_) + " " + n + " " + Q(Path(std::string(n) + ".txt"))).exit, 0);
    }
    a_ = Pattern(3000);
    dir_.WriteFile("a.bin", a_);
    ASSERT_EQ(Kstore("import " + Q(store_) + " a " + Q(Path("a.bin"))).exit, 0);
    ASSERT_EQ(Kstore("check " + Q(store_)).exit, 0);
    sound_ = dir_.ReadFile("store.bjm");
  }

  uint32_t At(const std::string& bytes, size_t offset) const {
    return LoadBE32(reinterpret_cast<const uint8_t*>(bytes.data()) + offset);
  }
  // The offset of the directory entry of `name`.
  size_t Entry(const std::string& name) const {
    const size_t node = kFirstFreeAddress;
    const size_t used = (static_cast<uint8_t>(sound_[node + 0x10]) << 8) |
                        static_cast<uint8_t>(sound_[node + 0x11]);
    for (size_t off = 0; off < used;) {
      const size_t e = node + kNodeAreaOffset + off;
      const size_t length = static_cast<uint8_t>(sound_[e + kEntryKeyOffset]);
      if (sound_.compare(e + kEntryKeyOffset + 1, length, name) == 0) return e;
      off += kEntryHeadSize + 1 + length;
    }
    ADD_FAILURE() << "no entry " << name;
    return 0;
  }
  uint32_t ClusterOfA() const { return At(sound_, Entry("a") + kEntryValueOffset); }
  uint32_t ListRootOfA() const { return At(sound_, ClusterOfA() + kClusterOwnerOffset + 0x1A); }
  uint32_t DataOfA(int k) const { return At(sound_, ListRootOfA() + kListEntriesOffset + 4 * k); }

  void Put32(std::string* bytes, size_t offset, uint32_t value) const {
    uint8_t b[4];
    StoreBE32(b, value);
    bytes->replace(offset, 4, reinterpret_cast<const char*>(b), 4);
  }

  std::string store_;
  std::string a_;
  std::string sound_;
};

TEST_F(KstoreDamageTest, AKeyOutOfOrderEndsTheListingTheCountAndTheCheckWithTheFilesName) {
  // "b" becomes "z": a walk by name would go z, c, z, c ... without end.
  std::string damaged = sound_;
  damaged[Entry("b") + kEntryKeyOffset + 1] = 'z';
  dir_.WriteFile("store.bjm", damaged);
  struct Case {
    const char* command;
    const char* says;
  };
  const Case cases[] = {
      {"ls", "the storage file is damaged"},
      {"stat", "the stored-file directory: the storage file is damaged"},
      {"check", "its entries are out of key order"},
  };
  for (const Case& c : cases) {
    const Outcome run = Kstore(std::string(c.command) + " " + Q(store_), true);
    EXPECT_EQ(run.exit, 1) << c.command << ": " << run.out;
    EXPECT_NE(run.out.find(c.says), std::string::npos) << c.command << ": " << run.out;
    EXPECT_NE(run.out.find(store_), std::string::npos) << c.command << ": " << run.out;
    EXPECT_LT(run.out.size(), 4000u) << c.command << " goes round";
  }
}

TEST_F(KstoreDamageTest, AStoredFileWithMissingBytesFailsCatAndExportByItsName) {
  struct Case {
    const char* name;
    std::string bytes;
  };
  std::string header_length = sound_;
  Put32(&header_length, ClusterOfA() + kClusterOwnerOffset + 4, 5000);
  const Case cases[] = {
      {"cut inside its last block", sound_.substr(0, DataOfA(2) + 300)},
      {"a header length beyond its blocks", header_length},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    dir_.WriteFile("store.bjm", c.bytes);
    const Outcome cat = Kstore("cat " + Q(store_) + " a", true);
    EXPECT_EQ(cat.exit, 1) << cat.out;
    EXPECT_NE(cat.out.find("kstore: a: the storage file is damaged"), std::string::npos) << cat.out;
    const Outcome out = Kstore("export " + Q(store_) + " a " + Q(Path("out.bin")), true);
    EXPECT_EQ(out.exit, 1) << out.out;
    EXPECT_NE(out.out.find("kstore: a to "), std::string::npos) << out.out;
    // The others read whole.
    const Outcome b = Kstore("cat " + Q(store_) + " b");
    EXPECT_EQ(b.exit, 0);
    EXPECT_EQ(b.out, "stored file b\n");
  }
}

TEST_F(KstoreDamageTest, TheCheckTellsEachDamagedStoredFileAndGoesOnWithTheRest) {
  struct Case {
    const char* name;
    size_t offset;
    uint32_t value;
  };
  const Case cases[] = {
      {"a directory entry past the end", Entry("a") + kEntryValueOffset, 0x7FFFFC00u},
      {"a directory entry off the block grid", Entry("a") + kEntryValueOffset, ClusterOfA() + 0x10},
      {"a list entry out of range", ListRootOfA() + kListEntriesOffset + 4, 0x7FFFFC00u},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::string damaged = sound_;
    Put32(&damaged, c.offset, c.value);
    dir_.WriteFile("store.bjm", damaged);
    const Outcome check = Kstore("check " + Q(store_), true);
    EXPECT_EQ(check.exit, 1) << check.out;
    EXPECT_NE(check.out.find("stored file \"a\": "), std::string::npos) << check.out;
    EXPECT_EQ(check.out.find("stored file \"b\""), std::string::npos) << check.out;
    EXPECT_NE(check.out.find(": 5 stored files"), std::string::npos) << check.out;
  }
}

TEST_F(KstoreDamageTest, ABlockZeroBelowTheBlocksInUseIsReadButNeverWritten) {
  std::string damaged = sound_;
  Put32(&damaged, 0x1C, kFirstFreeAddress);  // the end of the used area at the directory's root
  dir_.WriteFile("store.bjm", damaged);
  const Outcome cat = Kstore("cat " + Q(store_) + " a");
  EXPECT_EQ(cat.exit, 0);
  EXPECT_TRUE(cat.out == a_);
  const Outcome import = Kstore("import " + Q(store_) + " f " + Q(Path("b.txt")), true);
  EXPECT_EQ(import.exit, 1) << import.out;
  EXPECT_NE(import.out.find("the storage file is damaged"), std::string::npos) << import.out;
  const Outcome rm = Kstore("rm " + Q(store_) + " b", true);
  EXPECT_EQ(rm.exit, 1) << rm.out;
  EXPECT_TRUE(dir_.ReadFile("store.bjm") == damaged) << "the damaged file was written";
  const Outcome check = Kstore("check " + Q(store_));
  EXPECT_EQ(check.exit, 1) << check.out;
}

TEST_F(KstoreTest, RecoverListsWhatWasLostAndCompactRefusesDamage) {
  const std::string store = Path("store.bjm");
  ASSERT_EQ(Kstore("create " + Q(store)).exit, 0);
  const std::string a = Pattern(5000), b = Pattern(300000);
  dir_.WriteFile("a.bin", a);
  dir_.WriteFile("b.bin", b);
  ASSERT_EQ(Kstore("import " + Q(store) + " a " + Q(Path("a.bin"))).exit, 0);
  ASSERT_EQ(Kstore("import " + Q(store) + " b " + Q(Path("b.bin"))).exit, 0);

  // A sound file: everything saved, exit 0; an existing OUT is never replaced.
  const Outcome whole = Kstore("recover " + Q(store) + " " + Q(Path("whole.bjm")));
  EXPECT_EQ(whole.exit, 0) << whole.out;
  EXPECT_NE(whole.out.find("2 stored files: 2 saved whole, 0 in part, 0 not saved"),
            std::string::npos)
      << whole.out;
  EXPECT_EQ(Kstore("recover " + Q(store) + " " + Q(Path("whole.bjm"))).exit, 2);
  const Outcome nothing = Kstore("compact " + Q(store));
  EXPECT_EQ(nothing.exit, 0) << nothing.out;
  EXPECT_NE(nothing.out.find("nothing to gain"), std::string::npos) << nothing.out;

  // Data block 1 of "a" (imported first, so the first block numbered 1) overwritten.
  std::string damaged = dir_.ReadFile("store.bjm");
  size_t at = 2048;
  while (at + 1024 <= damaged.size() &&
         !(damaged.compare(at, 4, "*DAT") == 0 && damaged.compare(at + 12, 4, std::string("\0\0\0\1", 4)) == 0)) {
    at += 1024;
  }
  ASSERT_LT(at + 1024, damaged.size());
  damaged.replace(at, 1024, std::string(1024, 'x'));
  dir_.WriteFile("store.bjm", damaged);
  const Outcome part = Kstore("recover " + Q(store) + " " + Q(Path("part.bjm")));
  EXPECT_EQ(part.exit, 1) << part.out;
  EXPECT_NE(part.out.find("a: 1004 of 5000 bytes could not be saved, in 1 blocks (blocks 1 to 1)"),
            std::string::npos)
      << part.out;
  EXPECT_NE(part.out.find("1 saved whole, 1 in part"), std::string::npos) << part.out;
  ASSERT_EQ(Kstore("export " + Q(Path("part.bjm")) + " b " + Q(Path("b.back"))).exit, 0);
  EXPECT_TRUE(dir_.ReadFile("b.back") == b);
  EXPECT_EQ(Kstore("check " + Q(Path("part.bjm"))).exit, 0);
  // Compact refuses the damaged file and leaves it as it was.
  EXPECT_EQ(Kstore("compact " + Q(store)).exit, 1);
  EXPECT_TRUE(dir_.ReadFile("store.bjm") == damaged);

  // Cut short: what lies beyond the end is listed as lost.
  dir_.WriteFile("short.bjm", damaged.substr(0, 100 * 1024));
  const Outcome cut = Kstore("recover " + Q(Path("short.bjm")) + " " + Q(Path("cut.bjm")));
  EXPECT_EQ(cut.exit, 1) << cut.out;
  EXPECT_NE(cut.out.find("b: "), std::string::npos) << cut.out;

  dir_.WriteFile("plain.txt", "not a storage file");
  EXPECT_EQ(Kstore("recover " + Q(Path("plain.txt")) + " " + Q(Path("p.bjm"))).exit, 2);
  EXPECT_EQ(Kstore("recover " + Q(Path("missing.bjm")) + " " + Q(Path("m.bjm"))).exit, 2);
  EXPECT_EQ(Kstore("compact " + Q(Path("missing.bjm"))).exit, 2);
  EXPECT_EQ(Kstore("recover " + Q(store)).exit, 2);
  for (const char* help : {"recover --help", "compact --help"}) {
    const Outcome run = Kstore(help);
    EXPECT_EQ(run.exit, 0) << help;
    EXPECT_NE(run.out.find("Usage"), std::string::npos) << help;
  }
  const Outcome all = Kstore("--help");
  EXPECT_NE(all.out.find("recover"), std::string::npos) << all.out;
  EXPECT_NE(all.out.find("compact"), std::string::npos) << all.out;
}

}  // namespace
}  // namespace korva
