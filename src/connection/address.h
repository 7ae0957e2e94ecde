// IPv4 addresses as numbers and as dotted text, the way the host application describes a server.
//
// An address a.b.c.d is the 32-bit value a * 2^24 + b * 2^16 + c * 2^8 + d: the first part is the
// high byte, so 192.168.1.20 is C0A80114 hexadecimal, as a signed long -1062731500.
#pragma once

#include <cstdint>

namespace korva {

// ParseAddress: one of the four parts lies outside 0 ... 255 (the address is still delivered).
constexpr int32_t kStatusAddressPartOutOfRange = -10;
// ParseAddress: a complete, valid address text.
constexpr int32_t kAddressValid = 1;
// ParseAddress: the empty text.
constexpr int32_t kAddressEmpty = 0;

// Room for the longest dotted text ("255.255.255.255") and its zero byte.
constexpr int32_t kAddressTextSize = 16;
// ParseAddress reads at most this many characters of its text.
constexpr int32_t kAddressTextReadLimit = 79;

// Combines four parts into an address: a * 2^24 + b * 2^16 + c * 2^8 + d, computed on 32 bits.
// REQUIRES: each part already reduced to its low 8 bits by the caller.
void MakeAddress(int32_t a, int32_t b, int32_t c, int32_t d, int32_t* address);

// Parses "a.b.c.d" with an optional ":port" (the port is read and not returned). `text` may be
// nullptr, which reads as the empty text.
//  - empty text: *address = 0, returns kAddressEmpty (0);
//  - otherwise at most the first 79 characters are read, the way a formatted read with the pattern
//    "%ld.%ld.%ld.%ld:%ld" reads them: blanks before a number are skipped, a number is an optional
//    sign and decimal digits, reading stops at the first mismatch, every part not read is -1, and
//    a number beyond the range of a 32-bit long reads as the nearest end of that range;
//  - each part outside 0 ... 255 makes the status kStatusAddressPartOutOfRange (-10), otherwise it
//    is kAddressValid (1);
//  - *address is always written: the four parts shifted to their bytes and joined with a bitwise
//    or on 32 bits without reducing them first (so "300.1.1.1" gives 2C010101 hexadecimal and
//    "abc", all parts -1, gives -1).
int32_t ParseAddress(const char* text, int32_t* address);

// Writes the dotted text of `address`, high byte first, each byte as an unsigned decimal number
// 0 ... 255 ("%ld.%ld.%ld.%ld"), ended by a zero byte.
// REQUIRES: `text` has room for kAddressTextSize (16) bytes.
void FormatAddress(int32_t address, char* text);

}  // namespace korva
