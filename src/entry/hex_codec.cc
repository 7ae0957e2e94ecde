#include "entry/hex_codec.h"

#if (defined(__x86_64__) || defined(__i386__)) && (defined(__GNUC__) || defined(__clang__))
#define KORVA_HEX_X86 1
#include <immintrin.h>
#else
#define KORVA_HEX_X86 0
#endif

namespace korva {
namespace {

constexpr char kLowerDigits[] = "0123456789abcdef";

void DecodePortable(uint8_t* destination, const char* digits, size_t pairs) {
  for (size_t i = 0; i < pairs; ++i) {
    destination[i] =
        static_cast<uint8_t>(16 * HexDigitValue(digits[2 * i]) + HexDigitValue(digits[2 * i + 1]));
  }
}

void EncodePortable(char* destination, const uint8_t* bytes, size_t count) {
  for (size_t i = 0; i < count; ++i) {
    destination[2 * i] = kLowerDigits[bytes[i] >> 4];
    destination[2 * i + 1] = kLowerDigits[bytes[i] & 0x0f];
  }
}

#if KORVA_HEX_X86

// Each vector function carries the instruction set it needs, so that the library as a whole is
// built for the baseline processor (a plain i686 with SSE2 for Windows) and the wider sets are
// entered only after the processor has said it has them.
#define KORVA_TARGET(set) __attribute__((target(set)))

// Digit values of 16 characters by the decoder's rule, in 8-bit wrapping arithmetic:
// t = c - 48; t stays when it is at most 9 (c is '0' ... '9'), else t - 39 = c - 87.
KORVA_TARGET("sse2") inline __m128i ValuesSse2(__m128i c) {
  const __m128i t = _mm_sub_epi8(c, _mm_set1_epi8('0'));
  const __m128i digit = _mm_cmpeq_epi8(_mm_min_epu8(t, _mm_set1_epi8(9)), t);
  return _mm_sub_epi8(t, _mm_andnot_si128(digit, _mm_set1_epi8(39)));
}

// Eight pairs of values (first value in the low byte of each 16-bit lane) to their bytes, one per
// lane: (16 * first + second) mod 256.
KORVA_TARGET("sse2") inline __m128i PairsSse2(__m128i v) {
  const __m128i high = _mm_slli_epi16(v, 4);  // low byte: (16 * first) mod 256
  const __m128i low = _mm_srli_epi16(v, 8);   // low byte: second
  return _mm_and_si128(_mm_add_epi8(high, low), _mm_set1_epi16(0x00ff));
}

KORVA_TARGET("sse2") void DecodeSse2(uint8_t* destination, const char* digits, size_t pairs) {
  size_t i = 0;
  for (; i + 16 <= pairs; i += 16) {
    const __m128i a = _mm_loadu_si128(reinterpret_cast<const __m128i*>(digits + 2 * i));
    const __m128i b = _mm_loadu_si128(reinterpret_cast<const __m128i*>(digits + 2 * i + 16));
    const __m128i bytes = _mm_packus_epi16(PairsSse2(ValuesSse2(a)), PairsSse2(ValuesSse2(b)));
    _mm_storeu_si128(reinterpret_cast<__m128i*>(destination + i), bytes);
  }
  DecodePortable(destination + i, digits + 2 * i, pairs - i);
}

// The lower-case digits of 16 four-bit values: '0' + v, and 39 more for v above 9.
KORVA_TARGET("sse2") inline __m128i DigitsSse2(__m128i v) {
  const __m128i letter = _mm_and_si128(_mm_cmpgt_epi8(v, _mm_set1_epi8(9)), _mm_set1_epi8(39));
  return _mm_add_epi8(_mm_add_epi8(v, _mm_set1_epi8('0')), letter);
}

KORVA_TARGET("sse2") void EncodeSse2(char* destination, const uint8_t* bytes, size_t count) {
  const __m128i nibble = _mm_set1_epi8(0x0f);
  size_t i = 0;
  for (; i + 16 <= count; i += 16) {
    const __m128i x = _mm_loadu_si128(reinterpret_cast<const __m128i*>(bytes + i));
    const __m128i high = DigitsSse2(_mm_and_si128(_mm_srli_epi16(x, 4), nibble));
    const __m128i low = DigitsSse2(_mm_and_si128(x, nibble));
    _mm_storeu_si128(reinterpret_cast<__m128i*>(destination + 2 * i), _mm_unpacklo_epi8(high, low));
    _mm_storeu_si128(reinterpret_cast<__m128i*>(destination + 2 * i + 16),
                     _mm_unpackhi_epi8(high, low));
  }
  EncodePortable(destination + 2 * i, bytes + i, count - i);
}

// With SSSE3 a pair becomes its byte in one multiply-add (first * 16 + second * 1; at most
// 255 * 17, no saturation), and a value its digit in one table look-up.
KORVA_TARGET("ssse3") inline __m128i PairsSsse3(__m128i v) {
  return _mm_and_si128(_mm_maddubs_epi16(v, _mm_set1_epi16(0x0110)), _mm_set1_epi16(0x00ff));
}

KORVA_TARGET("ssse3") void DecodeSsse3(uint8_t* destination, const char* digits, size_t pairs) {
  size_t i = 0;
  for (; i + 16 <= pairs; i += 16) {
    const __m128i a = _mm_loadu_si128(reinterpret_cast<const __m128i*>(digits + 2 * i));
    const __m128i b = _mm_loadu_si128(reinterpret_cast<const __m128i*>(digits + 2 * i + 16));
    const __m128i bytes = _mm_packus_epi16(PairsSsse3(ValuesSse2(a)), PairsSsse3(ValuesSse2(b)));
    _mm_storeu_si128(reinterpret_cast<__m128i*>(destination + i), bytes);
  }
  DecodePortable(destination + i, digits + 2 * i, pairs - i);
}

KORVA_TARGET("ssse3") void EncodeSsse3(char* destination, const uint8_t* bytes, size_t count) {
  const __m128i table = _mm_loadu_si128(reinterpret_cast<const __m128i*>(kLowerDigits));
  const __m128i nibble = _mm_set1_epi8(0x0f);
  size_t i = 0;
  for (; i + 16 <= count; i += 16) {
    const __m128i x = _mm_loadu_si128(reinterpret_cast<const __m128i*>(bytes + i));
    const __m128i high = _mm_shuffle_epi8(table, _mm_and_si128(_mm_srli_epi16(x, 4), nibble));
    const __m128i low = _mm_shuffle_epi8(table, _mm_and_si128(x, nibble));
    _mm_storeu_si128(reinterpret_cast<__m128i*>(destination + 2 * i), _mm_unpacklo_epi8(high, low));
    _mm_storeu_si128(reinterpret_cast<__m128i*>(destination + 2 * i + 16),
                     _mm_unpackhi_epi8(high, low));
  }
  EncodePortable(destination + 2 * i, bytes + i, count - i);
}

KORVA_TARGET("avx2") inline __m256i ValuesAvx2(__m256i c) {
  const __m256i t = _mm256_sub_epi8(c, _mm256_set1_epi8('0'));
  const __m256i digit = _mm256_cmpeq_epi8(_mm256_min_epu8(t, _mm256_set1_epi8(9)), t);
  return _mm256_sub_epi8(t, _mm256_andnot_si256(digit, _mm256_set1_epi8(39)));
}

KORVA_TARGET("avx2") inline __m256i PairsAvx2(__m256i v) {
  return _mm256_and_si256(_mm256_maddubs_epi16(v, _mm256_set1_epi16(0x0110)),
                          _mm256_set1_epi16(0x00ff));
}

KORVA_TARGET("avx2") void DecodeAvx2(uint8_t* destination, const char* digits, size_t pairs) {
  size_t i = 0;
  for (; i + 32 <= pairs; i += 32) {
    const __m256i a = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(digits + 2 * i));
    const __m256i b = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(digits + 2 * i + 32));
    // The pack works within 128-bit lanes (a0 b0 a1 b1); the permutation restores a0 a1 b0 b1.
    const __m256i packed = _mm256_packus_epi16(PairsAvx2(ValuesAvx2(a)), PairsAvx2(ValuesAvx2(b)));
    _mm256_storeu_si256(reinterpret_cast<__m256i*>(destination + i),
                        _mm256_permute4x64_epi64(packed, 0xd8));
  }
  DecodeSsse3(destination + i, digits + 2 * i, pairs - i);
}

