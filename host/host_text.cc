/*
 * Converts texts between UTF-16 units and UTF-8 or Latin-1 bytes. Malformed input does not stop a
 * conversion: the UTF-8 functions write U+FFFD for what they cannot read and go on, while Latin-1
 * output drops the high byte of each unit. Beyond ASCII, FromUtf8 and ToUtf8 work out a code point
 * and leave its encoding to the append helpers.
 */
#include "host/host_text.h"

#include <cstdint>

namespace korva::host {

namespace {

constexpr char16_t kReplacement = 0xFFFD;

void AppendCodePoint(std::u16string* out, uint32_t cp) {
  if (cp < 0x10000) {
    out->push_back(static_cast<char16_t>(cp));
  } else {
    // U+1F600 less 0x10000 is 0xF600; its upper ten bits, 0x3D, give 0xD83D and its lower ten,
    // 0x200, give 0xDE00.
    cp -= 0x10000;
    out->push_back(static_cast<char16_t>(0xD800 + (cp >> 10)));
    out->push_back(static_cast<char16_t>(0xDC00 + (cp & 0x3FF)));
  }
}

void AppendUtf8(std::string* out, uint32_t cp) {
  if (cp < 0x80) {
    out->push_back(static_cast<char>(cp));
  } else if (cp < 0x800) {
    out->push_back(static_cast<char>(0xC0 | (cp >> 6)));
    out->push_back(static_cast<char>(0x80 | (cp & 0x3F)));
  } else if (cp < 0x10000) {
    out->push_back(static_cast<char>(0xE0 | (cp >> 12)));
    out->push_back(static_cast<char>(0x80 | ((cp >> 6) & 0x3F)));
    out->push_back(static_cast<char>(0x80 | (cp & 0x3F)));
  } else {
    out->push_back(static_cast<char>(0xF0 | (cp >> 18)));
    out->push_back(static_cast<char>(0x80 | ((cp >> 12) & 0x3F)));
    out->push_back(static_cast<char>(0x80 | ((cp >> 6) & 0x3F)));
    out->push_back(static_cast<char>(0x80 | (cp & 0x3F)));
  }
}

}  // namespace

std::u16string FromUtf8(std::string_view utf8) {
  std::u16string out;
  out.reserve(utf8.size());
  size_t i = 0;
  while (i < utf8.size()) {
    const uint8_t lead = static_cast<uint8_t>(utf8[i]);
    if (lead < 0x80) {
      out.push_back(lead);
      ++i;
      continue;
    }
    size_t extra;
    uint32_t cp;
    uint32_t minimum;
    // 0xC0 and 0xC1 are left out because they could only begin overlong forms, and 0xF5 upward
    // because it would pass U+10FFFF. minimum is the smallest code point that needs this many
    // bytes: E0 80 80 decodes to 0, below 0x800, and is refused as a whole.
    if (lead >= 0xC2 && lead <= 0xDF) {
      extra = 1, cp = lead & 0x1F, minimum = 0x80;
    } else if (lead >= 0xE0 && lead <= 0xEF) {
      extra = 2, cp = lead & 0x0F, minimum = 0x800;
    } else if (lead >= 0xF0 && lead <= 0xF4) {
      extra = 3, cp = lead & 0x07, minimum = 0x10000;
    } else {
      out.push_back(kReplacement);  // continuation byte or a lead that never starts a sequence
      ++i;
      continue;
    }
    size_t taken = 1;
    bool complete = true;
    // For E2 82 41 the loop stops with taken at 2: one U+FFFD is written, and 41 is then read as
    // 'A'.
    for (; taken <= extra; ++taken) {
      if (i + taken >= utf8.size() || (static_cast<uint8_t>(utf8[i + taken]) & 0xC0) != 0x80) {
        complete = false;
        break;
      }
      cp = (cp << 6) | (static_cast<uint8_t>(utf8[i + taken]) & 0x3F);
    }
    if (!complete || cp < minimum || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) {
      out.push_back(kReplacement);
      i += taken;  // a cut sequence ends before the byte that broke it; that byte starts afresh
      continue;
    }
    AppendCodePoint(&out, cp);
    i += taken;
  }
  return out;
}

std::string ToUtf8(std::u16string_view utf16) {
  std::string out;
  out.reserve(utf16.size());
  for (size_t i = 0; i < utf16.size(); ++i) {
    const uint32_t unit = utf16[i];
    // A high surrogate that ends the text fails the i + 1 test and is treated as a lone one below.
    if (unit >= 0xD800 && unit <= 0xDBFF && i + 1 < utf16.size() && utf16[i + 1] >= 0xDC00 &&
        utf16[i + 1] <= 0xDFFF) {
      AppendUtf8(&out, 0x10000 + ((unit - 0xD800) << 10) + (utf16[i + 1] - 0xDC00));
      ++i;
    } else if (unit >= 0xD800 && unit <= 0xDFFF) {
      AppendUtf8(&out, kReplacement);
    } else {
      AppendUtf8(&out, unit);
    }
  }
  return out;
}

std::u16string FromLatin1(std::string_view latin1) {
  std::u16string out;
  out.reserve(latin1.size());
  // Through uint8_t, since a signed char of 0xE8 would widen to 0xFFE8.
  for (char c : latin1) out.push_back(static_cast<uint8_t>(c));
  return out;
}

std::string ToLatin1(std::u16string_view utf16) {
  std::string out;
  out.reserve(utf16.size());
  for (char16_t unit : utf16) out.push_back(static_cast<char>(unit & 0xFF));
  return out;
}

}  // namespace korva::host
