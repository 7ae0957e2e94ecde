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

#include "support/temp_folder.h"

namespace korva {
namespace {

struct Outcome {
  int exit;
  std::string out;
};

// Runs kstore with `args` (already quoted as the shell needs), its standard output captured.
Outcome Kstore(const std::string& args) {
  Outcome run{-1, ""};
#ifdef _WIN32
  // The command interpreter: the whole line in one more pair of quotes, the program's path as the
  // build wrote it completed with the drive it was started from; the output read as bytes.
  char program[MAX_PATH];
  if (GetFullPathNameA(KORVA_KSTORE, MAX_PATH, program, nullptr) == 0) return run;
  const std::string command = "\"\"" + std::string(program) + "\" " + args + " 2>NUL\"";
  FILE* pipe = _popen(command.c_str(), "rb");
#else
  const std::string command = std::string("'") + KORVA_KSTORE + "' " + args + " 2>/dev/null";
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
