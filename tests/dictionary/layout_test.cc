/*
 * Feeds hand-built byte blocks to the readers, writers and checkers of the dictionary layouts and
 * compares the results with known values. Fixture helpers or the writers under test produce the
 * bytes, and many blocks are then copied into an Exact so that a read past the end is caught. A
 * test usually starts from a sound block, then changes one field or cuts the end and expects a
 * refusal: false from the Read functions, -1 from KeyInfoFromBytes, kStatusOutOfRange from the
 * checkers. The archive dictionary is little-endian while the dbfe is big-endian, so expected byte
 * positions differ between the two. The tests share only the constant kSmallTable and can run in
 * any order.
 */
#include "dictionary/layout.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <memory>
#include <vector>

#include "dictionary/source_fixture.h"
#include "korva/status.h"

namespace korva {
namespace {

using testing::ArchiveDictionaryBytes;
using testing::FieldTableBytes;
using testing::FixtureField;
using testing::FixtureKey;

// A heap copy of exactly the bytes given, so that the address sanitizer sees any read past them.
struct Exact {
  // An empty vector gives a zero-length array, which still has a valid pointer but no readable
  // byte, so even a one-byte read at length 0 is reported.
  explicit Exact(const std::vector<uint8_t>& v) : size(v.size()), bytes(new uint8_t[v.size()]) {
    std::copy(v.begin(), v.end(), bytes.get());
  }
  size_t size;
  std::unique_ptr<uint8_t[]> bytes;
};

// FourCharCode puts the first character in the most significant byte, so 'D' (0x44) leads
// 0x4442534B. The FieldTable id keeps the low 16 bits of the archive code and replaces the upper
// two characters with 'OZ'.
TEST(LayoutTest, FourCharCodesAndFieldTableIds) {
  EXPECT_EQ(kArchiveDictionaryType, 0x66646963u);
  EXPECT_EQ(FourCharCode("DBSK"), 0x4442534Bu);
  EXPECT_EQ(FieldTableIdForArchive(FourCharCode("DBSK")), FourCharCode("OZSK"));
  // Two archives that share their last two characters share one 'ozrc' id.
  EXPECT_EQ(FieldTableIdForArchive(FourCharCode("DBRN")),
            FieldTableIdForArchive(FourCharCode("XXRN")));
  // A plain number works like a code: 12 has the low bytes 0 and 12, and both are kept, the zero
  // included.
  EXPECT_EQ(FieldTableIdForArchive(12), FourCharCode('O', 'Z', 0, 12));
}

// Two fields fill the 14-byte record exactly: NAME covers bytes 0 to 9 and NUMB bytes 10 to 13.
// The table takes 36 bytes, a 12-byte header and two 12-byte descriptors.
const std::vector<uint8_t> kSmallTable =
    FieldTableBytes(14, {{FourCharCode("NAME"), 0, 10, 0, 1}, {FourCharCode("NUMB"), 3, 4, 10, 1}});

// A key with one segment reports that segment's type, while one with several reports type 3
// whatever its segments hold. Key numbers start at 1, and the length returned is the one stored in
// the entry.
TEST(LayoutTest, KeyInfoFromBytes) {
  const std::vector<FixtureKey> keys = {
      {101, 10, {{0, 10, 0}}},              // text key
      {102, 2, {{10, 2, 5}}},               // date key
      {103, 14, {{0, 10, 0}, {10, 4, 0}}},  // two text segments: numeric all the same
      {104, 4, {{10, 4, 3}}},               // numeric
      {105, 6, {}},                         // no segment
  };
  const Exact dict(ArchiveDictionaryBytes(keys, kSmallTable));
  struct Case {
    int32_t key;
    int32_t length;
    int32_t type;  // expected type after the call; 99 = left alone
  } cases[] = {
      {1, 10, 0},  {2, 2, 5},   {3, 14, 3},   {4, 4, 3},           {5, -1, 99},
      {0, -1, 99}, {6, -1, 99}, {-1, -1, 99}, {INT32_MAX, -1, 99},
  };
  for (const Case& c : cases) {
    // Set afresh for each case, so a refused key that wrote to the type would show up instead of
    // hiding behind the previous result.
    int32_t type = 99;
    EXPECT_EQ(KeyInfoFromBytes(dict.bytes.get(), dict.size, c.key, &type), c.length) << c.key;
    EXPECT_EQ(type, c.type) << c.key;
  }
  // The type is optional.
  EXPECT_EQ(KeyInfoFromBytes(dict.bytes.get(), dict.size, 1, nullptr), 10);
}

// With no keys the KeyIndex is just its 16-byte header and the FieldTable follows at once. Such a
// dictionary is valid, but no key number can be described, not even 1.
TEST(LayoutTest, ArchiveWithoutKeys) {
  const Exact dict(ArchiveDictionaryBytes({}, kSmallTable));
  KeyIndexHeader header;
  ASSERT_TRUE(ReadKeyIndexHeader(dict.bytes.get(), dict.size, &header));
  EXPECT_EQ(header.key_index_size, 16u);
  EXPECT_EQ(header.key_count, 0u);
  EXPECT_EQ(header.total_size, 16u + kSmallTable.size());
  for (int32_t k = -1; k <= 3; ++k) {
    int32_t type = 7;
    EXPECT_EQ(KeyInfoFromBytes(dict.bytes.get(), dict.size, k, &type), -1);
    EXPECT_EQ(type, 7);
  }
  EXPECT_EQ(CheckArchiveDictionary(dict.bytes.get(), dict.size), kStatusOk);
}

// Entries have no fixed size: 8 bytes plus 6 for each segment. Here they grow from 14 to 44 bytes,
// so key 3 starts at 16 + 14 + 20 = 50, and a wrong step would land on another id.
TEST(LayoutTest, FindKeyEntryStepsOverEntriesOfEveryLength) {
  std::vector<FixtureKey> keys;
  for (uint16_t k = 0; k < 6; ++k) {
    FixtureKey key{1000u + k, static_cast<uint16_t>(k + 1), {}};
    // The offset and type of the last segment both equal k, which lets the loop below recognise it
    // by value.
    for (uint16_t s = 0; s <= k; ++s) key.segments.push_back({s, 1, static_cast<uint16_t>(k)});
    keys.push_back(key);
  }
  const Exact dict(ArchiveDictionaryBytes(keys, kSmallTable));
  for (int32_t k = 1; k <= 6; ++k) {
    KeyEntryInfo entry;
    ASSERT_EQ(FindKeyEntry(dict.bytes.get(), dict.size, k, &entry), kStatusOk);
    EXPECT_EQ(entry.id, 999u + k);
    EXPECT_EQ(entry.segment_count, k);
    KeySegment last;
    ASSERT_TRUE(ReadKeySegment(dict.bytes.get(), dict.size, entry, entry.segment_count - 1, &last));
    EXPECT_EQ(last.offset, k - 1);
    EXPECT_EQ(last.type, k - 1);
    // Segment indexes start at 0, so segment_count is one too far. Bytes do follow there, from the
    // next entry or the FieldTable, so the refusal has to come from the count and not from the end
    // of the block.
    EXPECT_FALSE(ReadKeySegment(dict.bytes.get(), dict.size, entry, entry.segment_count, &last));
  }
}

// The sound block has two 14-byte entries at 16 and 30, so its KeyIndex ends at 44, where the
// FieldTable starts.
TEST(LayoutTest, KeyIndexLyingAboutItsEntriesIsNeverReadPast) {
  const std::vector<FixtureKey> keys = {{1, 10, {{0, 10, 0}}}, {2, 4, {{10, 4, 3}}}};
  const std::vector<uint8_t> good = ArchiveDictionaryBytes(keys, kSmallTable);
  // A key count above the entries, a segment count running past the KeyIndex, a KeyIndex size
  // below its entries, and each of them cut at every length.
  std::vector<std::vector<uint8_t>> bad;
  std::vector<uint8_t> v = good;
  v[12] = 3;  // three keys announced, two present (the third would read the FieldTable)
  bad.push_back(v);
  v = good;
  // The low byte of the segment count. The entry would now take 8 + 255 * 6 = 1538 bytes, far more
  // than the whole block.
  v[16 + 6] = 0xFF;  // first key: 255 segments
  bad.push_back(v);
  v = good;
  v[4] = 20;  // KeyIndex size 20: the first entry (14 bytes from 16) does not fit
  bad.push_back(v);
  for (const std::vector<uint8_t>& b : bad) {
    EXPECT_EQ(CheckArchiveDictionary(b.data(), b.size()), kStatusOutOfRange);
  }
  // Key 3 of the first: not found in the key count, so -1 without reading; key 2 of the second
  // would step over a 255-segment entry.
  int32_t type = 0;
  EXPECT_EQ(KeyInfoFromBytes(bad[0].data(), bad[0].size(), 3, &type), -1);
  EXPECT_EQ(KeyInfoFromBytes(bad[1].data(), bad[1].size(), 2, &type), -1);
  EXPECT_EQ(KeyInfoFromBytes(bad[2].data(), bad[2].size(), 1, &type), -1);
  for (size_t n = 0; n <= good.size(); ++n) {
    const Exact cut(std::vector<uint8_t>(good.begin(), good.begin() + static_cast<long>(n)));
    // The results are not compared, since a cut inside the FieldTable still leaves both key
    // entries whole. What matters is that no call reads past the cut.
    for (int32_t k = 1; k <= 2; ++k) KeyInfoFromBytes(cut.bytes.get(), cut.size, k, &type);
    // The stored total size stays that of the full block, so the check must refuse any shorter
    // length, even one that ends after the last key entry.
    const int32_t expected = n == good.size() ? kStatusOk : kStatusOutOfRange;
    EXPECT_EQ(CheckArchiveDictionary(cut.bytes.get(), cut.size), expected) << n;
  }
}

TEST(LayoutTest, FieldDescriptorsRoundTrip) {
  // The filler shows up any byte the writers leave unset: the comparison with the expected table
  // covers the whole block, run-time slots included.
  std::vector<uint8_t> table(FieldTableSize(2), 0xEE);
  WriteFieldTableHeader(table.data(), {2, 300});
  const FieldDescriptor a{FourCharCode("GRUP"), 0x8001, 20, 100, 5};
  const FieldDescriptor b{FourCharCode("MEMB"), 11, 8, 104, 1};
  WriteFieldDescriptor(table.data(), 0, a);
  WriteFieldDescriptor(table.data(), 1, b);
  // The same bytes as the fixture writer's, but for the run-time slots, which the writer zeroes.
  std::vector<uint8_t> expected = FieldTableBytes(
      300, {{FourCharCode("GRUP"), 0x8001, 20, 100, 5}, {FourCharCode("MEMB"), 11, 8, 104, 1}});
  std::fill(expected.begin() + 4, expected.begin() + 12, 0);
  EXPECT_EQ(table, expected);
  FieldTableHeader header;
  ASSERT_TRUE(ReadFieldTableHeader(table.data(), table.size(), &header));
  EXPECT_EQ(header.count, 2);
  EXPECT_EQ(header.record_length, 300);
  FieldDescriptor d;
  ASSERT_TRUE(ReadFieldDescriptor(table.data(), table.size(), 0, &d));
  // The top bit of the type marks a group, and Code() returns the type without it. For a group
  // that is the number of member descriptors that follow, so 0x8001 has one.
  EXPECT_TRUE(d.IsGroup());
  EXPECT_EQ(d.Code(), 1);
  EXPECT_EQ(d.name, a.name);
  EXPECT_EQ(d.element_count, 5);
  ASSERT_TRUE(ReadFieldDescriptor(table.data(), table.size(), 1, &d));
  EXPECT_FALSE(d.IsGroup());
  EXPECT_EQ(d.Code(), 11);
  EXPECT_EQ(d.offset, 104);
  EXPECT_EQ(d.Elements(), 1);
  // The name is stored first character in the most significant byte, little-endian: 'MEMB'
  // appears as the bytes B M E M.
  EXPECT_EQ(table[24], 'B');
  EXPECT_EQ(table[27], 'M');
  // Index 2 is past the count. In the next line descriptor 1 would end at byte 36 but only 35 are
  // given.
  EXPECT_FALSE(ReadFieldDescriptor(table.data(), table.size(), 2, &d));
  EXPECT_FALSE(ReadFieldDescriptor(table.data(), table.size() - 1, 1, &d));
}

// A field must end within the record: offset + length * elements. Member offsets refer to the
// first group element, so the last one counts: the member at 8 with two 2-byte elements, in a
// group of four 10-byte elements, ends at 8 + 3 * 10 + 2 * 2 = 42. An offset beyond the record is
// refused even when the length is 0.
TEST(LayoutTest, CheckFieldTable) {
  const uint32_t n = FourCharCode("NAME");
  // The huge case multiplies 65535 by 65535, giving 4294836225. In signed 32-bit arithmetic that
  // would turn negative and seem to fit the record.
  struct Case {
    const char* what;
    uint16_t record_length;
    std::vector<FixtureField> fields;
    int32_t expected;
  } cases[] = {
      {"empty table", 0, {}, kStatusOk},
      {"fields up to the end", 14, {{n, 0, 10, 0, 1}, {n, 3, 4, 10, 0}}, kStatusOk},
      {"field one byte past", 13, {{n, 0, 10, 0, 1}, {n, 3, 4, 10, 1}}, kStatusOutOfRange},
      {"array up to the end", 30, {{n, 3, 10, 0, 3}}, kStatusOk},
      {"array past the end", 29, {{n, 3, 10, 0, 3}}, kStatusOutOfRange},
      {"offset past the end", 100, {{n, 3, 0, 101, 1}}, kStatusOutOfRange},
      {"group to the end",
       42,
       {{n, 0x8002, 10, 2, 4}, {n, 0, 6, 2, 1}, {n, 3, 2, 8, 2}},
       kStatusOk},
      {"group member past the last element",
       41,
       {{n, 0x8002, 10, 2, 4}, {n, 0, 6, 2, 1}, {n, 3, 2, 8, 2}},
       kStatusOutOfRange},
      {"group itself past the end", 41, {{n, 0x8000, 10, 2, 4}}, kStatusOutOfRange},
      {"members beyond the table",
       100,
       {{n, 0x8003, 10, 0, 2}, {n, 0, 6, 0, 1}},
       kStatusOutOfRange},
      {"group inside a group",
       100,
       {{n, 0x8001, 10, 0, 2}, {n, 0x8000, 6, 0, 1}},
       kStatusOutOfRange},
      {"huge element count", 65535, {{n, 3, 65535, 0, 65535}}, kStatusOutOfRange},
  };
  for (const Case& c : cases) {
    const Exact table(FieldTableBytes(c.record_length, c.fields));
    EXPECT_EQ(CheckFieldTable(table.bytes.get(), table.size), c.expected) << c.what;
  }
  // A count that announces more descriptors than the bytes hold.
  std::vector<uint8_t> v = FieldTableBytes(14, {{n, 0, 10, 0, 1}});
  // Two descriptors need 36 bytes but the table has 24. The 11-byte length further down does not
  // even cover the 12-byte header.
  v[0] = 2;
  const Exact short_table(v);
  EXPECT_EQ(CheckFieldTable(short_table.bytes.get(), short_table.size), kStatusOutOfRange);
  EXPECT_EQ(CheckFieldTable(short_table.bytes.get(), 11), kStatusOutOfRange);
}

// The sound block is 30 bytes of KeyIndex plus 36 of FieldTable, 66 in all. The checker requires
// the stored total to equal that sum and to fit the block. With a FieldTable size of 0xFFFFFFFF, a
// 32-bit sum would wrap to 29, so it must not be trusted in that width.
TEST(LayoutTest, CheckArchiveDictionarySizes) {
  const std::vector<uint8_t> good = ArchiveDictionaryBytes({{1, 10, {{0, 10, 0}}}}, kSmallTable);
  ASSERT_EQ(CheckArchiveDictionary(good.data(), good.size()), kStatusOk);
  struct Case {
    const char* what;
    size_t offset;
    uint32_t value;
  } cases[] = {
      {"total size above the block", 0, static_cast<uint32_t>(good.size() + 1)},
      {"total size not the sum", 0, static_cast<uint32_t>(good.size() - 1)},
      {"KeyIndex size below 16", 4, 12},
      {"KeyIndex size far beyond", 4, 0xFFFFFFF0u},
      {"FieldTable size wrapping the sum", 8, 0xFFFFFFFFu},
  };
  for (const Case& c : cases) {
    std::vector<uint8_t> v = good;
    // The sizes are stored little-endian, low byte first, and all four bytes are replaced.
    v[c.offset] = static_cast<uint8_t>(c.value);
    v[c.offset + 1] = static_cast<uint8_t>(c.value >> 8);
    v[c.offset + 2] = static_cast<uint8_t>(c.value >> 16);
    v[c.offset + 3] = static_cast<uint8_t>(c.value >> 24);
    const Exact e(v);
    EXPECT_EQ(CheckArchiveDictionary(e.bytes.get(), e.size), kStatusOutOfRange) << c.what;
  }
  // Trailing bytes beyond the total size are allowed.
  std::vector<uint8_t> longer = good;
  longer.push_back(0);
  EXPECT_EQ(CheckArchiveDictionary(longer.data(), longer.size()), kStatusOk);
}

// Multi-byte numbers put their high byte first, so the small sizes 0x55 and 0x66 appear in the
// last byte of their slots, at 47 and 51. The description fills the final 64 bytes, 52 to 115.
TEST(LayoutTest, DbfeIsBigEndianAtItsOffsets) {
  Dbfe dbfe{};
  dbfe.code = FourCharCode("DBSK");
  dbfe.flags = kDbfeHasKeys;
  dbfe.record_length = 0x0102;
  dbfe.key_count = 2;
  dbfe.field_count = 7;
  dbfe.size_image = 0x11223344;
  dbfe.size_key_info = 0x55;
  dbfe.size_key_data = 0x66;
  std::snprintf(dbfe.description, sizeof dbfe.description, "%s", "Articles");
  uint8_t bytes[kDbfeSize];
  WriteDbfe(bytes, dbfe);
  EXPECT_EQ(bytes[0], 'D');
  EXPECT_EQ(bytes[3], 'K');
  EXPECT_EQ(bytes[4], 0x40);
  EXPECT_EQ(bytes[5], 0x00);
  // The first character of the code is expected here a second time, besides byte 0.
  EXPECT_EQ(bytes[6], 'D');
  EXPECT_EQ(bytes[10], 0);
  EXPECT_EQ(bytes[40], 0x11);
  EXPECT_EQ(bytes[43], 0x44);
  EXPECT_EQ(bytes[47], 0x55);
  EXPECT_EQ(bytes[51], 0x66);
  EXPECT_EQ(bytes[52], 'A');
  EXPECT_EQ(bytes[115], 0);
  Dbfe back;
  ASSERT_TRUE(ReadDbfe(bytes, sizeof bytes, &back));
  EXPECT_TRUE(back.HasKeys());
  EXPECT_EQ(back.code, dbfe.code);
  EXPECT_EQ(back.record_length, dbfe.record_length);
  EXPECT_EQ(back.size_image, dbfe.size_image);
  EXPECT_EQ(back.size_key_info, dbfe.size_key_info);
  EXPECT_EQ(back.size_key_data, dbfe.size_key_data);
  EXPECT_STREQ(back.description, "Articles");
  // One byte short is refused outright, although only the tail of the description would be
  // missing.
  EXPECT_FALSE(ReadDbfe(bytes, kDbfeSize - 1, &back));
  // A description without a zero byte is cut to 63 characters.
  std::memset(bytes + kDbfeDescriptionOffset, 'x', kDbfeDescriptionSize);
  ASSERT_TRUE(ReadDbfe(bytes, sizeof bytes, &back));
  EXPECT_EQ(std::strlen(back.description), 63u);
}

TEST(LayoutTest, SourceKeysAreCheckedAgainstTheKeyInfo) {
  const std::vector<uint8_t> info =
      testing::SourceKeyInfo({{7, 12, {{0, 10, 0}, {10, 2, 3}}}, {8, 4, {{12, 4, 3}}}});
  uint16_t count;
  ASSERT_TRUE(ReadKeyInfoCount(info.data(), info.size(), &count));
  EXPECT_EQ(count, 2);
  SourceKey key;
  ASSERT_TRUE(ReadSourceKey(info.data(), info.size(), kKeyInfoHeaderSize, &key));
  EXPECT_EQ(key.segment_count, 2);
  EXPECT_EQ(key.id, 7u);
  EXPECT_EQ(key.length, 12);
  // ReadSourceSegment takes no size, so it depends on ReadSourceKey having already checked that
  // all segments of this key lie inside the key info.
  const KeySegment s = ReadSourceSegment(info.data(), key, 1);
  EXPECT_EQ(s.offset, 10);
  EXPECT_EQ(s.length, 2);
  EXPECT_EQ(s.type, 3);
  // The segments member is the offset of the key's first segment, so the next key starts right
  // after its two segments.
  const size_t second = key.segments + 2 * kKeySegmentSize;
  ASSERT_TRUE(ReadSourceKey(info.data(), info.size(), second, &key));
  EXPECT_EQ(key.id, 8u);
  // The missing byte belongs to the last segment of key 8, so a key is refused unless its segments
  // are complete too.
  EXPECT_FALSE(ReadSourceKey(info.data(), info.size() - 1, second, &key));
  EXPECT_FALSE(ReadSourceKey(info.data(), info.size(), info.size(), &key));
  EXPECT_FALSE(ReadKeyInfoCount(info.data(), 3, &count));
}

// The list is a 16-bit count followed by 4-byte codes, 10 bytes for two names. Indexes start at 0,
// and reading the count already requires the whole list to be present, so 9 bytes fail.
TEST(LayoutTest, DbNames) {
  std::vector<uint8_t> v;
  testing::PutLE16(v, 2);
  testing::PutLE32(v, FourCharCode("DBSK"));
  testing::PutLE32(v, FourCharCode("DBAC"));
  uint16_t count;
  ASSERT_TRUE(ReadDbNamesCount(v.data(), v.size(), &count));
  EXPECT_EQ(count, 2);
  uint32_t code;
  ASSERT_TRUE(ReadDbName(v.data(), v.size(), 1, &code));
  EXPECT_EQ(code, FourCharCode("DBAC"));
  EXPECT_FALSE(ReadDbName(v.data(), v.size(), 2, &code));
  EXPECT_FALSE(ReadDbNamesCount(v.data(), v.size() - 1, &count));
}

}  // namespace
}  // namespace korva
