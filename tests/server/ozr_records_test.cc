// The stand-in's record reads, as a client calls them, over the demo schema and seed records
// given in the configuration.
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "korva/ozr.h"
#include "ozr_control.h"
#include "support/environment.h"
#include "support/fourcc.h"
#include "support/ozr_log.h"
#include "support/ozr_login.h"
#include "support/temp_folder.h"

namespace {

using korva::testing::Code;
using korva::testing::OzrCallsOf;

// The stand-in's configuration over the demo schema with the seed records `records`.
std::string Config(const std::string& records) {
  // The records text goes into the configuration as it stands, so the same helper serves the good
  // seeds in kRecords, the faulty ones of the seed test and an empty list.
  return korva::testing::OzrConfig(KORVA_DEMO_SCHEMA, records);
}

// DBCL: CLCO text 8 @0 (key 1), CLNU int 4 @193 (key 2), record length 197. DBRN: RNID int 10 @0
// (key 1). DBAG: AGNU int 2 @0 (key 1). SYST: SYLO.ULML at 548.
constexpr char kRecords[] = R"([
  {"company": 1, "archive": "DBCL", "fields": {"CLCO": "C0001", "CLRS": "Rossi", "CLNU": "1001"}},
  {"company": 1, "archive": "DBCL", "fields": {"CLCO": "C0002", "CLNU": "1002"}},
  {"company": 2, "archive": "DBCL", "fields": {"CLCO": "C0001", "CLRS": "Other", "CLNU": "2001"}},
  {"company": 1, "archive": "DBRN", "fields": {"RNID": "1000"}},
  {"company": 1, "archive": "DBAG", "id": 40, "fields": {"AGNU": "7"}},
  {"company": 1, "archive": "SYST", "id": 1, "fields": {"SYLO.ULML": "-5"}}
])";

// Logs in afresh before each test with company 1 selected. Seeds that give no id are numbered from
// 1 within their company and archive: C0001 and C0002 of company 1 become records 1 and 2.
class OzrRecordsTest : public ::testing::Test {
 protected:
  void SetUp() override { korva::testing::OzrLogIn(Config(kRecords), 1); }
};

// Takes exactly n bytes, blanks and zero bytes included, so a comparison also checks a field's
// padding.
std::string Text(const uint8_t* p, size_t n) {
  return std::string(reinterpret_cast<const char*>(p), n);
}

// Goes from key to record id and from key or id to data. The two FromKey calls report the id
// through their last argument, while the two FromRecID calls are given it.
TEST_F(OzrRecordsTest, ReadsByKeyAndByRecordId) {
  const int32_t dbcl = Code("DBCL");
  // A text key has to be blank-padded to the full 8 bytes of CLCO. The ninth byte is the literal's
  // terminator and is not passed.
  const char key[9] = "C0002   ";
  EXPECT_EQ(OZRKey2RecID(dbcl, 1, key, 8), 2);
  std::vector<uint8_t> data(197, 0xAB);
  // No seeded record has this id, so the check for 2 proves that the call wrote it.
  OzrLong id = -9;
  EXPECT_EQ(OZRGetRecDataFromKey(dbcl, 1, key, 8, data.data(), 197, &id), 0);
  EXPECT_EQ(id, 2);
  EXPECT_EQ(Text(data.data(), 8), "C0002   ");
  // By the 4-byte numeric key, and by record id through either call.
  const uint8_t number[4] = {0xE9, 0x03, 0, 0};  // 1001
  EXPECT_EQ(OZRGetArchDataFromKey(dbcl, 2, number, 4, data.data(), 197, &id), 0);
  EXPECT_EQ(id, 1);
  // CLRS follows the 8 bytes of CLCO directly, so 13 bytes show the padded code and the 5 letters
  // of the name.
  EXPECT_EQ(Text(data.data(), 13), "C0001   Rossi");
  std::fill(data.begin(), data.end(), 0);
  EXPECT_EQ(OZRGetRecordFromRecID(dbcl, 2, data.data(), 197), 0);
  EXPECT_EQ(Text(data.data(), 8), "C0002   ");
  EXPECT_EQ(OZRGetArchFromRecID(dbcl, 1, data.data(), 197), 0);
  EXPECT_EQ(Text(data.data(), 8), "C0001   ");
  // A shorter length copies only that much.
  std::vector<uint8_t> part(10, 0xAB);
  // Length 4 stops inside the code: "C000" arrives and the next two bytes keep their 0xAB fill.
  EXPECT_EQ(OZRGetRecordFromRecID(dbcl, 2, part.data(), 4), 0);
  EXPECT_EQ(Text(part.data(), 6), std::string("C000\xAB\xAB"));
  // Each call is logged under its own name.
  EXPECT_EQ(OzrCallsOf("OZRGetRecDataFromKey").size(), 1u);
  // The log shows a numeric key as its bytes in memory order, so 1001 (0x3E9) reads e9030000.
  // Output areas appear by name, not by content.
  EXPECT_EQ(OzrCallsOf("OZRGetArchDataFromKey").at(0),
            "OZRGetArchDataFromKey('DBCL', 2, e9030000, 4, data, 197, record_id) -> 0");
}

