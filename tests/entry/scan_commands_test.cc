// Scans through the commands: what the open puts in the scan buffer, next and locate in key order,
// the end of a scan, close, and buffers that hold no scan.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "record_session_fixture.h"

namespace korva::testing {
namespace {

using host::Value;

// Drives record scans through the plug-in's commands and checks both the statuses and the calls
// that reach the client library. The scan's only state on the caller's side is its text: the open
// fills it with a 36-byte header holding the library's handle, followed by the record data. Next
// and locate take that text and hand it back updated, so a test must pass the latest text on to
// the following step. Close only reads it. Failing steps are expected to give the text back
// unchanged.
class ScanCommandsTest : public RecordCommandsTest {
 protected:
  // Opens a scan of company 1; returns the status and leaves the scan text in *text.
  int32_t Open(const std::u16string& archive, int32_t key, std::u16string* text,
               int32_t company = 1) {
    // The text goes in as the fourth parameter and is copied back whatever the status, so a test
    // can tell a buffer left alone from one rewritten.
    std::vector<Value> args = {Value::Long(company), Value::Text(archive), Value::Long(key),
                               Value::Text(*text)};
    const int32_t status = Call("CmdScanOpen", args);
    *text = args[3].text;
    return status;
  }
  int32_t Next(std::u16string* text) {
    std::vector<Value> args = {Value::Text(*text)};
    const int32_t status = Call("CmdScanNext", args);
    *text = args[0].text;
    return status;
  }
  int32_t Locate(std::u16string* text, const std::u16string& key) {
    std::vector<Value> args = {Value::Text(*text), Value::Text(key)};
    const int32_t status = Call("CmdScanLocate", args);
    *text = args[0].text;
    return status;
  }
  // The arguments are a temporary, so whatever the command leaves in them is dropped and the
  // caller's text still carries the old handle. The close test relies on this to use a closed scan
  // again.
  int32_t Close(const std::u16string& text) { return Call("CmdScanClose", {Value::Text(text)}); }

