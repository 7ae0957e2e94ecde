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
#include "support/ozr_login.h"
#include "support/records_data.h"

namespace korva::testing {

class OzrSessionTest : public ::testing::Test {
 protected:
  void SetUp() override { OzrLogIn(SessionConfig(KORVA_RECORDS_SCHEMA), 1); }

 public:
  // Record `id` of `archive` in the selected company (empty when the read fails).
  static Bytes Read(int32_t archive, int32_t id, int32_t length) {
    Bytes data(static_cast<size_t>(length), 0);
    if (OZRGetRecordFromRecID(archive, id, data.data(), length) < 0) return {};
    return data;
  }
};

}  // namespace korva::testing
