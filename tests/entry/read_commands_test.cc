// Empty records and field lists through the commands: the size of a record text, the field list
// cut to the 256 entries of the command, and the arrays given back on every path; a record text cut
// short reads its missing bytes as zeros.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "host/host_text.h"
#include "record_session_fixture.h"
#include "testing/os_seam.h"

namespace korva::testing {
namespace {

using host::Value;

using ReadCommandsTest = RecordCommandsTest;

TEST_F(ReadCommandsTest, AnEmptyRecordOfFiveHundredBytesTravelsAs1072Digits) {
  std::vector<Value> args = {Value::Text(u"DBMY"), Value::Text(u"previous")};
  EXPECT_EQ(Call("CmdNewRecord", args), 0);
  ASSERT_EQ(args[1].text.size(), 1072u);
  const Bytes image = BytesOfText(args[1].text);
  ASSERT_EQ(image.size(), 536u);
  Header expected;
  expected.company = 0;
  expected.archive = kDBMY;
  EXPECT_EQ(image, RecordImage(expected, Bytes(kLengthDBMY, ' ')));
  EXPECT_TRUE(OzrCallLog().empty());
}

TEST_F(ReadCommandsTest, TheFieldListStopsAt256Elements) {
  Header header;
  header.archive = kDBMY;
  std::vector<Value> args = {Value::Text(RecordText(header, Bytes(kLengthDBMY, ' '))),
                             TextArrayOf({u"old"}), LongArrayOf({-1, -2})};
  EXPECT_EQ(Call("CmdListFields", args), 256);
  const std::vector<std::u16string> names = ElementsOf(args[1]);
  const std::vector<int32_t> integers = LongsOf(args[2]);
  ASSERT_EQ(names.size(), 256u);
  ASSERT_EQ(integers.size(), 256u);
  for (size_t i = 0; i < names.size(); ++i) {
    EXPECT_EQ(names[i], u"MYCT[" + host::FromLatin1(std::to_string(i + 1)) + u"]") << i;
    EXPECT_EQ(integers[i], 0) << i;
  }
}

TEST_F(ReadCommandsTest, TheFieldListGivesTheArraysBackAsTheyWereWhenItFails) {
  Header no_entry;
  no_entry.archive = Code("ZZZZ");
  struct Case {
    const char* what;
    std::u16string record;
    int16_t resize_error;  // the host refuses the second resize with it; 0: no refusal
    int32_t status;
    std::vector<std::u16string> names;  // the text array afterwards
  };
  const Case cases[] = {
      {"an archive without dictionary entry",
       RecordText(no_entry, Bytes(4, 0)),
       0,
       kStatusNotFound,
       {u"old"}},
      {"the host cannot resize the integer array",
       ReadText(Code("DBAG"), 1, kLengthDBAG),
       host::kHostErrorNoMemory,
       host::kHostErrorNoMemory,
       {u"old", u""}},
  };
  for (const Case& c : cases) {
    if (c.resize_error != 0) host_->FailOperation(KORVA_OP_RESIZE_ARRAY, c.resize_error, 2);
    std::vector<Value> args = {Value::Text(c.record), TextArrayOf({u"old"}), LongArrayOf({-1, -2})};
    EXPECT_EQ(Call("CmdListFields", args), c.status) << c.what;
    // No element is filled: the names are what resizing gave them, the integers as they were.
    EXPECT_EQ(ElementsOf(args[1]), c.names) << c.what;
    EXPECT_EQ(LongsOf(args[2]), (std::vector<int32_t>{-1, -2})) << c.what;
  }
}

// A record text shorter than the data its header announces reads the missing bytes as zeros,
// never as what an earlier command left in the work buffer: after a field read of the whole
// record, after a field change and after a record read, in turn.
TEST_F(ReadCommandsTest, ARecordTextCutShortReadsTheMissingBytesAsZeros) {
  const Bytes full = Stored(kDBCL, 1, kLengthDBCL);
  ASSERT_EQ(full.size(), static_cast<size_t>(kLengthDBCL));
  Header header;
  header.archive = kDBCL;
  header.record_id = 1;
  header.data_length = kLengthDBCL;
  const std::u16string whole = RecordText(header, full);
  // CLNU (a long at 26) lies in the bytes the cut text leaves out.
  const std::u16string cut = RecordText(header, Bytes(full.begin(), full.begin() + 26));
  Bytes zeroed = full;
  std::fill(zeroed.begin() + 26, zeroed.end(), 0);
  auto number = [&](const std::u16string& text) {
    std::vector<Value> args = {Value::Text(text), Value::Text(u"CLNU"), Value::Text(u"")};
    EXPECT_EQ(Call("CmdGetFieldValue", args), 0);
    return args[2].text;
  };
  // A long of four zero bytes reads as "0": stated here, not taken from a read of the zeroed text.
  const std::u16string zero = u"0";
  ASSERT_EQ(number(RecordText(header, zeroed)), zero);
  ASSERT_EQ(number(whole), u"1001");
  EXPECT_EQ(number(cut), zero) << "after a field read";

  std::vector<Value> set = {Value::Text(whole), Value::Text(u"CLNU"), Value::Text(u"4321")};
  ASSERT_EQ(Call("CmdSetFieldValue", set), 0);
  EXPECT_EQ(number(cut), zero) << "after a field change";
  // A field change given the text cut short writes its field past the bytes it decoded.
  std::vector<Value> set_cut = {Value::Text(cut), Value::Text(u"CLNU"), Value::Text(u"4321")};
  ASSERT_EQ(Call("CmdSetFieldValue", set_cut), 0);
  EXPECT_EQ(number(cut), zero) << "after a field change past the bytes it decoded";

  std::vector<Value> read = {Value::Long(1), Value::Text(u"DBCL"), Value::Long(1),
                             Value::Text(u"C00001"), Value::Text(u"")};
  ASSERT_EQ(Call("CmdReadRecord", read), 0);
  EXPECT_EQ(number(cut), zero) << "after a record read";
  EXPECT_EQ(number(whole), u"1001");
  EXPECT_EQ(number(cut), zero) << "after a field read again";

  // A scan step given a text cut short writes the next record whole, past the bytes it decoded.
  std::vector<Value> open = {Value::Long(1), Value::Text(u"DBCL"), Value::Long(1),
                             Value::Text(u"")};
  ASSERT_EQ(Call("CmdScanOpen", open), 0);
  const std::u16string scan = open[3].text;
  std::vector<Value> next = {Value::Text(scan.substr(0, scan.size() - 8))};
  ASSERT_EQ(Call("CmdScanNext", next), 1);
  EXPECT_EQ(number(cut), zero) << "after a scan step";
  std::vector<Value> close = {next[0]};
  Call("CmdScanClose", close);
}

// A field read allocates at most once, the archive's dictionary entry on its first use (with the
// room its run-time part needs); the entry is kept, so the next read of that archive allocates
// nothing and still reads the field.
TEST_F(ReadCommandsTest, AFieldReadAllocatesOnlyOnTheArchivesFirstUse) {
  Header header;
  header.archive = kDBCL;
  header.record_id = 1;
  std::vector<Value> args = {Value::Text(RecordText(header, Stored(kDBCL, 1, kLengthDBCL))),
                             Value::Text(u"CLRS"), Value::Text(u"")};
  OsFaultArmAlloc(0, false);
  ASSERT_EQ(Call("CmdGetFieldValue", args), 0);
  EXPECT_LE(OsFaultAllocCount(), 1);
  EXPECT_EQ(args[2].text.substr(0, 5), u"Rossi");
  args[2] = Value::Text(u"");
  OsFaultArmAlloc(0, false);
  ASSERT_EQ(Call("CmdGetFieldValue", args), 0);
  EXPECT_EQ(OsFaultAllocCount(), 0);
  EXPECT_EQ(args[2].text.substr(0, 5), u"Rossi");
}

}  // namespace
}  // namespace korva::testing