  // The article code (first 4 characters) of a DBSK scan text.
  static std::string Article(const std::u16string& text) {
    // The data begins at byte 36 because the header is nine 4-byte words.
    return TextAt(BytesOfText(text), 36, 4);
  }
};

// A scan header reuses the layout of a record header: the word at 16, which is the record id in a
// record that was read, here holds the kind of the key. State is 0 until a record has been
// delivered, and the data area is all zeros.
TEST_F(ScanCommandsTest, TheOpenDescribesTheScanInTheBufferHeader) {
  struct Case {
    const char16_t* archive;
    int32_t key;
    int32_t kind;
    int32_t key_length;
    int32_t data_length;
    const char* function;  // the open call and its arguments
    const char* call;
  };
  const Case cases[] = {
      {u"DBSK", 1, 0, 6, kLengthDBSK, "OZRScanArchOpen", "OZRScanArchOpen('DBSK', 1)"},
      {u"DBSK", 2, 3, 6, kLengthDBSK, "OZRScanArchOpen", "OZRScanArchOpen('DBSK', 2)"},
      {u"DBSK", 3, 5, 2, kLengthDBSK, "OZRScanArchOpen", "OZRScanArchOpen('DBSK', 3)"},
      {u"DBCL", 1, 0, 6, kLengthDBCL, "OZRScanOpen", "OZRScanOpen('DBCL', 1)"},
      {u"DBRN", 2, 3, 4, kLengthDBRN, "OZRScanOpen", "OZRScanOpen('DBRN', 2)"},
      // Key 3 of DBRN is described by key 4 (a date) but scanned as key 3.
      {u"DBRN", 3, 5, 2, kLengthDBRN, "OZRScanOpen", "OZRScanOpen('DBRN', 3)"},
      {u"DBRN", 4, 5, 2, kLengthDBRN, "OZRScanOpen", "OZRScanOpen('DBRN', 4)"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.call);
    // Scans of earlier cases stay open, but clearing the log leaves a single open call to find for
    // this case.
    OzrControlClearLog();
    std::u16string text = u"keep";
    ASSERT_EQ(Open(c.archive, c.key, &text), 0);
    const Bytes image = BytesOfText(text);
    ASSERT_EQ(image.size(), static_cast<size_t>(36 + c.data_length));
    EXPECT_EQ(static_cast<uint32_t>(HeaderWord(image, 0)), 0x664D6578u);
    EXPECT_EQ(HeaderWord(image, 4), 0);  // state
    EXPECT_EQ(HeaderWord(image, 8), 0);  // company
    EXPECT_EQ(HeaderWord(image, 16), c.kind);
    EXPECT_EQ(HeaderWord(image, 20), 0);  // detail archive
    EXPECT_EQ(HeaderWord(image, 24), c.data_length);
    EXPECT_EQ(HeaderWord(image, 28), c.key_length);
    EXPECT_GT(HeaderWord(image, 32), 0);  // the handle
    EXPECT_EQ(Bytes(image.begin() + 36, image.end()), Bytes(static_cast<size_t>(c.data_length), 0));
    const std::vector<std::string> opens = OzrCallsOf(c.function);
    ASSERT_EQ(opens.size(), 1u);
    // The log line ends with the library's answer, so this ties the handle in the header to the
    // very scan that was opened.
    EXPECT_EQ(opens[0], std::string(c.call) + " -> " + std::to_string(HeaderWord(image, 32)));
  }
}

TEST_F(ScanCommandsTest, AnOpenThatFailsLeavesTheTextAsItWas) {
  struct Case {
    const char* what;
    const char16_t* archive;
    int32_t key;
    int32_t company;
    int32_t status;
    size_t calls;  // made before the refusal
  };
  const Case cases[] = {
      {"key number 0", u"DBSK", 0, 1, -19, 0},
      {"an invalid archive code", u"ZZ", 1, 1, -5, 0},
      {"no such company", u"DBSK", 1, 9, -22, 1},
      {"no dictionary entry", u"ZZZZ", 1, 1, kStatusNotFound, 1},
      {"no such key", u"DBSK", 4, 1, -9, 1},
      {"a key longer than 130 bytes", u"DBMY", 1, 1, -8, 1},
  };
  // OzrCallLog, unlike OzrCalls, keeps company selection, so that call counts here. The key number
  // and the form of the archive code are refused with no library call at all.
  for (const Case& c : cases) {
    OzrControlClearLog();
    std::u16string text = u"keep";
    EXPECT_EQ(Open(c.archive, c.key, &text, c.company), c.status) << c.what;
    EXPECT_EQ(text, u"keep") << c.what;
    EXPECT_EQ(OzrCallLog().size(), c.calls) << c.what;
  }
  // A handle of 0 from the library counts as a failed open. It gives -16, the same status as using
  // a buffer whose handle word is 0.
  ASSERT_EQ(OzrControlForceAnswer("OZRScanArchOpen", 0), 0);
  std::u16string text = u"keep";
  EXPECT_EQ(Open(u"DBSK", 1, &text), -16);
  EXPECT_EQ(text, u"keep");
}

// Key 2 orders by stock as a signed number, so -20 (ART2) comes before 7 (ART4). A delivered
// record sets the state word to 737, while reaching the end must change neither state nor data,
// even when repeated.
TEST_F(ScanCommandsTest, NextHandsOutTheRecordsInKeyOrderAndStaysOnTheLastAtTheEnd) {
  std::u16string text;
  ASSERT_EQ(Open(u"DBSK", 2, &text), 0);  // stock: -20, 7, 150, 5000
  std::vector<std::string> seen;
  for (int i = 0; i < 4; ++i) {
    ASSERT_EQ(Next(&text), 1);
    EXPECT_EQ(HeaderWord(BytesOfText(text), 4), 737);
    seen.push_back(Article(text));
  }
  EXPECT_EQ(seen, (std::vector<std::string>{"ART2", "ART4", "ABC ", "ART3"}));
  const std::u16string last = text;
  EXPECT_EQ(Next(&text), OZR_STANDIN_END_OF_SCAN);
  EXPECT_EQ(text, last);
  EXPECT_EQ(Next(&text), OZR_STANDIN_END_OF_SCAN);
  EXPECT_EQ(text, last);
  // A scan just opened that has nothing to hand out keeps its state 0.
  ASSERT_EQ(OzrControlForceAnswer("OZRScanArchNext", -5), 0);
  std::u16string fresh;
  ASSERT_EQ(Open(u"DBSK", 1, &fresh), 0);
  const std::u16string opened = fresh;
  // The text must match in full, so the state word is still the 0 written by the open.
  EXPECT_EQ(Next(&fresh), -5);
  EXPECT_EQ(fresh, opened);
}

// The typed key is converted according to the kind and length the open stored in the header. For
// example "0" on the stock key falls between -20 and 7, so locate lands on 7 (ART4) and next goes
// on from there to 150 (ABC).
TEST_F(ScanCommandsTest, LocateBuildsTheKeyOfTheScanKeysKindAndGoesToTheFirstEqualOrGreater) {
  struct Case {
    const char16_t* archive;
    int32_t key_number;
    const char16_t* key;
    const char* located;
    const char* then;  // what next hands out after it
  };
  const Case cases[] = {
      {u"DBSK", 3, u"311223", "ART4", "ABC "},  // a date key, day 31/12/23
      {u"DBSK", 3, u"010124", "ABC ", "ART2"},
      {u"DBSK", 1, u"art", "ART2", "ART3"},  // an upper-cased, space-padded text
      {u"DBSK", 2, u"0", "ART4", "ABC "},    // a 6-byte number
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.located);
    std::u16string text;
    ASSERT_EQ(Open(c.archive, c.key_number, &text), 0);
    EXPECT_EQ(Locate(&text, c.key), 1);
    EXPECT_EQ(HeaderWord(BytesOfText(text), 4), 737);
    EXPECT_EQ(Article(text), c.located);
    EXPECT_EQ(Next(&text), 1);
    EXPECT_EQ(Article(text), c.then);
  }
  // The keys as they reach the server.
  const std::vector<std::string> locates = OzrCallsOf("OZRScanArchLocate");
  // The log is not cleared between cases, so the entries follow the table's order. Keys are logged
  // as hexadecimal bytes, low byte first for dates: day 45230 is 0xb0ae and appears as aeb0. "art"
  // becomes "ART" and three spaces, 415254202020.
  ASSERT_EQ(locates.size(), 4u);
  EXPECT_NE(locates[0].find(", aeb0, 2, data, 24)"), std::string::npos) << locates[0];  // 45230
  EXPECT_NE(locates[2].find(", 415254202020, 6, data, 24)"), std::string::npos) << locates[2];
  EXPECT_NE(locates[3].find(", 000000000000, 6, data, 24)"), std::string::npos) << locates[3];

