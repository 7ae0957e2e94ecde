// The key comparison rules.
#include "storage/keycompare.h"

#include <algorithm>
#include <cstring>

namespace korva {
namespace {

int Fold(uint8_t c) {
  // The result is an int, so subtracting two folded bytes gives a signed difference that cannot
  // wrap.
  return c >= 'A' && c <= 'Z' ? c + ('a' - 'A') : c;
}

bool IsDigit(uint8_t c) {
  return c >= '0' && c <= '9';
}

// The first difference of the folded bytes, else 0.
int CompareFoldedBytes(const uint8_t* a, const uint8_t* b, int n) {
  for (int i = 0; i < n; ++i) {
    int fa = Fold(a[i]);
    int fb = Fold(b[i]);
    if (fa != fb) return fa - fb;
  }
  return 0;
}

int CompareRaw(const uint8_t* a, const uint8_t* b, int n) {
  // The guard keeps a negative length from turning into a huge size_t; with nothing to compare,
  // the keys are equal.
  return n > 0 ? std::memcmp(a, b, static_cast<size_t>(n)) : 0;
}

// Type 7's parts.
constexpr int kDocPrefix = 6;
constexpr int kDocYearEnd = 8;
constexpr int kDocTail = 10;

// Maps the two characters to a sortable year: "99" gives 99 and "05" gives 105, so 99 sorts before
// 05. The characters are not checked to be digits; others simply give some other number.
int DocYear(const uint8_t* k) {
  int year = (k[kDocPrefix] - '0') * 10 + (k[kDocPrefix + 1] - '0');
  return year <= 31 ? year + 100 : year;
}

}  // namespace

int KeyCompareBytes(const uint8_t* a, const uint8_t* b, int key_length) {
  return CompareRaw(a, b, key_length);
}

int KeyCompareSigned(const uint8_t* a, const uint8_t* b, int key_length) {
  if (key_length <= 0) return 0;
  const bool set_a = (a[0] & 0x80) != 0;
  const bool set_b = (b[0] & 0x80) != 0;
  if (set_a != set_b) return set_a ? 1 : -1;
  // Swapping the operands reverses the order of set keys: as big-endian floats, -2.0 (C0 00 00 00)
  // has larger bytes than -1.0 (BF 80 00 00) and must sort first.
  return set_a ? CompareRaw(b, a, key_length) : CompareRaw(a, b, key_length);
}

int KeyCompareFolded(const uint8_t* a, const uint8_t* b, int key_length) {
  return CompareFoldedBytes(a, b, key_length);
}

int KeyCompareString(const uint8_t* a, const uint8_t* b, int) {
  const int la = a[0];
  const int lb = b[0];
  int r = CompareRaw(a + 1, b + 1, std::min(la, lb));
  // When one key is a prefix of the other, the lengths decide: "ab" against "abc" gives 2 - 3 =
  // -1.
  return r != 0 ? r : la - lb;
}

int KeyCompareStringFolded(const uint8_t* a, const uint8_t* b, int) {
  const int la = a[0];
  const int lb = b[0];
  int r = CompareFoldedBytes(a + 1, b + 1, std::min(la, lb));
  return r != 0 ? r : la - lb;
}

int KeyCompareDocument(const uint8_t* a, const uint8_t* b, int key_length) {
  int r = CompareFoldedBytes(a, b, std::min(kDocPrefix, key_length));
  if (r != 0 || key_length <= kDocPrefix) return r;
  // A key length of 7 holds only one year character, too few for DocYear, so that byte is compared
  // folded.
  if (key_length < kDocYearEnd) {
    return CompareFoldedBytes(a + kDocPrefix, b + kDocPrefix, key_length - kDocPrefix);
  }
  const int year_a = DocYear(a);
  const int year_b = DocYear(b);
  if (year_a != year_b) return year_a - year_b;
  // A key length of 12 leaves a tail of 4, which bounds both the digit runs and the comparison
  // after them.
  const int tail = std::min(kDocTail, key_length - kDocYearEnd);
  if (tail <= 0) return 0;
  const uint8_t* ta = a + kDocYearEnd;
  const uint8_t* tb = b + kDocYearEnd;
  if (!IsDigit(ta[0]) || !IsDigit(tb[0])) return CompareFoldedBytes(ta, tb, tail);
  int run_a = 0;
  int run_b = 0;
  // Ten digits reach 9,999,999,999, which needs more than 32 bits.
  uint64_t num_a = 0;
  uint64_t num_b = 0;
  while (run_a < tail && IsDigit(ta[run_a])) num_a = num_a * 10 + (ta[run_a++] - '0');
  while (run_b < tail && IsDigit(tb[run_b])) num_b = num_b * 10 + (tb[run_b++] - '0');
  if (num_a != num_b) return num_a < num_b ? -1 : 1;
  // Subtracting the longer run keeps both reads inside the tail: with runs of 3 and 2 in a tail of
  // 10, 7 characters are compared, ending at offsets 10 and 9.
  r = CompareFoldedBytes(ta + run_a, tb + run_b, tail - std::max(run_a, run_b));
  return r != 0 ? r : run_a - run_b;
}

int KeyCompareLeadingNumber(const uint8_t* a, const uint8_t* b, int key_length) {
  if (key_length > 0 && IsDigit(a[0]) && IsDigit(b[0])) {
    // Unsigned arithmetic lets a long run of digits wrap modulo 2^32, where signed overflow would
    // be undefined.
    uint32_t num_a = 0;
    uint32_t num_b = 0;
    int digits_a = 0;
    int digits_b = 0;
    while (digits_a < key_length && IsDigit(a[digits_a])) {
      num_a = num_a * 10u + static_cast<uint32_t>(a[digits_a++] - '0');
    }
    while (digits_b < key_length && IsDigit(b[digits_b])) {
      num_b = num_b * 10u + static_cast<uint32_t>(b[digits_b++] - '0');
    }
    const int32_t va = static_cast<int32_t>(num_a);
    const int32_t vb = static_cast<int32_t>(num_b);
    if (va != vb) return va < vb ? -1 : 1;
    // Equal numbers can still differ in leading zeros: "07" against "7" is decided by '0' < '7',
    // so the padded key sorts first, unlike in type 7.
    int r = CompareRaw(a, b, digits_a);
    return r != 0 ? r : std::max(digits_a, digits_b) - digits_a;
  }
  return CompareRaw(a, b, key_length);
}

bool KeyIsString(int key_type) {
  return key_type == 4 || key_type == 5;
}

// `plain` becomes true only in the default branch, where `fn` is still KeyCompareBytes, so a
// caller's own byte comparison gives the same order.
KeyCompareFn KeyCompareFor(int key_type, bool* plain_bytes) {
  KeyCompareFn fn = KeyCompareBytes;
  bool plain = false;
  switch (key_type) {
    case 1:
    case 6:
      fn = KeyCompareSigned;
      break;
    case 3:
      fn = KeyCompareFolded;
      break;
    case 4:
      fn = KeyCompareString;
      break;
    case 5:
      fn = KeyCompareStringFolded;
      break;
    case 7:
      fn = KeyCompareDocument;
      break;
    case 8:
      fn = KeyCompareLeadingNumber;
      break;
    default:  // 0, 2 and every unknown type
      plain = true;
      break;
  }
  if (plain_bytes != nullptr) *plain_bytes = plain;
  return fn;
}

}  // namespace korva
