// A logged-in session of the client-library stand-in over the archives of
// tests/support/records.kds and its seed records (support/records_data.h), for the tests of its
// writes, locks, documents and scans.
#pragma once

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "korva/ozr.h"
#include "ozr_control.h"
#include "support/ozr_log.h"
#include "support/records_data.h"

namespace korva::testing {

class OzrSessionTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_EQ(OzrControlConfigure(SessionConfig(KORVA_RECORDS_SCHEMA).c_str()), OZR_STANDIN_OK);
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

 public:
  // Record `id` of `archive` in the selected company (empty when the read fails).
  static Bytes Read(int32_t archive, int32_t id, int32_t length) {
    Bytes data(static_cast<size_t>(length), 0);
    if (OZRGetRecordFromRecID(archive, id, data.data(), length) < 0) return {};
    return data;
  }
};

}  // namespace korva::testing
