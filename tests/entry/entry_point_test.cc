// The entry point and the dispatcher, seen from the host.
#include <gtest/gtest.h>

#include "entry/commands.h"
#include "entry/host.h"
#include "entry_fixture.h"
#include "host/catalogue.h"
#include "support/guard_page.h"

namespace korva {
namespace {

using host::Value;
using testing::GuardPage;

// Arguments for every parameter of `command`, each holding something a write would change.
std::vector<Value> FilledArguments(const host::CommandSpec& command) {
  std::vector<Value> args;
  for (const host::ParamSpec& param : command.params) {
    // There is no default branch: a kind not listed here would add nothing, leaving the list
    // shorter than the command's parameters.
    switch (host::ValueKindFor(param.kind)) {
      case host::ValueKind::kLong:
        args.push_back(Value::Long(4321));
        break;
      case host::ValueKind::kText:
        args.push_back(Value::Text(u"00ff"));
        break;
      case host::ValueKind::kTextArray:
        args.push_back(TextArrayOf({u"a", u"b"}));
        break;
      case host::ValueKind::kLongArray:
        args.push_back(LongArrayOf({1, 2}));
        break;
    }
  }
  return args;
}

// Runs `selector` with filled arguments through the host core; expects `result`, no callback and
// every argument as it went in. Then runs it on a parameter list nobody may read.
void ExpectOnlyResult(host::HostCore& core, int32_t selector, int32_t result) {
  // A selector outside the catalogue yields null here, and the argument list then stays empty.
  const host::CommandSpec* command = host::FindCommand(selector);
  std::vector<Value> args;
  if (command != nullptr) args = FilledArguments(*command);
  std::vector<Value> before = args;
  // The result location starts as kUntouched, so passing that same value as the expected result
  // means that it must not be written at all.
  host::CallOutcome outcome = core.CallSelector(selector, args, kUntouched);
  EXPECT_EQ(outcome.result, result) << "selector " << selector;
  EXPECT_TRUE(core.operation_log().empty()) << "selector " << selector;
  EXPECT_TRUE(outcome.faults.empty()) << "selector " << selector;
  EXPECT_EQ(args, before) << "selector " << selector;

  // Reading through this pointer stops the test program, which catches a command that looks at its
  // parameters before it decides to refuse. Comparing arguments cannot show a mere read.
  GuardPage unreadable;
  ASSERT_NE(unreadable.get(), nullptr);
  int32_t location = kUntouched;
  // Calls the entry point directly, past the host core, so that both pointers can be unreadable.
  // Only the result location is real memory.
  FourDPackex(selector, unreadable.get(), unreadable.get(), &location);
  EXPECT_EQ(location, result) << "selector " << selector;
}

TEST_F(EntryTest, SelectorsOutsideTheCatalogueReadNothingAndWriteNothing) {
  OzrControlClearLog();
  // A dispatcher that offset or indexed by the selector without a range check would go astray at
  // the two extremes.
  for (int32_t selector : {0, -2, 25, 1000, -201, INT32_MIN, INT32_MAX}) {
    ExpectOnlyResult(host_, selector, kUntouched);
  }
  EXPECT_EQ(OzrControlLogCount(), 0);
}

TEST_F(EntryTest, InitialisationAnswersAndKeepsTheCallback) {
  for (int32_t selector : {KORVA_SELECTOR_INIT, KORVA_SELECTOR_INIT_ALT}) {
    // SetUp has already stored the callback. Without this reset the last check would pass even if
    // this selector stored nothing.
    ForgetProcessState();
    host::InitOutcome init = host_.Initialise(selector);
    EXPECT_EQ(init.answer, static_cast<uintptr_t>(0x660)) << selector;
    EXPECT_TRUE(init.faults.empty()) << selector;
    EXPECT_EQ(HostCallback, &host::HostCore::Callback);
  }
}

// A second host callback that counts what reaches it and hands it on to the host core.
int g_second_callback_calls = 0;
void KORVA_STDCALL SecondCallback(int32_t operation, void* area) {
  ++g_second_callback_calls;
  // Handing the call on keeps the host operation working, so the command's outcome can be checked
  // as well as the count.
  host::HostCore::Callback(operation, area);
}

TEST_F(EntryTest, ALaterInitialisationReplacesTheCallback) {
  g_second_callback_calls = 0;
  // The callback is the last of the six words. The plug-in writes its answer into the same block,
  // at KORVA_INIT_ANSWER_INDEX, and leaves the result location alone.
  std::vector<uintptr_t> block = {1, 2, 3, 4, 0, reinterpret_cast<uintptr_t>(&SecondCallback)};
  int32_t result = kUntouched;
  FourDPackex(KORVA_SELECTOR_INIT_ALT, block.data(), nullptr, &result);
  EXPECT_EQ(block[KORVA_INIT_ANSWER_INDEX], 0x660u);
  EXPECT_EQ(result, kUntouched);

  std::vector<Value> args = {Value::Long(-1062731500), Value::Text(u"")};
  Call("CmdAddressToText", args);
  // Replacing one text takes exactly one host operation, so the count shows that it went through
  // the new callback.
  EXPECT_EQ(g_second_callback_calls, 1);
  EXPECT_EQ(args[1].text, u"192.168.1.20");

  // Initialising through the host core puts its own callback back. The counter then stays at 1
  // although the command runs again.
  ASSERT_TRUE(host_.Initialise(KORVA_SELECTOR_INIT).answered());
  Call("CmdAddressToText", args);
  EXPECT_EQ(g_second_callback_calls, 1);
}

TEST_F(EntryTest, WithoutACallbackHostOperationsFailQuietly) {
  // Clears the callback stored by SetUp. The command then cannot replace the text, and the failure
  // shows only in LastHostError, not in the result location.
  ForgetProcessState();
  std::vector<Value> args = {Value::Long(1), Value::Text(u"keep")};
  EXPECT_EQ(Call("CmdAddressToText", args), kUntouched);
  EXPECT_EQ(args[1].text, u"keep");
  EXPECT_EQ(LastHostError(), kHostErrorNoCallback);
  // This command answers through the result location alone and so works without a callback.
  EXPECT_EQ(Call("CmdGetVersion", {}), kPluginVersion);
}

// The commands that use the work buffers.
const int32_t kWorkBufferCommands[] = {3, 4, 5, 6, 7, 8, 9, 10, 11, 16, 17, 18, 19};

TEST_F(EntryTest, WorkBufferCommandsOutsideTheStartedStateTouchNothing) {
  auto check = [&](const char* when) {
    SCOPED_TRACE(when);
    // The start-ups and the shut-down between the checks may log library calls of their own, so
    // each check begins with an empty log.
    OzrControlClearLog();
    for (int32_t selector : kWorkBufferCommands) {
      // ExpectOnlyResult also passes an unreadable parameter list, so the test for the buffers has
      // to come before any parameter is read.
      ExpectOnlyResult(host_, selector, kStatusNoWorkBuffers);
    }
    EXPECT_EQ(OzrControlLogCount(), 0);
  };
  check("before the start-up");
  // A failed start-up must leave the plug-in as if it had never been started, without usable work
  // buffers.
  OzrControlSetStartResult(-3);
  EXPECT_EQ(Startup(), -3);
  check("after a failed start-up");
  OzrControlReset();
  EXPECT_EQ(Startup(), 0);
  EXPECT_EQ(Shutdown(), 0);
  check("after the shut-down");
}

}  // namespace
}  // namespace korva
