// Logging in to the client-library stand-in, as every stand-in session test starts.
#pragma once

#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "korva/ozr.h"
#include "ozr_control.h"

namespace korva::testing {

// Configures the stand-in with `config` (its JSON text), opens the services, starts, sets server
// 10.0.0.1 port 1 and selects company 1; then clears the call log. A failed step is a fatal test
// failure (check HasFatalFailure() in the caller, or call it from SetUp).
inline void OzrLogIn(const std::string& config) {
  ASSERT_EQ(OzrControlConfigure(config.c_str()), OZR_STANDIN_OK);
  ASSERT_EQ(OZRExtOpenServices(0), OZR_SERVICES_VERSION);
  OZRInit(0);
  ASSERT_EQ(OZRStart(2, 0, 2), 0);
  uint8_t server[OZR_SERVER_RECORD_SIZE] = {};
  const int32_t address = 0x0A000001, port = 1;
  std::memcpy(server + OZR_SERVER_ADDRESS_OFFSET, &address, 4);
  std::memcpy(server + OZR_SERVER_PORT_OFFSET, &port, 4);
  ASSERT_EQ(OZRSetServer(server), 0);
  ASSERT_EQ(OZRClientSetCurrentAzienda(1), 1);
  OzrControlClearLog();
}

}  // namespace korva::testing
