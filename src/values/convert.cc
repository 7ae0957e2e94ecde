#include "values/convert.h"

#include <cstring>

#include "values/calendar.h"
#include "values/decimal.h"
#include "values/intcopy.h"
#include "values/state.h"
#include "values/status.h"
#include "values/text.h"
#include "values/timeofday.h"
#include "values/wideint.h"

namespace korva {
namespace {

struct Value {
  uint8_t* bytes;
  int32_t size;
};

// The longest text built in the scratch area, leaving room for its terminator.
constexpr int32_t kScratchText = kNumberTextSize - 1;
// A text date or time written with separators needs this many bytes in the destination.
constexpr int32_t kSeparatedTextSize = 8;

// The source text without its leading and trailing spaces.
Value Trimmed(const Value& text) {
  const int32_t lead = LeadingSpaces(reinterpret_cast<const char*>(text.bytes), text.size);
  const int32_t end = TrailingSpacesTrimmed(reinterpret_cast<const char*>(text.bytes), text.size);
  return {text.bytes + lead, end > lead ? end - lead : 0};
}

// A text of the number-text scratch (its first `length` characters) copied into the destination.
int32_t CopyScratchText(int32_t length, const Value& dst) {
  if (length < 0) return kValueRefused;
  if (length > kScratchText) length = kScratchText;  // the scratch holds the '*'-filled text
  TextCopy(g_number_text, length, reinterpret_cast<char*>(dst.bytes), dst.size);
  return length;
}

int32_t IntToText(const Value& src, const Value& dst) {
  return CopyScratchText(WideToText(src.size, src.bytes, g_number_text, kNumberTextSize), dst);
}

void FillSpaces(const Value& dst) {
  if (dst.size > 0) std::memset(dst.bytes, ' ', static_cast<size_t>(dst.size));
}

// The first `width` bytes of a source as an unsigned value (a shorter source zero-extended).
uint32_t LoadUnsigned(const Value& src, int32_t width) {
  uint8_t bytes[4] = {};
  ZeroExtendCopy(src.bytes, src.size, bytes, width);
  return static_cast<uint32_t>(bytes[0]) | (static_cast<uint32_t>(bytes[1]) << 8) |
         (static_cast<uint32_t>(bytes[2]) << 16) | (static_cast<uint32_t>(bytes[3]) << 24);
}

// ---- text -> date and time -------------------------------------------------------------------

bool IsDateSeparator(uint8_t c) {
  return c == '-' || c == '/';
}

// A date text of a field: ddmmyy, dd?mm?yy or ddmmyyyy, dd?mm?yyyy, the separators '-' or '/'
// and the same at both places. The digits are read with the two-digit-year window.
int32_t DateFieldText(const Value& text, uint16_t* day_number) {
  char digits[8];
  int32_t count = 0;
  const uint8_t* t = text.bytes;
  if ((text.size == 8 || text.size == 10) && t[2] == t[5] && IsDateSeparator(t[2])) {
    for (int32_t i = 0; i < text.size; ++i) {
      if (i != 2 && i != 5) digits[count++] = static_cast<char>(t[i]);
    }
  } else if (text.size == 6 || text.size == 8) {
    std::memcpy(digits, t, static_cast<size_t>(text.size));
    count = text.size;
  } else {
    return kValueRefused;
  }
  return DateTextToDayNumber(digits, count, true, day_number);
}

// ---- date and time -> text -------------------------------------------------------------------

int32_t DateToText(const Value& src, const Value& dst) {
  const auto day_number = static_cast<uint16_t>(LoadUnsigned(src, 2));
  if (day_number == 0) {
    FillSpaces(dst);
    return 0;
  }
  DayNumberToDate(day_number, &g_calendar);
  DateToDdmmyy(&g_calendar, g_number_text);
  int32_t length = 6;
  if (dst.size >= kSeparatedTextSize) {
    length = InsertSeparators(g_number_text, 6, 2, SettingChar(kSettingDateSeparator));
  }
  return CopyScratchText(length, dst);
}

int32_t TimeToText(const Value& src, const Value& dst) {
  const uint32_t milliseconds = LoadUnsigned(src, 4);
  if (milliseconds == kNoTime) {
    FillSpaces(dst);
    return 0;
  }
  MillisecondsToHhmmss(milliseconds, g_number_text);
  int32_t length = 6;
  if (dst.size >= kSeparatedTextSize) {
    length = InsertSeparators(g_number_text, 6, 2, SettingChar(kSettingTimeSeparator));
  }
  return CopyScratchText(length, dst);
}

// ---- the routines of the matrix --------------------------------------------------------------

int32_t Refused(const Value&, const Value&) {
  return kValueRefused;
}

int32_t CopyText(const Value& src, const Value& dst) {
  TextCopy(reinterpret_cast<const char*>(src.bytes), src.size, reinterpret_cast<char*>(dst.bytes),
           dst.size);
  return src.size;
}

// A routine that reads the trimmed source text into the destination with `parse` (destination
// size, text, its length, destination bytes) and answers the destination size.
template <auto parse>
int32_t ParseTrimmed(const Value& src, const Value& dst) {
  const Value t = Trimmed(src);
  parse(dst.size, reinterpret_cast<const char*>(t.bytes), t.size, dst.bytes);
  return dst.size;
}

// A routine that copies the source into the destination with `copy` (source bytes, source size,
// destination bytes, destination size) and answers the source size.
template <auto copy>
int32_t CopyWith(const Value& src, const Value& dst) {
  copy(src.bytes, src.size, dst.bytes, dst.size);
  return src.size;
}

constexpr auto TextToInt = ParseTrimmed<TextToWide>;
constexpr auto TextToDec = ParseTrimmed<TextToDecimal>;
constexpr auto SignExt = CopyWith<SignExtendCopy>;
constexpr auto ZeroExt = CopyWith<ZeroExtendCopy>;
constexpr auto IntToDec = CopyWith<WideToDecimal>;
constexpr auto DecToInt = CopyWith<DecimalToWide>;
constexpr auto DecCopy = CopyWith<CopyDecimal>;

int32_t TextToDay(const Value& src, const Value& dst) {
  uint16_t day_number = 0;
  if (DateFieldText(Trimmed(src), &day_number) != 0) return kValueRefused;
  PutIntN(dst.size, static_cast<int16_t>(day_number), dst.bytes);
  return 2;
}

int32_t TextToMs(const Value& src, const Value& dst) {
  const Value t = Trimmed(src);
  uint32_t milliseconds = 0;
  if (TimeTextToMilliseconds(reinterpret_cast<const char*>(t.bytes), t.size, &milliseconds) != 0) {
    return kValueRefused;
  }
  PutIntN(dst.size, static_cast<int32_t>(milliseconds), dst.bytes);
  return 4;
}

int32_t DecToText(const Value& src, const Value& dst) {
  return CopyScratchText(DecimalToText(src.size, src.bytes, g_number_text, kNumberTextSize), dst);
}

// ---- the matrix ------------------------------------------------------------------------------

// The codes that convert, in the order of the matrix's rows (sources) and columns (destinations).
// Any other code converts nothing, either way (result 0).
constexpr uint16_t kMatrixCodes[] = {
    kValueText,           kValueInteger,           kValueDate,    kValueTime,
    kValueRestrictedText, kValueRestrictedInteger, kValueDecimal,
};
constexpr int32_t kMatrixSize = static_cast<int32_t>(sizeof kMatrixCodes / sizeof kMatrixCodes[0]);

using Routine = int32_t (*)(const Value& src, const Value& dst);

// kMatrix[source][destination]: the routine that converts a value of one code into the other;
// one row per source code, one column per destination code, both in the order of kMatrixCodes.
// clang-format off
constexpr Routine kMatrix[kMatrixSize][kMatrixSize] = {
    //      to: 0 text     3 integer 5 date    7 time    8 r.text  9 r.int   11 decimal
    /*  0 */ {CopyText,   TextToInt, TextToDay, TextToMs, CopyText, TextToInt, TextToDec},
    /*  3 */ {IntToText,  SignExt,   ZeroExt,   ZeroExt,  IntToText, SignExt,  IntToDec},
    /*  5 */ {DateToText, ZeroExt,   ZeroExt,   Refused,  Refused,  ZeroExt,   Refused},
    /*  7 */ {TimeToText, ZeroExt,   Refused,   ZeroExt,  Refused,  ZeroExt,   Refused},
    /*  8 */ {CopyText,   Refused,   Refused,   Refused,  CopyText, Refused,   Refused},
    /*  9 */ {IntToText,  SignExt,   SignExt,   SignExt,  Refused,  SignExt,   Refused},
    /* 11 */ {DecToText,  DecToInt,  Refused,   Refused,  Refused,  Refused,   DecCopy},
};
// clang-format on

// The row or column of a code in the matrix; -1 for a code that does not convert.
constexpr int32_t MatrixIndex(uint16_t code) {
  for (int32_t i = 0; i < kMatrixSize; ++i) {
    if (kMatrixCodes[i] == code) return i;
  }
  return -1;
}

bool Usable(const DataPointer* dp) {
  return dp != nullptr && dp->size >= 0 && (dp->address != nullptr || dp->size == 0);
}

}  // namespace

int32_t convertValue(const DataPointer* dps, const DataPointer* dpd) {
  if (!Usable(dps) || !Usable(dpd)) return kValueRefused;
  const Value src{static_cast<uint8_t*>(dps->address), dps->size};
  const Value dst{static_cast<uint8_t*>(dpd->address), dpd->size};

  if ((dps->type & kTypeGroupBit) != 0 || (dpd->type & kTypeGroupBit) != 0) {
    if ((dps->type & kTypeGroupBit) == 0 || (dpd->type & kTypeGroupBit) == 0 ||
        src.size != dst.size) {
      return kValueRefused;
    }
    if (src.size > 0) std::memmove(dst.bytes, src.bytes, static_cast<size_t>(src.size));
    return src.size;
  }

  const int32_t from = MatrixIndex(dps->type & kTypeCodeMask);
  const int32_t to = MatrixIndex(dpd->type & kTypeCodeMask);
  if (from < 0 || to < 0) return 0;
  return kMatrix[from][to](src, dst);
}

}  // namespace korva
