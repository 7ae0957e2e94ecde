/*
 * Pins the byte layout of the record header and the verdicts of its check. Headers built in memory
 * are stored into raw bytes and compared or loaded back, and the check runs over pairs of magic
 * and state. The tests share no state, so their order does not matter.
 */
#include "records/record_buffer.h"

#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "records/status.h"

namespace korva {
namespace {

TEST(RecordHeader, StoredLittleEndianAtItsOffsets) {
  RecordHeader h = NewRecordHeader();
  h.state = kRecordStateValid;
  h.company = -3;
  h.archive = 0x4442534B;
  h.record_id = 0x01020304;
  h.detail_archive = 0x0A0B0C0D;
  h.data_length = 500;
  h.key_length = 7;
  h.scan_handle = 0xF0E0D0C0;
  // The extra byte holds 0xA5 as a guard: a store that writes past the header changes it.
  uint8_t bytes[kRecordHeaderSize + 1];
  bytes[kRecordHeaderSize] = 0xA5;
  StoreRecordHeader(bytes, h);
  // Nine 32-bit words, low byte first: state 737 is 0x02E1 and gives E1 02 00 00, company -3 gives
  // FD FF FF FF.
  const uint8_t expected[kRecordHeaderSize] = {
      0x78, 0x65, 0x4D, 0x66, 0xE1, 0x02, 0,    0,    0xFD, 0xFF, 0xFF, 0xFF,
      0x4B, 0x53, 0x42, 0x44, 0x04, 0x03, 0x02, 0x01, 0x0D, 0x0C, 0x0B, 0x0A,
      0xF4, 0x01, 0,    0,    7,    0,    0,    0,    0xC0, 0xD0, 0xE0, 0xF0};
  EXPECT_EQ(std::memcmp(bytes, expected, kRecordHeaderSize), 0);
  EXPECT_EQ(bytes[kRecordHeaderSize], 0xA5);
  const RecordHeader back = LoadRecordHeader(bytes);
  EXPECT_EQ(std::memcmp(&back, &h, sizeof h), 0);
}

TEST(RecordHeader, CheckAcceptsOnlyMagicWithState737) {
  struct Case {
    uint32_t magic;
    int32_t state;
    int32_t result;
  };
  // A negative state comes back unchanged even under a wrong magic, as with -5; other mismatches
  // give kStatusBadRecord.
  const Case cases[] = {
      {kRecordMagic, 737, 0},
      {kRecordMagic, 0, kStatusBadRecord},
      {kRecordMagic, 736, kStatusBadRecord},
      {kRecordMagic, -22, -22},
      {0x78654D66, 737, kStatusBadRecord},  // the magic's bytes in the wrong order
      {0, 737, kStatusBadRecord},
      {0, 0, kStatusBadRecord},
      {0x12345678, -5, -5},
  };
  for (const Case& c : cases) {
    RecordHeader h = NewRecordHeader();
    h.magic = c.magic;
    h.state = c.state;
    EXPECT_EQ(CheckRecordHeader(h), c.result) << std::hex << c.magic << " " << std::dec << c.state;
  }
}

TEST(RecordHeader, NewHeaderIsMagicAndZeros) {
  uint8_t bytes[kRecordHeaderSize];
  // Filled with a nonzero byte first, so each zero found below was written by the store.
  std::memset(bytes, 0xA5, sizeof bytes);
  StoreRecordHeader(bytes, NewRecordHeader());
  const uint8_t magic[4] = {0x78, 0x65, 0x4D, 0x66};
  EXPECT_EQ(std::memcmp(bytes, magic, 4), 0);
  for (int i = 4; i < kRecordHeaderSize; ++i) EXPECT_EQ(bytes[i], 0) << i;
  EXPECT_EQ(CheckRecordHeader(LoadRecordHeader(bytes)), kStatusBadRecord);
}

}  // namespace
}  // namespace korva
