// The dictionary under allocation and I/O faults, where its status can be seen: the build of the
// demo dictionary from its two sources and the open of a built one (OpenDictionary, as the
// start-up calls it). For every N the N-th allocation, read, write or flush fails (with an error
// or cut short), once and then from the N-th on, until a run that no fault touched. Each run must
// leave no block behind, and:
//  - a build that answers 0 has written the whole dictionary: the file is byte for byte the one a
//    fault-free build writes;
//  - an open that answers 0 serves every archive exactly as the fault-free open does;
//  - afterwards a fault-free build (or open) gives the fault-free result again.
#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "dictionary/archive.h"
#include "dictionary/dictionary.h"
#include "dictionary/layout.h"
#include "dictionary/state.h"
#include "fileaccess/filespec.h"
#include "memory/memblock.h"
#include "platform/platform.h"
#include "reliability/fault_config.h"
#include "resources/resfile.h"
#include "support/temp_folder.h"
#include "testing/os_seam.h"

namespace korva::testing {
namespace {

// The bytes of every archive entry the open dictionary serves, in the order of its archive list.
std::vector<std::string> Served() {
  std::vector<std::string> entries;
  MBHandle names = nullptr;
  int32_t length = 0;
  if (SRLoadResource(&g_dictionary_file, kDbNamesType, kDbNamesId, &names, &length) != 0) {
    entries.push_back("no archive list");
    return entries;
  }
  const auto* bytes = static_cast<const uint8_t*>(MBLock(names));
  uint16_t count = 0;
  ReadDbNamesCount(bytes, static_cast<size_t>(length), &count);
  for (uint16_t i = 0; i < count; ++i) {
    uint32_t code = 0;
    ReadDbName(bytes, static_cast<size_t>(length), i, &code);
    MBHandle entry = nullptr;
    const int32_t status = GetArchiveDictionary(code, &entry);
    if (status != 0) {
      entries.push_back("status " + std::to_string(status));
      continue;
    }
    entries.emplace_back(static_cast<const char*>(MBLock(entry)), ArchiveDictionarySize(entry));
    FreeArchiveDictionary(entry);
  }
  MBUnlock(names);
  MBDispose(names);
  return entries;
}

struct Outcome {
  int32_t status = 0;
  bool fired = false;
  long leaked_blocks = 0;
  std::string file;                 // the dictionary file afterwards
  std::vector<std::string> served;  // open's: what the dictionary served (when it answered 0)
};

class DictionarySweep : public ::testing::TestWithParam<FaultConfig> {
 protected:
  void SetUp() override {
    ASSERT_TRUE(folder_.ok());
    folder_.MakeFolder("Plugins");
    for (const char* name : {kDataSourceFileName, kProgramSourceFileName}) {
      std::error_code ec;
      std::filesystem::copy_file(std::string(KORVA_DEMO_PLUGINS_DIR) + "/" + name,
                                 folder_.Native(std::string("Plugins/") + name), ec);
      ASSERT_FALSE(ec) << name;
    }
    FAFileSpec exe;
    ASSERT_EQ(FAPathToSpec(&exe, folder_.Path("korva-host").c_str(), true), 0);
    SetHostExecutableSpec(&exe);
  }
  void TearDown() override {
    Disarm();
    if (IsDictionaryOpen()) CloseDictionary();
    SetHostExecutableSpec(nullptr);
  }

  std::string DictionaryFile() const {
    return folder_.ReadFile(std::string("Plugins/") + kDictionaryFileName);
  }

  // OpenDictionary with `arm` before and the seam disarmed after; `fresh` removes the dictionary
  // first, so that it is built.
  Outcome Open(bool fresh, const std::function<void()>& arm, const FaultConfig* config) {
    if (fresh) {
      std::error_code ec;
      std::filesystem::remove(folder_.Native(std::string("Plugins/") + kDictionaryFileName), ec);
    }
    Outcome o;
    const long live = OsAllocLiveBlocks();
    ::testing::internal::CaptureStdout();
    arm();
    o.status = OpenDictionary(1, nullptr);
    o.fired = config != nullptr && Fired(*config);
    Disarm();
    ::testing::internal::GetCapturedStdout();
    if (IsDictionaryOpen()) {
      if (o.status == 0) o.served = Served();
      CloseDictionary();
    }
    o.leaked_blocks = OsAllocLiveBlocks() - live;
    o.file = DictionaryFile();
    return o;
  }

