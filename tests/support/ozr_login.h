// Logging in to the client-library stand-in, as every test of a session with it starts: its
// configuration text and the calls that connect.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <string>

#include "korva/ozr.h"
#include "ozr_control.h"
#include "support/json_text.h"

namespace korva::testing {

// The stand-in's configuration: one server (10.0.0.1, port 1) that needs no user name, companies
// 1 ("One") and 2 ("Two"), the archives of the schema at `schema_path` and the seed records
// `records` (a JSON array).
inline std::string OzrConfig(const std::string& schema_path, const std::string& records) {
  return R"({
  "needs_user_name": false,
  "servers": [{"name": "S", "description": "d", "protocol": 1, "address": "10.0.0.1", "port": 1}],
  "companies": [{"number": 1, "name": "One"}, {"number": 2, "name": "Two"}],
  "schema": ")" +
         JsonText(schema_path) + R"(",
  "records": )" +
         records + "}";
}

// Opens the services, starts and sets server 10.0.0.1 port 1 of the configuration in force; then
// selects company `company` unless it is 0, and clears the call log. A failed step is a fatal
// test failure (check HasFatalFailure()).
inline void OzrConnect(int32_t company) {
  ASSERT_EQ(OZRExtOpenServices(0), OZR_SERVICES_VERSION);
  OZRInit(0);
  ASSERT_EQ(OZRStart(2, 0, 2), 0);
  uint8_t server[OZR_SERVER_RECORD_SIZE] = {};
  const int32_t address = 0x0A000001, port = 1;
  std::memcpy(server + OZR_SERVER_ADDRESS_OFFSET, &address, 4);
  std::memcpy(server + OZR_SERVER_PORT_OFFSET, &port, 4);
  ASSERT_EQ(OZRSetServer(server), 0);
  if (company != 0) {
    ASSERT_EQ(OZRClientSetCurrentAzienda(company), company);
  }
  OzrControlClearLog();
}

// Configures the stand-in with `config` (its JSON text), then connects as OzrConnect does.
// A failed step is a fatal test failure (call it from SetUp, or check HasFatalFailure()).
inline void OzrLogIn(const std::string& config, int32_t company) {
  ASSERT_EQ(OzrControlConfigure(config.c_str()), OZR_STANDIN_OK);
  OzrConnect(company);
}

}  // namespace korva::testing
