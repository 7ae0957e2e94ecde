// The stand-in's scans, as a client calls them: key order by value type, next, locate, close.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <utility>
#include <vector>

#include "ozr_record_session.h"

namespace korva::testing {
namespace {

using OzrScansTest = OzrSessionTest;

// Reads the rest of a scan with `next` and returns `n` bytes at `offset` of each record, as text.
template <typename Next>
std::vector<std::string> Rest(Next next, int32_t length, size_t offset, size_t n) {
  std::vector<std::string> out;
  Bytes data(static_cast<size_t>(length), 0);
  while (next(data.data()) >= 0) out.push_back(TextAt(data, offset, n));
  return out;
}

TEST_F(OzrScansTest, EachKeyIsWalkedInTheOrderOfItsValueType) {
  struct Case {
    int32_t archive;
    int32_t key;
    bool archive_data;
    int32_t length;
    size_t offset;  // of the field shown
    size_t size;
    std::vector<std::string> expected;
  };
  const Case cases[] = {
      // Text, then a signed 6-byte number (-20, 7, 150, 5000), then dates (20/11/23, 31/12/23,
      // 01/01/24, 15/03/25).
      {kDBSK, 1, true, kLengthDBSK, 0, 4, {"ABC ", "ART2", "ART3", "ART4"}},
      {kDBSK, 2, true, kLengthDBSK, 0, 4, {"ART2", "ART4", "ABC ", "ART3"}},
      {kDBSK, 3, true, kLengthDBSK, 0, 4, {"ART3", "ART4", "ABC ", "ART2"}},
      // Two numeric segments: (3, 9), (7, 1), (7, 2).
      {kDBRN, 3, false, kLengthDBRN, 8, 1, {"C", "A", "B"}},
      {kDBRN, 1, false, kLengthDBRN, 8, 1, {"A", "B", "C"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE("key " + std::to_string(c.key));
    const OzrLong scan =
        c.archive_data ? OZRScanArchOpen(c.archive, c.key) : OZRScanOpen(c.archive, c.key);
    ASSERT_GT(scan, 0);
    auto next = [&](uint8_t* data) {
      return c.archive_data ? OZRScanArchNext(c.archive, scan, data, c.length)
                            : OZRScanNext(c.archive, scan, data, c.length);
    };
    EXPECT_EQ(Rest(next, c.length, c.offset, c.size), c.expected);
    // At the end the scan stays there and writes nothing.
    Bytes data(static_cast<size_t>(c.length), 0xEE);
    EXPECT_EQ(next(data.data()), OZR_STANDIN_END_OF_SCAN);
    EXPECT_EQ(data, Bytes(static_cast<size_t>(c.length), 0xEE));
    EXPECT_EQ(OZRScanClose(scan), 0);
  }
}

TEST_F(OzrScansTest, LocateGoesToTheFirstKeyEqualOrGreaterAndNextGoesOnFromThere) {
  const OzrLong scan = OZRScanArchOpen(kDBSK, 2);
  ASSERT_GT(scan, 0);
  Bytes data(kLengthDBSK, 0);
  const uint8_t zero[6] = {0, 0, 0, 0, 0, 0};
  EXPECT_EQ(OZRScanArchLocate(kDBSK, scan, zero, 6, data.data(), kLengthDBSK), 0);
  EXPECT_EQ(TextAt(data, 0, 4), "ART4");  // -20 < 0 <= 7
  EXPECT_EQ(OZRScanArchNext(kDBSK, scan, data.data(), kLengthDBSK), 0);
  EXPECT_EQ(TextAt(data, 0, 4), "ABC ");
  const uint8_t beyond[6] = {0x89, 0x13, 0, 0, 0, 0};  // 5001
  data.assign(kLengthDBSK, 0xEE);
  EXPECT_EQ(OZRScanArchLocate(kDBSK, scan, beyond, 6, data.data(), kLengthDBSK),
            OZR_STANDIN_END_OF_SCAN);
  EXPECT_EQ(data, Bytes(kLengthDBSK, 0xEE));
  // The failed locate left the scan where it was.
  EXPECT_EQ(OZRScanArchNext(kDBSK, scan, data.data(), kLengthDBSK), 0);
  EXPECT_EQ(TextAt(data, 0, 4), "ART3");

  // A date key: 01/01/24 is day 45231, 30/12/23 day 45229 (before ART4's 31/12/23).
  const OzrLong dates = OZRScanArchOpen(kDBSK, 3);
  const std::pair<uint16_t, const char*> located[] = {{45231, "ABC "}, {45229, "ART4"}};
  for (const auto& [day, expected] : located) {
    uint8_t key[2];
    std::memcpy(key, &day, 2);
    EXPECT_EQ(OZRScanArchLocate(kDBSK, dates, key, 2, data.data(), kLengthDBSK), 0);
    EXPECT_EQ(TextAt(data, 0, 4), expected) << day;
  }
  // A text key shorter than the key length is zero-filled: "ART" comes before "ART2  ".
  const OzrLong codes = OZRScanArchOpen(kDBSK, 1);
  EXPECT_EQ(OZRScanArchLocate(kDBSK, codes, "ART", 3, data.data(), kLengthDBSK), 0);
  EXPECT_EQ(TextAt(data, 0, 4), "ART2");
}

TEST_F(OzrScansTest, AScanBelongsToItsArchiveAndItsFamilyOfCalls) {
  const OzrLong a = OZRScanArchOpen(kDBSK, 1);
  const OzrLong b = OZRScanOpen(kDBCL, 1);
  ASSERT_GT(a, 0);
  ASSERT_GT(b, 0);
  EXPECT_NE(a, b);
  EXPECT_EQ(OzrControlOpenScanCount(), 2);
  Bytes data(kLengthDBSK, 0);
  EXPECT_EQ(OZRScanNext(kDBSK, a, data.data(), kLengthDBSK), OZR_STANDIN_NO_SCAN);
  EXPECT_EQ(OZRScanArchNext(kDBCL, a, data.data(), kLengthDBSK), OZR_STANDIN_NO_SCAN);
  EXPECT_EQ(OZRScanLocate(kDBSK, a, "A", 1, data.data(), kLengthDBSK), OZR_STANDIN_NO_SCAN);
  EXPECT_EQ(OZRScanArchNext(kDBSK, a, data.data(), kLengthDBSK), 0);
  EXPECT_EQ(OZRScanClose(a), 0);
  EXPECT_EQ(OZRScanClose(a), OZR_STANDIN_NO_SCAN);
  EXPECT_EQ(OZRScanArchNext(kDBSK, a, data.data(), kLengthDBSK), OZR_STANDIN_NO_SCAN);
  EXPECT_EQ(OzrControlOpenScanCount(), 1);
  // No key 0, no key 4, no such archive: no scan.
  EXPECT_EQ(OZRScanArchOpen(kDBSK, 0), 0);
  EXPECT_EQ(OZRScanArchOpen(kDBSK, 4), 0);
  EXPECT_EQ(OZRScanOpen(Code("ZZZZ"), 1), 0);
  EXPECT_EQ(OzrControlOpenScanCount(), 1);
}

TEST_F(OzrScansTest, AScanKeepsItsCompanyAndSeesChangesMadeBehindIt) {
  const OzrLong scan = OZRScanOpen(kDBCL, 1);
  ASSERT_GT(scan, 0);
  ASSERT_EQ(OZRClientSetCurrentAzienda(2), 1);
  Bytes data(kLengthDBCL, 0);
  ASSERT_EQ(OZRScanNext(kDBCL, scan, data.data(), kLengthDBCL), 0);
  EXPECT_EQ(TextAt(data, 6, 5), "Rossi");  // company 1's C00001
  ASSERT_EQ(OZRClientSetCurrentAzienda(1), 1);
  ASSERT_EQ(OZRDeleteArc(kDBCL, 2), 0);
  EXPECT_EQ(OZRScanNext(kDBCL, scan, data.data(), kLengthDBCL), OZR_STANDIN_END_OF_SCAN);
  const std::vector<std::string> calls = OzrCallsOf("OZRScanNext");
  EXPECT_EQ(calls.back(), "OZRScanNext('DBCL', " + std::to_string(scan) + ", data, 30) -> -109");
}

}  // namespace
}  // namespace korva::testing
