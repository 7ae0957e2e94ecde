/*
 * Exercises operations on whole resource files: copying one into another, and opening a settings
 * file that may have to be created first. Each test passes a small log struct as the context
 * pointer of a callback; the callback records what it was asked and takes its answer from the same
 * struct. The tests then reopen the resulting file and load resources back, so they check what was
 * stored as well as the returned statuses.
 */
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "fileaccess/folders.h"
#include "platform/fourcc.h"
#include "resources/resfile.h"
#include "resources/resfile_testing.h"
#include "support/special_folders.h"

namespace korva {
namespace {

using testing::Pattern;

constexpr uint32_t kFdic = FourCharCode("fdic");
constexpr uint32_t kOzrc = FourCharCode("ozrc");

class ResFileWhole : public testing::FATest {
 protected:
  // An empty string comes back both for a failure and for a resource of no bytes, so a test
  // expecting absence has to look at the status. The block belongs to the caller after a
  // successful load and is disposed of here once its bytes are copied.
  static std::string Load(SRFile* file, uint32_t type, uint32_t id, int32_t* status = nullptr) {
    MBHandle block = nullptr;
    int32_t s = SRLoadResource(file, type, id, &block, nullptr);
    if (status != nullptr) *status = s;
    if (s < 0) return "";
    std::string data(static_cast<const char*>(MBLock(block)), MBGetSize(block));
    MBDispose(block);
    return data;
  }
};

struct CopyLog {
  // Entries are type text plus id, such as "ozrc2", in the order of the calls.
  std::vector<std::string> asked, done;
  // Zero equals none of the types stored here, so the default skips nothing.
  uint32_t skip_type = 0;
};
// A nonzero answer in the asking phase leaves the resource out; the other phase only records and
// answers 0.
int32_t Filter(int32_t phase, const SRHeader* header, void* context) {
  CopyLog* log = static_cast<CopyLog*>(context);
  const std::string name = FourCharCodeText(header->type) + std::to_string(header->id);
  (phase == kSRCopyAsk ? log->asked : log->done).push_back(name);
  return phase == kSRCopyAsk && header->type == log->skip_type ? 1 : 0;
}

TEST_F(ResFileWhole, ACopyTakesEveryLiveResourceThroughTheFilter) {
  const FAFileSpec source = Spec("source.res");
  const FAFileSpec dest = Spec("dest.res");
  ASSERT_EQ(SRCreateResFile(&source, 1, 2, kSRCreateReplace, -1), 0);
  SRFile file{};
  ASSERT_EQ(SROpenResFile(&file, &source, kSROpenReadWrite), 0);
  const std::string big = Pattern(10000, 3);  // beyond the first 4096-byte block
  ASSERT_EQ(SRAddResourceBytes(&file, kFdic, 1, "one", 3), 0);
  ASSERT_EQ(SRAddResourceBytes(&file, kOzrc, 2, big.data(), 10000), 0);
  ASSERT_EQ(SRAddResourceBytes(&file, kFdic, 3, "three", 5), 0);
  // The length changes from 3 to 4, so the new record goes behind 'fdic' 3. That is why the copy
  // meets 'fdic' 1 last.
  ASSERT_EQ(SRAddResourceBytes(&file, kFdic, 1, "uno!", 4), 0);  // leaves a deleted record
  ASSERT_EQ(SRCloseResFile(&file), 0);
  ASSERT_EQ(SRCreateResFile(&dest, 1, 2, kSRCreateReplace, -1), 0);
  ASSERT_EQ(SROpenResFile(&file, &dest, kSROpenReadWrite), 0);
  // Same type, id and length as in the source, so the copy overwrites this record and the
  // destination ends with 3 map entries, not 4.
  ASSERT_EQ(SRAddResourceBytes(&file, kFdic, 3, "THREE", 5), 0);  // replaced in place
  ASSERT_EQ(SRCloseResFile(&file), 0);

  CopyLog log;
  log.skip_type = 0;
  ASSERT_EQ(SRCopyResFile(&source, &dest, &Filter, &log), 0);
  // File order; the bookkeeping and deleted records are not offered.
  EXPECT_EQ(log.asked, (std::vector<std::string>{"ozrc2", "fdic3", "fdic1"}));
  EXPECT_EQ(log.done, log.asked);
  ASSERT_EQ(SROpenResFile(&file, &dest, kSROpenRead), 0);
  EXPECT_EQ(file.count, 3);
  EXPECT_EQ(Load(&file, kFdic, 1), "uno!");
  EXPECT_EQ(Load(&file, kFdic, 3), "three");
  EXPECT_EQ(Load(&file, kOzrc, 2), big);
  EXPECT_EQ(SRCloseResFile(&file), 0);

  // A filter that says no skips the resource.
  ASSERT_EQ(SRCreateResFile(&dest, 1, 2, kSRCreateReplace, -1), 0);
  // The log starts afresh, otherwise the names of the first copy would still be in it.
  log = CopyLog{};
  log.skip_type = kOzrc;
  ASSERT_EQ(SRCopyResFile(&source, &dest, &Filter, &log), 0);
  EXPECT_EQ(log.done, (std::vector<std::string>{"fdic3", "fdic1"}));
  ASSERT_EQ(SROpenResFile(&file, &dest, kSROpenRead), 0);
  int32_t status = 0;
  Load(&file, kOzrc, 2, &status);
  EXPECT_EQ(status, kStatusNotFound);
  EXPECT_EQ(SRCloseResFile(&file), 0);

  // Without a filter, into a destination that is not there.
  const FAFileSpec missing = Spec("missing.res");
  // The copy does not create its destination; a missing file at either end gives the same status.
  EXPECT_EQ(SRCopyResFile(&source, &missing, nullptr, nullptr), kStatusFileNotFound);
  EXPECT_EQ(SRCopyResFile(&missing, &dest, nullptr, nullptr), kStatusFileNotFound);
}

struct InitLog {
  int calls = 0;
  int32_t what = 0;
  int32_t answer = 0;
};
int32_t Init(int32_t what, SRFile* file, void* arg) {
  InitLog* log = static_cast<InitLog*>(arg);
  ++log->calls;
  log->what = what;
  // The file arrives open for writing. The resource doubles as a marker that tells an initialised
  // file from an empty one.
  EXPECT_EQ(SRAddResourceBytes(file, kFdic, 1, "defaults", 8), 0);
  return log->answer;
}

TEST_F(ResFileWhole, OpenOrCreateFallsBackToTheSettingsFolderAndMakesTheFileThere) {
  testing::SpecialFolders folders({"", "", "", dir_.Native("cf")});
  dir_.MakeFolder("cf");
  InitLog log;
  const SRSettings settings{kFAFolderPrefs | kFAFolderCommonRes, FourCharCode("crea"),
                            FourCharCode("pref"), &Init, &log};
  // Just the last part of this name is carried over to the settings folder.
  const FAFileSpec named = Spec("nowhere\\settings.res");  // a folder that does not exist
  SRFile file{};

  // Missing everywhere: made in the settings folder and handed to the initialisation.
  ASSERT_EQ(SROpenOrCreateResFile(&file, &named, &settings), 0);
  EXPECT_EQ(log.calls, 1);
  EXPECT_EQ(log.what, kSRInitCreated);
  EXPECT_EQ(SRCloseResFile(&file), 0);
  EXPECT_TRUE(dir_.Exists("cf/Vx3Res/Prefs/settings.res"));

  // Now found there, not made again.
  ASSERT_EQ(SROpenOrCreateResFile(&file, &named, &settings), 0);
  EXPECT_EQ(log.calls, 1);
  EXPECT_EQ(Load(&file, kFdic, 1), "defaults");
  EXPECT_EQ(SRCloseResFile(&file), 0);

  // A file where it was named is taken first.
  const FAFileSpec here = Spec("settings.res");
  ASSERT_EQ(SRCreateResFile(&here, 1, 2, kSRCreateReplace, -1), 0);
  ASSERT_EQ(SROpenOrCreateResFile(&file, &here, &settings), 0);
  int32_t status = 0;
  // The settings folder holds a file of the same name with 'fdic' 1 in it, so not finding that
  // resource proves the empty local file was opened.
  Load(&file, kFdic, 1, &status);
  EXPECT_EQ(status, kStatusNotFound);
  EXPECT_EQ(SRCloseResFile(&file), 0);

  // An initialisation that fails: the status, nothing open, the new file left behind.
  const FAFileSpec other = Spec("nowhere\\other.res");
  log.answer = -42;
  EXPECT_EQ(SROpenOrCreateResFile(&file, &other, &settings), -42);
  // A zero tag marks the record as closed, so there is nothing for the caller to close.
  EXPECT_EQ(file.tag, 0u);
  EXPECT_TRUE(dir_.Exists("cf/Vx3Res/Prefs/other.res"));
}

}  // namespace
}  // namespace korva
