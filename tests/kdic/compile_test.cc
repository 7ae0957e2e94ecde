/*
 * Puts schema texts through the parser and the compiler and compares the compiled bytes with
 * values worked out by hand. A text goes in through Compile, or through MustCompile where it has
 * to succeed, and comes back as CompiledSources: the archives, the data-source resources and the
 * program-source resources. The tests read those resources with the dictionary's own readers, and
 * one joins them into a finished dictionary block, so compiler and dictionary have to agree on the
 * layout. The rest covers refused schemas, size limits and what the demo schema has to contain.
 */
#include "kdic/compile.h"

#include <gtest/gtest.h>

#include <fstream>
#include <sstream>

#include "dictionary/compose.h"
#include "dictionary/layout.h"
#include "kdic/schema.h"
#include "korva/status.h"

namespace korva::kdic {
namespace {

// Parser and compiler add to one error list, and the && stops before the compiler when the text
// did not parse, so a half-read schema is not compiled. The name "s.kds" is only a label: it opens
// the messages that the error tests expect.
bool Compile(const std::string& text, CompiledSources* out, std::vector<std::string>* errors) {
  Schema schema;
  return ParseSchema(text, "s.kds", &schema, errors) && CompileSchema(schema, out, errors);
}

// The failures raised here are not fatal: each error text is reported and whatever was compiled is
// still returned, so after a failure the calling test goes on with a result that may be
// incomplete.
CompiledSources MustCompile(const std::string& text) {
  CompiledSources out;
  std::vector<std::string> errors;
  EXPECT_TRUE(Compile(text, &out, &errors));
  for (const std::string& e : errors) ADD_FAILURE() << e;
  return out;
}

// The layout by hand: ACNI takes bytes 0 to 3, ACDT 4 to 5, ACCL two elements of 8 at 6 to 21,
// ACRT three elements of 10 at 22 to 51. The @100 moves ACTO on and leaves 52 to 99 to no field;
// ACFL, its type given as a bare number, follows at 108. The third key names no field: its segment
// is written offset:length:type, and length= sets the key's length apart from the segment's.
const char* const kOrders = R"(
# a comment line
archive DBAC "Orders"     # trailing comment
  field ACNI int 4
  field ACDT date
  field ACCL text 8 x2
  group ACRT x3
    field ACDS date
    field ACIM decimal 8
  end
  field ACTO decimal 8 @100
  field ACFL 1 2
  key ACNI
  key ACCL ACDT id=77
  key @20:4:3 length=10
end
)";

TEST(CompileTest, OffsetsGroupsAndRecordLength) {
  const CompiledSources s = MustCompile(kOrders);
  ASSERT_EQ(s.archives.size(), 1u);
  const CompiledArchive& a = s.archives[0];
  EXPECT_EQ(a.code, FourCharCode("DBAC"));
  struct Expected {
    const char* name;
    // The top bit of the type word marks a group and the low bits count its members, so 0x8002 is
    // a group of two. Members come after their group as entries of their own, with the offset they
    // have in its first element: ACIM is at 22 + 2 = 24.
    uint16_t type, size, offset, count;
  } expected[] = {
      {"ACNI", 3, 4, 0, 1},    {"ACDT", 5, 2, 4, 1},
      {"ACCL", 0, 8, 6, 2},    {"ACRT", 0x8002, 10, 22, 3},  // members: 2 + 8 bytes, at 22
      {"ACDS", 5, 2, 22, 1},   {"ACIM", 11, 8, 24, 1},
      {"ACTO", 11, 8, 100, 1}, {"ACFL", 1, 2, 108, 1},
  };
  // Fatal, because the loop indexes expected by the position in a.fields.
  ASSERT_EQ(a.fields.size(), std::size(expected));
  for (size_t i = 0; i < a.fields.size(); ++i) {
    const Expected& e = expected[i];
    EXPECT_EQ(a.fields[i].name, FourCharCode(e.name[0], e.name[1], e.name[2], e.name[3])) << i;
    EXPECT_EQ(a.fields[i].type_word, e.type) << e.name;
    EXPECT_EQ(a.fields[i].element_size, e.size) << e.name;
    EXPECT_EQ(a.fields[i].offset, e.offset) << e.name;
    EXPECT_EQ(a.fields[i].element_count, e.count) << e.name;
  }
  // No 'record' statement is given, so the length is where the fields end: ACFL at 108 plus its 2
  // bytes.
  EXPECT_EQ(a.record_length, 110);
  // The 'ozrc' data is that table, under 'OZAC'; it passes the plug-in's check.
  ASSERT_EQ(s.program_source.size(), 1u);
  EXPECT_EQ(s.program_source[0].id, FourCharCode("OZAC"));
  const std::vector<uint8_t>& t = s.program_source[0].data;
  EXPECT_EQ(CheckFieldTable(t.data(), t.size()), kStatusOk);
  FieldTableHeader header;
  ASSERT_TRUE(ReadFieldTableHeader(t.data(), t.size(), &header));
  EXPECT_EQ(header.count, 8);
  EXPECT_EQ(header.record_length, 110);
  FieldDescriptor d;
  // Descriptors count from 0 and group members count too: ACNI, ACDT, ACCL, ACRT, ACDS, then ACIM
  // as number 5.
  ASSERT_TRUE(ReadFieldDescriptor(t.data(), t.size(), 5, &d));
  EXPECT_EQ(d.name, FourCharCode("ACIM"));
  EXPECT_EQ(d.offset, 24);
}

// The data-source resource goes through the plug-in's own key-index build and gives the keys of
// the schema.
TEST(CompileTest, KeysThroughTheDictionaryBuild) {
  const CompiledSources s = MustCompile(kOrders);
  ASSERT_EQ(s.data_source.size(), 1u);
  EXPECT_EQ(s.data_source[0].id, FourCharCode("DBAC"));
  const std::vector<uint8_t>& r = s.data_source[0].data;
  Dbfe dbfe;
  ASSERT_TRUE(ReadDbfe(r.data(), r.size(), &dbfe));
  EXPECT_TRUE(dbfe.HasKeys());
  EXPECT_EQ(dbfe.size_image, 110u);
  EXPECT_EQ(dbfe.size_key_data, 0u);
  EXPECT_STREQ(dbfe.description, "Orders");
  // Three parts with nothing between or after them: the fixed header, the record image of 110
  // bytes and the key info.
  ASSERT_EQ(r.size(), kDbfeSize + dbfe.size_image + dbfe.size_key_info);
  uint8_t area[kKeyIndexAreaSize];
  const int32_t n =
      ComposeKeyIndex(r.data(), r.data() + kDbfeSize, r.size() - kDbfeSize, area, sizeof area);
  // The index takes 16 bytes of its own, then 14 for a key of one segment and 6 more for a second
  // segment. Keys 1 and 3 take 14 each and key 2 takes 20, which makes 64.
  ASSERT_EQ(n, 16 + 14 + 20 + 14);
  std::vector<uint8_t> dict(area, area + n);
  dict.insert(dict.end(), s.program_source[0].data.begin(), s.program_source[0].data.end());
  JoinArchiveDictionary(dict.data(), s.program_source[0].data.size(), area, static_cast<size_t>(n));
  // JoinArchiveDictionary moved the table itself; the block must hold it at offset 0 first.
  std::vector<uint8_t> block(s.program_source[0].data);
  // The join works in place, so the block needs n bytes more than the table to hold the index as
  // well.
  block.resize(block.size() + n);
  JoinArchiveDictionary(block.data(), s.program_source[0].data.size(), area,
                        static_cast<size_t>(n));
  ASSERT_EQ(CheckArchiveDictionary(block.data(), block.size()), kStatusOk);
  // Key 2 is 16 bytes of ACCL plus 2 of ACDT, so 18, and it reports type 3 although its segments
  // are of types 0 and 5. Its id=77 does not carry on to the next key: key 3 has its own number as
  // id. For key 3 the length=10 wins over the 4 bytes of its segment.
  struct Case {
    int32_t key;
    uint32_t id;
    int32_t length, type;
    uint16_t segments;
  } cases[] = {{1, 1, 4, 3, 1}, {2, 77, 18, 3, 2}, {3, 3, 10, 3, 1}};
  for (const Case& c : cases) {
    // Starts at a value no case expects, so a call that leaves the type unset fails the check.
    int32_t type = -1;
    EXPECT_EQ(KeyInfoFromBytes(block.data(), block.size(), c.key, &type), c.length) << c.key;
    EXPECT_EQ(type, c.type) << c.key;
    KeyEntryInfo e;
    ASSERT_EQ(FindKeyEntry(block.data(), block.size(), c.key, &e), kStatusOk);
    EXPECT_EQ(e.id, c.id);
    EXPECT_EQ(e.segment_count, c.segments);
  }
  KeyEntryInfo e;
  ASSERT_EQ(FindKeyEntry(block.data(), block.size(), 2, &e), kStatusOk);
  KeySegment seg;
  // Segments count from 0, while keys count from 1.
  ASSERT_TRUE(ReadKeySegment(block.data(), block.size(), e, 0, &seg));
  EXPECT_EQ(seg.offset, 6);   // ACCL
  EXPECT_EQ(seg.length, 16);  // both of its elements
  ASSERT_TRUE(ReadKeySegment(block.data(), block.size(), e, 1, &seg));
  EXPECT_EQ(seg.offset, 4);  // ACDT
  EXPECT_EQ(seg.type, 5);
}

TEST(CompileTest, ArchiveWithoutKeysHasNoKeyInfo) {
  const CompiledSources s = MustCompile("archive DBNT\n field NTTX text 60\nend\n");
  Dbfe dbfe;
  ASSERT_TRUE(ReadDbfe(s.data_source[0].data.data(), s.data_source[0].data.size(), &dbfe));
  EXPECT_FALSE(dbfe.HasKeys());
  EXPECT_EQ(dbfe.size_key_info, 0u);
  // Without keys the resource ends with the record image, here the 60 bytes of NTTX.
  EXPECT_EQ(s.data_source[0].data.size(), kDbfeSize + 60);
}

TEST(CompileTest, EmptyRecordImage) {
  const CompiledSources s = MustCompile(
      "archive DBXX\n field TEXT text 3\n field NUMB int 2\n group GRUP x2\n"
      "  field GTXT text 2\n  field GNUM decimal 1\n end\n field NONE text 2 x0\nend\n");
  // The archive has no keys, so all that follows the header is the image.
  const std::vector<uint8_t> image(s.data_source[0].data.begin() + kDbfeSize,
                                   s.data_source[0].data.end());
  // Text is filled with spaces and numbers with zero bytes: 3 spaces for TEXT, 2 zeros for NUMB,
  // then 2 spaces and a zero for each of the two elements of GRUP. NONE has a count of 0, yet the
  // record keeps room for one element, and those 2 bytes are zeros although the field is text.
  // That makes 3 + 2 + 3 + 3 + 2 = 13.
  const std::vector<uint8_t> expected = {' ', ' ', ' ', 0, 0, ' ', ' ', 0, ' ', ' ', 0, 0, 0};
  EXPECT_EQ(image, expected);
}

// The id of a field table keeps only the end of the archive code, so AARN and BBRN both come to
// OZRN. Equal tables are stored once under it, while each archive still has its own data-source
// resource.
TEST(CompileTest, ArchivesEndingAlikeShareOneFieldTable) {
  const CompiledSources same =
      MustCompile("archive AARN\n field CODE text 4\nend\narchive BBRN\n field CODE text 4\nend\n");
  EXPECT_EQ(same.data_source.size(), 2u);
  ASSERT_EQ(same.program_source.size(), 1u);
  EXPECT_EQ(same.program_source[0].id, FourCharCode("OZRN"));

  CompiledSources out;
  std::vector<std::string> errors;
  // CODE is one byte longer in the second archive, so the tables differ and one id cannot hold
  // both. The error is put on the later archive and names the shared id and the archive that had
  // it first.
  EXPECT_FALSE(
      Compile("archive AARN\n field CODE text 4\nend\narchive BBRN\n field CODE text 5\nend\n",
              &out, &errors));
  ASSERT_EQ(errors.size(), 1u);
  EXPECT_NE(errors[0].find("archive 'BBRN'"), std::string::npos) << errors[0];
  EXPECT_NE(errors[0].find("'OZRN'"), std::string::npos) << errors[0];
  EXPECT_NE(errors[0].find("'AARN'"), std::string::npos) << errors[0];
}

TEST(CompileTest, NumericArchiveCodes) {
  const CompiledSources s = MustCompile("archive 0042\n field CODE text 4\n key CODE\nend\n");
  // 'OZ' is followed by the low two bytes of the archive code. For a code of letters these are its
  // last two letters; for the number 42 they are 0 and 42.
  EXPECT_EQ(s.data_source[0].id, 42u);
  EXPECT_EQ(s.program_source[0].id, FourCharCode('O', 'Z', 0, 42));
}

// Each bad schema gives one error naming the place (line, archive and field where it has them).
TEST(CompileTest, ErrorsNameTheArchiveAndTheField) {
  // A message is only the start of the expected error, so a case may leave out the tail. Where
  // something is never closed, the line is that of its opening statement: 1 for the archive, 2 for
  // the group. Some limits traced: 60000 x2 ends at 120000; segment @4:8:0 ends at 12 in a record
  // of 8; a record of 10000 plus 22 bytes of info for its one key makes 10022.
  struct Case {
    const char* schema;
    const char* message;
  } cases[] = {
      {"archive DBSK\n field PREZ decimal\nend\n",
       "s.kds:2: archive 'DBSK', field 'PREZ': type 'decimal' needs a size"},
      {"archive DBSK\n field PREZ money 8\nend\n",
       "s.kds:2: archive 'DBSK', field 'PREZ': unknown type 'money'"},
      {"archive DBSK\n field 1BAD text 8\nend\n",
       "s.kds:2: archive 'DBSK', field '1BAD': a field name"},
      {"archive DBSK\n field LONGER text 8\nend\n",
       "s.kds:2: archive 'DBSK', field 'LONGER': a field name"},
      {"archive DBSK\n field CODE text 8 y3\nend\n",
       "s.kds:2: archive 'DBSK', field 'CODE': unknown option 'y3'"},
      {"archive DBSK\n field CODE text 8\n field CODE int 2\nend\n",
       "s.kds:3: archive 'DBSK', field 'CODE': a second field of this name"},
      {"archive DBSK\n group GRUP\n  field CODE text 2\n end\n field CODE int 2\nend\n",
       "s.kds:5: archive 'DBSK', field 'CODE': a member of an earlier group"},
      {"archive DBSK\n group GRUP\n  field CODE text 2\n  field CODE int 2\n end\nend\n",
       "s.kds:4: archive 'DBSK', field 'CODE': a second member of this name in group 'GRUP'"},
      {"archive DBSK\n group GRUP\n  group INNR\n end\nend\n",
       "s.kds:3: archive 'DBSK', field 'INNR': a group inside a group"},
      {"archive DBSK\n group GRUP size=4\n  field CODE text 6\n end\nend\n",
       "s.kds:2: archive 'DBSK', field 'GRUP': size=4 is smaller than its members (6 bytes)"},
      {"archive DBSK\n field CODE text 8\n field DESC text 30\n record 20\nend\n",
       "s.kds:3: archive 'DBSK', field 'DESC': ends at byte 38, beyond the record length 20"},
      {"archive DBSK\n field CODE text 60000 x2\nend\n",
       "s.kds:2: archive 'DBSK', field 'CODE': ends at byte 120000, beyond the largest record"},
      {"archive DBSK\n field CODE text 70000\nend\n",
       "s.kds:2: archive 'DBSK', field 'CODE': element size 70000 exceeds 65535"},
      {"archive DBSK\n field CODE text 8 @70000\nend\n",
       "s.kds:2: archive 'DBSK', field 'CODE': offset 70000 exceeds 65535"},
      {"archive DBSK\n field CODE text 8\n key DESC\nend\n",
       "s.kds:3: archive 'DBSK', field 'DESC': key 1 names no such field"},
      {"archive DBSK\n group GRUP\n field CODE text 8\n end\n key GRUP\nend\n",
       "s.kds:5: archive 'DBSK', field 'GRUP': key 1 names a group"},
      {"archive DBSK\n field CODE text 8\n key @4:8:0\nend\n",
       "s.kds:3: archive 'DBSK', key 1: segment ends beyond the record length 8"},
      {"archive DBSK\n field CODE text 8\n key @4:1\nend\n",
       "s.kds:3: archive 'DBSK', bad segment '@4:1'"},
      {"archive DBSK\n field CODE text 8\n key\nend\n",
       "s.kds:3: archive 'DBSK', a key needs at least one segment"},
      {"archive DBSK\n field CODE text 8\n key CODE length=0\nend\n",
       "s.kds:3: archive 'DBSK', key 1: length 0 is not 1 to 65535"},
      {"archive DBSKX\nend\n", "s.kds:1: archive 'DBSKX', bad archive code"},
      {"archive 12A\nend\n", "s.kds:1: archive '12A', bad archive code"},
      {"archive DBSK\nend\narchive DBSK\nend\n",
       "s.kds:3: archive 'DBSK', archive code already used at line 1"},
      {"archive DBSK\n field CODE text 8\n", "s.kds:1: archive 'DBSK', archive without 'end'"},
      {"archive DBSK\n group GRUP\n", "s.kds:2: archive 'DBSK', field 'GRUP': group without"},
      {"field CODE text 8\n", "s.kds:1: 'field' outside an archive"},
      {"archive DBSK \"open\nend\n", "s.kds:1: unterminated quoted text"},
      {"archive DBSK\n colour red\nend\n", "s.kds:2: archive 'DBSK', unknown statement 'colour'"},
      {"archive DBSK\n record 70000\nend\n", "s.kds:1: archive 'DBSK', record length 70000"},
      {"archive DBSK\n record 20\n record 30\nend\n",
       "s.kds:3: archive 'DBSK', record length given twice"},
      {"archive DBSK\n field CODE text 9000\n record 10000\n key CODE\nend\n",
       "s.kds:1: archive 'DBSK', the record image and key info take 10022 bytes; the build takes "
       "at "
       "most 10000"},
  };
  for (const Case& c : cases) {
    CompiledSources out;
    std::vector<std::string> errors;
    EXPECT_FALSE(Compile(c.schema, &out, &errors)) << c.schema;
    ASSERT_FALSE(errors.empty()) << c.schema;
    // With position 0, rfind can match only at the start, so this is a prefix test. Only the first
    // error is compared.
    EXPECT_EQ(errors[0].rfind(c.message, 0), 0u) << "got: " << errors[0] << "\nwant: " << c.message;
  }
}

TEST(CompileTest, LimitsOfTheDictionaryBuild) {
  // 141 one-segment keys fill 1990 bytes of the 2000-byte key index; 142 do not fit.
  for (const int keys : {141, 142}) {
    std::string text = "archive DBSK\n field CODE text 2\n";
    // The same field serves for each key: repeated keys are accepted, so the index grows while the
    // record stays at 2 bytes.
    for (int k = 0; k < keys; ++k) text += " key CODE\n";
    text += "end\n";
    CompiledSources out;
    std::vector<std::string> errors;
    const bool ok = Compile(text, &out, &errors);
    EXPECT_EQ(ok, keys == 141);
    if (!ok) {
      ASSERT_FALSE(errors.empty());
      // 16 + 142 * 14 = 2004, four bytes over the limit.
      EXPECT_NE(errors[0].find("its keys take 2004 bytes"), std::string::npos) << errors[0];
    }
  }
  std::string text;
  for (int a = 0; a < 501; ++a) {
    text += "archive " + std::to_string(a) + "\n field CODE text 2\nend\n";
  }
  CompiledSources out;
  std::vector<std::string> errors;
  EXPECT_FALSE(Compile(text, &out, &errors));
  ASSERT_FALSE(errors.empty());
  EXPECT_EQ(errors[0].rfind("s.kds:1501: archive '500', more than 500 archives", 0), 0u)
      << errors[0];
}

// The demo is checked for the kinds of field and key it contains, not for exact contents. It may
// grow freely, but taking out the last example of a kind checked below fails here.
TEST(CompileTest, TheDemoSchemaCompiles) {
  std::ifstream in(KORVA_SAMPLES_DIR "/demo.kds");
  ASSERT_TRUE(in);
  std::ostringstream text;
  text << in.rdbuf();
  const CompiledSources s = MustCompile(text.str());
  EXPECT_GE(s.archives.size(), 10u);
  bool types[12] = {};
  // Indexed by key length. Other lengths up to 10 are noted as well, but only the four in the name
  // are checked.
  bool key_kinds_2_4_6_10[11] = {};
  bool date_key = false, multi = false, no_keys = false, repeated_group = false, array = false;
  for (const CompiledArchive& a : s.archives) {
    no_keys |= a.keys.empty();
    for (const FieldDescriptor& d : a.fields) {
      // The array has 12 places, so a higher type code has to be stopped before it is used as an
      // index.
      if (!d.IsGroup() && d.Code() < 12) types[d.Code()] = true;
      repeated_group |= d.IsGroup() && d.element_count >= 2;
      array |= !d.IsGroup() && d.element_count >= 2;
    }
    for (const CompiledKey& k : a.keys) {
      multi |= k.segments.size() > 1;
      // k.length is the length of the whole key, which length= can make different from that of its
      // segment. The bound of 10 keeps it inside the array.
      if (k.segments.size() == 1 && k.segments[0].type == 3 && k.length <= 10) {
        key_kinds_2_4_6_10[k.length] = true;
      }
      date_key |= k.segments.size() == 1 && k.segments[0].type == 5;
    }
  }
  for (const int t : {0, 1, 3, 5, 7, 8, 9, 11}) EXPECT_TRUE(types[t]) << "type " << t;
  for (const int n : {2, 4, 6, 10}) EXPECT_TRUE(key_kinds_2_4_6_10[n]) << "numeric key " << n;
  EXPECT_TRUE(date_key);
  EXPECT_TRUE(multi);
  EXPECT_TRUE(no_keys);
  EXPECT_TRUE(repeated_group);
  EXPECT_TRUE(array);
}

}  // namespace
}  // namespace korva::kdic
