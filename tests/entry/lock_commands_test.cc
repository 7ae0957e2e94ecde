// Locks, deletion and confirmation through the commands.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "record_session_fixture.h"

namespace korva::testing {
namespace {

using host::Value;

using LockCommandsTest = RecordCommandsTest;

TEST_F(LockCommandsTest, LockAndUnlockTheRecordOfTheBuffer) {
  const std::u16string text = ReadText(kDBCL, 1, kLengthDBCL);
  // Locks are counted: two locks by the same caller both succeed and take two unlocks to release.
  EXPECT_EQ(Call("CmdLockRecord", {Value::Long(1), Value::Text(text)}), 0);
  EXPECT_EQ(Call("CmdLockRecord", {Value::Long(1), Value::Text(text)}), 0);
  EXPECT_EQ(OzrControlLockCount(1, kDBCL, 1), 2);
  EXPECT_EQ(Call("CmdUnlockRecord", {Value::Long(1), Value::Text(text)}), 0);
  EXPECT_EQ(Call("CmdUnlockRecord", {Value::Long(1), Value::Text(text)}), 0);
  EXPECT_EQ(OzrControlLockCount(1, kDBCL, 1), 0);
  // Unlocking a record that is not locked: the library refuses, the command does not.
  EXPECT_EQ(Call("CmdUnlockRecord", {Value::Long(1), Value::Text(text)}), 0);
  EXPECT_EQ(OzrCallsOf("OZRUnlock").back(),
            "OZRUnlock('DBCL', 1) -> " + std::to_string(OZR_STANDIN_NOT_LOCKED));
  // A lock's non-negative answer is the status; a refusal is -26.
  ASSERT_EQ(OzrControlForceAnswer("OZRLock", 4), 0);
  EXPECT_EQ(Call("CmdLockRecord", {Value::Long(1), Value::Text(text)}), 4);
  // The forced answer of 4 has to go first, or it would hide the refusal that the foreign lock is
  // meant to cause.
  ASSERT_EQ(OzrControlClearAnswer("OZRLock"), 0);
  ASSERT_EQ(OzrControlSetForeignLock(1, kDBCL, 2, 1), 0);
  // The library's own refusal code is not passed on; the command turns it into -26. The lock count
  // of 0 shows that no lock of ours was left on record 2.
  EXPECT_EQ(Call("CmdLockRecord", {Value::Long(1), Value::Text(ReadText(kDBCL, 2, kLengthDBCL))}),
            -26);
  EXPECT_EQ(OzrControlLockCount(1, kDBCL, 2), 0);
}

TEST_F(LockCommandsTest, TheCompanyComesFromTheCallerAndTheHeaderIsCheckedFirst) {
  const Bytes data = Stored(kDBCL, 1, kLengthDBCL);
  Header valid;
  valid.archive = kDBCL;
  valid.record_id = 1;
  // Differs from the company 1 that the caller passes, so the library call at the end of the loop
  // shows which of the two was used.
  valid.company = 2;  // not used
  Header unread = valid;
  unread.state = 0;
  Header failed = valid;
  failed.state = -5;
  Header foreign = valid;
  foreign.magic = 0;
  struct Case {
    const char* what;
    Header header;
    int32_t company;
    int32_t status;
    std::vector<std::string> calls;
  };
  // State 0 and a foreign magic both give -2, while a negative state is handed back as it is.
  // Their empty call lists show that the header is checked before the library is touched. An
  // unknown company is found only by selecting it, hence the single call.
  const Case cases[] = {
      {"a failed read", unread, 1, -2, {}},
      {"a negative state", failed, 1, -5, {}},
      {"another magic", foreign, 1, -2, {}},
      {"no such company", valid, 9, -22, {"OZRClientSetCurrentAzienda(9) -> -5"}},
  };
  for (const char* command : {"CmdLockRecord", "CmdUnlockRecord"}) {
    for (const Case& c : cases) {
      OzrControlClearLog();
      EXPECT_EQ(Call(command, {Value::Long(c.company), Value::Text(RecordText(c.header, data))}),
                c.status)
          << command << ", " << c.what;
      EXPECT_EQ(OzrCallLog(), c.calls) << command << ", " << c.what;
    }
    OzrControlClearLog();
    EXPECT_EQ(Call(command, {Value::Long(1), Value::Text(RecordText(valid, data))}), 0);
    // Company 1 in the first call is the caller's argument; the 2 in the header would show here if
    // it were used.
    EXPECT_EQ(OzrCallLog().at(0), "OZRClientSetCurrentAzienda(1) -> 1") << command;
  }
}

TEST_F(LockCommandsTest, DeleteFindsTheRecordByItsPrimaryKey) {
  struct Case {
    const char* what;
    const char16_t* archive;
    const char16_t* key;
    int32_t status;
    const char* lookup;  // the arguments of OZRKey2RecID; nullptr: not called
    bool deletes;
  };
  // The lookup column shows the key as the library gets it, in hexadecimal. Text c00002 becomes
  // C00002, bytes 43 30 30 30 30 32, while numbers go low byte first: 12 as 0c00 in two bytes, 5
  // as 05000000 in four. The DBMY key is a single character, so its refusal with -8 depends on the
  // archive's key length and not on the text given.
  const Case cases[] = {
      {"a text key, upper-cased and padded", u"DBCL", u"c00002", 0, "'DBCL', 1, 433030303032, 6",
       true},
      {"a numeric key of 2 bytes", u"DBAG", u"12", 0, "'DBAG', 1, 0c00, 2", true},
      {"a numeric key of 4 bytes", u"DBCA", u"5", 0, "'DBCA', 1, 05000000, 4", true},
      {"no record with that key", u"DBCL", u"C99999", -11, "'DBCL', 1, 433939393939, 6", false},
      {"the common archive", u"CMMN", u"IVA", -37, nullptr, false},
      {"an invalid archive code", u"ZZ", u"1", -5, nullptr, false},
      {"no dictionary entry", u"ZZZZ", u"1", kStatusNotFound, nullptr, false},
      {"a key longer than 130 bytes", u"DBMY", u"x", -8, nullptr, false},
  };
  for (const Case& c : cases) {
    OzrControlClearLog();
    EXPECT_EQ(Call("CmdDeleteRecord", {Value::Long(1), Value::Text(c.archive), Value::Text(c.key)}),
              c.status)
        << c.what;
    const std::vector<std::string> lookups = OzrCallsOf("OZRKey2RecID");
    if (c.lookup == nullptr) {
      EXPECT_TRUE(lookups.empty()) << c.what;
    } else {
      ASSERT_EQ(lookups.size(), 1u) << c.what;
      // Cuts the log entry after the closing bracket, which drops the library's answer and
      // compares the arguments only.
      EXPECT_EQ(lookups[0].substr(0, lookups[0].find(')') + 1),
                std::string("OZRKey2RecID(") + c.lookup + ")")
          << c.what;
    }
    EXPECT_EQ(OzrCallsOf("OZRDeleteArc").size(), c.deletes ? 1u : 0u) << c.what;
    // The common archive is refused after the company has been selected but before any lookup, so
    // that selection is the only call.
    if (c.status == -37) {
      EXPECT_EQ(OzrCallLog(), (std::vector<std::string>{"OZRClientSetCurrentAzienda(1) -> 1"}));
    }
  }
  // The records are gone.
  OZRClientSetCurrentAzienda(1);
  // An answer of 0 means that no record has this key. These checks ask the library directly, after
  // selecting the company themselves, so they do not rest on the commands under test.
  EXPECT_EQ(OZRKey2RecID(kDBCL, 1, "C00002", 6), 0);
  const uint8_t agent[2] = {12, 0};
  EXPECT_EQ(OZRKey2RecID(kDBAG, 1, agent, 2), 0);
  EXPECT_TRUE(Stored(kDBCA, 1, kLengthDBCA).empty());
  // The neighbouring document is still there, so only the record with the given key was deleted.
  EXPECT_EQ(Stored(kDBCA, 2, kLengthDBCA).size(), static_cast<size_t>(kLengthDBCA));
}

TEST_F(LockCommandsTest, DeleteAnswersTheLibrarysRefusalsAndNeverDeletesOnAFailedLookup) {
  ASSERT_EQ(OzrControlSetForeignLock(1, kDBCL, 1, 1), 0);
  // The lookup succeeds, but the deletion meets the foreign lock. Unlike CmdLockRecord, this
  // command returns the library's code unchanged, and the record must still be there.
  EXPECT_EQ(Call("CmdDeleteRecord", {Value::Long(1), Value::Text(u"DBCL"), Value::Text(u"C00001")}),
            OZR_STANDIN_LOCKED);
  EXPECT_EQ(Stored(kDBCL, 1, kLengthDBCL).size(), static_cast<size_t>(kLengthDBCL));
  EXPECT_EQ(Call("CmdDeleteRecord", {Value::Long(9), Value::Text(u"DBCL"), Value::Text(u"C00002")}),
            -22);
  ASSERT_EQ(OzrControlForceAnswer("OZRKey2RecID", -50), 0);
  // The log may still hold the refused deletion of C00001, which would spoil the check for an
  // empty list.
  OzrControlClearLog();
  // A negative lookup answer becomes the status and must never be used as a record number for the
  // deletion.
  EXPECT_EQ(Call("CmdDeleteRecord", {Value::Long(1), Value::Text(u"DBCL"), Value::Text(u"C00002")}),
            -50);
  EXPECT_TRUE(OzrCallsOf("OZRDeleteArc").empty());
}

TEST_F(LockCommandsTest, ConfirmPassesTheDocumentNumberOn) {
  struct Case {
    const char16_t* archive;
    int32_t company;
    int32_t number;
    int32_t status;
  };
  const Case cases[] = {
      {u"DBCA", 1, 5, 0},
      {u"DBCA", 1, 6, OZR_STANDIN_NO_RECORD},
      {u"D", 1, 5, -5},
      {u"DBCA", 9, 5, -22},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(Call("CmdConfirmDocument",
                   {Value::Long(c.company), Value::Text(c.archive), Value::Long(c.number)}),
              c.status)
        << c.number;
  }
  EXPECT_EQ(OzrControlIsConfirmed(1, kDBCA, 5), 1);
  // Four commands ran, but only two calls arrive: the invalid archive code D and the unknown
  // company 9 are refused before the library is asked to confirm.
  EXPECT_EQ(OzrCallsOf("OZRConfirmDOC"),
            (std::vector<std::string>{
                "OZRConfirmDOC('DBCA', 5) -> 0",
                "OZRConfirmDOC('DBCA', 6) -> " + std::to_string(OZR_STANDIN_NO_RECORD)}));
}

}  // namespace
}  // namespace korva::testing
