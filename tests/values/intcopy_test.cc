#include "values/intcopy.h"

#include <gtest/gtest.h>

#include <vector>

namespace korva {
namespace {

using Bytes = std::vector<uint8_t>;

// Copies into a destination followed by guard bytes and checks that the guard stays.
Bytes Copy(bool sign, const Bytes& src, int32_t dst_size) {
  Bytes dst(static_cast<size_t>(dst_size) + 3, 0xA5);
  if (sign) {
    SignExtendCopy(src.data(), static_cast<int32_t>(src.size()), dst.data(), dst_size);
  } else {
    ZeroExtendCopy(src.data(), static_cast<int32_t>(src.size()), dst.data(), dst_size);
  }
  for (size_t i = static_cast<size_t>(dst_size); i < dst.size(); ++i) EXPECT_EQ(dst[i], 0xA5);
  dst.resize(static_cast<size_t>(dst_size));
  return dst;
}

TEST(IntCopy, ExtendingCopies) {
  struct Case {
    Bytes src;
    int32_t dst_size;
    Bytes sign_extended;
    Bytes zero_extended;
  };
  const Case cases[] = {
      {{0xFE, 0xFF}, 4, {0xFE, 0xFF, 0xFF, 0xFF}, {0xFE, 0xFF, 0x00, 0x00}},
      {{0xFE, 0x7F}, 4, {0xFE, 0x7F, 0x00, 0x00}, {0xFE, 0x7F, 0x00, 0x00}},
      {{0x80}, 3, {0x80, 0xFF, 0xFF}, {0x80, 0x00, 0x00}},
      {{0x01, 0x02, 0x03, 0x84}, 2, {0x01, 0x02}, {0x01, 0x02}},  // cut: the low bytes
      {{0x01, 0x82}, 2, {0x01, 0x82}, {0x01, 0x82}},
      {{}, 2, {0x00, 0x00}, {0x00, 0x00}},
      {{0xFF}, 0, {}, {}},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(Copy(true, c.src, c.dst_size), c.sign_extended);
    EXPECT_EQ(Copy(false, c.src, c.dst_size), c.zero_extended);
  }
}

TEST(IntCopy, PutIntNAndGetIntN) {
  struct Case {
    int32_t width;
    int32_t value;  // put
    Bytes field;    // what the put writes
    int32_t read;   // what a get of that field gives
  };
  const Case cases[] = {
      {6, -2, {0xFE, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF}, -2},
      {6, 0x12345678, {0x78, 0x56, 0x34, 0x12, 0x00, 0x00}, 0x12345678},
      {4, -2147483647 - 1, {0x00, 0x00, 0x00, 0x80}, -2147483647 - 1},
      {2, -2, {0xFE, 0xFF}, -2},
      {2, 32766, {0xFE, 0x7F}, 32766},
      {2, 0x12345678, {0x78, 0x56}, 0x5678},  // narrower: the low bytes only
      {1, 0x180, {0x80}, -128},               // read back sign-extended
      {0, 7, {}, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.value);
    Bytes field(static_cast<size_t>(c.width) + 2, 0xA5);
    PutIntN(c.width, c.value, field.data());
    EXPECT_EQ(field[static_cast<size_t>(c.width)], 0xA5);
    field.resize(static_cast<size_t>(c.width));
    EXPECT_EQ(field, c.field);
    EXPECT_EQ(GetIntN(c.width, field.data()), c.read);
  }
  // A wider field gives its low four bytes.
  const Bytes wide = {0x01, 0x00, 0x00, 0x80, 0x55, 0x66};
  EXPECT_EQ(GetIntN(6, wide.data()), -2147483647);
}

}  // namespace
}  // namespace korva
