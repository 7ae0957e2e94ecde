// Writing records and adding master/detail documents through the commands: which client-library
// calls each archive gets, the two passes and their statuses, the lock released on every path,
// the checks of the buffers, and the detail block the command builds from the host's array.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "record_session_fixture.h"
#include "records/status.h"
#include "testing/os_seam.h"

namespace korva::testing {
namespace {

using host::Value;

using WriteCommandsTest = RecordCommandsTest;

// A record text of record `id` with the last data byte changed, and the changed data.
struct Changed {
  std::u16string text;
  Bytes data;
};
// The record must exist, since back() needs at least one byte. Flipping the lowest bit guarantees
// data that differs from what is stored while the length stays the same, so a write that did
// nothing is noticed.
Changed ChangedRecord(int32_t archive, int32_t id, int32_t length) {
  Changed c;
  c.data = Stored(archive, id, length);
  c.data.back() ^= 0x01;
  Header header;
  header.archive = archive;
  header.record_id = id;
  c.text = RecordText(header, c.data);
  return c;
}

TEST_F(WriteCommandsTest, WriteRecordWritesMasterDocumentsByRecordIdAndOthersInTwoPasses) {
  const std::vector<std::string> by_id = {"OZRLock", "OZRPutRecordFromRecID", "OZRUnlock"};
  const std::vector<std::string> two_passes = {"OZRLock", "OZRUpdateArch", "OZRUpdateArch",
                                               "OZRUnlock"};
  struct Case {
    int32_t archive;
    int32_t length;
    // A reference to one of the two lists above, which must therefore outlive the cases.
    const std::vector<std::string>& calls;
  };
  const Case cases[] = {
      {kDBCA, kLengthDBCA, by_id},
      {kDBCL, kLengthDBCL, two_passes},
      {kDBMG, kLengthDBMG, two_passes},  // a master only for documents
      {kDBSK, kLengthDBSK, two_passes},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.archive);
    const Changed changed = ChangedRecord(c.archive, 1, c.length);
    EXPECT_EQ(Call("CmdWriteRecord", {Value::Long(1), Value::Text(changed.text)}), 0);
    EXPECT_EQ(OzrCalls(), c.calls);
    EXPECT_EQ(Stored(c.archive, 1, c.length), changed.data);
    // The matching call names alone would not prove the release; the lock count shows that the
    // unlock was for the same record that was locked.
    EXPECT_EQ(OzrControlLockCount(1, c.archive, 1), 0);
  }
  // The passes go with modes -1 and 0, each with the record's data and length.
  const Changed changed = ChangedRecord(kDBCL, 2, kLengthDBCL);
  ASSERT_EQ(Call("CmdWriteRecord", {Value::Long(1), Value::Text(changed.text)}), 0);
  EXPECT_EQ(OzrCallsOf("OZRUpdateArch"),
            (std::vector<std::string>{"OZRUpdateArch('DBCL', 0, data, 30, 2, -1) -> 0",
                                      "OZRUpdateArch('DBCL', 0, data, 30, 2, 0) -> 0"}));
}

TEST_F(WriteCommandsTest, WarningsOfEitherPassSucceedAndAnyOtherFailureEndsTheWriteUnlocked) {
  struct Case {
    int32_t mode;
    int32_t answer;
    int32_t status;
    size_t updates;  // OZRUpdateArch calls made
    bool changed;
  };
  // Answers strictly between -6000 and -4000 count as warnings: -5999, -4500 and -4001 end as 0,
  // while -6000 and -4000 themselves are failures. A positive answer such as 3 also ends as 0. A
  // failure in mode -1 prevents the second call, and one in mode 0 comes after both calls.
  const Case cases[] = {
      {-1, -4500, 0, 2, true},     {0, -4500, 0, 2, true},       {-1, -5999, 0, 2, true},
      {-1, -4001, 0, 2, true},     {-1, -4000, -4000, 1, false}, {-1, -6000, -6000, 1, false},
      {0, -6000, -6000, 2, false}, {0, -4000, -4000, 2, false},  {0, 3, 0, 2, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE("mode " + std::to_string(c.mode) + ", answer " + std::to_string(c.answer));
    // Each case needs its own reset, because a configured pass answer and the record changed by a
    // successful case would otherwise reach the next one.
    ResetServer();
    const Bytes original = Stored(kDBCL, 1, kLengthDBCL);
    const Changed changed = ChangedRecord(kDBCL, 1, kLengthDBCL);
    ASSERT_EQ(OzrControlSetPassAnswer("OZRUpdateArch", c.mode, c.answer), 0);
    EXPECT_EQ(Call("CmdWriteRecord", {Value::Long(1), Value::Text(changed.text)}), c.status);
    EXPECT_EQ(OzrCallsOf("OZRUpdateArch").size(), c.updates);
    ASSERT_FALSE(OzrCalls().empty());
    EXPECT_EQ(OzrCalls().back(), "OZRUnlock");
    EXPECT_EQ(OzrControlLockCount(1, kDBCL, 1), 0);
    // Even when the first pass was accepted, a failure of the second leaves the record as it was,
    // so the first pass alone stores nothing.
    EXPECT_EQ(Stored(kDBCL, 1, kLengthDBCL), c.changed ? changed.data : original);
  }
}

TEST_F(WriteCommandsTest, TheStatusOfAWriteByRecordIdIsPassedOnAndTheRecordUnlocked) {
  // This path does not sort answers into warnings and failures: -4500, which the two passes turn
  // into 0, reaches the caller as it is, and so does the positive 5.
  for (int32_t answer : {5, -6000, -4500}) {
    ASSERT_EQ(OzrControlForceAnswer("OZRPutRecordFromRecID", answer), 0);
    const Changed changed = ChangedRecord(kDBCA, 1, kLengthDBCA);
    EXPECT_EQ(Call("CmdWriteRecord", {Value::Long(1), Value::Text(changed.text)}), answer);
    EXPECT_EQ(OzrCalls(),
              (std::vector<std::string>{"OZRLock", "OZRPutRecordFromRecID", "OZRUnlock"}));
    EXPECT_EQ(OzrControlLockCount(1, kDBCA, 1), 0);
    OzrControlClearLog();
  }
}

TEST_F(WriteCommandsTest, ABufferOfAnotherLengthThanTheRecordIsRefusedAndTheRecordUnlocked) {
  const Changed changed = ChangedRecord(kDBCL, 1, kLengthDBCL);
  // Two characters of the text make one byte, so the 30 bytes of a DBCL record become 29 in the
  // first text and 31 in the second.
  const std::u16string texts[] = {changed.text.substr(0, changed.text.size() - 2),
                                  changed.text + u"00"};
  for (const std::u16string& text : texts) {
    EXPECT_EQ(Call("CmdWriteRecord", {Value::Long(1), Value::Text(text)}), -14);
    // The length is checked only after the lock is taken, so this refusal has to go through the
    // unlock; no update is attempted.
    EXPECT_EQ(OzrCalls(), (std::vector<std::string>{"OZRLock", "OZRUnlock"}));
    EXPECT_EQ(OzrControlLockCount(1, kDBCL, 1), 0);
    OzrControlClearLog();
  }
  EXPECT_NE(Stored(kDBCL, 1, kLengthDBCL), changed.data);
}

TEST_F(WriteCommandsTest, NothingIsWrittenOrUnlockedWithoutTheLock) {
  const Bytes data = Stored(kDBCL, 1, kLengthDBCL);
  struct Case {
    const char* what;
    Header header;
    int32_t company;
    int32_t status;
    std::vector<std::string> calls;  // with the company selection
  };
  Header valid;
  valid.archive = kDBCL;
  valid.record_id = 1;
  Header unread = valid;
  unread.state = 0;
  Header failed = valid;
  failed.state = -7;
  Header foreign = valid;
  foreign.magic = 0x78654d66;
  Header held = valid;
  held.record_id = 2;
  // The header is checked first, so its three faults leave the call log empty. Company 9 fails at
  // the selection, before the lock. A refused lock must not be followed by an unlock, because the
  // lock belongs to the other session.
  const Case cases[] = {
      {"a failed read", unread, 1, -2, {}},
      {"a negative state", failed, 1, -7, {}},
      {"another magic", foreign, 1, -2, {}},
      {"no such company", valid, 9, -22, {"OZRClientSetCurrentAzienda"}},
      {"a record another session holds", held, 1, -26, {"OZRClientSetCurrentAzienda", "OZRLock"}},
  };
  // The foreign lock is on record 2 only, so the cases that use record 1 are not affected by it.
  ASSERT_EQ(OzrControlSetForeignLock(1, kDBCL, 2, 1), 0);
  for (const Case& c : cases) {
    EXPECT_EQ(
        Call("CmdWriteRecord", {Value::Long(c.company), Value::Text(RecordText(c.header, data))}),
        c.status)
        << c.what;
    // The argument true includes the company selection in the list; the other tests leave it out
    // and see only the calls on records.
    EXPECT_EQ(OzrCalls(true), c.calls) << c.what;
    OzrControlClearLog();
  }
}

TEST_F(WriteCommandsTest, AnArchiveWithoutDictionaryEntryIsReleasedAfterTheLock) {
  // The lock is made to succeed for the unknown archive, since otherwise the command would end
  // there and not reach its search for the dictionary entry.
  ASSERT_EQ(OzrControlForceAnswer("OZRLock", 0), 0);
  Header header;
  header.archive = Code("ZZZZ");
  header.record_id = 1;
  EXPECT_EQ(Call("CmdWriteRecord", {Value::Long(1), Value::Text(RecordText(header, Bytes(30, 0)))}),
            kStatusNotFound);
  EXPECT_EQ(OzrCalls(), (std::vector<std::string>{"OZRLock", "OZRUnlock"}));
}

// ---- Master/detail documents --------------------------------------------------------------------

// A DBCA master for customer C00001 with order number 300.
std::u16string MasterText(Header header = {}) {
  // An archive of 0 means that the caller gave none. A test can thus pass a header with another
  // state or archive and keep the document's data.
  if (header.archive == 0) header.archive = kDBCA;
  // The first four bytes stay 0; the internal number appears there once the document is stored.
  Bytes data(kLengthDBCA, 0);
  const int32_t number = 300;
  std::memcpy(data.data() + 4, &number, 4);
  const Bytes customer = TextField("C00001", 8);
  std::memcpy(data.data() + 8, customer.data(), customer.size());
  return RecordText(header, data);
}

// The data of DBRF row `row` (article R<row>).
Bytes RowData(int16_t row) {
  // The layout fills the 16 bytes exactly: four for the internal number, left 0, two for the row
  // number at 4, and ten for the article at 6.
  Bytes data(kLengthDBRF, 0);
  std::memcpy(data.data() + 4, &row, 2);
  const Bytes article = TextField("R" + std::to_string(row), 10);
  std::memcpy(data.data() + 6, article.data(), article.size());
  return data;
}

std::u16string RowText(int16_t row, Header header = {}) {
  if (header.archive == 0) header.archive = kDBRF;
  return RecordText(header, RowData(row));
}

// The rows 1 ... n as a text array.
Value Rows(int16_t n) {
  std::vector<std::u16string> rows;
  for (int16_t i = 1; i <= n; ++i) rows.push_back(RowText(i));
  return TextArrayOf(rows);
}

// The data of the DBRF row (number, row), or empty.
Bytes StoredRow(int32_t number, int16_t row) {
  // The key is the internal number in four bytes followed by the row number in two, in the same
  // order as they stand in the row's data.
  uint8_t key[6];
  std::memcpy(key, &number, 4);
  std::memcpy(key + 4, &row, 2);
  // The lookup needs a current company, and these calls would appear in the log. It is cleared
  // afterwards, so a test must examine the logged calls of an add before it calls this.
  OZRClientSetCurrentAzienda(1);
  const int32_t id = OZRKey2RecID(kDBRF, 1, key, 6);
  OzrControlClearLog();
  return id > 0 ? Stored(kDBRF, id, kLengthDBRF) : Bytes();
}

class MasterDetailTest : public RecordCommandsTest {
 protected:
  // The arguments are ordered for the tests, not as the command takes them: the command wants the
  // company first and the option between the archive and the master.
  int32_t Add(const std::u16string& archive, const std::u16string& master, Value details,
              int32_t count, int32_t option = 0, int32_t company = 1) {
    return Call("CmdWriteMasterDetail",
                {Value::Long(company), Value::Text(archive), Value::Long(option),
                 Value::Text(master), std::move(details), Value::Long(count)});
  }
};

TEST_F(MasterDetailTest, ADocumentWithThreeRowsGetsItsInternalNumberAsTheStatus) {
  EXPECT_EQ(Add(u"DBCA", MasterText(), Rows(3), 3, 7), 10);  // one more than the highest, 9
  // Both passes get the same data, lengths and option 7. The pass with mode -1 has no place for an
  // internal number (NULL); the pass with mode 0 delivers 10, which becomes the status.
  EXPECT_EQ(OzrCallsOf("OZRAddMasterDetailEx"),
            (std::vector<std::string>{
                "OZRAddMasterDetailEx('DBCA', 7, master, 18, detail, 16, 3, -1, -1, NULL) -> 0",
                "OZRAddMasterDetailEx('DBCA', 7, master, 18, detail, 16, 3, 0, -1, "
                "internal_number=10) -> 0"}));
  const Bytes master = Stored(kDBCA, 3, kLengthDBCA);
  ASSERT_EQ(master.size(), static_cast<size_t>(kLengthDBCA));
  EXPECT_EQ(LongAt(master, 0), 10);
  EXPECT_EQ(LongAt(master, 4), 300);
  for (int16_t row = 1; row <= 3; ++row) {
    // The rows were sent with 0 in their first four bytes; once stored they carry the master's
    // number, so the expected data takes it over before the comparison.
    Bytes expected = RowData(row);
    const int32_t number = 10;
    std::memcpy(expected.data(), &number, 4);
    EXPECT_EQ(StoredRow(10, row), expected) << row;
  }
  EXPECT_TRUE(StoredRow(10, 4).empty());
}

TEST_F(MasterDetailTest, TheStatusIsTheInternalNumberOfTheSecondPassWhenItIsPositive) {
  struct Case {
    const char* what;
    int32_t first;  // configured answers of the passes; 1 = none
    int32_t second;
    int32_t status;
    size_t calls;
  };
  // A warning on either pass still yields the number 10. A failure replaces it with the library's
  // answer, and the count of calls shows whether the second pass was reached.
  const Case cases[] = {
      {"warning on the first pass", -4500, 1, 10, 2},
      {"warning on the second pass", 1, -4500, 10, 2},
      {"failure of the first pass", -6000, 1, -6000, 1},
      {"failure of the second pass", 1, -6000, -6000, 2},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    ResetServer();
    // The value 1 only marks a pass without a configured answer and is not sent to the library as
    // one.
    if (c.first != 1) OzrControlSetPassAnswer("OZRAddMasterDetailEx", -1, c.first);
    if (c.second != 1) OzrControlSetPassAnswer("OZRAddMasterDetailEx", 0, c.second);
    EXPECT_EQ(Add(u"DBCA", MasterText(), Rows(2), 2), c.status);
    EXPECT_EQ(OzrCallsOf("OZRAddMasterDetailEx").size(), c.calls);
  }
  ResetServer();
  ASSERT_EQ(OzrControlSetNextDocumentNumber(1234), 0);
  EXPECT_EQ(Add(u"DBCA", MasterText(), Rows(2), 2), 1234);
  // Accepted passes that give no number: 0.
  ASSERT_EQ(OzrControlForceAnswer("OZRAddMasterDetailEx", -4500), 0);
  // The forced answer is a warning, so both passes are accepted, but it comes without a number;
  // the status 0 therefore means success here, not a document numbered 0.
  EXPECT_EQ(Add(u"DBCA", MasterText(), Rows(2), 2), 0);
}

TEST_F(MasterDetailTest, AWarehouseTakesItsPlacesAsRows) {
  Header master;
  master.archive = kDBMG;
  Bytes data(kLengthDBMG, ' ');
  std::memcpy(data.data(), "NRD", 3);
  Bytes place(kLengthDBMX, ' ');
  std::memset(place.data(), 0, 4);
  Header row;
  row.archive = kDBMX;
  EXPECT_EQ(Add(u"DBMG", RecordText(master, data), TextArrayOf({RecordText(row, place)}), 1), 2);
  OZRClientSetCurrentAzienda(1);
  // The lookup by the three-byte key shows that the master was really stored, as record 2, and not
  // merely accepted.
  EXPECT_EQ(OZRKey2RecID(kDBMG, 1, "NRD", 3), 2);
}

TEST_F(MasterDetailTest, MismatchesAreRefusedBeforeAnythingIsSent) {
  Header dbsk;
  dbsk.archive = kDBSK;
  Header dbcl;
  dbcl.archive = kDBCL;
  Header unread;
  unread.archive = kDBCA;
  unread.state = 0;
  Header failed_row;
  failed_row.archive = kDBRF;
  failed_row.state = -9;
  // Two characters fewer are one whole byte fewer, so the text still decodes and only its length
  // is wrong.
  const std::u16string short_master = MasterText().substr(0, MasterText().size() - 2);
  std::vector<std::u16string> short_rows;
  for (int16_t i = 1; i <= 2; ++i)
    short_rows.push_back(RowText(i).substr(0, RowText(i).size() - 2));
  // A row takes 52 bytes as a whole, header included, of which 16 are data. The count may not
  // exceed that size, so 53 is the first count refused with -25.
  std::vector<std::u16string> many_rows(53, RowText(1));  // 53 rows, each of 52 bytes

  struct Case {
    const char* what;
    std::u16string archive;
    std::u16string master;
    Value details;
    int32_t count;
    int32_t company;
    int32_t status;
  };
  // Each case spoils one thing and leaves the rest valid, so its status points to one check. The
  // row of another archive has the length of a DBRF row for that reason: only its archive can
  // cause the -24.
  const Case cases[] = {
      {"no detail archive", u"DBSK", RecordText(dbsk, Bytes(kLengthDBSK, ' ')), Rows(2), 2, 1, -24},
      {"the text and the master disagree", u"DBCA", RecordText(dbcl, Bytes(kLengthDBCL, ' ')),
       Rows(2), 2, 1, -23},
      {"an invalid archive code", u"DB", MasterText(), Rows(2), 2, 1, -5},
      {"a negative count", u"DBCA", MasterText(), Rows(2), -1, 1, -2},
      {"rows of another archive", u"DBCA", MasterText(),
       TextArrayOf({RecordText(dbsk, Bytes(kLengthDBRF, ' '))}), 1, 1, -24},
      {"a master of a failed read", u"DBCA", MasterText(unread), Rows(2), 2, 1, -2},
      {"a first row with a negative state", u"DBCA", MasterText(),
       TextArrayOf({RowText(1, failed_row)}), 1, 1, -9},
      {"no such company", u"DBCA", MasterText(), Rows(2), 2, 9, -22},
      {"a master one byte short", u"DBCA", short_master, Rows(2), 2, 1, -14},
      {"rows one byte short", u"DBCA", MasterText(), TextArrayOf(short_rows), 2, 1, -14},
      {"more rows than bytes in one", u"DBCA", MasterText(), TextArrayOf(many_rows), 53, 1, -25},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(Add(c.archive, c.master, c.details, c.count, 0, c.company), c.status) << c.what;
    EXPECT_TRUE(OzrCallsOf("OZRAddMasterDetailEx").empty()) << c.what;
    OzrControlClearLog();
  }
  // The next document would become record 3, so its absence shows that none of the refused calls
  // left a master behind.
  EXPECT_TRUE(Stored(kDBCA, 3, kLengthDBCA).empty());
}

TEST_F(MasterDetailTest, OnlyTheFirstRowsHeaderIsExaminedAndEveryRowsDataIsSent) {
  Header other;
  other.archive = kDBSK;
  // A state of 0 in the first row would be refused with -2; in the second row it has no effect,
  // nor has the other archive.
  other.state = 0;
  const Value rows = TextArrayOf({RowText(1), RowText(2, other), RowText(3)});
  EXPECT_EQ(Add(u"DBCA", MasterText(), rows, 3), 10);
  Bytes expected = RowData(2);
  const int32_t number = 10;
  std::memcpy(expected.data(), &number, 4);
  EXPECT_EQ(StoredRow(10, 2), expected);
}

TEST_F(MasterDetailTest, ALaterRowLongerThanTheFirstIsCutToItsLength) {
  // A row of another archive, with two bytes more: its first 16 data bytes go as row 2.
  Header other;
  other.archive = kDBSK;
  Bytes longer = RowData(2);
  // The row now has 18 data bytes, while the first row sets 16 for each place in the block. Copied
  // whole, the two 0xEE bytes would fall on the start of row 3, so all three rows are compared
  // below.
  longer.push_back(0xEE);
  longer.push_back(0xEE);
  const Value rows = TextArrayOf({RowText(1), RecordText(other, longer), RowText(3)});
  EXPECT_EQ(Add(u"DBCA", MasterText(), rows, 3), 10);
  for (int16_t row = 1; row <= 3; ++row) {
    Bytes expected = RowData(row);
    const int32_t number = 10;
    std::memcpy(expected.data(), &number, 4);
    EXPECT_EQ(StoredRow(10, row), expected) << row;
  }
}

TEST_F(MasterDetailTest, ALaterRowShorterThanTheFirstIsRefused) {
  // The second row has 15 data bytes instead of 16. Taking it would leave its last byte in the
  // block undefined, so the whole document is refused and not just the row.
  const std::u16string shorter = RowText(2).substr(0, RowText(2).size() - 2);
  const Value cases[] = {
      TextArrayOf({RowText(1), shorter, RowText(3)}),
      Rows(2),  // a count of 3 reads an empty third row
  };
  for (const Value& rows : cases) {
    EXPECT_EQ(Add(u"DBCA", MasterText(), rows, 3), -14);
    EXPECT_TRUE(OzrCallsOf("OZRAddMasterDetailEx").empty());
    OzrControlClearLog();
  }
  EXPECT_TRUE(Stored(kDBCA, 3, kLengthDBCA).empty());
}

TEST_F(MasterDetailTest, ACountPastTheArrayIsRefusedBeforeTheBlockIsBuilt) {
  // A count beyond the array's elements names details that are missing: -14, as for a missing
  // detail, without the count x L bytes of the block. With the second allocation (the block)
  // armed to fail, an add that built the block would answer -1 instead.
  struct Case {
    const char* what;
    Value rows;
    int32_t count;
  };
  const Case cases[] = {
      {"one row, the largest count", Rows(1), INT32_MAX},
      {"one row of 16 bytes, a block just under 2 GB", Rows(1), INT32_MAX / 16},
      {"two rows, one more", Rows(2), 3},
      {"two rows, a million", Rows(2), 1000000},
      {"no row", TextArrayOf({}), 5},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    OsFaultArmAlloc(2, false);
    EXPECT_EQ(Add(u"DBCA", MasterText(), c.rows, c.count), -14);
    // The fault is still waiting, which proves that the second allocation was not asked for; the
    // status alone would not show when the count was refused.
    EXPECT_FALSE(OsFaultAllocFired());
    OsFaultArmAlloc(0, false);
    EXPECT_TRUE(OzrCallsOf("OZRAddMasterDetailEx").empty());
    OzrControlClearLog();
  }
  EXPECT_TRUE(Stored(kDBCA, 3, kLengthDBCA).empty());
  // The whole array still goes through.
  EXPECT_EQ(Add(u"DBCA", MasterText(), Rows(2), 2), 10);
}

TEST_F(MasterDetailTest, ACountOfZeroSendsTheMasterWithoutRowsWhenTheFirstRowNamesTheArchive) {
  // One row is passed although the count is 0, because its header supplies the detail archive and
  // the length of 16 that the call still names; its data is not stored.
  EXPECT_EQ(Add(u"DBCA", MasterText(), Rows(1), 0), 10);
  // The second entry is the pass that delivers the number. With at(), a missing second call raises
  // an exception instead of reading outside the list.
  EXPECT_EQ(OzrCallsOf("OZRAddMasterDetailEx").at(1),
            "OZRAddMasterDetailEx('DBCA', 0, master, 18, detail, 16, 0, 0, -1, "
            "internal_number=10) -> 0");
  EXPECT_EQ(LongAt(Stored(kDBCA, 3, kLengthDBCA), 0), 10);
  EXPECT_TRUE(StoredRow(10, 1).empty());
  OzrControlClearLog();
  // Without any row there is no detail archive to check against.
  EXPECT_EQ(Add(u"DBCA", MasterText(), TextArrayOf({}), 0), -2);
  EXPECT_TRUE(OzrCallsOf("OZRAddMasterDetailEx").empty());
}

TEST_F(MasterDetailTest, EveryAllocationThatFailsEndsTheAddWithoutADocument) {
  // The scratch area and the detail block are the command's first two allocations: -1.
  for (long n : {1L, 2L}) {
    OsFaultArmAlloc(n, false);
    EXPECT_EQ(Add(u"DBCA", MasterText(), Rows(3), 3), kStatusNoDetailMemory) << n;
    EXPECT_TRUE(OsFaultAllocFired());
  }
  // Every later point fails too, until none is left.
  long n = 1;
  // Each round fails a later allocation, until n passes the last one and the fault no longer
  // fires. That round must succeed with 10, the first free number, so the failed rounds have used
  // up none.
  for (;; ++n) {
    OsFaultArmAlloc(n, false);
    const int32_t status = Add(u"DBCA", MasterText(), Rows(3), 3);
    if (!OsFaultAllocFired()) {
      EXPECT_EQ(status, 10);
      break;
    }
    EXPECT_LT(status, 0) << n;
    EXPECT_TRUE(Stored(kDBCA, 3, kLengthDBCA).empty()) << n;
    // Keeps the loop from running on without end if the fault should fire in every round.
    ASSERT_LT(n, 100);
  }
  // The last fault was armed but did not fire, so it would otherwise strike a later allocation.
  OsFaultArmAlloc(0, false);
  // The loop ends at the first n without a fault, so a value above 3 means that at least one
  // allocation beyond the scratch area and the block was tested.
  EXPECT_GT(n, 3);
}

}  // namespace
}  // namespace korva::testing