// The calls run while the table is being filled, from top to bottom. The loop then compares
// answers already given, and the checks after it cover what all these calls did to `id` and
// `data`.
TEST_F(OzrRecordsTest, MissingRecordsAndBadArguments) {
  const int32_t dbcl = Code("DBCL");
  const char none[9] = "C0009   ";
  std::vector<uint8_t> data(197, 0xAB);
  OzrLong id = -9;
  struct Case {
    const char* what;
    OzrLong answer;
    OzrLong expected;
  };
  // A key lookup that finds nothing answers 0, even for a wrong key length or key number. The
  // reads answer a distinct code for each kind of refusal.
  const Case cases[] = {
      {"no such key", OZRKey2RecID(dbcl, 1, none, 8), 0},
      {"not the key length", OZRKey2RecID(dbcl, 1, "C0002   ", 7), 0},
      {"no such key number", OZRKey2RecID(dbcl, 9, "C0002   ", 8), 0},
      {"read of no such key", OZRGetRecDataFromKey(dbcl, 1, none, 8, data.data(), 197, &id),
       OZR_STANDIN_NO_RECORD},
      {"no such record id", OZRGetRecordFromRecID(dbcl, 3, data.data(), 197),
       OZR_STANDIN_NO_RECORD},
      {"no such archive", OZRGetRecordFromRecID(Code("XXXX"), 1, data.data(), 197),
       OZR_STANDIN_NO_ARCHIVE},
      {"no data area", OZRGetRecordFromRecID(dbcl, 1, nullptr, 197), OZR_STANDIN_BAD_ARGUMENT},
      {"negative length", OZRGetRecordFromRecID(dbcl, 1, data.data(), -1),
       OZR_STANDIN_BAD_ARGUMENT},
  };
  for (const Case& c : cases) EXPECT_EQ(c.answer, c.expected) << c.what;
  // The one failing read that takes `id` resets it from -9 to 0, so a caller is not left with an
  // old id.
  EXPECT_EQ(id, 0);
  for (uint8_t b : data) ASSERT_EQ(b, 0xAB);
}