KORVA_TARGET("avx2") void EncodeAvx2(char* destination, const uint8_t* bytes, size_t count) {
  const __m256i table =
      _mm256_broadcastsi128_si256(_mm_loadu_si128(reinterpret_cast<const __m128i*>(kLowerDigits)));
  const __m256i nibble = _mm256_set1_epi8(0x0f);
  size_t i = 0;
  for (; i + 32 <= count; i += 32) {
    // The unpacks below work within 128-bit lanes; with the 64-bit units of the bytes ordered
    // 0 2 1 3 the low unpack yields the digits of bytes 0-15 and the high one those of 16-31.
    const __m256i x = _mm256_permute4x64_epi64(
        _mm256_loadu_si256(reinterpret_cast<const __m256i*>(bytes + i)), 0xd8);
    const __m256i high =
        _mm256_shuffle_epi8(table, _mm256_and_si256(_mm256_srli_epi16(x, 4), nibble));
    const __m256i low = _mm256_shuffle_epi8(table, _mm256_and_si256(x, nibble));
    _mm256_storeu_si256(reinterpret_cast<__m256i*>(destination + 2 * i),
                        _mm256_unpacklo_epi8(high, low));
    _mm256_storeu_si256(reinterpret_cast<__m256i*>(destination + 2 * i + 32),
                        _mm256_unpackhi_epi8(high, low));
  }
  EncodeSsse3(destination + 2 * i, bytes + i, count - i);
}

