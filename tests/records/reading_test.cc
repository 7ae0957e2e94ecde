// Reading a record by key and building an empty record, against the plug-in's dictionary and the
// client-library stand-in.
#include "records/reading.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "dictionary/dictionary.h"
#include "platform/endian.h"
#include "platform/platform.h"
#include "records/dictionary_fixture.h"
#include "records/record_buffer.h"
#include "records/status.h"
#include "support/ozr_log.h"
#include "testing/os_seam.h"

namespace korva {
namespace {

using korva::testing::OzrCallLog;
using korva::testing::OzrCallsOf;

// DBXX: XXCO text 6 @0, XXN2 int 2 @6, XXN4 int 4 @8, XXN6 int 6 @12, XXDT date @18, XXTX text
// 10 @20; record length 30.
constexpr char kSchema[] = R"(
archive DBXX "Keys of every kind"
  field XXCO text 6
  field XXN2 int 2
  field XXN4 int 4
  field XXN6 int 6
  field XXDT date
  field XXTX text 10
  key XXCO
  key XXN2
  key XXN4
  key XXN6
  key XXDT
  key XXN2 XXCO
end
archive DBSK "Archive-data group"
  field SKCO text 4
  field SKDS text 10
  key SKCO
end
archive DBTN "Ten-byte numeric key"
  field TNID int 10
  field TNTX text 4
  key TNID
end
archive CMMN "Common"
  field CMCO text 2
  key CMCO
end
archive SYST "System"
  field SYRS text 26
  group SYLO @544
    field ULLO int 4
    field ULML int 4
  end
  record 942
end
archive DBLK "Long key"
  field LKTX text 140
  key LKTX
end
archive DBNK "No keys"
  field NKTX text 10
  field NKNU int 4
end
)";

// The order matters: the key cases expect the first two DBXX records to have the ids 1 and 2. The
// key ABC exists in companies 1 and 2 with different XXTX texts, which shows whose record a read
// returned.
constexpr char kRecords[] = R"([
  {"company": 1, "archive": "DBXX", "fields": {"XXCO": "ABC", "XXN2": "-1", "XXN4": "1000",
                                               "XXN6": "70000", "XXTX": "first"}},
  {"company": 1, "archive": "DBXX", "fields": {"XXCO": "XYZ", "XXN2": "5", "XXN4": "2000",
                                               "XXN6": "5", "XXTX": "second"}},
  {"company": 2, "archive": "DBXX", "fields": {"XXCO": "ABC", "XXTX": "other"}},
  {"company": 1, "archive": "DBSK", "fields": {"SKCO": "AB12", "SKDS": "article"}},
  {"company": 1, "archive": "DBTN", "fields": {"TNID": "1000", "TNTX": "ten"}},
  {"company": 1, "archive": "CMMN", "fields": {"CMCO": "IV"}},
  {"company": 1, "archive": "SYST", "id": 1, "fields": {"SYRS": "Sys", "SYLO.ULML": "-5"}}
])";

// Negative when taken as int32_t, so it cannot be mistaken for a length that a call has stored.
constexpr uint32_t kUntouchedLength = 0xA5A5A5A5;

class ReadingTest : public testing::RecordsFixture {
 protected:
  void SetUp() override { Open(kSchema, kRecords); }

  // Holds copies of the header and the data, because the next ReadByKey or New refills buffer_.
  struct Read {
    int32_t status;
    int32_t length;
    RecordHeader header;
    std::string data;  // the data area, as many bytes as the header says (at most 942)
  };

