/*
 * Checks the byte-order loads and stores against fixed byte patterns, and the error-report hook
 * against a counting function. The endian tests work on raw byte arrays at shifted addresses, so
 * alignment and overrun show up directly. The hook is process-wide state, so its test saves the
 * one it finds and sets it again at the end.
 */
#include "platform/endian.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>

#include "platform/report.h"

namespace korva {
namespace {

// Bytes 11 22 33 44 55 66 77 88 read at every alignment, and the same values stored back.
TEST(Endian, LoadsAndStoresBothOrdersAtAnyAlignment) {
  const unsigned char pattern[8] = {0x11, 0x22, 0x33, 0x44, 0x55, 0x66, 0x77, 0x88};
  for (int shift = 0; shift < 8; ++shift) {
    // The largest shift, 7, plus the widest field, 8 bytes, ends at byte 15, which leaves one byte
    // of the 16 to guard the end.
    unsigned char area[16] = {};
    unsigned char* p = area + shift;
    std::memcpy(p, pattern, 8);
    EXPECT_EQ(LoadLE16(p), 0x2211u) << shift;
    EXPECT_EQ(LoadBE16(p), 0x1122u) << shift;
    EXPECT_EQ(LoadLE32(p), 0x44332211u) << shift;
    EXPECT_EQ(LoadBE32(p), 0x11223344u) << shift;
    EXPECT_EQ(LoadLE64(p), 0x8877665544332211ull) << shift;
    EXPECT_EQ(LoadBE64(p), 0x1122334455667788ull) << shift;

    struct Store {
      void (*store)(unsigned char*);
      int width;
    };
    const Store stores[] = {
        {[](unsigned char* q) { StoreLE16(q, 0x2211); }, 2},
        {[](unsigned char* q) { StoreBE16(q, 0x1122); }, 2},
        {[](unsigned char* q) { StoreLE32(q, 0x44332211u); }, 4},
        {[](unsigned char* q) { StoreBE32(q, 0x11223344u); }, 4},
        {[](unsigned char* q) { StoreLE64(q, 0x8877665544332211ull); }, 8},
        {[](unsigned char* q) { StoreBE64(q, 0x1122334455667788ull); }, 8},
    };
    for (const Store& s : stores) {
      unsigned char out[16];
      // 0xEE occurs nowhere in the pattern, so a stray write of pattern bytes is visible beside
      // the field.
      std::memset(out, 0xEE, sizeof out);
      s.store(out + shift);
      EXPECT_EQ(std::memcmp(out + shift, pattern, static_cast<size_t>(s.width)), 0) << shift;
      // Nothing outside the field is written.
      if (shift > 0) {
        EXPECT_EQ(out[shift - 1], 0xEE);
      }
      EXPECT_EQ(out[shift + s.width], 0xEE);
    }
  }
}

TEST(Endian, NativeOrderRoundTripsAndAgreesWithTheMachine) {
  // Offsets 1 and 5 are both odd, and 1 + 4 + 2 fills the 7 bytes exactly.
  unsigned char area[7] = {};
  StoreNative32(area + 1, 0xA1B2C3D4u);
  StoreNative16(area + 5, 0xE5F6);
  EXPECT_EQ(LoadNative32(area + 1), 0xA1B2C3D4u);
  EXPECT_EQ(LoadNative16(area + 5), 0xE5F6u);
  uint32_t value = 0xA1B2C3D4u;
  EXPECT_EQ(std::memcmp(area + 1, &value, 4), 0);
}

int g_reports = 0;
int32_t g_last_code = 0;
void CountReport(int32_t code, const char*) {
  ++g_reports;
  g_last_code = code;
}

TEST(ReportHook, DefaultDropsReportsAndASetHookReceivesThem) {
  ReportHook previous = SetReportHook(nullptr);
  ReportError(-1, "dropped");
  // SetReportHook returns the hook it replaces, here the null set two lines above.
  EXPECT_EQ(SetReportHook(CountReport), nullptr);
  g_reports = 0;
  ReportError(-665, "FASetFileSpec: NAME TOO LONG");
  EXPECT_EQ(g_reports, 1);
  EXPECT_EQ(g_last_code, -665);
  EXPECT_EQ(SetReportHook(nullptr), CountReport);
  ReportError(-1, "dropped again");
  EXPECT_EQ(g_reports, 1);
  SetReportHook(previous);
}

}  // namespace
}  // namespace korva
