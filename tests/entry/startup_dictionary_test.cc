// Start-up and shut-down with the dictionary: the start-up opens it (building it first when it is
// missing) from the host's folder path, whatever the outcome goes on; the shut-down closes it.
#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

#include "dictionary/dictionary.h"
#include "dictionary/layout.h"
#include "dictionary/source_fixture.h"
#include "dictionary/state.h"
#include "entry/state.h"
#include "entry_fixture.h"
#include "resources/resfile.h"
#include "support/temp_folder.h"

namespace korva {
namespace {

using testing::FieldTableBytes;
using testing::FixtureSource;
using testing::SourceFdic;

class StartupDictionaryTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(tmp_.ok());
    tmp_.MakeFolder("exe/Plugins");
    tmp_.MakeFolder("host/Plugins");
    FAFileSpec exe;
    ASSERT_EQ(FAPathToSpec(&exe, tmp_.Path("exe/korva-host").c_str(), true), kStatusOk);
    SetHostExecutableSpec(&exe);
    HostCallback = nullptr;
    HostLastError = 0;
    ClientType = kClientTypeBeforeStart;
    ASSERT_EQ(OzrControlConfigure(kEntryTestConfig), OZR_STANDIN_OK);
  }
  void TearDown() override {
    if (IsDictionaryOpen()) CloseDictionary();
    SetHostExecutableSpec(nullptr);
  }

  void WriteSources() {
    FixtureSource s;
    s.code = FourCharCode("DBAG");
    s.image = std::vector<uint8_t>(6, 0);
    s.keys = {{1, 2, {{0, 2, 3}}}};
    Write("exe/Plugins/DSKorva.kdic", kArchiveDictionaryType, FourCharCode("DBAG"), SourceFdic(s),
          true);
    Write("exe/Plugins/KorvaDic.kdic", kFieldTableType,
          FieldTableIdForArchive(FourCharCode("DBAG")),
          FieldTableBytes(
              6, {{FourCharCode("AGNU"), 3, 2, 0, 1}, {FourCharCode("AGPR"), 11, 4, 2, 1}}),
          false);
  }

  void Write(const std::string& relative, uint32_t type, uint32_t id,
             const std::vector<uint8_t>& data, bool other_order) {
    FAFileSpec spec;
    ASSERT_EQ(FAPathToSpec(&spec, tmp_.Path(relative).c_str(), true), kStatusOk);
    const uint32_t order = other_order ? kSROtherByteOrder : 0;
    ASSERT_EQ(SRCreateResFile(&spec, 0, 0, kSRCreateReplace | order, -1), kStatusOk);
    SRFile file{};
    ASSERT_EQ(SROpenResFile(&file, &spec, kSROpenReadWrite | order), kStatusOk);
    ASSERT_EQ(SRAddResourceBytes(&file, type, id, data.data(), static_cast<int32_t>(data.size())),
              kStatusOk);
    ASSERT_EQ(SRCloseResFile(&file), kStatusOk);
  }

  // Runs `command` on a host whose folder is `folder`, with its standard output.
  int32_t Run(const std::string& folder, const char* command, std::string* out) {
    host::HostCore host(folder);
    host.Attach(&FourDPackex);
    EXPECT_TRUE(host.Initialise().answered());
    std::vector<host::Value> args;
    ::testing::internal::CaptureStdout();
    const host::CallOutcome outcome = host.Call(command, args, kUntouched);
    std::fflush(stdout);
    *out = ::testing::internal::GetCapturedStdout();
    EXPECT_TRUE(outcome.ok()) << command;
    return outcome.result;
  }

  korva::testing::TempFolder tmp_;
};

TEST_F(StartupDictionaryTest, FirstStartUpBuildsTheNextOpensReadOnly) {
  WriteSources();
  // The host's folder is the executable's: the dictionary path names the Plugins file.
  std::string out;
  ASSERT_EQ(Run(tmp_.Native("exe/"), "CmdStartup", &out), 0);
  EXPECT_EQ(out, "need create!\n1: 'DBAG', len: 36\nerr: 0\n\nerr: 0 in dbnames resources\n\n");
  EXPECT_TRUE(IsDictionaryOpen());
  ASSERT_EQ(Run(tmp_.Native("exe/"), "CmdShutdown", &out), 0);
  EXPECT_FALSE(IsDictionaryOpen());
  ASSERT_EQ(Run(tmp_.Native("exe/"), "CmdStartup", &out), 0);
  EXPECT_EQ(out, "");
  EXPECT_EQ(g_dictionary_file.flags & kSROpenReadWrite, kSROpenRead);
  MBHandle entry = nullptr;
  ASSERT_EQ(GetArchiveDictionary(FourCharCode("DBAG"), &entry), kStatusOk);
  EXPECT_EQ(GetKeyInfo(entry, 1, nullptr), 2);
  FreeArchiveDictionary(entry);
  // A second start-up keeps the open dictionary and leaks nothing.
  ASSERT_EQ(Run(tmp_.Native("exe/"), "CmdStartup", &out), 0);
  EXPECT_EQ(out, "");
  EXPECT_TRUE(IsDictionaryOpen());
  ASSERT_EQ(Run(tmp_.Native("exe/"), "CmdShutdown", &out), 0);
  EXPECT_FALSE(IsDictionaryOpen());
}

