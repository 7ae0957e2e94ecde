// In-place byte-order conversion of fields and of records by field-width lists.
#include "memory/byteorder.h"

#include <cstdarg>
#include <cstdint>
#include <utility>

#include "platform/report.h"

namespace korva {
namespace {

// Reverses fields in place, either one at a time or along a list of widths. The variadic entry
// points walk their arguments through ApplyVariadic and trust the caller for the record's size.
// The span and initializer-list forms all meet in CheckedRecords, which measures the list before
// touching a byte, so a refused call leaves the record as it was. Reversal is its own inverse, so
// running the same list twice restores the data.
void Reverse(unsigned char* bytes, int64_t n) {
  for (int64_t i = 0, j = n - 1; i < j; ++i, --j) std::swap(bytes[i], bytes[j]);
}

// Converts one field of `width` at `at` (a skip for widths below 2) and returns how far it reaches.
int64_t ApplyWidth(unsigned char* at, int64_t width) {
  if (width < 0) return -width;
  if (width >= 2) Reverse(at, width);
  return width;
}

// The extent of a list: the bytes it covers.
int64_t Extent(std::span<const int32_t> widths) {
  // Has to count exactly as ApplyList advances, stopping at the same 0, because the bounds check
  // rests on this sum: 4, 2, -6 gives 12. The widening before the negation matters for INT32_MIN,
  // whose positive value does not fit in 32 bits.
  int64_t covered = 0;
  for (int32_t w : widths) {
    if (w == 0) break;
    covered += w < 0 ? -static_cast<int64_t>(w) : w;
  }
  return covered;
}

int64_t ApplyList(unsigned char* record, std::span<const int32_t> widths) {
  int64_t at = 0;
  for (int32_t w : widths) {
    if (w == 0) break;
    at += ApplyWidth(record + at, w);
  }
  return at;
}

// Walks a variadic list (ended by 0) over one record.
int64_t ApplyVariadic(unsigned char* record, va_list widths) {
  int64_t at = 0;
  for (int w = va_arg(widths, int); w != 0; w = va_arg(widths, int)) {
    at += ApplyWidth(record + at, w);
  }
  return at;
}

int32_t CheckedRecords(int32_t count, void* record, size_t size, std::span<const int32_t> widths) {
  if (record == nullptr) {
    ReportError(kReportByteOrder, "Flip Card");
    return kStatusBadArgument;
  }
  if (count < 1) return 0;
  const int64_t extent = Extent(widths);
  // With both factors below 2^31, the 64-bit product on the next line cannot overflow.
  if (extent > INT32_MAX) return kStatusOutOfRange;
  const int64_t total = extent * count;
  // Widths 4, 2 over 3 records need 18 bytes, so a size of 17 is refused before anything is
  // converted. The INT32_MAX limit keeps the returned cast exact.
  if (total > static_cast<int64_t>(size) || total > INT32_MAX) return kStatusOutOfRange;
  unsigned char* at = static_cast<unsigned char*>(record);
  for (int32_t i = 0; i < count; ++i) at += ApplyList(at, widths);
  return static_cast<int32_t>(total);
}

}  // namespace

void FlipW(void* field) {
  if (field == nullptr) {
    ReportError(kReportByteOrder, "Flip W");
    return;
  }
  Reverse(static_cast<unsigned char*>(field), 2);
}

void FlipDW(void* field) {
  if (field == nullptr) {
    ReportError(kReportByteOrder, "Flip DW");
    return;
  }
  Reverse(static_cast<unsigned char*>(field), 4);
}

void FlipCard(void* field, int32_t n) {
  if (field == nullptr) {
    ReportError(kReportByteOrder, "Flip Card");
    return;
  }
  Reverse(static_cast<unsigned char*>(field), n);
}

int32_t FlipFormat(void* record, ...) {
  if (record == nullptr) {
    ReportError(kReportByteOrder, "Flip Card");
    return 0;
  }
  va_list widths;
  va_start(widths, record);
  const int64_t covered = ApplyVariadic(static_cast<unsigned char*>(record), widths);
  va_end(widths);
  return static_cast<int32_t>(covered);
}

int32_t FlipRecords(int32_t count, void* record, ...) {
  if (record == nullptr) {
    ReportError(kReportByteOrder, "Flip Card");
    return 0;
  }
  unsigned char* at = static_cast<unsigned char*>(record);
  int64_t covered = 0;
  for (int32_t i = 0; i < count; ++i) {
    // ApplyVariadic consumes the argument list, so each record starts it afresh to read the same
    // widths again.
    va_list widths;
    va_start(widths, record);
    const int64_t one = ApplyVariadic(at, widths);
    va_end(widths);
    at += one;
    covered += one;
  }
  return static_cast<int32_t>(covered);
}

int32_t FlipFormatList(void* record, size_t size, std::span<const int32_t> widths) {
  return CheckedRecords(1, record, size, widths);
}

int32_t FlipFormatList(void* record, size_t size, std::initializer_list<int32_t> widths) {
  // The span only borrows the list's array, which outlives this call; CheckedRecords keeps no
  // reference to it.
  return CheckedRecords(1, record, size, std::span<const int32_t>(widths.begin(), widths.size()));
}

int32_t FlipRecordsList(int32_t count, void* record, size_t size, std::span<const int32_t> widths) {
  return CheckedRecords(count, record, size, widths);
}

int32_t FlipRecordsList(int32_t count, void* record, size_t size,
                        std::initializer_list<int32_t> widths) {
  return CheckedRecords(count, record, size,
                        std::span<const int32_t>(widths.begin(), widths.size()));
}

}  // namespace korva