// Code C0001 exists in both companies under different names, and C0002 only in company 1. Reading
// "Other" and missing C0002 therefore prove that lookups follow the selected company.
TEST_F(OzrRecordsTest, CompaniesHoldTheirOwnRecordsAndNeedSelecting) {
  const int32_t dbcl = Code("DBCL");
  std::vector<uint8_t> data(197);
  OzrLong id = 0;
  ASSERT_EQ(OZRClientSetCurrentAzienda(2), 1);
  EXPECT_EQ(OZRGetRecDataFromKey(dbcl, 1, "C0001   ", 8, data.data(), 197, &id), 0);
  EXPECT_EQ(Text(data.data(), 13), "C0001   Other");
  EXPECT_EQ(OZRKey2RecID(dbcl, 1, "C0002   ", 8), 0);
  // No company selected, then logged out, then the library ended.
  EXPECT_EQ(OZRClientSetCurrentAzienda(3), OZR_STANDIN_NO_COMPANY);
  // The failed selection also dropped company 2. Were the earlier choice kept, this read would
  // search company 2 instead of being refused.
  EXPECT_EQ(OZRGetRecordFromRecID(dbcl, 1, data.data(), 197), OZR_STANDIN_NO_COMPANY);
  OZREnd();
  // The started state is checked before the company, so the answer changes although there is still
  // no company selected.
  EXPECT_EQ(OZRGetRecordFromRecID(dbcl, 1, data.data(), 197), OZR_STANDIN_NOT_STARTED);
}

// A record specification is 8 bytes: the archive code, then the record id, each a 4-byte integer.
// The answer is 1 when the key is found and 0 when it is not.
TEST_F(OzrRecordsTest, RecordSpecificationLocateOfATenByteKey) {
  const int32_t dbrn = Code("DBRN");
  // 1000 is 0x3E8, stored low byte first. The remaining eight bytes are zeroed by the initializer
  // and belong to the 10-byte key.
  uint8_t key[10] = {0xE8, 0x03};  // 1000
  uint8_t spec[8];
  std::memset(spec, 0xAB, sizeof spec);
  EXPECT_EQ(OZRKeyLocateRecSpec(dbrn, 1, key, 10, spec), 1);
  int32_t words[2];
  std::memcpy(words, spec, 8);
  EXPECT_EQ(words[0], dbrn);
  EXPECT_EQ(words[1], 1);
  // Makes the key 1001, which no record has. The specification still holds the earlier hit, so the
  // zeros checked below must have been written by the failing call.
  key[0] = 0xE9;
  EXPECT_EQ(OZRKeyLocateRecSpec(dbrn, 1, key, 10, spec), 0);
  std::memcpy(words, spec, 8);
  EXPECT_EQ(words[0], 0);
  EXPECT_EQ(words[1], 0);
}

// An id given in a seed is kept: DBAG's one record is number 40, not 1. The second half reads the
// number at offset 548 of the system record for both companies.
TEST_F(OzrRecordsTest, SeedIdsAndTheSystemRecord) {
  std::vector<uint8_t> data(942);
  EXPECT_EQ(OZRGetRecordFromRecID(Code("DBAG"), 40, data.data(), 2), 0);
  EXPECT_EQ(data[0], 7);
  EXPECT_EQ(OZRGetRecordFromRecID(Code("SYST"), 1, data.data(), 942), 0);
  int32_t value;
  std::memcpy(&value, &data[548], 4);
  EXPECT_EQ(value, -5);
  // Company 2 has no seeded system record: it holds the empty one.
  ASSERT_EQ(OZRClientSetCurrentAzienda(2), 1);
  // Overwrites company 1's data, so the blanks and the zero checked next can only come from
  // company 2's read.
  std::memset(data.data(), 0xAB, data.size());
  EXPECT_EQ(OZRGetRecordFromRecID(Code("SYST"), 1, data.data(), 942), 0);
  EXPECT_EQ(Text(data.data(), 3), "   ");  // SYRS, a text field
  std::memcpy(&value, &data[548], 4);
  EXPECT_EQ(value, 0);
}