  Read ReadByKey(int32_t company, const char* archive, int32_t key_number, const char* key) {
    // The zeros matter: when a locate finds no record, the data area is not filled, and the test
    // for that case expects the zeros set here.
    buffer_.assign(kRecordBufferCapacity, 0);
    Read r{};
    // No expected status has this value, so a call that fails to store its status is noticed.
    r.status = 12345;
    r.length = static_cast<int32_t>(kUntouchedLength);
    readRecordByKey(&r.status, company, archive, key_number, key, buffer_.data(), &r.length);
    return Finish(r);
  }
  Read New(const char* archive) {
    // Filled with a pattern instead of zeros, so that empty numbers and a header state of 0 can
    // only come from newRecord itself.
    buffer_.assign(kRecordBufferCapacity, 0xA5);
    Read r{};
    r.status = 12345;
    r.length = static_cast<int32_t>(kUntouchedLength);
    newRecord(&r.status, archive, buffer_.data(), &r.length);
    return Finish(r);
  }
  Read Finish(Read r) {
    r.header = LoadRecordHeader(buffer_.data());
    // 942 is the length of SYST, the longest record in the schema. The limit also keeps the copy
    // within bounds if a failed call leaves the pattern in the header, where data_length would
    // read as more than two billion.
    const size_t n = r.header.data_length < 942 ? r.header.data_length : 942;
    r.data.assign(reinterpret_cast<const char*>(RecordData(buffer_.data())), n);
    return r;
  }

  std::vector<uint8_t> buffer_;
};

TEST_F(ReadingTest, EachKindOfKeyFindsItsRecord) {
  struct Case {
    const char* archive;
    int32_t key_number;
    const char* key;
    int32_t record_id;
    const char* call;  // the client-library call that read the data
    const char* key_hex;
  };
  // The numeric keys are little-endian in the width of their field: 2000 is 0x07D0, so d0 07 00
  // 00, and 70000 is 0x11170, so 70 11 01 followed by three zeros.
  const Case cases[] = {
      {"DBXX", 1, "abc", 1, "OZRGetRecDataFromKey", "414243202020"},        // upper-cased, padded
      {"DBXX", 1, "xyz   zzz", 2, "OZRGetRecDataFromKey", "58595a202020"},  // cut to 6
      {"DBXX", 2, "-1", 1, "OZRGetRecDataFromKey", "ffff"},
      {"DBXX", 3, "2000", 2, "OZRGetRecDataFromKey", "d0070000"},
      {"DBXX", 4, "70000", 1, "OZRGetRecDataFromKey", "701101000000"},
      {"DBSK", 1, "ab12", 1, "OZRGetArchDataFromKey", "41423132"},  // the archive-data group
  };
  for (const Case& c : cases) {
    // Cleared for each case, since the checks below expect exactly two calls: the company is
    // selected first, then the data is read.
    OzrControlClearLog();
    const Read r = ReadByKey(1, c.archive, c.key_number, c.key);
    const std::string what = std::string(c.archive) + " key " + std::to_string(c.key_number);
    EXPECT_EQ(r.status, 0) << what;
    EXPECT_EQ(r.header.magic, kRecordMagic) << what;
    EXPECT_EQ(r.header.state, kRecordStateValid) << what;
    EXPECT_EQ(r.header.company, 1) << what;
    EXPECT_EQ(r.header.record_id, c.record_id) << what;
    EXPECT_EQ(r.length, static_cast<int32_t>(r.header.data_length) + kRecordHeaderSize) << what;
    EXPECT_EQ(r.header.detail_archive, 0u);
    EXPECT_EQ(r.header.key_length, 0);
    EXPECT_EQ(r.header.scan_handle, 0u);
    const std::vector<std::string> log = OzrCallLog();
    ASSERT_EQ(log.size(), 2u) << what;
    EXPECT_EQ(log[0], "OZRClientSetCurrentAzienda(1) -> 1");
    // rfind with position 0 matches only at the start of the line, so this is a prefix test.
    EXPECT_EQ(log[1].rfind(std::string(c.call) + "(", 0), 0u) << log[1];
    // The separators on both sides make the key match as a whole argument; a longer key that
    // merely begins or ends with these bytes fails.
    EXPECT_NE(log[1].find(std::string(", ") + c.key_hex + ", "), std::string::npos) << log[1];
  }
  const Read first = ReadByKey(1, "DBXX", 1, "ABC");
  EXPECT_EQ(first.header.archive, FourCharCode("DBXX"));
  EXPECT_EQ(first.header.data_length, 30u);
  // 30 bytes of data and the 36 bytes of the record header.
  EXPECT_EQ(first.length, 66);
  EXPECT_EQ(first.data.substr(0, 6), "ABC   ");
  EXPECT_EQ(first.data.substr(20, 10), "first     ");
  // The company's own record.
  const Read other = ReadByKey(2, "DBXX", 1, "ABC");
  EXPECT_EQ(other.header.company, 2);
  EXPECT_EQ(other.data.substr(20, 10), "other     ");
}

