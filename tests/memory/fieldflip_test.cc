/*
 * Checks the conversion of a field table between byte orders, and of a record whose layout such a
 * table describes. MakeTable lays out a table in native order; the table test flips it there and
 * back, while the record tests pass it unflipped as the guide to numbers, texts and groups. The
 * RecordFlip fixture works out its expected bytes from fixed positions without reading the table,
 * so a mistake in following descriptors shows. The last test uses tables that claim more than the
 * table or record holds.
 */
#include "memory/fieldflip.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "memory/report_log.h"
#include "platform/endian.h"
#include "platform/fourcc.h"

namespace korva {
namespace {

using Bytes = std::vector<unsigned char>;

// One descriptor as the tests write it. For a group, type holds kGroup plus the number of member
// descriptors that follow, size is the distance between elements, and count is the number of
// elements.
struct Field {
  uint32_t name;
  uint16_t type, size, offset, count;
};

constexpr uint16_t kGroup = kFieldGroupBit;

// A field table in native order, exactly as long as its header and descriptors.
Bytes MakeTable(uint16_t record_length, const std::vector<Field>& fields) {
  Bytes t(kFieldTableHeaderSize + kFieldDescriptorSize * fields.size(), 0);
  StoreNative16(t.data(), static_cast<uint16_t>(fields.size()));
  StoreNative16(t.data() + 2, record_length);
  StoreNative32(t.data() + 4, 0xAAAAAAAAu);  // run-time slots: meaningless here
  StoreNative32(t.data() + 8, 0xBBBBBBBBu);
  for (size_t i = 0; i < fields.size(); ++i) {
    unsigned char* d = t.data() + kFieldTableHeaderSize + kFieldDescriptorSize * i;
    StoreNative32(d, fields[i].name);
    StoreNative16(d + 4, fields[i].type);
    StoreNative16(d + 6, fields[i].size);
    StoreNative16(d + 8, fields[i].offset);
    StoreNative16(d + 10, fields[i].count);
  }
  return t;
}

TEST(FieldTableFlip, ConvertsHeaderAndDescriptorsInBothDirections) {
  // Three descriptors: swapped, the count would read 768, which would run far past the table.
  const std::vector<Field> fields = {
      {0x41424344u, 7, 4, 0, 1},
      {0x45464748u, kGroup | 1, 6, 4, 2},
      {0x494A4B4Cu, 0x0102, 2, 4, 1},
  };
  const Bytes native = MakeTable(16, fields);
  Bytes t = native;
  // The flag says whether the table is native on entry. With true the count can be read before it
  // is swapped; with false, on the way back, it must be swapped first to read 3.
  FlipFieldTable(t.data(), true);
  EXPECT_EQ(LoadBE16(t.data()), 3u);
  EXPECT_EQ(LoadBE16(t.data() + 2), 16u);
  EXPECT_EQ(LoadNative32(t.data() + 4), 0xAAAAAAAAu);  // the slots are left alone
  EXPECT_EQ(LoadNative32(t.data() + 8), 0xBBBBBBBBu);
  for (size_t i = 0; i < fields.size(); ++i) {
    const unsigned char* d = t.data() + kFieldTableHeaderSize + kFieldDescriptorSize * i;
    EXPECT_EQ(LoadBE32(d), fields[i].name) << i;
    EXPECT_EQ(LoadBE16(d + 4), fields[i].type) << i;
    EXPECT_EQ(LoadBE16(d + 6), fields[i].size) << i;
    EXPECT_EQ(LoadBE16(d + 8), fields[i].offset) << i;
    EXPECT_EQ(LoadBE16(d + 10), fields[i].count) << i;
  }
  FlipFieldTable(t.data(), false);
  EXPECT_EQ(t, native);

  // The explicit form: descriptors kept apart from the header.
  Bytes head(native.begin(), native.begin() + kFieldTableHeaderSize);
  Bytes list(native.begin() + kFieldTableHeaderSize, native.end());
  // Header and descriptors lie in separate vectors, so the descriptors are reachable only through
  // the second address, while their count still comes from the header.
  FlipFieldTable(head.data(), list.data(), true);
  EXPECT_EQ(LoadBE16(head.data()), 3u);
  EXPECT_EQ(LoadBE32(list.data() + kFieldDescriptorSize * 2), fields[2].name);
  FlipFieldTable(head.data(), list.data(), false);
  EXPECT_TRUE(std::equal(head.begin(), head.end(), native.begin()));
  EXPECT_TRUE(std::equal(list.begin(), list.end(), native.begin() + kFieldTableHeaderSize));
}

TEST(TextTables, AreInversePermutationsThatKeepSharedCharacters) {
  for (int b = 0x80; b <= 0xFF; ++b) {
    const uint8_t win = kTextMacRomanToWindows1252[b - 0x80];
    // Guards the index below, which would be negative for a smaller code. If all 128 codes come
    // back, no two share a target, so each table fully inverts the other.
    ASSERT_GE(win, 0x80) << b;
    EXPECT_EQ(kTextWindows1252ToMacRoman[win - 0x80], b) << b;
  }
  struct Pair {
    uint8_t mac, win;
    const char* character;
  };
  // In the last pair, Mac Roman's caron has no counterpart in Windows-1252 and takes a code left
  // over there, so that a round trip loses nothing.
  const Pair shared[] = {
      {0x80, 0xC4, "A diaeresis"}, {0x8E, 0xE9, "e acute"},        {0xA7, 0xDF, "sharp s"},
      {0xDB, 0x80, "euro sign"},   {0xA5, 0x95, "bullet"},         {0xAA, 0x99, "trade mark"},
      {0xD0, 0x96, "en dash"},     {0xCA, 0xA0, "no-break space"}, {0xE3, 0x84, "low quote"},
      {0xD2, 0x93, "left quote"},  {0xBF, 0xF8, "o slash"},        {0xFF, 0xFE, "unpaired caron"},
  };
  for (const Pair& p : shared) {
    EXPECT_EQ(kTextMacRomanToWindows1252[p.mac - 0x80], p.win) << p.character;
  }
}

// A record layout with every kind of field; the record is the ramp 0, 1, 2, ... with text bytes
// of both character sets in the text fields.
class RecordFlip : public ::testing::Test {
 protected:
  static constexpr uint16_t kLength = 40;
  // The group covers bytes 19 to 30: two elements of 6 bytes, each a 2-byte number and a 4-byte
  // text. Member offsets place the first element; the second lies 6 further on, at 25 and 27. F006
  // would span 38 to 41, past the length of 40, so bytes 38 and 39 stay too.
  RecordFlip()
      : table_(MakeTable(kLength,
                         {
                             {FourCharCode("F001"), 7, 4, 0, 1},   // a number
                             {FourCharCode("F002"), 11, 5, 4, 1},  // scale byte, then the number
                             {FourCharCode("F003"), 3, 2, 9, 3},   // an array of three
                             {FourCharCode("F004"), 0, 4, 15, 1},  // text
                             {FourCharCode("G001"), kGroup | 2, 6, 19, 2},
                             {FourCharCode("M001"), 5, 2, 19, 1},  // member number
                             {FourCharCode("M002"), 2, 4, 21, 1},  // member text
                             {FourCharCode("F005"), 9, 4, 31, 0},  // no element: left alone
                             {FourCharCode("F006"), 9, 4, 38, 1},  // beyond the record length
                         })) {
    for (size_t i = 0; i < original_.size(); ++i) original_[i] = static_cast<unsigned char>(i);
    // Gives codes from 0xB0 (byte 16) to 0xDA (byte 30), all within the tables. The other bytes
    // are at most 47 and stay as they are in translation.
    for (size_t at : kTextBytes) original_[at] = static_cast<unsigned char>(0x80 + at * 3);
  }