TEST_F(StartupDictionaryTest, TheHostsFolderNamesAnExistingDictionary) {
  WriteSources();
  std::string out;
  ASSERT_EQ(Run(tmp_.Native("exe/"), "CmdStartup", &out), 0);
  ASSERT_EQ(Run(tmp_.Native("exe/"), "CmdShutdown", &out), 0);
  ASSERT_EQ(std::rename(tmp_.Native("exe/Plugins/Korva4Dext.dict").c_str(),
                        tmp_.Native("host/Plugins/Korva4Dext.dict").c_str()),
            0);
  ASSERT_EQ(Run(tmp_.Native("host/"), "CmdStartup", &out), 0);
  EXPECT_EQ(out, "");
  EXPECT_TRUE(IsDictionaryOpen());
  EXPECT_FALSE(tmp_.Exists("exe/Plugins/Korva4Dext.dict"));
  ASSERT_EQ(Run(tmp_.Native("host/"), "CmdShutdown", &out), 0);
}

TEST_F(StartupDictionaryTest, ADictionaryThatCannotBeMadeDoesNotStopTheStartUp) {
  // No sources: the dictionary is not built, the start-up answers as the library does.
  std::string out;
  EXPECT_EQ(Run(tmp_.Native("exe/"), "CmdStartup", &out), 0);
  EXPECT_EQ(out, "need create!\nNon posso creare il dictionary: mancano i file di partenza!\n");
  EXPECT_FALSE(IsDictionaryOpen());
  EXPECT_TRUE(WorkBuffersPresent());
  EXPECT_EQ(Run(tmp_.Native("exe/"), "CmdShutdown", &out), 0);
}

TEST_F(StartupDictionaryTest, AHostFolderTooLongForTheDictionaryPath) {
  WriteSources();
  // 489 characters: with "Plugins\Korva4Dext.dict" the path would not fit in 511. The start-up
  // does not cut it into another file's name; it takes the Plugins folder's dictionary.
  const std::string folder = "/" + std::string(487, 'x') + "/";
  ASSERT_EQ(folder.size(), 489u);
  std::string out;
  EXPECT_EQ(Run(folder, "CmdStartup", &out), 0);
  EXPECT_EQ(out.rfind("need create!\n1: 'DBAG'", 0), 0u) << out;
  EXPECT_TRUE(IsDictionaryOpen());
  EXPECT_TRUE(tmp_.Exists("exe/Plugins/Korva4Dext.dict"));
  EXPECT_EQ(Run(folder, "CmdShutdown", &out), 0);
}

TEST_F(StartupDictionaryTest, AHostFolderTooLongForAFileSpecification) {
  WriteSources();
  // 300 characters: the dictionary path fits in 511, but no file specification holds its folder.
  // The start-up takes the Plugins folder's dictionary, as for a path that fits nothing.
  const std::string folder = "/" + std::string(298, 'f') + "/";
  std::string out;
  EXPECT_EQ(Run(folder, "CmdStartup", &out), 0);
  EXPECT_EQ(out.rfind("need create!\n1: 'DBAG'", 0), 0u) << out;
  EXPECT_TRUE(IsDictionaryOpen());
  EXPECT_TRUE(tmp_.Exists("exe/Plugins/Korva4Dext.dict"));
  MBHandle entry = nullptr;
  ASSERT_EQ(GetArchiveDictionary(FourCharCode("DBAG"), &entry), kStatusOk);
  FreeArchiveDictionary(entry);
  EXPECT_EQ(Run(folder, "CmdShutdown", &out), 0);
  // The next start-up opens what the first one built.
  EXPECT_EQ(Run(folder, "CmdStartup", &out), 0);
  EXPECT_EQ(out, "");
  EXPECT_TRUE(IsDictionaryOpen());
  EXPECT_EQ(Run(folder, "CmdShutdown", &out), 0);
}

}  // namespace
}  // namespace korva
