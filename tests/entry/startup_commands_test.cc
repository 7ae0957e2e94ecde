// Start-up and shut-down through the entry point.
#include <gtest/gtest.h>

#include <algorithm>
#include <optional>
#include <string>

#include "entry/commands.h"
#include "entry/startup.h"
#include "entry_fixture.h"
#include "support/held_file.h"
#include "support/json_text.h"
#include "support/ozr_log.h"
#include "support/temp_folder.h"
#include "testing/os_seam.h"

namespace korva {
namespace {

using host::Value;
using testing::OzrCallsOf;

// Returns a fresh copy of the session state, so a test must call it again after each command; a
// copy kept from before Shutdown would still show the old flags.
OzrControlSession Session() {
  OzrControlSession s;
  OzrControlGetSession(&s);
  return s;
}

// One remaining buffer makes this false, so it proves a complete release, which the mere failure
// of WorkBuffersPresent need not do.
bool NoBuffers() {
  return RecordWorkBuffer == nullptr && HexTextBuffer == nullptr && WideTextBuffer == nullptr;
}

TEST_F(EntryTest, StartupObtainsTheBuffersAndShutdownReleasesThem) {
  EXPECT_EQ(Startup(), 0);
  EXPECT_TRUE(WorkBuffersPresent());
  EXPECT_TRUE(Session().started);
  EXPECT_EQ(ClientType, kClientTypeStarted);

  EXPECT_EQ(Shutdown(), 0);
  EXPECT_TRUE(NoBuffers());
  EXPECT_FALSE(Session().services_open);
  // ClientType keeps its started value through a shut-down, so it cannot be used to tell whether
  // the library is running now.
  EXPECT_EQ(ClientType, kClientTypeStarted);
  // Started again after a shut-down.
  EXPECT_EQ(Startup(), 0);
  EXPECT_TRUE(WorkBuffersPresent());
}

TEST_F(EntryTest, StartupFailuresOfTheClientLibrary) {
  struct Case {
    const char* what;
    std::optional<int32_t> services_version;  // none: the library's own
    std::optional<int32_t> start_result;      // none: the library's own
    int32_t result;
    bool services_open;
  };
  // A wrong services version gives -18 and leaves the services closed. A refused start comes
  // later: its -3 is passed on unchanged and the services stay open.
  const Case cases[] = {
      {"services of another version", 95999, std::nullopt, -18, false},
      {"services answering 0", 0, std::nullopt, -18, false},
      {"start refused", std::nullopt, -3, -3, true},
  };
  for (const Case& c : cases) {
    // The reset must come before the settings: the third case relies on the library's own services
    // version, which the 0 set by the second case would otherwise still replace.
    OzrControlReset();
    if (c.services_version) OzrControlSetServicesVersion(*c.services_version);
    if (c.start_result) OzrControlSetStartResult(*c.start_result);
    EXPECT_EQ(Startup(), c.result) << c.what;
    EXPECT_TRUE(NoBuffers()) << c.what;
    EXPECT_EQ(ClientType, kClientTypeBeforeStart) << c.what;
    EXPECT_EQ(Session().services_open != 0, c.services_open) << c.what;
    EXPECT_FALSE(Session().started) << c.what;
    // The missing buffers are what the command reports, so a caller that ignores a failed start-up
    // gets a status from the record commands.
    EXPECT_EQ(Call("CmdNewRecord", {Value::Text(u"DBSK"), Value::Text(u"keep")}),
              kStatusNoWorkBuffers)
        << c.what;
  }
}

TEST_F(EntryTest, StartupThatCannotObtainABufferEndsTheLibrary) {
  // The n-th of the three allocations fails; the ones before it stay until the shut-down.
  for (long nth = 1; nth <= 3; ++nth) {
    OzrControlReset();
    OsFaultArmAlloc(nth, false);
    EXPECT_EQ(Startup(), kStatusNoWorkBuffers) << nth;
    // Disarmed before the checks, so that the fault cannot strike an allocation made by the
    // commands and helpers below.
    OsFaultArmAlloc(0, false);
    // The buffers are obtained in the order record, hex, wide. With nth = 2 only the record buffer
    // exists; with nth = 3 the record and hex buffers do.
    EXPECT_EQ(RecordWorkBuffer != nullptr, nth > 1) << nth;
    EXPECT_EQ(HexTextBuffer != nullptr, nth > 2) << nth;
    EXPECT_EQ(WideTextBuffer, nullptr) << nth;
    EXPECT_FALSE(Session().services_open) << nth;
    EXPECT_FALSE(Session().started) << nth;
    // The failed start-up has already ended the library itself, before any shut-down. The count is
    // 1 in each round because the reset also empties the call log.
    EXPECT_EQ(OzrCallsOf("OZREnd").size(), 1u) << nth;

    // Record commands stay unavailable; the shut-down releases what was obtained.
    EXPECT_EQ(Call("CmdNewRecord", {Value::Text(u"DBSK"), Value::Text(u"")}), kStatusNoWorkBuffers)
        << nth;
    EXPECT_EQ(Shutdown(), 0) << nth;
    EXPECT_TRUE(NoBuffers()) << nth;
  }
}

TEST_F(EntryTest, ShutdownAnswersWhatClosingTheServicesAnswered) {
  ASSERT_EQ(Startup(), 0);
  // The forced answer stays in force for both shut-downs below. Neither the release of the buffers
  // nor the call of OZREnd depends on the services closing well.
  OzrControlForceAnswer("OZRExtCloseServices", -31);
  EXPECT_EQ(Shutdown(), -31);
  EXPECT_TRUE(NoBuffers());
  // A shut-down without buffers only ends the library.
  EXPECT_EQ(Shutdown(), -31);
  EXPECT_EQ(OzrCallsOf("OZREnd").size(), 2u);
}

TEST_F(EntryTest, SecondStartupKeepsTheBuffersItHas) {
  ASSERT_EQ(Startup(), 0);
  uint8_t* record = RecordWorkBuffer;
  char* hex = HexTextBuffer;
  KorvaUnichar* wide = WideTextBuffer;
  OsFaultArmAlloc(1, true);  // any new allocation would fail
  EXPECT_EQ(Startup(), 0);
  OsFaultArmAlloc(0, false);
  // The addresses are compared, not just tested for null: a buffer replaced by a new one would
  // leak the old block and leave pointers to it dangling.
  EXPECT_EQ(RecordWorkBuffer, record);
  EXPECT_EQ(HexTextBuffer, hex);
  EXPECT_EQ(WideTextBuffer, wide);
}

TEST_F(EntryTest, StartupAsksForTheHostFolderAndDisposesOfIt) {
  ASSERT_EQ(Startup(), 0);  // the fixture's Call fails the test if the folder text was kept
  const std::vector<int32_t>& log = host_.operation_log();
  EXPECT_EQ(std::count(log.begin(), log.end(), KORVA_OP_HOST_FOLDER), 1);
  EXPECT_EQ(std::count(log.begin(), log.end(), KORVA_OP_FREE_TEXT), 1);
}

TEST_F(EntryTest, StartupGoesOnWhenTheHostGivesNoFolder) {
  // A failed request hands over no text, so there is nothing to dispose of: the count of free
  // operations must be 0 here, against 1 when the folder is given.
  host_.FailOperation(KORVA_OP_HOST_FOLDER, host::kHostErrorNoMemory);
  EXPECT_EQ(Startup(), 0);
  const std::vector<int32_t>& log = host_.operation_log();
  EXPECT_EQ(std::count(log.begin(), log.end(), KORVA_OP_FREE_TEXT), 0);
}

TEST_F(EntryTest, StartupReportsADataFileTheLibraryCannotUse) {
  // The stand-in refuses a data file it cannot use and does not start: the start-up answers its
  // failure and obtains no buffer; with the file sound and free again it starts.
  testing::TempFolder folder(testing::MemoryTempBase());
  ASSERT_TRUE(folder.ok());
  const std::string path = folder.Native("data.kst");
  std::string config = kEntryTestConfig;
  // Index 1 is just behind the opening brace of the configuration, and the trailing comma joins
  // the new member to those that follow it.
  config.insert(1, "\"store\": \"" + testing::JsonText(path) + "\",");
  ASSERT_EQ(OzrControlConfigure(config.c_str()), OZR_STANDIN_OK);    // makes the data file
  ASSERT_EQ(OzrControlConfigure(kEntryTestConfig), OZR_STANDIN_OK);  // and closes it
  // Read only after the second configuration has closed the file, so the copy is complete and can
  // serve as the sound content for every case.
  const std::string sound = folder.ReadFile("data.kst");
  ASSERT_GT(sound.size(), 2048u);

  struct Case {
    const char* what;
    std::string bytes;  // of the data file
    bool held;          // by another process
    const char* told;
  };
  const Case cases[] = {
      {"in use by another process", sound, true, "the data file is in use by another process"},
      {"cut to half its length", sound.substr(0, sound.size() / 2), false,
       "the data file is damaged"},
      {"not a storage file", std::string(4096, 'x'), false, "the data file is not a storage file"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    folder.WriteFile("data.kst", c.bytes);
    // The optional lets one loop serve held and free files: it stays empty unless the case asks
    // for a holder, and its reset releases the file before it is read back.
    std::optional<testing::HeldFile> holder;
    if (c.held) {
      holder.emplace(path);
      ASSERT_TRUE(holder->held());
    }
    ::testing::internal::CaptureStderr();
    EXPECT_EQ(OzrControlConfigure(config.c_str()), OZR_STANDIN_STORE_FAILED);
    const std::string told = ::testing::internal::GetCapturedStderr();
    EXPECT_NE(told.find(path + ": " + c.told), std::string::npos) << told;
    // The failure met while configuring is kept and answered again by the start-up, which stops
    // before it obtains buffers.
    EXPECT_EQ(Startup(), OZR_STANDIN_STORE_FAILED);
    EXPECT_TRUE(NoBuffers());
    EXPECT_FALSE(Session().started);
    holder.reset();  // (on Windows the holder's own open keeps every reader out)
    // Compared inside EXPECT_TRUE so that a mismatch prints the short message and not the whole
    // binary content.
    EXPECT_TRUE(folder.ReadFile("data.kst") == c.bytes) << "the data file was written";
  }
  folder.WriteFile("data.kst", sound);
  ASSERT_EQ(OzrControlConfigure(config.c_str()), OZR_STANDIN_OK);
  EXPECT_EQ(Startup(), 0);
  EXPECT_TRUE(WorkBuffersPresent());
  // Going back to the configuration without a store closes the data file before the temporary
  // folder goes out of scope.
  ASSERT_EQ(OzrControlConfigure(kEntryTestConfig), OZR_STANDIN_OK);
}

TEST(DictionaryPath, AppendsThePluginsNameDirectly) {
  struct Case {
    std::string folder;
    bool fits;
    std::string path;
  };
  // The appended name has 23 characters, so 488 + 23 = 511 still leaves room for the terminator;
  // one more character in the folder is refused.
  const std::string longest(488, 'f');
  const Case cases[] = {
      {"C:\\Korva\\", true, "C:\\Korva\\Plugins\\Korva4Dext.dict"},
      {"", true, "Plugins\\Korva4Dext.dict"},
      {"/opt/korva/", true, "/opt/korva/Plugins\\Korva4Dext.dict"},
      {longest, true, longest + "Plugins\\Korva4Dext.dict"},
      {longest + "f", false, ""},
  };
  for (const Case& c : cases) {
    char path[kHostFolderPathSize];
    EXPECT_EQ(BuildDictionaryPath(c.folder.c_str(), path), c.fits) << c.folder.size();
    // A refused folder must still leave an empty string in the buffer: path is not initialised
    // here, and reading it without a terminator would run past its end.
    EXPECT_EQ(std::string(path), c.path) << c.folder.size();
  }
}

}  // namespace
}  // namespace korva
