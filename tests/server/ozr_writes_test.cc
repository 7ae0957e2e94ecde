// The stand-in's locks, writes, two-pass updates, master/detail documents, deletion and
// confirmation, as a client calls them.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "ozr_record_session.h"

namespace korva::testing {
namespace {

using OzrWritesTest = OzrSessionTest;

// DBCL record 1 with another company name.
Bytes ChangedCustomer() {
  // Needs a logged-in session, because it starts from the stored record. Only the 20 bytes of the
  // name at offset 6 change; code and remaining fields stay as read, so the record keeps its key.
  Bytes data = OzrSessionTest::Read(kDBCL, 1, kLengthDBCL);
  Bytes name = TextField("Rossi e Figli", 20);
  std::memcpy(data.data() + 6, name.data(), name.size());
  return data;
}

// Locks nest: two locks need two unlocks, and a third unlock is refused. The count is kept per
// company, archive and record.
TEST_F(OzrWritesTest, LocksCountPerRecordAndRefuseWhatAnotherSessionHolds) {
  EXPECT_EQ(OZRLock(kDBCL, 1), 0);
  EXPECT_EQ(OZRLock(kDBCL, 1), 0);
  EXPECT_EQ(OzrControlLockCount(1, kDBCL, 1), 2);
  EXPECT_EQ(OzrControlLockCount(2, kDBCL, 1), 0);  // the same record id of another company
  EXPECT_EQ(OZRUnlock(kDBCL, 1), 0);
  EXPECT_EQ(OzrControlLockCount(1, kDBCL, 1), 1);
  EXPECT_EQ(OZRUnlock(kDBCL, 1), 0);
  EXPECT_EQ(OZRUnlock(kDBCL, 1), OZR_STANDIN_NOT_LOCKED);
  EXPECT_EQ(OzrControlLockCount(1, kDBCL, 1), 0);
  EXPECT_EQ(OZRLock(kDBCL, 99), OZR_STANDIN_NO_RECORD);

  // Plays another session that holds record 2; the last argument sets the lock with 1 and lifts it
  // with 0. While it is held, both locking and deleting are refused and the own count stays 0.
  ASSERT_EQ(OzrControlSetForeignLock(1, kDBCL, 2, 1), 0);
  EXPECT_EQ(OZRLock(kDBCL, 2), OZR_STANDIN_LOCKED);
  EXPECT_EQ(OzrControlLockCount(1, kDBCL, 2), 0);
  EXPECT_EQ(OZRDeleteArc(kDBCL, 2), OZR_STANDIN_LOCKED);
  EXPECT_EQ(Read(kDBCL, 2, kLengthDBCL).size(), static_cast<size_t>(kLengthDBCL));
  ASSERT_EQ(OzrControlSetForeignLock(1, kDBCL, 2, 0), 0);
  EXPECT_EQ(OZRLock(kDBCL, 2), 0);
}

// Tries the refusals first, then the write: no lock, then a length one byte short. Key C00001 must
// still find the record after both.
TEST_F(OzrWritesTest, PutRecordReplacesALockedRecordAndMovesItsKeys) {
  Bytes data = Read(kDBCL, 1, kLengthDBCL);
  const Bytes code = TextField("C00009", 6);
  std::memcpy(data.data(), code.data(), code.size());
  EXPECT_EQ(OZRPutRecordFromRecID(kDBCL, 1, data.data(), kLengthDBCL), OZR_STANDIN_NOT_LOCKED);
  ASSERT_EQ(OZRLock(kDBCL, 1), 0);
  EXPECT_EQ(OZRPutRecordFromRecID(kDBCL, 1, data.data(), kLengthDBCL - 1), OZR_STANDIN_BAD_LENGTH);
  EXPECT_EQ(OZRKey2RecID(kDBCL, 1, "C00001", 6), 1);  // nothing changed yet
  EXPECT_EQ(OZRPutRecordFromRecID(kDBCL, 1, data.data(), kLengthDBCL), 0);
  EXPECT_EQ(Read(kDBCL, 1, kLengthDBCL), data);
  // The key index follows the data: the new code leads to the same record id, and the old code to
  // nothing.
  EXPECT_EQ(OZRKey2RecID(kDBCL, 1, "C00009", 6), 1);
  EXPECT_EQ(OZRKey2RecID(kDBCL, 1, "C00001", 6), 0);
  // Record 7 does not exist, and that is reported ahead of the lock it also lacks.
  EXPECT_EQ(OZRPutRecordFromRecID(kDBCL, 7, data.data(), kLengthDBCL), OZR_STANDIN_NO_RECORD);
}

// An update takes two calls with the same arguments: mode -1 checks and remembers, mode 0 writes.
// The second pass is accepted only directly after a matching first one, which it uses up whether
// it succeeds or is refused.
TEST_F(OzrWritesTest, UpdateChangesTheRecordOnlyOnASecondPassThatRepeatsTheFirst) {
  const Bytes original = Read(kDBCL, 1, kLengthDBCL);
  const Bytes changed = ChangedCustomer();
  Bytes other = changed;
  // Flips one bit in the last of the record's 30 bytes, showing that the passes are compared over
  // their full data.
  other[29] ^= 1;
  EXPECT_EQ(OZRUpdateArch(kDBCL, 0, changed.data(), kLengthDBCL, 1, -1), OZR_STANDIN_NOT_LOCKED);
  ASSERT_EQ(OZRLock(kDBCL, 1), 0);

  EXPECT_EQ(OZRUpdateArch(kDBCL, 0, changed.data(), kLengthDBCL, 1, 0), OZR_STANDIN_NO_FIRST_PASS);
  EXPECT_EQ(OZRUpdateArch(kDBCL, 0, changed.data(), kLengthDBCL, 1, -1), 0);
  EXPECT_EQ(Read(kDBCL, 1, kLengthDBCL), original);  // the first pass only checks
  EXPECT_EQ(OZRUpdateArch(kDBCL, 0, other.data(), kLengthDBCL, 1, 0), OZR_STANDIN_NO_FIRST_PASS);
  EXPECT_EQ(Read(kDBCL, 1, kLengthDBCL), original);
  // The refused second pass forgot the first one.
  EXPECT_EQ(OZRUpdateArch(kDBCL, 0, changed.data(), kLengthDBCL, 1, 0), OZR_STANDIN_NO_FIRST_PASS);

  EXPECT_EQ(OZRUpdateArch(kDBCL, 0, changed.data(), kLengthDBCL, 1, -1), 0);
  EXPECT_EQ(OZRUpdateArch(kDBCL, 0, changed.data(), kLengthDBCL, 1, 0), 0);
  EXPECT_EQ(Read(kDBCL, 1, kLengthDBCL), changed);
  // The successful write consumed the first pass, so repeating the second one is refused even with
  // identical data.
  EXPECT_EQ(OZRUpdateArch(kDBCL, 0, changed.data(), kLengthDBCL, 1, 0), OZR_STANDIN_NO_FIRST_PASS);
  EXPECT_EQ(OZRUpdateArch(kDBCL, 0, changed.data(), kLengthDBCL, 1, 3), OZR_STANDIN_BAD_ARGUMENT);
}

// An answer set for a pass decides both what the call returns and whether the pass does its work.
// Negative answers strictly between -6000 and -4000 count as done, as the neighbours -5999 and
// -4001 show, while -6000 and -4000 themselves stop the pass.
TEST_F(OzrWritesTest, ConfiguredPassAnswersAreGivenWithOrWithoutThePassWork) {
  struct Case {
    int32_t mode;
    int32_t answer;
    int32_t first;   // what the first pass answers
    int32_t second;  // what the second pass answers
    bool changed;
  };
  // In the first case the first pass answers -4500 but is remembered, so the second answers 0 and
  // writes. In the second case -6000 stops the first pass and the second finds none. In mode 0 the
  // first pass is normal: -4500 and 7 are returned after writing, -6000 without it.
  const Case cases[] = {
      {-1, -4500, -4500, 0, true}, {-1, -6000, -6000, OZR_STANDIN_NO_FIRST_PASS, false},
      {-1, -4001, -4001, 0, true}, {-1, -4000, -4000, OZR_STANDIN_NO_FIRST_PASS, false},
      {-1, -5999, -5999, 0, true}, {0, -4500, 0, -4500, true},
      {0, -6000, 0, -6000, false}, {0, 7, 0, 7, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE("mode " + std::to_string(c.mode) + ", answer " + std::to_string(c.answer));
    // Starts the session again for each case. The previous one may have changed record 1, and it
    // leaves a lock and a configured answer that would distort the next.
    SetUp();
    const Bytes original = Read(kDBCL, 1, kLengthDBCL);
    const Bytes changed = ChangedCustomer();
    ASSERT_EQ(OzrControlSetPassAnswer("OZRUpdateArch", c.mode, c.answer), 0);
    ASSERT_EQ(OZRLock(kDBCL, 1), 0);
    EXPECT_EQ(OZRUpdateArch(kDBCL, 0, changed.data(), kLengthDBCL, 1, -1), c.first);
    EXPECT_EQ(OZRUpdateArch(kDBCL, 0, changed.data(), kLengthDBCL, 1, 0), c.second);
    EXPECT_EQ(Read(kDBCL, 1, kLengthDBCL), c.changed ? changed : original);
  }
}

// The record is not locked here, and that refusal wins over the configured -4500. Pass answers can
// be set only for a function that works in passes and only for its modes, so OZRLock, mode 1 and a
// null name are turned down.
TEST_F(OzrWritesTest, AnAcceptedPassAnswerDoesNotHideTheStandInsOwnRefusal) {
  ASSERT_EQ(OzrControlSetPassAnswer("OZRUpdateArch", -1, -4500), 0);
  const Bytes changed = ChangedCustomer();
  EXPECT_EQ(OZRUpdateArch(kDBCL, 0, changed.data(), kLengthDBCL, 1, -1), OZR_STANDIN_NOT_LOCKED);
  EXPECT_EQ(OzrControlSetPassAnswer("OZRLock", -1, 0), OZR_STANDIN_BAD_ARGUMENT);
  EXPECT_EQ(OzrControlSetPassAnswer("OZRUpdateArch", 1, 0), OZR_STANDIN_BAD_ARGUMENT);
  EXPECT_EQ(OzrControlSetPassAnswer(nullptr, 0, 0), OZR_STANDIN_BAD_ARGUMENT);
}

// A DBCA master for customer C00002 and `count` DBRF rows numbered 1 ... count.
struct Invoice {
  Bytes master;
  Bytes rows;
  // The master starts as zeros. Its first 4 bytes are left so, because the library fills in the
  // internal number there; 200 at offset 4 is a separate number that must come back unchanged.
  explicit Invoice(int32_t count) : master(kLengthDBCA, 0) {
    const int32_t number = 200;
    std::memcpy(master.data() + 4, &number, 4);
    const Bytes customer = TextField("C00002", 8);
    std::memcpy(master.data() + 8, customer.data(), customer.size());
    // Each row is 16 bytes: 4 for the internal number, left zero, then the 2-byte row number and a
    // 10-byte article. Rows lie end to end, as the call expects one block.
    for (int16_t i = 1; i <= count; ++i) {
      Bytes row(kLengthDBRF, 0);
      std::memcpy(row.data() + 4, &i, 2);
      const Bytes article = TextField("ART" + std::to_string(i), 10);
      std::memcpy(row.data() + 6, article.data(), article.size());
      rows.insert(rows.end(), row.begin(), row.end());
    }
  }
  // `count` is passed apart from the rows built, so one Invoice can also add a document without
  // rows. It must not exceed the number built, or the call would be given more rows than the
  // buffer holds.
  int32_t Pass(int32_t mode, OzrLong* number, int32_t count, int32_t option = 0) const {
    return OZRAddMasterDetailEx(kDBCA, option, master.data(), kLengthDBCA, rows.data(), kLengthDBRF,
                                count, mode, -1, number);
  }
};

// The record id of DBRF row (number, row).
int32_t RowId(int32_t number, int16_t row) {
  // The key is the two values packed without a gap, 4 bytes and then 2. The answer is 0 when there
  // is no such row.
  uint8_t key[6];
  std::memcpy(key, &number, 4);
  std::memcpy(key + 4, &row, 2);
  return OZRKey2RecID(kDBRF, 1, key, 6);
}

// The first pass may do without a place for the number, since none is assigned yet. The second
// returns it and writes it into the master and its rows, which are then looked up by it.
TEST_F(OzrWritesTest, AMasterDetailDocumentIsAddedWithItsRowsUnderANewInternalNumber) {
  const Invoice invoice(3);
  EXPECT_EQ(invoice.Pass(-1, nullptr, 3), 0);
  // Two masters are seeded, so a new one would become record 3; that id is still empty.
  EXPECT_EQ(Read(kDBCA, 3, kLengthDBCA).size(), 0u);  // the first pass adds nothing
  OzrLong number = 0;
  EXPECT_EQ(invoice.Pass(0, &number, 3), 0);
  EXPECT_EQ(number, 10);  // one more than the highest number, 9

  const int32_t master_id = OZRKey2RecID(kDBCA, 1, &number, 4);
  ASSERT_EQ(master_id, 3);
  const Bytes master = Read(kDBCA, master_id, kLengthDBCA);
  EXPECT_EQ(LongAt(master, 0), 10);
  EXPECT_EQ(LongAt(master, 4), 200);
  EXPECT_EQ(TextAt(master, 8, 8), "C00002  ");
  for (int16_t row = 1; row <= 3; ++row) {
    const int32_t id = RowId(10, row);
    ASSERT_GT(id, 0) << row;
    const Bytes data = Read(kDBRF, id, kLengthDBRF);
    EXPECT_EQ(LongAt(data, 0), 10);
    EXPECT_EQ(TextAt(data, 6, 10), "ART" + std::to_string(row) + "      ");
  }
  // Three rows were passed, so a fourth must not exist.
  EXPECT_EQ(RowId(10, 4), 0);
  const std::vector<std::string> calls = OzrCallsOf("OZRAddMasterDetailEx");
  ASSERT_EQ(calls.size(), 2u);
  EXPECT_EQ(calls[0],
            "OZRAddMasterDetailEx('DBCA', 0, master, 18, detail, 16, 3, -1, -1, NULL) -> 0");
  EXPECT_EQ(calls[1],
            "OZRAddMasterDetailEx('DBCA', 0, master, 18, detail, 16, 3, 0, -1, internal_number=10) "
            "-> 0");

  // A chosen number, then counting up; a document without rows.
  ASSERT_EQ(OzrControlSetNextDocumentNumber(1234), 0);
  for (int32_t expected : {1234, 1235}) {
    // Each document needs a first pass of its own, because the second pass before it used up the
    // last one.
    ASSERT_EQ(invoice.Pass(-1, nullptr, 0), 0);
    number = 0;
    EXPECT_EQ(invoice.Pass(0, &number, 0), 0);
    EXPECT_EQ(number, expected);
    EXPECT_GT(OZRKey2RecID(kDBCA, 1, &number, 4), 0);
    EXPECT_EQ(RowId(expected, 1), 0);
  }
  EXPECT_EQ(OzrControlSetNextDocumentNumber(0), OZR_STANDIN_BAD_ARGUMENT);
}

TEST_F(OzrWritesTest, AWarehouseDocumentNumbersOnlyItsPlaces) {
  // DBMG keeps no number (its key is a text); its rows in DBMX do.
  Bytes master(kLengthDBMG, ' ');
  std::memcpy(master.data(), "NRD", 3);
  Bytes places(2 * kLengthDBMX, ' ');
  // The blank fill would leave blanks in the 4-byte number at the head of each place, so both are
  // set to zero. The library puts the new number there.
  std::memset(places.data(), 0, 4);
  std::memset(places.data() + kLengthDBMX, 0, 4);
  std::memcpy(places.data() + 4, "A1", 2);
  std::memcpy(places.data() + kLengthDBMX + 4, "A2", 2);
  ASSERT_EQ(OZRAddMasterDetailEx(kDBMG, 0, master.data(), kLengthDBMG, places.data(), kLengthDBMX,
                                 2, -1, -1, nullptr),
            0);
  OzrLong number = 0;
  ASSERT_EQ(OZRAddMasterDetailEx(kDBMG, 0, master.data(), kLengthDBMG, places.data(), kLengthDBMX,
                                 2, 0, -1, &number),
            0);
  // The master has no field for the number, yet the call still returns it. It is the only way for
  // the caller to find the rows it has just added.
  EXPECT_EQ(number, 2);  // one more than the one warehouse
  EXPECT_EQ(OZRKey2RecID(kDBMG, 1, "NRD", 3), 2);
  for (const char* place : {"A1    ", "A2    "}) {
    // A place is found by the 4-byte number and its 6-byte blank-padded code, 10 bytes together.
    uint8_t key[10];
    std::memcpy(key, &number, 4);
    std::memcpy(key + 4, place, 6);
    EXPECT_GT(OZRKey2RecID(kDBMX, 1, key, 10), 0) << place;
  }
}

// The table tries first passes that are refused for their shape. The steps after it spoil the
// second pass instead, and `number` must stay 0 through all of them.
TEST_F(OzrWritesTest, MasterDetailAddsRefuseWhatDoesNotFit) {
  const Invoice invoice(2);
  struct Case {
    const char* what;
    int32_t archive;
    int32_t master_length;
    int32_t detail_length;
    int32_t count;
    int32_t expected;
  };
  const Case cases[] = {
      {"no detail archive", kDBSK, kLengthDBSK, kLengthDBRF, 2, OZR_STANDIN_NO_DETAIL_ARCHIVE},
      {"master length", kDBCA, kLengthDBCA - 1, kLengthDBRF, 2, OZR_STANDIN_BAD_LENGTH},
      {"detail length", kDBCA, kLengthDBCA, kLengthDBRF + 36, 2, OZR_STANDIN_BAD_LENGTH},
      {"negative count", kDBCA, kLengthDBCA, kLengthDBRF, -1, OZR_STANDIN_BAD_ARGUMENT},
  };
  // The data pointers are the same in all cases; only archive, lengths and count vary, so the
  // answer depends on these alone.
  for (const Case& c : cases) {
    EXPECT_EQ(OZRAddMasterDetailEx(c.archive, 0, invoice.master.data(), c.master_length,
                                   invoice.rows.data(), c.detail_length, c.count, -1, -1, nullptr),
              c.expected)
        << c.what;
  }
  OzrLong number = 0;
  EXPECT_EQ(invoice.Pass(0, &number, 2), OZR_STANDIN_NO_FIRST_PASS);
  ASSERT_EQ(invoice.Pass(-1, nullptr, 2), 0);
  EXPECT_EQ(invoice.Pass(0, &number, 2, 5), OZR_STANDIN_NO_FIRST_PASS);  // another option
  // The refused second pass has dropped the first one. Without a new first pass the next check
  // would meet that refusal rather than the one for the missing number.
  ASSERT_EQ(invoice.Pass(-1, nullptr, 2), 0);
  EXPECT_EQ(invoice.Pass(0, nullptr, 2), OZR_STANDIN_BAD_ARGUMENT);
  EXPECT_EQ(number, 0);

  // A configured failure of the second pass adds nothing.
  ASSERT_EQ(OzrControlSetPassAnswer("OZRAddMasterDetailEx", 0, -6000), 0);
  ASSERT_EQ(invoice.Pass(-1, nullptr, 2), 0);
  // The first pass was good, so -6000 comes from the configured answer alone. Neither master 3 nor
  // a row under number 10, the next in line, may have been added.
  EXPECT_EQ(invoice.Pass(0, &number, 2), -6000);
  EXPECT_EQ(number, 0);
  EXPECT_EQ(Read(kDBCA, 3, kLengthDBCA).size(), 0u);
  EXPECT_EQ(RowId(10, 1), 0);
}

// The record is deleted while this session holds its lock. The lock count must fall to 0 with it,
// or a lock would remain on a record that no longer exists.
TEST_F(OzrWritesTest, DeleteRemovesTheRecordItsKeysAndItsLock) {
  ASSERT_EQ(OZRLock(kDBCL, 1), 0);
  EXPECT_EQ(OZRDeleteArc(kDBCL, 1), 0);
  EXPECT_EQ(Read(kDBCL, 1, kLengthDBCL).size(), 0u);
  EXPECT_EQ(OZRKey2RecID(kDBCL, 1, "C00001", 6), 0);
  EXPECT_EQ(OzrControlLockCount(1, kDBCL, 1), 0);
  EXPECT_EQ(OZRDeleteArc(kDBCL, 1), OZR_STANDIN_NO_RECORD);
  // Company 2's record of the same id stays.
  ASSERT_EQ(OZRClientSetCurrentAzienda(2), 1);
  // Ids and codes repeat between companies, so the same code still finds record 1 here after
  // company 1's was deleted.
  EXPECT_EQ(OZRKey2RecID(kDBCL, 1, "C00001", 6), 1);
}

// The second argument is the document's internal number, not a record id. Numbers 5 and 9 exist in
// company 1, and only 5 is marked, for this company alone.
TEST_F(OzrWritesTest, ConfirmingMarksTheDocumentWhoseMasterHoldsTheNumber) {
  EXPECT_EQ(OZRConfirmDOC(kDBCA, 5), 0);
  EXPECT_EQ(OzrControlIsConfirmed(1, kDBCA, 5), 1);
  EXPECT_EQ(OzrControlIsConfirmed(2, kDBCA, 5), 0);
  EXPECT_EQ(OzrControlIsConfirmed(1, kDBCA, 9), 0);
  EXPECT_EQ(OZRConfirmDOC(kDBCA, 6), OZR_STANDIN_NO_RECORD);
  EXPECT_EQ(OZRConfirmDOC(kDBCA, 0), OZR_STANDIN_NO_RECORD);
  // An article does carry the value 150 in a numeric key, but DBSK has no document number, so
  // there is nothing to confirm.
  EXPECT_EQ(OZRConfirmDOC(kDBSK, 150), OZR_STANDIN_NO_RECORD);  // no number field
  EXPECT_EQ(OzrControlIsConfirmed(1, kDBCA, 6), 0);
}

// Leaves one lock, one remembered first pass and one open scan behind, then ends the library.
// Nothing of the three may reach the next session.
TEST_F(OzrWritesTest, TheEndOfTheSessionDropsItsLocksScansAndPasses) {
  const Bytes changed = ChangedCustomer();
  ASSERT_EQ(OZRLock(kDBCL, 1), 0);
  ASSERT_EQ(OZRUpdateArch(kDBCL, 0, changed.data(), kLengthDBCL, 1, -1), 0);
  ASSERT_GT(OZRScanOpen(kDBCL, 1), 0);
  EXPECT_EQ(OzrControlOpenScanCount(), 1);
  OZREnd();
  EXPECT_EQ(OzrControlLockCount(1, kDBCL, 1), 0);
  EXPECT_EQ(OzrControlOpenScanCount(), 0);
  // Services were not closed, so the library can be started again at once. The company has to be
  // selected anew.
  ASSERT_EQ(OZRStart(2, 0, 2), 0);
  ASSERT_EQ(OZRClientSetCurrentAzienda(1), 1);
  // Taken again so that the update gets past the lock check. Otherwise it would answer that the
  // record is not locked and say nothing about the forgotten first pass.
  ASSERT_EQ(OZRLock(kDBCL, 1), 0);
  EXPECT_EQ(OZRUpdateArch(kDBCL, 0, changed.data(), kLengthDBCL, 1, 0), OZR_STANDIN_NO_FIRST_PASS);
}

}  // namespace
}  // namespace korva::testing
