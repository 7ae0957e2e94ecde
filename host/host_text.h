// Conversions between the host's UTF-16 texts and the 8-bit forms that scripts, tests and
// terminals use.
//
// The host keeps every text as UTF-16 units. UTF-8 is the form of script files, of paths and of
// what a terminal shows; Latin-1 is the plug-in's own 8-bit form (one byte per unit).
#pragma once

#include <string>
#include <string_view>

namespace korva::host {

// UTF-8 to UTF-16. A byte sequence that is not well-formed UTF-8 (stray continuation byte,
// overlong form, surrogate code point, value above U+10FFFF, cut sequence) gives one U+FFFD per
// offending sequence; code points above U+FFFF become surrogate pairs.
std::u16string FromUtf8(std::string_view utf8);

// UTF-16 to UTF-8. A surrogate pair gives its code point; a lone surrogate gives U+FFFD.
std::string ToUtf8(std::u16string_view utf16);

// Latin-1 to UTF-16: each byte becomes the unit of the same value.
std::u16string FromLatin1(std::string_view latin1);

// UTF-16 to Latin-1 the way the plug-in reads a host text: each unit keeps its low 8 bits
// (U+00E8 gives 0xE8, U+20AC gives 0xAC).
std::string ToLatin1(std::u16string_view utf16);

}  // namespace korva::host
