// Key comparison: the nine rules by which an index orders its keys, chosen by the key type byte
// of its descriptor when the index is opened.
//
// A comparison takes (search key, entry key, key length) and answers negative, zero or positive;
// only the sign counts. A fixed key is key-length bytes. A string key (types 4 and 5) is a length
// byte followed by that many characters; its key length is not used by the comparison. Byte
// comparisons are unsigned; case folding is ASCII ('A' to 'Z' become 'a' to 'z', nothing else
// changes).
//
//   TYPE RULE
//   0    bytes over the key length
//   1    sign bit first: a key whose first byte has the top bit clear sorts before every key with
//        it set; two clear keys compare as bytes, two set keys as bytes with the operands swapped
//        (the larger bytes sort first), so big-endian floating-point numbers order correctly
//   2    bytes over the key length (unsigned big-endian numbers)
//   3    bytes over the key length with case folding
//   4    string keys: bytes over the shorter length, then the shorter key is smaller
//   5    as 4 with case folding
//   6    as 1
//   7    coded document key: 6 prefix characters, 2 year digits, a 10-character tail
//   8    leading number
// Any other type compares as type 0.
//
// Type 7 (within the first 18 bytes of the key; a shorter key length limits every step to the
// bytes it has):
//   1. The first 6 characters with case folding; the first difference decides.
//   2. The next 2 characters of each key as a two-digit number (each character minus '0'); a value
//      of 31 or less has 100 added (years 00 to 31 sort after 32 to 99). Different values decide.
//   3. If either next character is not a digit: the next 10 characters with case folding.
//   4. Else each key's run of digits from there (at most 10) as a 64-bit number; different
//      numbers decide.
//   5. Equal numbers: as many characters as 10 minus the longer run, with case folding, starting
//      in each key right after its own run.
//   6. Still equal: the first key's run length minus the second's (more leading zeros is greater).
//
// Type 8:
//   1. When both keys start with a digit: each key's run of digits from its start (at most
//      key-length characters) as a 32-bit number; different numbers decide.
//   2. Equal numbers: the first n bytes of both keys, n being the first key's digit count; a
//      difference decides; else the larger digit count minus the first key's count. Characters
//      after the digits play no part ("12AB" equals "12CD").
//   3. Otherwise bytes over the key length.
#pragma once

#include <cstdint>

namespace korva {

using KeyCompareFn = int (*)(const uint8_t* search_key, const uint8_t* entry_key, int key_length);

// The comparison of `key_type`. `*plain_bytes` (optional) is set when a plain unsigned byte
// comparison over the key length may replace it (types 0 and 2, and every unknown type).
KeyCompareFn KeyCompareFor(int key_type, bool* plain_bytes);

// Whether keys of `key_type` are string keys (a length byte and characters).
bool KeyIsString(int key_type);

// The rules one by one (for tests and for the index open).
int KeyCompareBytes(const uint8_t* a, const uint8_t* b, int key_length);
int KeyCompareSigned(const uint8_t* a, const uint8_t* b, int key_length);
int KeyCompareFolded(const uint8_t* a, const uint8_t* b, int key_length);
int KeyCompareString(const uint8_t* a, const uint8_t* b, int key_length);
int KeyCompareStringFolded(const uint8_t* a, const uint8_t* b, int key_length);
int KeyCompareDocument(const uint8_t* a, const uint8_t* b, int key_length);
int KeyCompareLeadingNumber(const uint8_t* a, const uint8_t* b, int key_length);

}  // namespace korva
