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

int32_t IntegerToText(const Value& src, const Value& dst) {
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

// ---- the matrix, one function per source code ------------------------------------------------

int32_t FromText(const Value& src, uint16_t dst_code, const Value& dst) {
  switch (dst_code) {
    case kValueText:
    case kValueRestrictedText:
      TextCopy(reinterpret_cast<const char*>(src.bytes), src.size,
               reinterpret_cast<char*>(dst.bytes), dst.size);
      return src.size;
    case kValueInteger:
    case kValueRestrictedInteger: {
      const Value t = Trimmed(src);
      TextToWide(dst.size, reinterpret_cast<const char*>(t.bytes), t.size, dst.bytes);
      return dst.size;
    }
    case kValueDate: {
      uint16_t day_number = 0;
      if (DateFieldText(Trimmed(src), &day_number) != 0) return kValueRefused;
      PutIntN(dst.size, static_cast<int16_t>(day_number), dst.bytes);
      return 2;
    }
    case kValueTime: {
      const Value t = Trimmed(src);
      uint32_t milliseconds = 0;
      if (TimeTextToMilliseconds(reinterpret_cast<const char*>(t.bytes), t.size, &milliseconds) !=
          0) {
        return kValueRefused;
      }
      PutIntN(dst.size, static_cast<int32_t>(milliseconds), dst.bytes);
      return 4;
    }
    case kValueDecimal: {
      const Value t = Trimmed(src);
      TextToDecimal(dst.size, reinterpret_cast<const char*>(t.bytes), t.size, dst.bytes);
      return dst.size;
    }
    default:
      return 0;
  }
}

int32_t FromInteger(const Value& src, uint16_t dst_code, const Value& dst) {
  switch (dst_code) {
    case kValueText:
    case kValueRestrictedText:
      return IntegerToText(src, dst);
    case kValueInteger:
    case kValueRestrictedInteger:
      SignExtendCopy(src.bytes, src.size, dst.bytes, dst.size);
      return src.size;
    case kValueDate:
    case kValueTime:
      ZeroExtendCopy(src.bytes, src.size, dst.bytes, dst.size);
      return src.size;
    case kValueDecimal:
      WideToDecimal(src.bytes, src.size, dst.bytes, dst.size);
      return src.size;
    default:
      return 0;
  }
}

int32_t FromDate(const Value& src, uint16_t dst_code, const Value& dst) {
  switch (dst_code) {
    case kValueText:
      return DateToText(src, dst);
    case kValueInteger:
    case kValueDate:
    case kValueRestrictedInteger:
      ZeroExtendCopy(src.bytes, src.size, dst.bytes, dst.size);
      return src.size;
    case kValueTime:
    case kValueRestrictedText:
    case kValueDecimal:
      return kValueRefused;
    default:
      return 0;
  }
}

int32_t FromTime(const Value& src, uint16_t dst_code, const Value& dst) {
  switch (dst_code) {
    case kValueText:
      return TimeToText(src, dst);
    case kValueInteger:
    case kValueTime:
    case kValueRestrictedInteger:
      ZeroExtendCopy(src.bytes, src.size, dst.bytes, dst.size);
      return src.size;
    case kValueDate:
    case kValueRestrictedText:
    case kValueDecimal:
      return kValueRefused;
    default:
      return 0;
  }
}

int32_t FromRestrictedText(const Value& src, uint16_t dst_code, const Value& dst) {
  switch (dst_code) {
    case kValueText:
    case kValueRestrictedText:
      TextCopy(reinterpret_cast<const char*>(src.bytes), src.size,
               reinterpret_cast<char*>(dst.bytes), dst.size);
      return src.size;
    case kValueInteger:
    case kValueDate:
    case kValueTime:
    case kValueRestrictedInteger:
    case kValueDecimal:
      return kValueRefused;
    default:
      return 0;
  }
}

int32_t FromRestrictedInteger(const Value& src, uint16_t dst_code, const Value& dst) {
  switch (dst_code) {
    case kValueText:
      return IntegerToText(src, dst);
    case kValueInteger:
    case kValueDate:
    case kValueTime:
    case kValueRestrictedInteger:
      SignExtendCopy(src.bytes, src.size, dst.bytes, dst.size);
      return src.size;
    case kValueRestrictedText:
    case kValueDecimal:
      return kValueRefused;
    default:
      return 0;
  }
}

int32_t FromDecimal(const Value& src, uint16_t dst_code, const Value& dst) {
  switch (dst_code) {
    case kValueText:
      return CopyScratchText(DecimalToText(src.size, src.bytes, g_number_text, kNumberTextSize),
                             dst);
    case kValueInteger:
      DecimalToWide(src.bytes, src.size, dst.bytes, dst.size);
      return src.size;
    case kValueDecimal:
      CopyDecimal(src.bytes, src.size, dst.bytes, dst.size);
      return src.size;
    case kValueDate:
    case kValueTime:
    case kValueRestrictedText:
    case kValueRestrictedInteger:
      return kValueRefused;
    default:
      return 0;
  }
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

  const uint16_t dst_code = dpd->type & kTypeCodeMask;
  switch (dps->type & kTypeCodeMask) {
    case kValueText:
      return FromText(src, dst_code, dst);
    case kValueInteger:
      return FromInteger(src, dst_code, dst);
    case kValueDate:
      return FromDate(src, dst_code, dst);
    case kValueTime:
      return FromTime(src, dst_code, dst);
    case kValueRestrictedText:
      return FromRestrictedText(src, dst_code, dst);
    case kValueRestrictedInteger:
      return FromRestrictedInteger(src, dst_code, dst);
    case kValueDecimal:
      return FromDecimal(src, dst_code, dst);
    default:
      return 0;
  }
}

}  // namespace korva
