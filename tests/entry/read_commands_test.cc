// Empty records and field lists through the commands: the size of a record text, the field list
// cut to the 256 entries of the command, and the arrays given back on every path.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "host/host_text.h"
#include "record_session_fixture.h"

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

}  // namespace
}  // namespace korva::testing