// A ten-byte numeric key takes two server calls: the locate turns the key into a record id, and
// the record is then fetched by that id. The plain read by key is not used.
TEST_F(ReadingTest, TenByteNumericKeyGoesThroughTheRecordSpecificationLocate) {
  const Read found = ReadByKey(1, "DBTN", 1, "1000");
  EXPECT_EQ(found.status, 0);
  EXPECT_EQ(found.header.record_id, 1);
  EXPECT_EQ(found.header.state, kRecordStateValid);
  EXPECT_EQ(found.data.substr(10, 4), "ten ");
  // 1000 is 0x03E8, so the key is e8 03 and eight zero bytes.
  EXPECT_EQ(OzrCallsOf("OZRKeyLocateRecSpec").at(0),
            "OZRKeyLocateRecSpec('DBTN', 1, e8030000000000000000, 10, spec) -> 1");
  EXPECT_EQ(OzrCallsOf("OZRGetArchFromRecID").at(0),
            "OZRGetArchFromRecID('DBTN', 1, data, 14) -> 0");

  OzrControlClearLog();
  // A locate without a match is not an error: the status is 0 and the buffer is valid, and only
  // record id 0 tells the caller that nothing was found. The length is still set to 14 + 36.
  const Read none = ReadByKey(1, "DBTN", 1, "1001");
  EXPECT_EQ(none.status, 0);
  EXPECT_EQ(none.header.record_id, 0);
  EXPECT_EQ(none.header.state, kRecordStateValid);
  EXPECT_EQ(none.length, 14 + kRecordHeaderSize);
  EXPECT_EQ(none.data, std::string(14, '\0'));  // the zeroed area the caller passed
  EXPECT_TRUE(OzrCallsOf("OZRGetArchFromRecID").empty());
  EXPECT_TRUE(OzrCallsOf("OZRGetRecDataFromKey").empty());
}

TEST_F(ReadingTest, SystemRecordIgnoresTheKey) {
  // Key numbers 0 and 99 would be refused for an ordinary archive; here they show that the key
  // arguments are not even checked, and record 1 is read by its id.
  for (int32_t key_number : {0, 1, 99}) {
    OzrControlClearLog();
    const Read r = ReadByKey(1, "SYST", key_number, "anything");
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.length, 978);
    EXPECT_EQ(r.header.record_id, 1);
    EXPECT_EQ(r.header.archive, FourCharCode("SYST"));
    EXPECT_EQ(r.header.data_length, 942u);
    EXPECT_EQ(r.header.state, kRecordStateValid);
    EXPECT_EQ(r.data.substr(0, 3), "Sys");
    // ULML is the second 4-byte member of the group at 544, hence offset 548.
    EXPECT_EQ(static_cast<int32_t>(LoadLE32(&r.data[548])), -5);
    EXPECT_EQ(OzrCallsOf("OZRGetRecordFromRecID").at(0),
              "OZRGetRecordFromRecID('SYST', 1, data, 942) -> 0");
  }
}

