/*
 * Runs byte patterns through the in-place reversing functions and compares the results with bytes
 * written out by hand or built by simple swaps. A width list drives most tests: a positive width
 * reverses that many bytes, a negative one skips them but still counts, and a 0 ends the list. The
 * variadic forms are given no buffer size, while the list forms get one and refuse what does not
 * fit. Null addresses must end up in the report log.
 */
#include "memory/byteorder.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "memory/report_log.h"
#include "platform/endian.h"

namespace korva {
namespace {

using Bytes = std::vector<unsigned char>;

Bytes Ramp(size_t n) {
  Bytes b(n);
  for (size_t i = 0; i < n; ++i) b[i] = static_cast<unsigned char>(i);
  return b;
}

TEST(ByteOrder, FieldsAreReversedInPlace) {
  struct Case {
    int32_t n;
    Bytes before, after;
  };
  const Case cases[] = {
      {3, {1, 2, 3, 9}, {3, 2, 1, 9}},
      {1, {1, 2}, {1, 2}},
      {0, {1, 2}, {1, 2}},
      {-4, {1, 2}, {1, 2}},
      {2, {1, 2, 3}, {2, 1, 3}},
      {5, {1, 2, 3, 4, 5, 6}, {5, 4, 3, 2, 1, 6}},
      {8, {1, 2, 3, 4, 5, 6, 7, 8}, {8, 7, 6, 5, 4, 3, 2, 1}},
  };
  // Widths below 2, negative ones included, change nothing. Several cases carry a byte past the
  // field, such as the 9 after width 3, to show a write beyond it.
  for (const Case& c : cases) {
    Bytes b = c.before;
    FlipCard(b.data(), c.n);
    EXPECT_EQ(b, c.after) << c.n;
  }
  Bytes w = {1, 2, 3};
  FlipW(w.data());
  EXPECT_EQ(w, (Bytes{2, 1, 3}));
  Bytes dw = {1, 2, 3, 4, 5};
  FlipDW(dw.data());
  EXPECT_EQ(dw, (Bytes{4, 3, 2, 1, 5}));
}

TEST(ByteOrder, SwappedValuesAgreeWithTheOtherOrdersBytes) {
  const uint32_t values[] = {0, 1, 0x80, 0xff00ff00u, 0x12345678u, 0xfffffffeu};
  for (uint32_t v : values) {
    unsigned char b[4];
    // Storing in one order and loading in the other keeps the check independent of the host:
    // 0x12345678 is stored as 12 34 56 78, loads as 0x78563412, and Swap32 must bring it back.
    StoreBE32(b, v);
    EXPECT_EQ(Swap32(LoadLE32(b)), v);
    EXPECT_EQ(Swap32(Swap32(v)), v);
    const uint16_t h = static_cast<uint16_t>(v);
    StoreBE16(b, h);
    EXPECT_EQ(Swap16(LoadLE16(b)), h);
    // FlipW and FlipDW turn the native bytes of a value into those of its swapped value.
    uint32_t native = v;
    FlipDW(&native);
    EXPECT_EQ(native, Swap32(v));
    uint16_t native16 = h;
    FlipW(&native16);
    EXPECT_EQ(native16, Swap16(h));
  }
}

TEST(ByteOrder, FormatFollowsTheWidthList) {
  struct Case {
    std::vector<int32_t> widths;
    int32_t covered;
    Bytes after;  // of the ramp 00 01 02 ... 0F
  };
  const Case cases[] = {
      {{4, 2, -6, 4},
       16,
       {0x03, 0x02, 0x01, 0x00, 0x05, 0x04, 0x06, 0x07, 0x08, 0x09, 0x0A, 0x0B, 0x0F, 0x0E, 0x0D,
        0x0C}},
      {{1, 2, 1}, 4, {0, 2, 1, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15}},
      {{-1, 2, -1}, 4, {0, 2, 1, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15}},
      {{3, 5}, 8, {2, 1, 0, 7, 6, 5, 4, 3, 8, 9, 10, 11, 12, 13, 14, 15}},
      {{-4, 2, 2, 4, 4}, 16, {0, 1, 2, 3, 5, 4, 7, 6, 11, 10, 9, 8, 15, 14, 13, 12}},
      {{2, -3},
       5,
       {1, 0, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15}},  // a trailing skip counts
      {{16}, 16, {15, 14, 13, 12, 11, 10, 9, 8, 7, 6, 5, 4, 3, 2, 1, 0}},
      {{}, 0, Ramp(16)},
  };
  for (const Case& c : cases) {
    Bytes listed = Ramp(16);
    EXPECT_EQ(FlipFormatList(listed.data(), listed.size(), c.widths), c.covered);
    EXPECT_EQ(listed, c.after);

    // The variadic form reads the same list ended by 0.
    std::vector<int> w(c.widths.begin(), c.widths.end());
    // Pads with zeros so that w[0] to w[5] exist for every case; the longest list has five widths.
    // The empty list passes 0 first and so covers nothing.
    w.resize(6, 0);
    Bytes variadic = Ramp(16);
    EXPECT_EQ(FlipFormat(variadic.data(), w[0], w[1], w[2], w[3], w[4], w[5], 0), c.covered);
    EXPECT_EQ(variadic, c.after);
  }
}

TEST(ByteOrder, ListsInUseConvertTheirRecords) {
  // A resource-file header written big-endian reads back in native order.
  unsigned char header[16];
  StoreBE32(header, 0x66646963u);  // 'fdic'
  StoreBE32(header + 4, 0x4442534Bu);
  StoreBE32(header + 8, 0);
  StoreBE32(header + 12, 100);
  EXPECT_EQ(FlipFormat(header, 4, 4, 4, 4, 0), 16);
  EXPECT_EQ(LoadNative32(header), 0x66646963u);
  EXPECT_EQ(LoadNative32(header + 4), 0x4442534Bu);
  EXPECT_EQ(LoadNative32(header + 12), 100u);

  // The head of a source archive header: 4, 2, skip 6, six times 4.
  Bytes head = Ramp(40);
  StoreBE16(head.data() + 4, 0x4000);
  StoreBE32(head.data() + 32, 7);
  // 4 + 2 + 6 + 6 * 4 = 36, so the last field starts at 32, where the 7 was stored, and bytes 36
  // to 39 stay.
  EXPECT_EQ(FlipFormatList(head.data(), head.size(), {4, 2, -6, 4, 4, 4, 4, 4, 4}), 36);
  EXPECT_EQ(LoadNative16(head.data() + 4), 0x4000u);
  EXPECT_EQ(LoadNative32(head.data() + 32), 7u);
  EXPECT_EQ(head[6], 6);  // the skipped bytes stay
  EXPECT_EQ(head[11], 11);
  EXPECT_EQ(head[36], 36);
}

TEST(ByteOrder, RecordsFollowOneAnother) {
  struct Case {
    int32_t count;
    int32_t covered;
  };
  for (const Case& c : {Case{3, 18}, Case{1, 6}, Case{0, 0}, Case{-2, 0}}) {
    Bytes variadic = Ramp(20);
    EXPECT_EQ(FlipRecords(c.count, variadic.data(), 2, -1, 3, 0), c.covered) << c.count;
    Bytes listed = Ramp(20);
    EXPECT_EQ(FlipRecordsList(c.count, listed.data(), listed.size(), {2, -1, 3}), c.covered);
    Bytes expected = Ramp(20);
    for (int32_t r = 0; r < c.count; ++r) {
      // One record spans 2 + 1 + 3 = 6 bytes. Reversing three bytes moves only the outer two,
      // hence at[3] and at[5]. For a count of 0 or less the ramp stays whole.
      unsigned char* at = expected.data() + 6 * r;
      std::swap(at[0], at[1]);
      std::swap(at[3], at[5]);
    }
    EXPECT_EQ(variadic, expected) << c.count;
    EXPECT_EQ(listed, expected) << c.count;
  }
}

TEST(ByteOrder, CheckedFormsRefuseListsLongerThanTheRecord) {
  struct Case {
    int32_t count;
    size_t size;
    std::vector<int32_t> widths;
    int32_t result;
  };
  const Case cases[] = {
      {1, 16, {4, 4, 4, 4}, 16},
      {1, 15, {4, 4, 4, 4}, kStatusOutOfRange},
      {1, 4, {4, 0, 4, 4}, 4},  // a 0 ends the list
      {1, 2, {-3}, kStatusOutOfRange},
      {4, 16, {4}, 16},
      {5, 16, {4}, kStatusOutOfRange},
      {1, 16, {INT32_MIN}, kStatusOutOfRange},
      {1, 16, {INT32_MAX, INT32_MAX}, kStatusOutOfRange},
      {INT32_MAX, 16, {INT32_MAX}, kStatusOutOfRange},
  };
  for (const Case& c : cases) {
    Bytes b = Ramp(16);
    // The buffer is 16 bytes throughout; only the size passed in varies. The cases with INT32_MIN
    // and INT32_MAX would overflow a total kept in an int32_t.
    EXPECT_EQ(FlipRecordsList(c.count, b.data(), c.size, c.widths), c.result) << c.size;
    if (c.result < 0) {
      // Five records of 4 need 20 bytes. Four would fit in 16, yet none may be touched, so the
      // length has to be checked before the first reversal.
      EXPECT_EQ(b, Ramp(16)) << "converted although refused";
    }
  }
}

TEST(ByteOrder, NullAddressesAreReportedAndNothingHappens) {
  ReportLog log;
  FlipW(nullptr);
  FlipDW(nullptr);
  FlipCard(nullptr, 3);
  EXPECT_EQ(FlipFormat(nullptr, 4, 0), 0);
  EXPECT_EQ(FlipRecords(2, nullptr, 4, 0), 0);
  EXPECT_EQ(FlipFormatList(nullptr, 16, {4}), kStatusBadArgument);
  const std::vector<std::pair<int32_t, std::string>> expected = {
      {-666, "Flip W"},    {-666, "Flip DW"},   {-666, "Flip Card"},
      {-666, "Flip Card"}, {-666, "Flip Card"}, {-666, "Flip Card"},
  };
  // One entry per call, in call order: FlipRecords with a count of 2 still reports once, and the
  // list-driven functions report under the same text as FlipCard.
  EXPECT_EQ(ReportLog::entries(), expected);
}

}  // namespace
}  // namespace korva
