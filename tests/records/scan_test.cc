// Scans against the plug-in's dictionary and the client-library stand-in: the lengths and headers
// each operation leaves behind, on success and on every refusal.
#include "records/scan.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/endian.h"
#include "records/dictionary_fixture.h"
#include "records/record_buffer.h"
#include "records/status.h"
#include "support/ozr_log.h"

namespace korva {
namespace {

using korva::testing::OzrCallsOf;

// DBSC: SCCO text 4 @0, SCNU int 4 @4, SCDT date @8; record length 10. DBLK: a 140-byte key.
constexpr char kSchema[] = R"(
archive DBSC "Scanned"
  field SCCO text 4
  field SCNU int 4
  field SCDT date
  key SCCO
  key SCNU
  key SCDT
end
archive DBLK "Long key"
  field LKTX text 140
  key LKTX
end
)";

// The two records sort in opposite orders by SCCO and by SCNU, so a scan over key 2 that starts
// with BBBB shows that the chosen key decides the order.
constexpr char kRecords[] = R"([
  {"company": 1, "archive": "DBSC", "fields": {"SCCO": "AAAA", "SCNU": "2", "SCDT": "01/01/24"}},
  {"company": 1, "archive": "DBSC", "fields": {"SCCO": "BBBB", "SCNU": "1", "SCDT": "02/01/24"}}
])";

// Preset into the outputs; one that still holds this value was not written by the call.
constexpr int32_t kUntouched = 0x5a5a5a5a;

// Opens the schema and records for each test and fills the buffer with 0xA5, so that bytes a call
// left alone can be told from zeros it wrote.
class ScanTest : public testing::RecordsFixture {
 protected:
  void SetUp() override {
    Open(kSchema, kRecords);
    buffer_.assign(kRecordBufferCapacity, 0xA5);
  }
  // Decodes the buffer anew on each call, so a header fetched earlier does not follow later
  // changes.
  RecordHeader Header() const { return LoadRecordHeader(buffer_.data()); }
  std::vector<uint8_t> buffer_;
};

TEST_F(ScanTest, TheOpenLeavesALengthOf36UntilItSucceeds) {
  struct Case {
    const char* what;
    int32_t company;
    const char* archive;
    int32_t key_number;
    int32_t status;
    int32_t kind;        // in the record id word
    int32_t key_length;  // of the header
  };
  // Key number 4 is one past the three keys of DBSC. The last two rows also leave a key length
  // behind, -1 for the key without a description and 140 for the one over the limit, while the
  // other refusals leave 0.
  const Case cases[] = {
      {"key number 0", 1, "DBSC", 0, kStatusBadKeyNumber, 0, 0},
      {"key number below 0", 1, "DBSC", -3, kStatusBadKeyNumber, 0, 0},
      {"archive code text", 1, "DBS", 1, kStatusBadArchiveCode, 0, 0},
      {"company", 9, "DBSC", 1, kStatusCompanyNotSelected, 0, 0},
      {"no dictionary entry", 1, "DBZZ", 1, kStatusNotFound, 0, 0},
      {"key without description", 1, "DBSC", 4, kStatusNoScanKey, 0, -1},
      {"key longer than 130 bytes", 1, "DBLK", 1, kStatusBadKey, 0, 140},
  };
  for (const Case& c : cases) {
    // Refilled for each row, so the header checked below comes from this open and not from the row
    // before.
    buffer_.assign(kRecordBufferCapacity, 0xA5);
    int32_t status = kUntouched, length = kUntouched;
    openScan(&status, c.company, c.archive, c.key_number, buffer_.data(), &length);
    EXPECT_EQ(status, c.status) << c.what;
    EXPECT_EQ(length, kRecordHeaderSize) << c.what;
    const RecordHeader h = Header();
    EXPECT_EQ(h.magic, kRecordMagic) << c.what;
    EXPECT_EQ(h.state, 0) << c.what;
    EXPECT_EQ(h.archive, 0u) << c.what;
    EXPECT_EQ(h.scan_handle, 0u) << c.what;
    EXPECT_EQ(h.record_id, c.kind) << c.what;
    EXPECT_EQ(h.key_length, c.key_length) << c.what;
  }
  // The refusals all happen before the library is asked, so none of them leaves a scan to close.
  EXPECT_TRUE(OzrCallsOf("OZRScanOpen").empty());

  int32_t status = kUntouched, length = kUntouched;
  openScan(&status, 1, "DBSC", 3, buffer_.data(), &length);
  EXPECT_EQ(status, 0);
  // Four bytes of text, four of integer and two of date make 10, and the 36-byte header brings the
  // length to 46.
  EXPECT_EQ(length, 10 + kRecordHeaderSize);
  const RecordHeader h = Header();
  EXPECT_EQ(h.state, 0);
  // The company stays 0 in the header although the scan was opened for company 1.
  EXPECT_EQ(h.company, 0);
  EXPECT_EQ(h.archive, FourCharCode("DBSC"));
  EXPECT_EQ(h.record_id, 5);  // the date kind
  EXPECT_EQ(h.key_length, 2);
  EXPECT_EQ(h.data_length, 10u);
  EXPECT_NE(h.scan_handle, 0u);
  EXPECT_EQ(std::vector<uint8_t>(buffer_.begin() + 36, buffer_.begin() + 46),
            std::vector<uint8_t>(10, 0));
  EXPECT_EQ(buffer_[46], 0xA5) << "only the data area is zeroed";
}