  // Beyond the last key: the library's status, the text as it was.
  std::u16string text;
  ASSERT_EQ(Open(u"DBSK", 1, &text), 0);
  const std::u16string opened = text;
  EXPECT_EQ(Locate(&text, u"zzz"), OZR_STANDIN_END_OF_SCAN);
  EXPECT_EQ(text, opened);
}

TEST_F(ScanCommandsTest, ADeliveryRowScanOnKeyThreeLocatesWithTheDateKeyOfKeyFour) {
  std::u16string text;
  ASSERT_EQ(Open(u"DBRN", 3, &text), 0);
  // The status is left unchecked because only the key bytes sent to the library matter here.
  Locate(&text, u"020224");
  const std::vector<std::string> locates = OzrCallsOf("OZRScanLocate");
  ASSERT_EQ(locates.size(), 1u);
  // 02/02/24 is day 45263 (0xb0cf), sent as a 2-byte key to the scan of key 3.
  EXPECT_NE(locates[0].find(", cfb0, 2, data, 16)"), std::string::npos) << locates[0];
}

TEST_F(ScanCommandsTest, CloseAnswersTheLibrarysStatus) {
  std::u16string a, b;
  ASSERT_EQ(Open(u"DBSK", 1, &a), 0);
  ASSERT_EQ(Open(u"DBCL", 1, &b), 0);
  EXPECT_NE(HeaderWord(BytesOfText(a), 32), HeaderWord(BytesOfText(b), 32));
  EXPECT_EQ(OzrControlOpenScanCount(), 2);
  // Two scans side by side keep their own positions.
  ASSERT_EQ(Next(&a), 1);
  ASSERT_EQ(Next(&b), 1);
  ASSERT_EQ(Next(&a), 1);
  EXPECT_EQ(Article(a), "ART2");
  EXPECT_EQ(TextAt(BytesOfText(b), 36, 6), "C00001");
  EXPECT_EQ(Close(a), 0);
  EXPECT_EQ(OzrControlOpenScanCount(), 1);
  // The text still holds the closed handle, so the command passes it on and the library itself
  // answers that there is no such scan.
  EXPECT_EQ(Close(a), OZR_STANDIN_NO_SCAN);
  EXPECT_EQ(Next(&a), OZR_STANDIN_NO_SCAN);
}

// Each command checks only the header fields it depends on. Next refuses an excessive data length
// but ignores the key length, locate checks both, and close needs only a nonzero handle. Handle 1
// belongs to no open scan here, so whatever passes the checks ends in the library's no-scan
// status.
TEST_F(ScanCommandsTest, ABufferWithoutAScanOrWithAnImpossibleHeaderIsRefusedWithoutACall) {
  Header read;
  read.archive = kDBSK;
  read.record_id = 1;
  Header too_long = read;
  too_long.scan_handle = 1;
  // RecordImage fills in the length only when it is 0, so this value stays in the header although
  // the text carries far fewer bytes.
  too_long.data_length = 200000;
  Header long_key = read;
  long_key.scan_handle = 1;
  long_key.key_length = 131;
  // Copied from long_key to keep its nonzero handle; otherwise the missing scan would be reported
  // before the key length.
  Header negative_key = long_key;
  negative_key.key_length = -1;
  const Bytes data(kLengthDBSK, 0);
  struct Case {
    const char* what;
    Header header;
    int32_t next;
    int32_t locate;
    int32_t close;
  };
  const Case cases[] = {
      {"a record read by key", read, -16, -16, -16},
      {"a data length beyond the buffer", too_long, -2, -2, OZR_STANDIN_NO_SCAN},
      {"a key longer than 130 bytes", long_key, OZR_STANDIN_NO_SCAN, -8, OZR_STANDIN_NO_SCAN},
      {"a negative key length", negative_key, OZR_STANDIN_NO_SCAN, -8, OZR_STANDIN_NO_SCAN},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    std::u16string text = RecordText(c.header, data);
    const std::u16string given = text;
    EXPECT_EQ(Next(&text), c.next);
    EXPECT_EQ(Locate(&text, u"ABC"), c.locate);
    EXPECT_EQ(text, given);
    // A no-scan status comes from the library, so a call is expected in that case. The other
    // statuses must be decided before the library is reached.
    if (c.next != OZR_STANDIN_NO_SCAN) {
      EXPECT_TRUE(OzrCallsOf("OZRScanArchNext").empty());
    }
    if (c.locate != OZR_STANDIN_NO_SCAN) {
      EXPECT_TRUE(OzrCallsOf("OZRScanArchLocate").empty());
    }
    EXPECT_EQ(Close(text), c.close);
    OzrControlClearLog();
  }
}

}  // namespace
}  // namespace korva::testing
