// The entry point and the dispatcher, seen from the host.
#include <gtest/gtest.h>

#include "entry/commands.h"
#include "entry/host.h"
#include "entry_fixture.h"
#include "support/guard_page.h"
#include "support/ozr_log.h"

namespace korva {
namespace {

using testing::GuardPage;

TEST_F(EntryTest, SelectorsOutsideTheCatalogueReadNothingAndWriteNothing) {
  GuardPage block;
  GuardPage data;
  ASSERT_NE(block.get(), nullptr);
  OzrControlClearLog();
  for (int32_t selector : {0, -2, 25, 1000, -201, INT32_MIN, INT32_MAX}) {
    int32_t result = kUntouched;
    FourDPackex(selector, block.get(), data.get(), &result);
    EXPECT_EQ(result, kUntouched) << "selector " << selector;
  }
  EXPECT_EQ(host_.CallCount(), 0);
  EXPECT_EQ(OzrControlLogCount(), 0);
}

TEST_F(EntryTest, InitialisationAnswersAndKeepsTheNewCallback) {
  for (int32_t selector : {KORVA_SELECTOR_INIT, KORVA_SELECTOR_INIT_ALT}) {
    ForgetProcessState();
    std::vector<uintptr_t> block = Initialise(selector, testing::TestHost::Callback());
    EXPECT_EQ(block[KORVA_INIT_ANSWER_INDEX], 0x660u) << selector;
    EXPECT_EQ(block[0], 11u);
    EXPECT_EQ(block[3], 14u);
    EXPECT_EQ(block[KORVA_INIT_CALLBACK_INDEX],
              reinterpret_cast<uintptr_t>(testing::TestHost::Callback()));
    EXPECT_EQ(block[6], 17u);
    EXPECT_EQ(HostCallback, testing::TestHost::Callback());
  }
}

// A second host callback that counts what reaches it and hands it on to the test host.
int g_second_callback_calls = 0;
void KORVA_STDCALL SecondCallback(int32_t operation, void* area) {
  ++g_second_callback_calls;
  testing::TestHost::Callback()(operation, area);
}

TEST_F(EntryTest, ALaterInitialisationReplacesTheCallback) {
  g_second_callback_calls = 0;
  Initialise(KORVA_SELECTOR_INIT_ALT, &SecondCallback);
  int32_t address = -1062731500;
  KorvaText* text = host_.Text(u"");
  Run(15, {&address, text});
  EXPECT_EQ(g_second_callback_calls, 1);
  EXPECT_EQ(testing::TestHost::NarrowOf(*text), "192.168.1.20");

  Initialise(KORVA_SELECTOR_INIT, testing::TestHost::Callback());
  Run(15, {&address, text});
  EXPECT_EQ(g_second_callback_calls, 1);
}

TEST_F(EntryTest, WithoutACallbackHostOperationsFailQuietly) {
  ForgetProcessState();
  int32_t address = 1;
  KorvaText* text = host_.Text(u"keep");
  EXPECT_EQ(Run(15, {&address, text}), kUntouched);
  EXPECT_EQ(testing::TestHost::NarrowOf(*text), "keep");
  EXPECT_EQ(LastHostError(), kHostErrorNoCallback);
  EXPECT_EQ(Run(12, {}), kPluginVersion);
}

// The commands that use the work buffers, and those not part of this build yet.
const int32_t kWorkBufferCommands[] = {3, 4, 5, 6, 7, 8, 9, 10, 11, 16, 17, 18, 19};

TEST_F(EntryTest, WorkBufferCommandsOutsideTheStartedStateTouchNothing) {
  GuardPage block;
  ASSERT_NE(block.get(), nullptr);
  auto check = [&](const char* when) {
    OzrControlClearLog();
    host_.ClearCalls();
    for (int32_t selector : kWorkBufferCommands) {
      int32_t result = kUntouched;
      FourDPackex(selector, block.get(), nullptr, &result);
      EXPECT_EQ(result, kStatusNoWorkBuffers) << when << ", selector " << selector;
    }
    EXPECT_EQ(host_.CallCount(), 0) << when;
    EXPECT_EQ(OzrControlLogCount(), 0) << when;
  };
  check("before the start-up");
  OzrControlSetStartResult(-3);
  EXPECT_EQ(Startup(), -3);
  check("after a failed start-up");
  OzrControlReset();
  EXPECT_EQ(Startup(), 0);
  EXPECT_EQ(Shutdown(), 0);
  check("after the shut-down");
}

TEST_F(EntryTest, RecordCommandsAnswerNotAvailableAndTouchNothing) {
  GuardPage block;
  ASSERT_NE(block.get(), nullptr);
  ASSERT_EQ(Startup(), 0);
  OzrControlClearLog();
  host_.ClearCalls();
  std::vector<int32_t> selectors(std::begin(kWorkBufferCommands), std::end(kWorkBufferCommands));
  selectors.push_back(1);
  selectors.push_back(2);
  for (int32_t selector : selectors) {
    int32_t result = kUntouched;
    FourDPackex(selector, block.get(), nullptr, &result);
    EXPECT_EQ(result, kStatusCommandNotAvailable) << "selector " << selector;
  }
  EXPECT_EQ(host_.CallCount(), 0);
  EXPECT_EQ(OzrControlLogCount(), 0);
}

TEST_F(EntryTest, DeleteAndConfirmNeedNoWorkBuffers) {
  GuardPage block;
  for (int32_t selector : {1, 2}) {
    int32_t result = kUntouched;
    FourDPackex(selector, block.get(), nullptr, &result);
    EXPECT_EQ(result, kStatusCommandNotAvailable) << "selector " << selector;
  }
}

}  // namespace
}  // namespace korva