  // The record as a mode should leave it: the number ranges reversed unless the mode leaves
  // numbers alone, the text bytes translated by `table` when given.
  Bytes Expected(bool numbers, const uint8_t* table) const {
    Bytes e = original_;
    if (numbers) {
      // The range at 5 leaves out the scale byte at 4. The array gives 9, 11 and 13, the group's
      // number 19 and 19 + 6 = 25.
      const std::pair<size_t, size_t> ranges[] = {{0, 4},  {5, 4},  {9, 2}, {11, 2},
                                                  {13, 2}, {19, 2}, {25, 2}};
      for (auto [at, n] : ranges) std::reverse(e.begin() + at, e.begin() + at + n);
    }
    if (table != nullptr) {
      // No number range holds a text byte, so the order of the two steps does not matter.
      for (size_t at : kTextBytes) e[at] = table[e[at] - 0x80];
    }
    return e;
  }

  static constexpr size_t kTextBytes[] = {16, 17, 22, 24, 27, 30};
  Bytes table_;
  Bytes original_ = Bytes(kLength + 8);  // 8 bytes past the record length must stay
};

TEST_F(RecordFlip, EachTextModeConvertsNumbersAndTranslatesTexts) {
  struct Case {
    int32_t mode;
    bool numbers;
    const uint8_t* table;
  };
  const Case cases[] = {
      {0, true, nullptr},
      {1, true, nullptr},
      {kFlipTextMacToWindows, true, kTextMacRomanToWindows1252},
      {kFlipTextWindowsToMac, true, kTextWindows1252ToMacRoman},
      {kFlipTextOnlyMacToWindows, false, kTextMacRomanToWindows1252},
      {kFlipTextOnlyWindowsToMac, false, kTextWindows1252ToMacRoman},
  };
  for (const Case& c : cases) {
    Bytes record = original_;
    FlipRecordByFields(table_.data(), record.data(), c.mode);
    EXPECT_EQ(record, Expected(c.numbers, c.table)) << "mode " << c.mode;

    Bytes apart = original_;
    FlipRecordByFields(table_.data(), table_.data() + kFieldTableHeaderSize, apart.data(), c.mode);
    EXPECT_EQ(apart, record) << "mode " << c.mode;
  }
}

TEST_F(RecordFlip, ThereAndBackRestoresTheRecord) {
  Bytes record = original_;
  FlipRecordByFields(table_.data(), record.data(), kFlipTextMacToWindows);
  // Without this, a conversion that does nothing would pass. Reversing twice restores the numbers,
  // but the texts need the opposite mode on the way back.
  EXPECT_NE(record, original_);
  FlipRecordByFields(table_.data(), record.data(), kFlipTextWindowsToMac);
  EXPECT_EQ(record, original_);
}

TEST_F(RecordFlip, MissingRecordOrTableIsReported) {
  ReportLog log;
  FlipRecordByFields(nullptr, original_.data(), 0);
  FlipFieldTable(nullptr, true);
  FlipFieldTable(table_.data(), nullptr, true);
  if constexpr (sizeof(void*) == sizeof(uint32_t)) {
    // Where addresses fit the record slot, a table whose slot names the record needs no record.
    Bytes record = original_;
    StoreNative32(table_.data() + 8,
                  static_cast<uint32_t>(reinterpret_cast<uintptr_t>(record.data())));
    FlipRecordByFields(table_.data(), nullptr, 0);
    EXPECT_EQ(record, Expected(true, nullptr));
    // With the slot cleared, no record is named, so the null call below is reported on these hosts
    // too.
    StoreNative32(table_.data() + 8, 0);
  }
  const Bytes table_before = table_;
  FlipRecordByFields(table_.data(), nullptr, 0);
  EXPECT_EQ(table_, table_before);
  const ReportLog::Entries expected = {
      {-666, "Flip Image"}, {-666, "Flip Image"}, {-666, "Flip Image"}, {-666, "Flip Card"}};
  // A missing table or descriptor list reports as Flip Image, a missing record as Flip Card. The
  // call served by the slot adds no entry.
  EXPECT_EQ(ReportLog::entries(), expected);
}

TEST(RecordFlipBounds, GroupsClaimingTooMuchAndNestedGroupsStayInBounds) {
  struct Case {
    const char* what;
    std::vector<Field> fields;
    Bytes after;  // of the ramp 0 ... 11
  };
  // In the first case two elements 4 apart hold one 2-byte member each, so bytes 0-1 and 4-5 are
  // reversed. In the third, five elements of 4 would need 20 bytes, and only the three within 12
  // are converted. In the last, the empty group leaves bytes 4 to 7 alone: its member is not
  // converted as a field of its own.
  const Case cases[] = {
      {"a group claiming more members than the table holds",
       {{FourCharCode("G001"), kGroup | 5, 4, 0, 2}, {FourCharCode("M001"), 1, 2, 0, 1}},
       {1, 0, 2, 3, 5, 4, 6, 7, 8, 9, 10, 11}},
      {"a group inside a group is left alone, the plain members are converted",
       {{FourCharCode("G001"), kGroup | 3, 6, 0, 2},
        {FourCharCode("H001"), kGroup | 1, 2, 0, 1},
        {FourCharCode("M001"), 1, 2, 0, 1},
        {FourCharCode("M002"), 1, 4, 2, 1}},
       {1, 0, 5, 4, 3, 2, 7, 6, 11, 10, 9, 8}},
      {"group elements past the record length",
       {{FourCharCode("G001"), kGroup | 1, 4, 0, 5}, {FourCharCode("M001"), 1, 4, 0, 1}},
       {3, 2, 1, 0, 7, 6, 5, 4, 11, 10, 9, 8}},
      {"a one-byte number and an empty group",
       {{FourCharCode("F001"), 1, 1, 0, 1},
        {FourCharCode("G001"), kGroup | 1, 4, 4, 0},
        {FourCharCode("M001"), 1, 4, 4, 1}},
       {0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11}},
  };
  for (const Case& c : cases) {
    const Bytes table = MakeTable(12, c.fields);
    Bytes record(12);
    for (size_t i = 0; i < record.size(); ++i) record[i] = static_cast<unsigned char>(i);
    FlipRecordByFields(table.data(), record.data(), 0);
    EXPECT_EQ(record, c.after) << c.what;
  }
}

}  // namespace
}  // namespace korva