TEST(OzrSeed, BadSeedRecordsRefuseTheConfiguration) {
  // Each entry has a single fault, in this order: unknown company, unknown archive, archive code
  // of five letters, unknown field, a value CLDA does not take, text after an index, a number
  // where a string belongs, and an object in place of the list.
  const char* bad[] = {
      R"([{"company": 3, "archive": "DBCL", "fields": {}}])",
      R"([{"company": 1, "archive": "XXXX", "fields": {}}])",
      R"([{"company": 1, "archive": "DBCLX", "fields": {}}])",
      R"([{"company": 1, "archive": "DBCL", "fields": {"NONE": "1"}}])",
      R"([{"company": 1, "archive": "DBCL", "fields": {"CLDA": "1/1"}}])",
      R"([{"company": 1, "archive": "DBCL", "fields": {"CLCO[1]X": "1"}}])",
      R"([{"company": 1, "archive": "DBCL", "fields": {"CLCO": 5}}])",
      R"({"company": 1})",
  };
  for (const char* records : bad) {
    EXPECT_EQ(OzrControlConfigure(Config(records).c_str()), OZR_STANDIN_BAD_CONFIG) << records;
  }
  // The same configuration with no records is accepted, so the refusals above come from the
  // records and not from the schema or the rest of the text.
  EXPECT_EQ(OzrControlConfigure(Config("[]").c_str()), OZR_STANDIN_OK);
  const std::string missing = R"({"schema": "/nonexistent/schema.kds"})";
  EXPECT_EQ(OzrControlConfigure(missing.c_str()), OZR_STANDIN_BAD_CONFIG);
}

}  // namespace

namespace {

TEST(OzrShippedData, TheApplicationTreesConfigurationSeedsEveryRecord) {
  // A data file of the test's own, new: the application tree's stays untouched.
  korva::testing::TempFolder folder(korva::testing::MemoryTempBase());
  // The variable has to be set before the configuration is loaded, as the load takes the data
  // file's path from it. It is removed straight afterwards so that later tests do not inherit it.
  korva::testing::SetEnv("KORVA_OZR_STORE", folder.Native("ozr-store.kst").c_str());
  ASSERT_EQ(OzrControlLoadConfig(KORVA_APP_CONFIG), OZR_STANDIN_OK);
  korva::testing::UnsetEnv("KORVA_OZR_STORE");
  ASSERT_EQ(OZRExtOpenServices(0), OZR_SERVICES_VERSION);
  OZRInit(0);
  ASSERT_EQ(OZRStart(2, 0, 2), 0);
  // With no user name needed, choosing a known server logs the client in. That is why the company
  // can be selected below without an authentication call.
  OzrControlSetNeedsUserName(OZR_NO_USER_NAME_NEEDED);
  uint8_t server[OZR_SERVER_RECORD_SIZE] = {};
  // The address is one 32-bit number with its first part in the highest byte: C0.A8.01.14 is
  // 192.168.1.20. It exceeds the largest positive int32_t, hence the cast.
  const int32_t address = static_cast<int32_t>(0xC0A80114), port = 1133;  // 192.168.1.20
  std::memcpy(server + OZR_SERVER_ADDRESS_OFFSET, &address, 4);
  std::memcpy(server + OZR_SERVER_PORT_OFFSET, &port, 4);
  ASSERT_EQ(OZRSetServer(server), 0);
  ASSERT_EQ(OZRClientSetCurrentAzienda(1), 1);
  std::vector<uint8_t> data(942);
  ASSERT_EQ(OZRGetRecordFromRecID(Code("SYST"), 1, data.data(), 942), 0);
  int32_t value;
  std::memcpy(&value, &data[548], 4);
  EXPECT_EQ(value, 1500);
  EXPECT_EQ(OZRKey2RecID(Code("DBSK"), 1, "ABC          ", 13), 1);
  EXPECT_EQ(OZRKey2RecID(Code("DBCL"), 1, "C0003   ", 8), 3);
  OZREnd();
  OZRExtCloseServices();
  EXPECT_TRUE(folder.Exists("ozr-store.kst"));
  OzrControlConfigure("{}");  // closes the data file before its folder goes
}

}  // namespace