// GCC's intrinsics for byte permutations and extracts start from an "undefined" register that
// its own uninitialised-use analysis then reports; the result overwrites it completely.
#if defined(__GNUC__) && !defined(__clang__)
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wmaybe-uninitialized"
#endif

// With AVX-512 (BW and VBMI) 64 bytes go at a time, a byte permutation across the whole register
// replaces the decoder's packs and lane fix-ups, and masked loads and stores take the parts that
// are not whole vectors.
struct Avx512Tables {
  uint8_t even[64];  // bytes 0, 2, ..., 62 of the first and then of the second operand
  char digits[64];   // the 16 digits four times
};

constexpr Avx512Tables MakeAvx512Tables() {
  Avx512Tables t{};
  for (int i = 0; i < 64; ++i) {
    t.even[i] = static_cast<uint8_t>(2 * i);
    t.digits[i] = kLowerDigits[i % 16];
  }
  return t;
}

alignas(64) constexpr Avx512Tables kAvx512Tables = MakeAvx512Tables();

// The mask of the first n of 64 bytes (n at most 64).
inline uint64_t FirstBytes(size_t n) {
  return n >= 64 ? ~uint64_t{0} : (uint64_t{1} << n) - 1;
}

KORVA_TARGET("avx512bw,avx512vbmi") inline __m512i ValuesAvx512(__m512i c) {
  const __m512i t = _mm512_sub_epi8(c, _mm512_set1_epi8('0'));
  const __mmask64 letter = _mm512_cmpgt_epu8_mask(t, _mm512_set1_epi8(9));
  return _mm512_mask_sub_epi8(t, letter, t, _mm512_set1_epi8(39));
}

// 128 digits (64 each in a and b) to their 64 bytes: each 16-bit lane of the multiply-add holds
// 16 * first + second, whose low byte is the byte; the permutation gathers the low bytes.
KORVA_TARGET("avx512bw,avx512vbmi") inline __m512i BytesAvx512(__m512i a, __m512i b) {
  const __m512i weights = _mm512_set1_epi16(0x0110);
  return _mm512_permutex2var_epi8(_mm512_maddubs_epi16(ValuesAvx512(a), weights),
                                  _mm512_load_si512(kAvx512Tables.even),
                                  _mm512_maddubs_epi16(ValuesAvx512(b), weights));
}

// Fewer than 64 pairs, through masked loads and stores (masked-off bytes are not touched).
KORVA_TARGET("avx512bw,avx512vbmi")
inline void DecodePartAvx512(uint8_t* destination, const char* digits, size_t pairs) {
  const size_t n = 2 * pairs;
  const __m512i a = _mm512_maskz_loadu_epi8(FirstBytes(n), digits);
  const __m512i b = _mm512_maskz_loadu_epi8(FirstBytes(n > 64 ? n - 64 : 0), digits + 64);
  _mm512_mask_storeu_epi8(destination, FirstBytes(pairs), BytesAvx512(a, b));
}