TEST_F(ReadingTest, FailuresLeaveAnInvalidBuffer) {
  struct Case {
    const char* what;
    int32_t company;
    const char* archive;
    int32_t key_number;
    const char* key;
    int32_t status;
    bool length_set;  // the server was asked for the data
  };
  // The cases with length_set false are refused before the data is requested, so the caller's
  // length stays as it was. DBXX has six keys, which makes 7 the first number beyond. The last two
  // cases reach the server, and the length is set although the read fails.
  const Case cases[] = {
      {"archive code text", 1, "12A", 1, "x", kStatusBadArchiveCode, false},
      {"empty archive code", 1, "", 1, "x", kStatusBadArchiveCode, false},
      {"company", 9, "DBXX", 1, "x", kStatusCompanyNotSelected, false},
      {"no dictionary entry", 1, "DBZZ", 1, "x", kStatusNotFound, false},
      {"common archive", 1, "CMMN", 1, "IV", kStatusArchiveRefused, false},
      {"key number 0", 1, "DBXX", 0, "ABC", kStatusBadKey, false},
      {"key number beyond", 1, "DBXX", 7, "ABC", kStatusBadKey, false},
      {"archive without keys", 1, "DBNK", 1, "ABC", kStatusBadKey, false},
      {"key over 130 bytes", 1, "DBLK", 1, "ABC", kStatusBadKey, false},
      {"no such record", 1, "DBXX", 1, "ABD", OZR_STANDIN_NO_RECORD, true},
      // Two segments make a numeric key of 8 bytes: a 4-byte value and zeros.
      {"two-segment key", 1, "DBXX", 6, "5", OZR_STANDIN_NO_RECORD, true},
  };
  for (const Case& c : cases) {
    const Read r = ReadByKey(c.company, c.archive, c.key_number, c.key);
    EXPECT_EQ(r.status, c.status) << c.what;
    EXPECT_EQ(r.header.magic, kRecordMagic) << c.what;
    // The magic is written even on failure, so the state is what marks the buffer as unusable;
    // CheckRecordHeader must refuse it in spite of the good magic.
    EXPECT_EQ(r.header.state, 0) << c.what;
    EXPECT_EQ(r.header.record_id, 0) << c.what;
    EXPECT_EQ(CheckRecordHeader(r.header), kStatusBadRecord) << c.what;
    if (c.length_set) {
      // Both cases that get this far use DBXX, whose record is 30 bytes long.
      EXPECT_EQ(r.length, 30 + kRecordHeaderSize) << c.what;
    } else {
      EXPECT_EQ(static_cast<uint32_t>(r.length), kUntouchedLength) << c.what;
    }
  }
}

TEST_F(ReadingTest, DateKeysAreReadAsTextAndFailedServerReadsPassTheirStatus) {
  // XXDT is key 5 and two bytes long. The text "ab" arrives as 41 42, its upper-case characters,
  // and not as a day number.
  ReadByKey(1, "DBXX", 5, "ab");
  EXPECT_EQ(OzrCallsOf("OZRGetRecDataFromKey").at(0),
            "OZRGetRecDataFromKey('DBXX', 5, 4142, 2, data, 30, record_id) -> -102");

  // The server's own status must come back unchanged. By then the length and the archive code are
  // already filled in, so neither of them proves that a read succeeded.
  ASSERT_EQ(OzrControlForceAnswer("OZRGetRecDataFromKey", -4500), OZR_STANDIN_OK);
  const Read r = ReadByKey(1, "DBXX", 1, "ABC");
  EXPECT_EQ(r.status, -4500);
  EXPECT_EQ(r.header.state, 0);
  EXPECT_EQ(r.length, 66);
  EXPECT_EQ(r.header.archive, FourCharCode("DBXX"));

  // A locate that fails is a failure, not a record id to read by.
  ASSERT_EQ(OzrControlForceAnswer("OZRKeyLocateRecSpec", -3), OZR_STANDIN_OK);
  // Removes the calls of the reads above from the log; the forced answer stays armed, as the -3
  // below shows.
  OzrControlClearLog();
  const Read locate = ReadByKey(1, "DBTN", 1, "1000");
  EXPECT_EQ(locate.status, -3);
  EXPECT_EQ(locate.header.state, 0);
  EXPECT_EQ(locate.header.record_id, 0);
  EXPECT_TRUE(OzrCallsOf("OZRGetArchFromRecID").empty());
}

