// Driving the plug-in through its entry point with the host core and the client-library stand-in:
// each test starts from a loaded, initialised plug-in and a freshly configured library.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "connection/connection.h"
#include "entry/state.h"
#include "host/hostcore.h"
#include "korva/host_abi.h"
#include "ozr_control.h"
#include "platform/platform.h"
#include "testing/os_seam.h"

extern "C" void KORVA_STDCALL FourDPackex(int32_t selector, void* block, void* data,
                                          int32_t* result);

namespace korva {

// A value no command produces, to see whether a result location was written.
constexpr int32_t kUntouched = 0x5a5a5a5a;

// The host folder the tests' host reports.
constexpr char kTestHostFolder[] = "/opt/korva/";

// Demo configuration of the stand-in used by the entry tests.
constexpr char kEntryTestConfig[] = R"({
  "servers": [
    {"name": "Head office", "description": "Accounting", "protocol": 1,
     "address": "192.168.1.20", "port": 1133}
  ],
  "users": [{"name": "ADMIN", "password": "korva"}],
  "companies": [{"number": 1, "name": "Demo"}]
})";

// A text array value of the given elements 1 ... n (element 0 empty).
inline host::Value TextArrayOf(std::vector<std::u16string> elements) {
  host::Value v = host::Value::TextArray(0);
  v.texts.insert(v.texts.end(), elements.begin(), elements.end());
  return v;
}

// A long array value of the given elements 1 ... n (element 0 is 0).
inline host::Value LongArrayOf(std::vector<int32_t> elements) {
  host::Value v = host::Value::LongArray(0);
  v.longs.insert(v.longs.end(), elements.begin(), elements.end());
  return v;
}

// Elements 1 ... n of an array value.
inline std::vector<std::u16string> ElementsOf(const host::Value& array) {
  return std::vector<std::u16string>(array.texts.begin() + 1, array.texts.end());
}
inline std::vector<int32_t> LongsOf(const host::Value& array) {
  return std::vector<int32_t>(array.longs.begin() + 1, array.longs.end());
}

class EntryTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ForgetProcessState();
    ASSERT_EQ(OzrControlConfigure(kEntryTestConfig), OZR_STANDIN_OK);
    host_.Attach(&FourDPackex);
    host::InitOutcome init = host_.Initialise();
    ASSERT_TRUE(init.answered());
    ASSERT_TRUE(init.faults.empty());
  }

  void TearDown() override {
    OsFaultArmAlloc(0, false);
    if (RecordWorkBuffer != nullptr || HexTextBuffer != nullptr || WideTextBuffer != nullptr) {
      Call("CmdShutdown", {});
    }
    ForgetProcessState();
    EXPECT_EQ(host_.live_texts(), 0u);
    EXPECT_EQ(host_.live_arrays(), 0u);
  }

  // Back to a just-loaded plug-in (the plain globals of the entry and connection layers).
  static void ForgetProcessState() {
    HostCallback = nullptr;
    HostLastError = 0;
    ClientType = kClientTypeBeforeStart;
  }

  // Calls the command `name` with `args` (updated with what the plug-in left in them); expects
  // the host to see no breach of its rules. Returns the result location, which held `before`.
  int32_t Call(std::string_view name, std::vector<host::Value>& args, int32_t before = kUntouched) {
    host::CallOutcome outcome = host_.Call(name, args, before);
    EXPECT_TRUE(outcome.refused.empty()) << name << ": " << outcome.refused;
    for (const std::string& fault : outcome.faults) ADD_FAILURE() << name << ": " << fault;
    return outcome.result;
  }
  int32_t Call(std::string_view name, std::vector<host::Value>&& args,
               int32_t before = kUntouched) {
    return Call(name, args, before);
  }

  int32_t Startup() { return Call("CmdStartup", {}); }
  int32_t Shutdown() { return Call("CmdShutdown", {}); }

  host::HostCore host_{kTestHostFolder};
};

}  // namespace korva
