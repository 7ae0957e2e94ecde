// Driving the plug-in through its entry point, with the in-process test host and the client-library
// stand-in: each test starts from a loaded, initialised plug-in and a freshly configured library.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

#include "connection/connection.h"
#include "entry/state.h"
#include "korva/host_abi.h"
#include "ozr_control.h"
#include "platform/platform.h"
#include "support/test_host.h"

extern "C" void KORVA_STDCALL FourDPackex(int32_t selector, void* block, void* data,
                                          int32_t* result);

namespace korva {

// A value no command produces, to see whether a result location was written.
constexpr int32_t kUntouched = 0x5a5a5a5a;

// Demo configuration of the stand-in used by the entry tests.
constexpr char kEntryTestConfig[] = R"({
  "servers": [
    {"name": "Head office", "description": "Accounting", "protocol": 1,
     "address": "192.168.1.20", "port": 1133}
  ],
  "users": [{"name": "ADMIN", "password": "korva"}],
  "companies": [{"number": 1, "name": "Demo"}]
})";

class EntryTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ForgetProcessState();
    ASSERT_EQ(OzrControlConfigure(kEntryTestConfig), OZR_STANDIN_OK);
    Initialise(KORVA_SELECTOR_INIT, testing::TestHost::Callback());
    host_.ClearCalls();
  }

  void TearDown() override {
    OsFaultArmAlloc(0, false);
    if (RecordWorkBuffer != nullptr || HexTextBuffer != nullptr || WideTextBuffer != nullptr) {
      Run(23, {});
    }
    ForgetProcessState();
  }

  // Back to a just-loaded plug-in (the plain globals of the entry and connection layers).
  static void ForgetProcessState() {
    HostCallback = nullptr;
    HostLastError = 0;
    ClientType = kClientTypeBeforeStart;
  }

  // Calls the entry point with an initialisation selector and a block carrying `callback`;
  // returns the block.
  std::vector<uintptr_t> Initialise(int32_t selector, KorvaHostCallback callback) {
    std::vector<uintptr_t> block = {11, 12, 13, 14, 15, reinterpret_cast<uintptr_t>(callback), 17};
    int32_t result = kUntouched;
    FourDPackex(selector, block.data(), nullptr, &result);
    EXPECT_EQ(result, kUntouched);
    return block;
  }

  // Runs command `selector` with the parameter pointers `params`; returns the result location.
  int32_t Run(int32_t selector, std::vector<void*> params, int32_t initial = kUntouched) {
    int32_t result = initial;
    FourDPackex(selector, params.empty() ? nullptr : params.data(), nullptr, &result);
    return result;
  }

  int32_t Startup() { return Run(24, {}); }
  int32_t Shutdown() { return Run(23, {}); }

  testing::TestHost host_;
};

}  // namespace korva