KORVA_TARGET("avx512bw,avx512vbmi")
void DecodeAvx512(uint8_t* destination, const char* digits, size_t pairs) {
  size_t i = 0;
  for (; i + 64 <= pairs; i += 64) {
    _mm512_storeu_si512(destination + i, BytesAvx512(_mm512_loadu_si512(digits + 2 * i),
                                                     _mm512_loadu_si512(digits + 2 * i + 64)));
  }
  if (i < pairs) DecodePartAvx512(destination + i, digits + 2 * i, pairs - i);
}

// 64 bytes to their 128 digits, the first 64 in *first and the rest in *second. The byte
// permutation looks a digit up by the low 6 bits of its index (hence the table's four copies), so
// the high halves need only a shift and no mask. The unpacks interleave within 128-bit lanes; with
// the 64-bit units ordered 0 4 1 5 2 6 3 7 beforehand they yield the digits in memory order.
KORVA_TARGET("avx512bw,avx512vbmi")
inline void DigitsAvx512(__m512i bytes, __m512i* first, __m512i* second) {
  const __m512i table = _mm512_load_si512(kAvx512Tables.digits);
  const __m512i x = _mm512_permutexvar_epi64(_mm512_set_epi64(7, 3, 6, 2, 5, 1, 4, 0), bytes);
  const __m512i high = _mm512_permutexvar_epi8(_mm512_srli_epi16(x, 4), table);
  const __m512i low = _mm512_permutexvar_epi8(x, table);
  *first = _mm512_unpacklo_epi8(high, low);
  *second = _mm512_unpackhi_epi8(high, low);
}

// Fewer than 64 bytes, through masked loads and stores.
KORVA_TARGET("avx512bw,avx512vbmi")
inline void EncodePartAvx512(char* destination, const uint8_t* bytes, size_t count) {
  __m512i first, second;
  DigitsAvx512(_mm512_maskz_loadu_epi8(FirstBytes(count), bytes), &first, &second);
  const size_t n = 2 * count;
  _mm512_mask_storeu_epi8(destination, FirstBytes(n), first);
  if (n > 64) _mm512_mask_storeu_epi8(destination + 64, FirstBytes(n - 64), second);
}

// The stores are left unaligned: bringing them to a cache-line boundary first with a masked part
// cost more than it saved at the sizes of a record (measured with bench/).
KORVA_TARGET("avx512bw,avx512vbmi")
void EncodeAvx512(char* destination, const uint8_t* bytes, size_t count) {
  size_t i = 0;
  for (; i + 64 <= count; i += 64) {
    __m512i first, second;
    DigitsAvx512(_mm512_loadu_si512(bytes + i), &first, &second);
    _mm512_storeu_si512(destination + 2 * i, first);
    _mm512_storeu_si512(destination + 2 * i + 64, second);
  }
  if (i < count) EncodePartAvx512(destination + 2 * i, bytes + i, count - i);
}

#if defined(__GNUC__) && !defined(__clang__)
#pragma GCC diagnostic pop
#endif

#endif  // KORVA_HEX_X86

struct KernelList {
  HexKernels entries[5];
  size_t count = 0;
};

KernelList FindRunnableKernels() {
  KernelList list;
  list.entries[list.count++] = {"portable", &DecodePortable, &EncodePortable};
#if KORVA_HEX_X86
  __builtin_cpu_init();
  // The sets build on each other: a processor with AVX2 has SSSE3 and SSE2.
  if (!__builtin_cpu_supports("sse2")) return list;
  list.entries[list.count++] = {"sse2", &DecodeSse2, &EncodeSse2};
  if (!__builtin_cpu_supports("ssse3")) return list;
  list.entries[list.count++] = {"ssse3", &DecodeSsse3, &EncodeSsse3};
  // Also false when the operating system does not keep the 256-bit registers.
  if (!__builtin_cpu_supports("avx2")) return list;
  list.entries[list.count++] = {"avx2", &DecodeAvx2, &EncodeAvx2};
  if (!__builtin_cpu_supports("avx512bw") || !__builtin_cpu_supports("avx512vbmi")) return list;
  list.entries[list.count++] = {"avx512vbmi", &DecodeAvx512, &EncodeAvx512};
#endif
  return list;
}

const KernelList& Runnable() {
  static const KernelList list = FindRunnableKernels();
  return list;
}

}  // namespace

std::span<const HexKernels> RunnableHexKernels() {
  const KernelList& list = Runnable();
  return {list.entries, list.count};
}

const HexKernels& ActiveHexKernels() {
  const KernelList& list = Runnable();
  return list.entries[list.count - 1];
}

}  // namespace korva