TEST_F(ScanTest, NextAndLocateSetTheLengthOnceTheLibraryWasAsked) {
  int32_t status = 0, length = 0;
  openScan(&status, 1, "DBSC", 2, buffer_.data(), &length);
  ASSERT_EQ(status, 0);

  // Reset before the calls whose length is checked; otherwise the 46 left by the open would pass
  // for a fresh answer.
  length = kUntouched;
  nextScanRecord(&status, buffer_.data(), &length);
  EXPECT_EQ(status, kScanRecordFetched);
  EXPECT_EQ(length, 46);
  EXPECT_EQ(Header().state, kRecordStateValid);
  EXPECT_EQ(std::string(reinterpret_cast<const char*>(&buffer_[36]), 4), "BBBB");

  // Fetches the second and last record, so that the next call runs off the end. That call still
  // sets the length to 46 and leaves the state valid: a caller has to learn from the negative
  // status that no record came.
  nextScanRecord(&status, buffer_.data(), &length);
  length = kUntouched;
  nextScanRecord(&status, buffer_.data(), &length);  // past the last record
  EXPECT_LT(status, 0);
  EXPECT_EQ(length, 46);
  EXPECT_EQ(Header().state, kRecordStateValid);

  length = kUntouched;
  // A locate works even after the scan ran past its end. The text "2" is turned into the four-byte
  // key 02000000, low byte first, and finds the record AAAA, whose SCNU is 2.
  locateScan(&status, "2", buffer_.data(), &length);
  EXPECT_EQ(status, kScanRecordFetched);
  EXPECT_EQ(length, 46);
  EXPECT_EQ(std::string(reinterpret_cast<const char*>(&buffer_[36]), 4), "AAAA");
  EXPECT_NE(OzrCallsOf("OZRScanLocate").at(0).find(", 02000000, 4, data, 10)"), std::string::npos)
      << OzrCallsOf("OZRScanLocate").at(0);

  // Without a scan handle nothing is called: next reports a length of 36, locate none.
  StoreLE32(&buffer_[kRecordScanHandleOffset], 0);
  length = kUntouched;
  nextScanRecord(&status, buffer_.data(), &length);
  EXPECT_EQ(status, kStatusNoScan);
  EXPECT_EQ(length, kRecordHeaderSize);
  length = kUntouched;
  // Unlike next, a locate without a handle leaves the caller's length unwritten, so it must not be
  // read after this status.
  locateScan(&status, "1", buffer_.data(), &length);
  EXPECT_EQ(status, kStatusNoScan);
  EXPECT_EQ(length, kUntouched);
  closeScan(&status, buffer_.data());
  EXPECT_EQ(status, kStatusNoScan);
  // Two records and the attempt past the end make three; the later call with the zeroed handle
  // adds none.
  EXPECT_EQ(OzrCallsOf("OZRScanNext").size(), 3u);
  EXPECT_EQ(OzrCallsOf("OZRScanLocate").size(), 1u);
  EXPECT_TRUE(OzrCallsOf("OZRScanClose").empty());
}

}  // namespace
}  // namespace korva