TEST_F(ReadingTest, DictionaryClosed) {
  // DBXX and its key are valid, so the refusal can only come from the closed dictionary, for a
  // read as well as for an empty record.
  CloseDictionary();
  const Read r = ReadByKey(1, "DBXX", 1, "ABC");
  EXPECT_EQ(r.status, kStatusBadArgument);
  EXPECT_EQ(New("DBXX").status, kStatusBadArgument);
}

TEST_F(ReadingTest, NewRecordHoldsEmptyValuesAndCallsNoServer) {
  const Read r = New("DBXX");
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(r.length, 66);
  EXPECT_EQ(r.header.magic, kRecordMagic);
  EXPECT_EQ(r.header.state, kRecordStateValid);
  EXPECT_EQ(r.header.company, 0);
  EXPECT_EQ(r.header.record_id, 0);
  EXPECT_EQ(r.header.archive, FourCharCode("DBXX"));
  EXPECT_EQ(r.header.data_length, 30u);
  // Text fields are empty as spaces, numbers and dates as zeros: 6 spaces for XXCO, 2 + 4 + 6 + 2
  // = 14 zero bytes for XXN2, XXN4, XXN6 and XXDT, then 10 spaces for XXTX.
  EXPECT_EQ(r.data, std::string("      ") + std::string(14, '\0') + std::string(10, ' '));
  EXPECT_TRUE(OzrCallLog().empty());

  const Read system = New("SYST");
  EXPECT_EQ(system.status, 0);
  EXPECT_EQ(system.length, 978);
  const Read common = New("CMMN");  // only reads and deletes refuse it
  EXPECT_EQ(common.status, 0);

  // Five characters do not make an archive code. The state of 0 was written by the call, because
  // New fills the buffer with a pattern first.
  const Read bad = New("ABCDE");
  EXPECT_EQ(bad.status, kStatusBadArchiveCode);
  EXPECT_EQ(bad.header.state, 0);
  EXPECT_EQ(static_cast<uint32_t>(bad.length), kUntouchedLength);
  EXPECT_EQ(New("DBZZ").status, kStatusNotFound);
  // Checked again at the end, so that the failing builds are covered too: an empty record needs
  // the dictionary only.
  EXPECT_TRUE(OzrCallLog().empty());
}

TEST_F(ReadingTest, EveryAllocationFailureIsReportedAndReleasesEverything) {
  // Fail each allocation of a read and of an empty-record build in turn, each time on the
  // archive's first use (no dictionary entry kept from the attempt before).
  for (int which = 0; which < 2; ++which) {
    // There is no fixed count of allocations. If an operation makes k of them, passes 1 to k each
    // fail one, and pass k + 1 runs without a fault and ends the loop.
    for (long nth = 1;; ++nth) {
      DropArchiveDictionaries();
      OsFaultArmAlloc(nth, false);
      const Read r = which == 0 ? ReadByKey(1, "DBXX", 1, "ABC") : New("DBXX");
      const bool fired = OsFaultAllocFired();
      // Disarmed before anything else runs, so that a fault which has not fired cannot strike in
      // later work.
      OsFaultArmAlloc(0, false);
      if (!fired) {
        EXPECT_EQ(r.status, 0);
        // If the very first pass saw no fault, no failure would have been tested at all.
        EXPECT_GT(nth, 1) << "the operation allocates";
        break;
      }
      // A failed allocation must show up as a negative status and an invalid buffer, whichever
      // step it hits.
      EXPECT_LT(r.status, 0) << which << " " << nth;
      EXPECT_EQ(r.header.state, 0);
    }
  }
}

}  // namespace
}  // namespace korva
