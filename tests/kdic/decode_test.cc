/*
 * Decodes field tables, records and resources and compares the paths, values and hex that come out
 * with what the bytes hold. The input is put together byte by byte, by the fixture helpers or by
 * the schema compiler. A record goes from Buffer to DecodeRecord along with the field table that
 * describes it, and a resource goes to DecodeResource along with the kind of its file; both give
 * JSON, which RecordText and FileText turn into text. The last test cuts resources short and
 * expects an error in the output for each cut.
 */
#include "kdic/decode.h"

#include <gtest/gtest.h>

#include <memory>
#include <vector>

#include "dictionary/source_fixture.h"
#include "kdic/compile.h"
#include "kdic/fieldwalk.h"
#include "kdic/record.h"
#include "kdic/schema.h"
#include "platform/fourcc.h"

namespace korva::kdic {
namespace {

using korva::testing::FieldTableBytes;
using korva::testing::PutLE32;
using json = nlohmann::ordered_json;

// Path and offset are joined in one string, so a single comparison covers the order, the naming
// and the place of the items.
std::vector<std::string> Paths(const std::vector<uint8_t>& table) {
  std::vector<FieldItem> items;
  EXPECT_TRUE(WalkFields(table.data(), table.size(), &items));
  std::vector<std::string> paths;
  for (const FieldItem& i : items) paths.push_back(i.path + "@" + std::to_string(i.offset));
  return paths;
}

TEST(FieldWalkTest, OrderOfTheFieldList) {
  // Each field is given as name, type word, element size, offset and count. An index is written
  // only for a count above 1, and CCCC with a count of 0 is still listed once. In a repeated group
  // the offset adds a step for the group element and one for the member's own element:
  // GGGG[2].YYYY[2] is at 11 + 5 + 2 = 18. A group without members gives no items.
  struct Case {
    const char* what;
    uint16_t record_length;
    std::vector<korva::testing::FixtureField> fields;
    std::vector<std::string> paths;
  } cases[] = {
      {"single fields and an array",
       10,
       {{FourCharCode("AAAA"), 0, 1, 0, 1},
        {FourCharCode("BBBB"), 3, 2, 1, 3},
        {FourCharCode("CCCC"), 0, 3, 7, 0}},
       {"AAAA@0", "BBBB[1]@1", "BBBB[2]@3", "BBBB[3]@5", "CCCC@7"}},
      {"a repeated group: member after member, every group element in turn",
       20,
       {{FourCharCode("GGGG"), 0x8002, 5, 10, 2},
        {FourCharCode("XXXX"), 0, 1, 10, 1},
        {FourCharCode("YYYY"), 3, 2, 11, 2}},
       {"GGGG[1].XXXX@10", "GGGG[2].XXXX@15", "GGGG[1].YYYY[1]@11", "GGGG[1].YYYY[2]@13",
        "GGGG[2].YYYY[1]@16", "GGGG[2].YYYY[2]@18"}},
      {"a group that does not repeat, and a field after it",
       12,
       {{FourCharCode("HHHH"), 0x8001, 4, 0, 1},
        {FourCharCode("ZZZZ"), 3, 4, 0, 1},
        {FourCharCode("WWWW"), 3, 4, 4, 2}},
       {"HHHH.ZZZZ@0", "WWWW[1]@4", "WWWW[2]@8"}},
      {"groups only, no plain field", 4, {{FourCharCode("EMPT"), 0x8000, 4, 0, 1}}, {}},
      {"no descriptors", 0, {}, {}},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(Paths(FieldTableBytes(c.record_length, c.fields)), c.paths) << c.what;
  }
  std::vector<FieldItem> items;
  // The field takes 2 bytes in a record of 1, so the walk has to refuse the table.
  const std::vector<uint8_t> bad = FieldTableBytes(1, {{FourCharCode("AAAA"), 0, 2, 0, 1}});
  EXPECT_FALSE(WalkFields(bad.data(), bad.size(), &items));
}

// A record buffer: the header and the data of a record of the table below.
std::vector<uint8_t> Buffer(const std::vector<uint8_t>& data, uint32_t data_length) {
  // Nine little-endian 32-bit words come before the data; the fourth is the archive code, the
  // fifth the record id and the seventh the data length. That length is passed in apart from the
  // data, so a buffer can announce more bytes than it carries.
  std::vector<uint8_t> b;
  PutLE32(b, 0x664D6578);
  PutLE32(b, 737);
  PutLE32(b, 3);
  PutLE32(b, FourCharCode("DBSK"));
  PutLE32(b, 41);
  PutLE32(b, 0);
  PutLE32(b, data_length);
  PutLE32(b, 0);
  PutLE32(b, 0);
  b.insert(b.end(), data.begin(), data.end());
  return b;
}

TEST(RecordTest, ValuesAndRawBytes) {
  // GRUP steps by 2 bytes from 17, which puts its second MEMB at 19 and the end of the fields at
  // 21. The last of the 22 bytes belongs to no field.
  const std::vector<uint8_t> table = FieldTableBytes(22, {{FourCharCode("TEXT"), 0, 4, 0, 1},
                                                          {FourCharCode("NUMB"), 3, 2, 4, 1},
                                                          {FourCharCode("DATE"), 5, 2, 6, 1},
                                                          {FourCharCode("DECI"), 11, 3, 8, 1},
                                                          {FourCharCode("RAWW"), 1, 2, 11, 1},
                                                          {FourCharCode("TIME"), 7, 4, 13, 1},
                                                          {FourCharCode("GRUP"), 0x8001, 2, 17, 2},
                                                          {FourCharCode("MEMB"), 8, 2, 17, 1}});
  // Numbers have their low byte first: fe ff is 0xFFFE, so -2, and af b0 is 0xB0AF, so 45231. The
  // first byte of DECI holds the sign in its top bit and the number of decimals below it: 0x82 is
  // negative with two decimals, and 39 30 is 12345, which gives -123,45. TIME counts milliseconds:
  // 45045 seconds are 12 hours, 30 minutes and 45 seconds.
  const std::vector<uint8_t> data = {'A',  'B',  ' ',  ' ',   // TEXT
                                     0xFE, 0xFF,              // NUMB -2
                                     0xAF, 0xB0,              // DATE 45231: 1 January 2024
                                     0x82, 0x39, 0x30,        // DECI -123,45
                                     0x01, 0x02,              // RAWW
                                     0x08, 0x55, 0xAF, 0x02,  // TIME 45045000 = 12:30:45
                                     'x',  'y',  'z',  'w',   // GRUP[1..2].MEMB
                                     0};
  const json r = DecodeRecord(Buffer(data, 22), table.data(), table.size());
  ASSERT_FALSE(r.contains("error")) << r.dump();
  EXPECT_EQ(r["header"]["archive"], "DBSK");
  EXPECT_EQ(r["header"]["record_id"], 41);
  EXPECT_TRUE(r["header"]["valid"].get<bool>());
  // Values are compared as text, for numbers too, and the trailing spaces of TEXT are kept. RAWW
  // has type 1, which gets an empty value, so its content shows only in the hex.
  struct Expected {
    const char* path;
    const char* value;
    const char* hex;
  } expected[] = {
      {"TEXT", "AB  ", "41 42 20 20"}, {"NUMB", "-2", "fe ff"},
      {"DATE", "01/01/24", "af b0"},   {"DECI", "-123,45", "82 39 30"},
      {"RAWW", "", "01 02"},           {"TIME", "12:30:45", "08 55 af 02"},
      {"GRUP[1].MEMB", "xy", "78 79"}, {"GRUP[2].MEMB", "zw", "7a 77"},
  };
  ASSERT_EQ(r["fields"].size(), std::size(expected));
  for (size_t i = 0; i < std::size(expected); ++i) {
    const json& f = r["fields"][i];
    EXPECT_EQ(f["path"], expected[i].path);
    EXPECT_EQ(f["value"], expected[i].value) << expected[i].path;
    EXPECT_EQ(f["hex"], expected[i].hex) << expected[i].path;
  }
  // A text cut short lists what it cannot hold as missing.
  std::vector<uint8_t> cut(data.begin(), data.begin() + 9);
  // The nine bytes hold TEXT, NUMB and DATE whole but only the first of the three bytes of DECI. A
  // field that is partly there counts as missing, so field 2 is the last one present. The header
  // still announces 22.
  const json short_record = DecodeRecord(Buffer(cut, 22), table.data(), table.size());
  EXPECT_EQ(short_record["header"]["data_present"], 9);
  EXPECT_FALSE(short_record["fields"][2].contains("missing"));
  EXPECT_TRUE(short_record["fields"][3]["missing"].get<bool>());
  EXPECT_NE(RecordText(short_record).find("(beyond the data)"), std::string::npos);
}

TEST(RecordTest, HexText) {
  struct Case {
    const char* text;
    bool ok;
    std::vector<uint8_t> bytes;
  } cases[] = {
      {"786d4566", true, {0x78, 0x6d, 0x45, 0x66}},
      {"78 6D\n45 66", true, {0x78, 0x6d, 0x45, 0x66}},
      {"", true, {}},
      {"7", false, {}},
      {"7g", false, {}},
  };
  for (const Case& c : cases) {
    std::vector<uint8_t> bytes;
    std::string error;
    // Spaces and line breaks are skipped, capitals are taken, and an empty text is a valid list of
    // no bytes. Half a pair or a letter that is no hex digit is refused with a message.
    EXPECT_EQ(DecodeHex(c.text, &bytes, &error), c.ok) << c.text;
    if (c.ok) {
      EXPECT_EQ(bytes, c.bytes) << c.text;
    } else {
      EXPECT_FALSE(error.empty()) << c.text;
    }
  }
}

// SKCO takes bytes 0 to 12 and RIGH two elements of 2 bytes from 13, so the record is 17 long. The
// second key uses QTY_, a group member, which stands for its place in the first group element:
// offset 13.
CompiledSources Demo() {
  Schema schema;
  CompiledSources out;
  std::vector<std::string> errors;
  EXPECT_TRUE(
      ParseSchema("archive DBSK \"Articles\"\n field SKCO text 13\n group RIGH x2\n"
                  "  field QTY_ int 2\n end\n key SKCO\n key SKCO QTY_\nend\n",
                  "d.kds", &schema, &errors));
  EXPECT_TRUE(CompileSchema(schema, &out, &errors));
  return out;
}

TEST(DecodeTest, SourcesAndDictionary) {
  const CompiledSources s = Demo();
  const Resource fdic{kArchiveDictionaryType, FourCharCode("DBSK"), s.data_source[0].data};
  // Data sources and dictionaries use the same resource type for different contents, so the kind
  // passed in picks the reader. The result is under "source" here and under "archive" for the
  // dictionary below.
  const json src = DecodeResource(FileKind::kDataSource, fdic)["source"];
  EXPECT_EQ(src["description"], "Articles");
  EXPECT_EQ(src["record_length"], 17);
  ASSERT_EQ(src["keys"].size(), 2u);
  EXPECT_EQ(src["keys"][1]["segments"][1]["offset"], 13);
  EXPECT_FALSE(src.contains("error"));

  const Resource ozrc{kFieldTableType, s.program_source[0].id, s.program_source[0].data};
  const json table = DecodeResource(FileKind::kProgramSource, ozrc);
  EXPECT_EQ(table["id"], "OZSK");
  // Two entries, not three: QTY_ is listed inside RIGH and not beside it.
  ASSERT_EQ(table["field_table"]["fields"].size(), 2u);
  EXPECT_EQ(table["field_table"]["fields"][1]["members"][0]["name"], "QTY_");

  // The keys are written by hand as id, length and segments of offset, length and type. The second
  // is 13 + 2 = 15 bytes long.
  const std::vector<uint8_t> dict = korva::testing::ArchiveDictionaryBytes(
      {{1, 13, {{0, 13, 0}}}, {2, 15, {{0, 13, 0}, {13, 2, 3}}}}, s.program_source[0].data);
  const json a =
      DecodeResource(FileKind::kDictionary, {kArchiveDictionaryType, FourCharCode("DBSK"), dict});
  ASSERT_EQ(a["archive"]["keys"].size(), 2u);
  EXPECT_EQ(a["archive"]["keys"][1]["key_type"], 3);
  EXPECT_EQ(a["archive"]["field_table"]["record_length"], 17);
  const std::string text = FileText(DecodeFile(
      "x.dict", FileKind::kDictionary, {{kArchiveDictionaryType, FourCharCode("DBSK"), dict}}));
  EXPECT_NE(text.find("key 2: id 2, length 15, type 3, segments 0:13:0 13:2:3"), std::string::npos)
      << text;
  EXPECT_NE(text.find("field QTY_ int     size     2  offset    13  count 1"), std::string::npos)
      << text;

  // Big-endian order alone makes a data source, even with no resources. Otherwise one archive
  // dictionary among the resources makes the file a dictionary, here although a field table comes
  // before it.
  EXPECT_EQ(GuessKind(true, {}), FileKind::kDataSource);
  EXPECT_EQ(GuessKind(false, {ozrc}), FileKind::kProgramSource);
  EXPECT_EQ(GuessKind(false, {ozrc, fdic}), FileKind::kDictionary);
}

// Every resource cut at every length decodes without reading past its end.
TEST(DecodeTest, TruncatedResourcesAreDecodedAsFarAsTheyGo) {
  const CompiledSources s = Demo();
  const std::vector<uint8_t> dict =
      korva::testing::ArchiveDictionaryBytes({{1, 13, {{0, 13, 0}}}}, s.program_source[0].data);
  std::vector<uint8_t> names;
  // A names resource is a 16-bit count followed by that many archive codes, 10 bytes here.
  korva::testing::PutLE16(names, 2);
  PutLE32(names, FourCharCode("DBSK"));
  PutLE32(names, FourCharCode("DBAC"));
  const struct {
    FileKind kind;
    uint32_t type;
    std::vector<uint8_t> data;
  } whole[] = {{FileKind::kDataSource, kArchiveDictionaryType, s.data_source[0].data},
               {FileKind::kProgramSource, kFieldTableType, s.program_source[0].data},
               {FileKind::kDictionary, kArchiveDictionaryType, dict},
               {FileKind::kDictionary, kDbNamesType, names}};
  for (const auto& w : whole) {
    // Runs from the empty resource to one byte short of the whole; the whole one is left out
    // because it has to decode without an error.
    for (size_t n = 0; n < w.data.size(); ++n) {
      Resource r{w.type, 1, std::vector<uint8_t>(w.data.begin(), w.data.begin() + n)};
      // Asks for a buffer of just n bytes, so that a read past the end leaves the allocation,
      // where a memory checker can see it.
      r.data.shrink_to_fit();
      const json j = DecodeResource(w.kind, r);
      // The error may be at any depth of the JSON, so the dumped text is searched.
      EXPECT_NE(j.dump().find("error"), std::string::npos) << n << " " << j.dump();
      // The text is not compared: the call only has to get through a cut resource and its error
      // entries.
      FileText(DecodeFile("f", w.kind, {r}));
    }
  }
}

}  // namespace
}  // namespace korva::kdic
