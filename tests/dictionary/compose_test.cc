#include "dictionary/compose.h"

#include <gtest/gtest.h>

#include <memory>
#include <vector>

#include "dictionary/layout.h"
#include "dictionary/source_fixture.h"
#include "korva/status.h"

namespace korva {
namespace {

using testing::FieldTableBytes;
using testing::FixtureKey;
using testing::FixtureSource;
using testing::GetLE16;
using testing::GetLE32;
using testing::SourceFdic;

// Runs ComposeKeyIndex over a source resource held in exactly-sized heap copies (the dbfe and the
// remainder apart), so that any read past the resource is seen by the address sanitizer.
int32_t Compose(const std::vector<uint8_t>& resource, std::vector<uint8_t>* key_index,
                size_t area_size = kKeyIndexAreaSize) {
  if (resource.size() < kDbfeSize) return kStatusOutOfRange;
  std::unique_ptr<uint8_t[]> dbfe(new uint8_t[kDbfeSize]);
  std::copy(resource.begin(), resource.begin() + kDbfeSize, dbfe.get());
  const size_t rest = resource.size() - kDbfeSize;
  std::unique_ptr<uint8_t[]> remainder(new uint8_t[rest == 0 ? 1 : rest]);
  std::copy(resource.begin() + kDbfeSize, resource.end(), remainder.get());
  std::unique_ptr<uint8_t[]> area(new uint8_t[area_size]);
  const int32_t n = ComposeKeyIndex(dbfe.get(), remainder.get(), rest, area.get(), area_size);
  if (n > 0 && key_index != nullptr) key_index->assign(area.get(), area.get() + n);
  return n;
}

FixtureSource TwoKeySource() {
  FixtureSource s;
  s.code = FourCharCode("DBSK");
  s.image = std::vector<uint8_t>(30, ' ');
  s.keys = {{0x11223344, 10, {{0, 10, 0}}}, {0x55, 16, {{10, 2, 3}, {12, 4, 3}, {16, 10, 0}}}};
  s.key_data = {1, 2, 3, 4, 5};
  return s;
}

TEST(ComposeTest, KeyIndexFromTwoKeys) {
  std::vector<uint8_t> ki;
  ASSERT_EQ(Compose(SourceFdic(TwoKeySource()), &ki), 16 + 14 + 26);
  const std::vector<uint8_t> expected = {
      0,    0,    0,    0,    56, 0, 0,  0, 0, 0, 0, 0, 2,  0, 0,  0,  // header: size 56, 2 keys
      0x44, 0x33, 0x22, 0x11, 10, 0, 1,  0,  // key 1: id, length 10, 1 segment
      0,    0,    10,   0,    0,  0,         //   segment 0, 10, 0
      0x55, 0,    0,    0,    16, 0, 3,  0,  // key 2: id, length 16, 3 segments
      10,   0,    2,    0,    3,  0, 12, 0, 4, 0, 3, 0, 16, 0, 10, 0, 0, 0,
  };
  EXPECT_EQ(ki, expected);
}

TEST(ComposeTest, WithoutTheKeysFlagTheKeyIndexIsSixteenBytes) {
  FixtureSource s = TwoKeySource();
  s.has_keys = false;
  // Whatever the sizes say: the key info is not looked at.
  s.size_image = 0x7FFFFFFF;
  s.size_key_info = 0x7FFFFFFF;
  std::vector<uint8_t> ki;
  ASSERT_EQ(Compose(SourceFdic(s), &ki), 16);
  const std::vector<uint8_t> expected = {0, 0, 0, 0, 16, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0};
  EXPECT_EQ(ki, expected);
}

TEST(ComposeTest, SizesPointingOutsideTheResourceAreRefused) {
  const std::vector<uint8_t> good = SourceFdic(TwoKeySource());
  const int64_t image = 30, info = static_cast<int64_t>(good.size()) - 116 - 30 - 5;
  struct Case {
    const char* what;
    int64_t size_image, size_key_info;
    int32_t expected;
  } cases[] = {
      {"as written", image, info, 56},
      {"key info up to the end of the resource", image, info + 5, 56},
      {"key info one past the end", image, info + 6, kStatusOutOfRange},
      {"sizeimage beyond the resource", 100000, info, kStatusOutOfRange},
      {"sizeimage wrapping with sizekeyinfo", 0xFFFFFFF0, 0x20, kStatusOutOfRange},
      {"sizekeyinfo huge", image, 0xFFFFFFFF, kStatusOutOfRange},
      {"key info shorter than its head", image, 3, kStatusOutOfRange},
      {"key info shorter than its keys", image, info - 1, kStatusOutOfRange},
      {"sizeimage moved by one", image + 1, info, kStatusOutOfRange},
  };
  for (const Case& c : cases) {
    FixtureSource s = TwoKeySource();
    s.size_image = c.size_image;
    s.size_key_info = c.size_key_info;
    const int32_t result = Compose(SourceFdic(s), nullptr);
    if (c.expected > 0) {
      EXPECT_EQ(result, c.expected) << c.what;
    } else {
      EXPECT_EQ(result, kStatusOutOfRange) << c.what;
    }
  }
}

TEST(ComposeTest, KeyIndexAreaLimit) {
  // One-segment keys take 14 bytes each: 141 of them fill 16 + 1974 = 1990 bytes; the 142nd
  // would need 2004.
  for (const size_t keys : {size_t{141}, size_t{142}}) {
    FixtureSource s;
    for (size_t k = 0; k < keys; ++k) s.keys.push_back({static_cast<uint32_t>(k), 2, {{0, 2, 3}}});
    std::vector<uint8_t> ki;
    const int32_t n = Compose(SourceFdic(s), &ki);
    if (keys == 141) {
      ASSERT_EQ(n, 1990);
      int32_t type = 0;
      std::vector<uint8_t> dict = ki;  // a KeyIndex alone still answers key descriptions
      dict[4] = static_cast<uint8_t>(n);
      dict[5] = static_cast<uint8_t>(n >> 8);
      EXPECT_EQ(KeyInfoFromBytes(dict.data(), dict.size(), 141, &type), 2);
    } else {
      EXPECT_EQ(n, kStatusOutOfRange);
    }
  }
  // A smaller area is honoured exactly: a 30-byte KeyIndex fits 30 bytes, not 29.
  FixtureSource s;
  s.keys = {{1, 2, {{0, 2, 3}}}};
  EXPECT_EQ(Compose(SourceFdic(s), nullptr, 30), 30);
  EXPECT_EQ(Compose(SourceFdic(s), nullptr, 29), kStatusOutOfRange);
}

// A source resource cut at every length, or with any one byte changed, gives a KeyIndex that is
// sound (every key entry lies inside it) or a refusal, and is never read past its end.
TEST(ComposeTest, TruncatedOrCorruptedSourcesNeverReadOutOfBounds) {
  const std::vector<uint8_t> good = SourceFdic(TwoKeySource());
  auto check_sound = [](const std::vector<uint8_t>& resource) {
    std::vector<uint8_t> ki;
    const int32_t n = Compose(resource, &ki);
    if (n < 0) {
      EXPECT_EQ(n, kStatusOutOfRange);
      return false;
    }
    EXPECT_GE(n, 16);
    const std::vector<uint8_t> table = FieldTableBytes(0, {});
    std::vector<uint8_t> dict(ki.size() + table.size());
    std::copy(table.begin(), table.end(), dict.begin());
    JoinArchiveDictionary(dict.data(), table.size(), ki.data(), ki.size());
    EXPECT_EQ(CheckArchiveDictionary(dict.data(), dict.size()), kStatusOk);
    return true;
  };
  size_t built = 0;
  for (size_t n = kDbfeSize; n <= good.size(); ++n) {
    built += check_sound(std::vector<uint8_t>(good.begin(), good.begin() + static_cast<long>(n)));
  }
  // Everything from the end of the key info on is not needed: the last 5 bytes (key data).
  EXPECT_EQ(built, 6u);
  for (size_t at = 0; at < good.size(); ++at) {
    for (const uint8_t value : {uint8_t{0x00}, uint8_t{0xFF}, uint8_t{0x7F}}) {
      std::vector<uint8_t> v = good;
      v[at] = value;
      check_sound(v);
    }
  }
}

TEST(ComposeTest, JoinPutsTheKeyIndexInFrontOfTheFieldTable) {
  std::vector<uint8_t> ki;
  ASSERT_EQ(Compose(SourceFdic(TwoKeySource()), &ki), 56);
  const std::vector<uint8_t> table = FieldTableBytes(
      30, {{FourCharCode("CODE"), 0, 10, 0, 1}, {FourCharCode("QTY_"), 3, 2, 10, 1}});
  std::vector<uint8_t> block(table.size() + ki.size(), 0xCC);
  std::copy(table.begin(), table.end(), block.begin());
  JoinArchiveDictionary(block.data(), table.size(), ki.data(), ki.size());
  EXPECT_EQ(GetLE32(block, 0), block.size());
  EXPECT_EQ(GetLE32(block, 4), 56u);
  EXPECT_EQ(GetLE32(block, 8), table.size());
  EXPECT_EQ(GetLE32(block, 12), 2u);
  EXPECT_TRUE(std::equal(block.begin() + 16, block.begin() + 56, ki.begin() + 16));
  EXPECT_TRUE(std::equal(block.begin() + 56, block.end(), table.begin()));
  EXPECT_EQ(CheckArchiveDictionary(block.data(), block.size()), kStatusOk);
  int32_t type = 0;
  EXPECT_EQ(KeyInfoFromBytes(block.data(), block.size(), 2, &type), 16);
  EXPECT_EQ(type, 3);
  EXPECT_EQ(GetLE16(block, 56 + 2), 30);  // the record length, read where the FieldTable lies
}

TEST(ComposeTest, ArchiveListHoldsFiveHundredCodes) {
  std::vector<uint8_t> area(kArchiveListSize);
  ArchiveList list{area.data(), 0};
  for (uint32_t i = 0; i < 500; ++i) ASSERT_TRUE(ArchiveListAppend(&list, 0x41000000u + i));
  EXPECT_FALSE(ArchiveListAppend(&list, 1));
  EXPECT_EQ(list.count, 500u);
  EXPECT_EQ(ArchiveListAt(list, 499), 0x41000000u + 499);
  std::vector<uint8_t> names(DbNamesSize(500));
  ComposeDbNames(list, names.data());
  uint16_t count;
  ASSERT_TRUE(ReadDbNamesCount(names.data(), names.size(), &count));
  EXPECT_EQ(count, 500);
  uint32_t code;
  ASSERT_TRUE(ReadDbName(names.data(), names.size(), 0, &code));
  EXPECT_EQ(code, 0x41000000u);
  ASSERT_TRUE(ReadDbName(names.data(), names.size(), 499, &code));
  EXPECT_EQ(code, 0x41000000u + 499);
}

}  // namespace
}  // namespace korva
