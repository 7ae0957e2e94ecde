// Byte-order conversion of field tables and of records by their field tables.
#include "memory/fieldflip.h"

#include <cstdint>
#include <utility>

#include "memory/byteorder.h"
#include "platform/endian.h"
#include "platform/report.h"

namespace korva {

// clang-format off: eight entries per line, each line led by the byte of its first entry.
// Mac Roman to Windows-1252: shared characters map to themselves; the Mac Roman characters that
// Windows-1252 lacks (0xAD, 0xB0, 0xB2, ... 0xFF) take, in ascending order, the Windows-1252 codes
// that Mac Roman lacks or leaves unassigned (0x81, 0x8A, 0x8D, ... 0xFE).
const uint8_t kTextMacRomanToWindows1252[128] = {
    /* 80 */ 0xC4, 0xC5, 0xC7, 0xC9, 0xD1, 0xD6, 0xDC, 0xE1,
    /* 88 */ 0xE0, 0xE2, 0xE4, 0xE3, 0xE5, 0xE7, 0xE9, 0xE8,
    /* 90 */ 0xEA, 0xEB, 0xED, 0xEC, 0xEE, 0xEF, 0xF1, 0xF3,
    /* 98 */ 0xF2, 0xF4, 0xF6, 0xF5, 0xFA, 0xF9, 0xFB, 0xFC,
    /* A0 */ 0x86, 0xB0, 0xA2, 0xA3, 0xA7, 0x95, 0xB6, 0xDF,
    /* A8 */ 0xAE, 0xA9, 0x99, 0xB4, 0xA8, 0x81, 0xC6, 0xD8,
    /* B0 */ 0x8A, 0xB1, 0x8D, 0x8E, 0xA5, 0xB5, 0x8F, 0x90,
    /* B8 */ 0x9A, 0x9D, 0x9E, 0xAA, 0xBA, 0xA4, 0xE6, 0xF8,
    /* C0 */ 0xBF, 0xA1, 0xAC, 0xA6, 0x83, 0xAD, 0xB2, 0xAB,
    /* C8 */ 0xBB, 0x85, 0xA0, 0xC0, 0xC3, 0xD5, 0x8C, 0x9C,
    /* D0 */ 0x96, 0x97, 0x93, 0x94, 0x91, 0x92, 0xF7, 0xB3,
    /* D8 */ 0xFF, 0x9F, 0xB9, 0x80, 0x8B, 0x9B, 0xBC, 0xBD,
    /* E0 */ 0x87, 0xB7, 0x82, 0x84, 0x89, 0xC2, 0xCA, 0xC1,
    /* E8 */ 0xCB, 0xC8, 0xCD, 0xCE, 0xCF, 0xCC, 0xD3, 0xD4,
    /* F0 */ 0xBE, 0xD2, 0xDA, 0xDB, 0xD9, 0xD0, 0x88, 0x98,
    /* F8 */ 0xAF, 0xD7, 0xDD, 0xDE, 0xB8, 0xF0, 0xFD, 0xFE,
};

// The inverse of kTextMacRomanToWindows1252.
const uint8_t kTextWindows1252ToMacRoman[128] = {
    /* 80 */ 0xDB, 0xAD, 0xE2, 0xC4, 0xE3, 0xC9, 0xA0, 0xE0,
    /* 88 */ 0xF6, 0xE4, 0xB0, 0xDC, 0xCE, 0xB2, 0xB3, 0xB6,
    /* 90 */ 0xB7, 0xD4, 0xD5, 0xD2, 0xD3, 0xA5, 0xD0, 0xD1,
    /* 98 */ 0xF7, 0xAA, 0xB8, 0xDD, 0xCF, 0xB9, 0xBA, 0xD9,
    /* A0 */ 0xCA, 0xC1, 0xA2, 0xA3, 0xBD, 0xB4, 0xC3, 0xA4,
    /* A8 */ 0xAC, 0xA9, 0xBB, 0xC7, 0xC2, 0xC5, 0xA8, 0xF8,
    /* B0 */ 0xA1, 0xB1, 0xC6, 0xD7, 0xAB, 0xB5, 0xA6, 0xE1,
    /* B8 */ 0xFC, 0xDA, 0xBC, 0xC8, 0xDE, 0xDF, 0xF0, 0xC0,
    /* C0 */ 0xCB, 0xE7, 0xE5, 0xCC, 0x80, 0x81, 0xAE, 0x82,
    /* C8 */ 0xE9, 0x83, 0xE6, 0xE8, 0xED, 0xEA, 0xEB, 0xEC,
    /* D0 */ 0xF5, 0x84, 0xF1, 0xEE, 0xEF, 0xCD, 0x85, 0xF9,
    /* D8 */ 0xAF, 0xF4, 0xF2, 0xF3, 0x86, 0xFA, 0xFB, 0xA7,
    /* E0 */ 0x88, 0x87, 0x89, 0x8B, 0x8A, 0x8C, 0xBE, 0x8D,
    /* E8 */ 0x8F, 0x8E, 0x90, 0x91, 0x93, 0x92, 0x94, 0x95,
    /* F0 */ 0xFD, 0x96, 0x98, 0x97, 0x99, 0x9B, 0x9A, 0xD6,
    /* F8 */ 0xBF, 0x9D, 0x9C, 0x9E, 0x9F, 0xFE, 0xFF, 0xD8,
};
// clang-format on

namespace {

// The parts of a descriptor that steer a conversion, copied out as native numbers. The field name
// is left out because no decision here depends on it.
struct Descriptor {
  uint16_t type;
  uint16_t size;
  uint16_t offset;
  uint16_t count;
};

// Reads the words as native numbers, so the table must already be in native order. Index 3 starts
// at byte 36 of the list; the caller keeps the index below the table's count.
Descriptor DescriptorAt(const unsigned char* descriptors, uint32_t index) {
  const unsigned char* d = descriptors + static_cast<size_t>(index) * kFieldDescriptorSize;
  return Descriptor{LoadNative16(d + kFieldTypeOffset), LoadNative16(d + kFieldElementSizeOffset),
                    LoadNative16(d + kFieldOffsetOffset),
                    LoadNative16(d + kFieldElementCountOffset)};
}

// The Mac-to-Windows bits are tested first and win if both directions are set. A nullptr result
// means text stays as it is.
const uint8_t* TextTable(int32_t mode) {
  if ((mode & (kFlipTextMacToWindows | kFlipTextOnlyMacToWindows)) != 0) {
    return kTextMacRomanToWindows1252;
  }
  if ((mode & (kFlipTextWindowsToMac | kFlipTextOnlyWindowsToMac)) != 0) {
    return kTextWindows1252ToMacRoman;
  }
  return nullptr;
}

// Either "only" bit switches number reversal off while TextTable still picks a table for it. Mode
// 0 is the opposite case: numbers are reversed and text is left alone.
bool ConvertsNumbers(int32_t mode) {
  return (mode & (kFlipTextOnlyMacToWindows | kFlipTextOnlyWindowsToMac)) == 0;
}

void Reverse(unsigned char* bytes, size_t n) {
  // Here j is one past the last unswapped byte, so n = 0 ends at once without the unsigned wrap
  // that n - 1 would cause.
  for (size_t i = 0, j = n; i + 1 < j; ++i, --j) std::swap(bytes[i], bytes[j - 1]);
}

// Converts every element of a plain field; `base` is the start of the group element it belongs
// to (0 outside groups).
void ConvertField(const Descriptor& d, unsigned char* record, uint32_t record_length, uint64_t base,
                  int32_t mode) {
  const uint16_t type = d.type & kFieldTypeMask;
  const uint8_t* table = TextTable(mode);
  const bool numbers = ConvertsNumbers(mode);
  for (uint32_t e = 0; e < d.count; ++e) {
    // Computed in 64 bits so that large offsets and counts cannot wrap past the check below. Base
    // 20, offset 4, size 2 and element 3 give 30.
    const uint64_t at = base + d.offset + static_cast<uint64_t>(e) * d.size;
    // An element ending exactly at the record length still fits: 30 + 2 passes for a 32-byte
    // record. Later elements never start lower, so the first one that does not fit ends the field.
    if (at + d.size > record_length) break;
    unsigned char* element = record + at;
    if ((type & 1) != 0) {
      if (!numbers) return;
      // Type 11 keeps its first byte in place and reverses only the rest; at size 9, bytes 1 to 8
      // are reversed. The size test also keeps size - 1 from wrapping at size 0.
      if (type == 11) {
        if (d.size > 1) Reverse(element + 1, d.size - 1u);
      } else {
        Reverse(element, d.size);
      }
    } else {
      if (table == nullptr) return;
      for (uint32_t i = 0; i < d.size; ++i) {
        // Bytes below 0x80 are the same in both character sets, so the tables hold only the upper
        // half. Mac 0x8A reads entry 10 and becomes 0xE4.
        if (element[i] >= 0x80) element[i] = table[element[i] - 0x80];
      }
    }
  }
}

}  // namespace

void FlipFieldTable(void* table, void* descriptors, bool native_to_foreign) {
  if (table == nullptr || descriptors == nullptr) {
    ReportError(kReportByteOrder, "Flip Image");
    return;
  }
  unsigned char* head = static_cast<unsigned char*>(table);
  // The count is only meaningful while it is in native order, which is before the flip when
  // converting to foreign and after it when converting from foreign. A foreign count of 3 would
  // read here as 768 and is therefore read again below.
  uint16_t count = LoadNative16(head + kFieldTableCountOffset);
  FlipW(head + kFieldTableCountOffset);
  FlipW(head + kFieldTableRecordLengthOffset);
  if (!native_to_foreign) count = LoadNative16(head + kFieldTableCountOffset);
  // The size is derived from the count itself, so the range check cannot protect the list: the
  // caller must supply count x 12 writable bytes. The five widths add up to one 12-byte
  // descriptor.
  FlipRecordsList(count, descriptors, static_cast<size_t>(count) * kFieldDescriptorSize,
                  {4, 2, 2, 2, 2});
}

void FlipFieldTable(void* table, bool native_to_foreign) {
  // Null is passed on unshifted so that the other overload sees and reports it, rather than an
  // address of 12.
  void* descriptors =
      table == nullptr ? nullptr : static_cast<unsigned char*>(table) + kFieldTableHeaderSize;
  FlipFieldTable(table, descriptors, native_to_foreign);
}

// Reads the table as native numbers and never changes it. Records going to foreign order must
// therefore be converted before their table, and records coming from foreign order after it.
void FlipRecordByFields(const void* table, const void* descriptors, void* record,
                        int32_t text_mode) {
  if (table == nullptr || descriptors == nullptr) {
    ReportError(kReportByteOrder, "Flip Image");
    return;
  }
  const unsigned char* head = static_cast<const unsigned char*>(table);
  if (record == nullptr) {
    // The slot can hold an address only where pointers are 32 bits wide; in other builds a null
    // record goes straight to the report below.
    if constexpr (sizeof(void*) == sizeof(uint32_t)) {
      record = reinterpret_cast<void*>(
          static_cast<uintptr_t>(LoadNative32(head + kFieldTableRecordSlotOffset)));
    }
  }
  if (record == nullptr) {
    ReportError(kReportByteOrder, "Flip Card");
    return;
  }
  const unsigned char* list = static_cast<const unsigned char*>(descriptors);
  unsigned char* bytes = static_cast<unsigned char*>(record);
  const uint32_t count = LoadNative16(head + kFieldTableCountOffset);
  const uint32_t record_length = LoadNative16(head + kFieldTableRecordLengthOffset);
  uint32_t i = 0;
  while (i < count) {
    const Descriptor d = DescriptorAt(list, i);
    if ((d.type & kFieldGroupBit) == 0) {
      ConvertField(d, bytes, record_length, 0, text_mode);
      ++i;
      continue;
    }
    uint32_t members = d.type & kFieldTypeMask;
    // Keeps a member count larger than the rest of the table from reading past the list. With 5
    // descriptors and a group at index 3, at most 1 member remains. As i < count, the subtraction
    // cannot wrap.
    if (members > count - i - 1) members = count - i - 1;
    for (uint32_t g = 0; g < d.count; ++g) {
      // Member offsets are relative to the first group element, so each later element shifts them
      // by whole group sizes: element 2 of a 10-byte group adds 20.
      const uint64_t base = static_cast<uint64_t>(g) * d.size;
      for (uint32_t m = 1; m <= members; ++m) {
        const Descriptor member = DescriptorAt(list, i + m);
        if ((member.type & kFieldGroupBit) == 0) {
          ConvertField(member, bytes, record_length, base, text_mode);
        }
      }
    }
    // Steps over the members as well as the group's own descriptor. Visiting them again as plain
    // fields would reverse the first group element's numbers a second time and undo their
    // conversion.
    i += 1 + members;
  }
}

void FlipRecordByFields(const void* table, void* record, int32_t text_mode) {
  const void* descriptors =
      table == nullptr ? nullptr : static_cast<const unsigned char*>(table) + kFieldTableHeaderSize;
  FlipRecordByFields(table, descriptors, record, text_mode);
}

}  // namespace korva