  void RunBuildSweep();

  korva::testing::TempFolder folder_;
};

void DictionarySweep::RunBuildSweep() {
  const FaultConfig c = GetParam();
  const Outcome clean = Open(true, Disarm, nullptr);
  ASSERT_EQ(clean.status, 0);
  ASSERT_FALSE(clean.file.empty());
  long n = 1;
  for (;; ++n) {
    const Outcome o = Open(
        true, [&] { Arm(c, n); }, &c);
    if (!o.fired) break;
    const std::string where = std::string(c.name) + " at " + std::to_string(n) + ": ";
    EXPECT_EQ(o.leaked_blocks, 0) << where;
    EXPECT_LE(o.status, 0) << where;
    if (o.status == 0) {
      EXPECT_TRUE(o.file == clean.file)
          << where << "the build answered 0 but wrote " << o.file.size() << " other bytes";
      EXPECT_EQ(o.served, clean.served) << where;
    }
    const Outcome again = Open(true, Disarm, nullptr);
    EXPECT_EQ(again.status, 0) << where << "the build after";
    EXPECT_TRUE(again.file == clean.file) << where << "the build after";
    if (HasFailure()) break;
  }
  EXPECT_GT(n, 1) << "no fault acted";
  std::printf("dictionary build sweep, %s: %ld points\n", c.name, n - 1);
}

TEST_P(DictionarySweep, OpenServesOnlyWhatIsThere) {
  const FaultConfig c = GetParam();
  ASSERT_EQ(Open(true, Disarm, nullptr).status, 0);
  const Outcome clean = Open(false, Disarm, nullptr);
  ASSERT_EQ(clean.status, 0);
  ASSERT_FALSE(clean.served.empty());
  long n = 1;
  for (;; ++n) {
    const Outcome o = Open(
        false, [&] { Arm(c, n); }, &c);
    if (!o.fired) break;
    const std::string where = std::string(c.name) + " at " + std::to_string(n) + ": ";
    EXPECT_EQ(o.leaked_blocks, 0) << where;
    EXPECT_LE(o.status, 0) << where;
    EXPECT_TRUE(o.file == clean.file) << where << "an open changed the file";
    if (o.status == 0) {
      EXPECT_EQ(o.served, clean.served) << where;
    }
    if (HasFailure()) break;
  }
  EXPECT_GT(n, 1) << "no fault acted";
  std::printf("dictionary open sweep, %s: %ld points\n", c.name, n - 1);
}

constexpr FaultConfig kReadFaults[] = {
    {"allocation_fails_once", Seam::kAlloc, 0, 0, false},
    {"allocation_fails_from_then_on", Seam::kAlloc, 0, 0, true},
    {"read_fails_once", Seam::kRead, kOsErrReadFault, 0, false},
    {"read_fails_from_then_on", Seam::kRead, kOsErrReadFault, 0, true},
    {"read_cut_short_once", Seam::kRead, 0, 3, false},
};
constexpr FaultConfig kWriteFaults[] = {
    {"write_fails_once", Seam::kWrite, kOsErrDiskFull, 0, false},
    {"write_fails_from_then_on", Seam::kWrite, kOsErrDiskFull, 0, true},
    {"write_cut_short_once", Seam::kWrite, 0, 3, false},
};
std::string Name(const ::testing::TestParamInfo<FaultConfig>& info) {
  return info.param.name;
}

// The build meets every kind of fault; an open only reads.
class DictionaryBuildSweep : public DictionarySweep {};
TEST_P(DictionaryBuildSweep, BuildReportsOnlyWhatItWrote) {
  RunBuildSweep();
}
INSTANTIATE_TEST_SUITE_P(ReadFaults, DictionaryBuildSweep, ::testing::ValuesIn(kReadFaults), Name);
INSTANTIATE_TEST_SUITE_P(WriteFaults, DictionaryBuildSweep, ::testing::ValuesIn(kWriteFaults),
                         Name);
INSTANTIATE_TEST_SUITE_P(ReadFaults, DictionarySweep, ::testing::ValuesIn(kReadFaults), Name);

}  // namespace
}  // namespace korva::testing
