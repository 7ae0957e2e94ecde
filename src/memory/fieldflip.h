// Byte-order conversion by field table: of a field table itself, and of a record image laid out as
// a field table describes it.
//
// The layout of a field table and its descriptors is memory/field_table_format.h.
//
// Addresses and the two run-time slots. The slots are 32 bits wide and cannot hold an address of a
// 64-bit build, so these operations never need them for the descriptors: the short forms take the
// descriptors where the table's lock points the slot, right after the 12-byte header; the long
// forms take the descriptors' address explicitly. The record slot is used only when no record is
// given, and only where addresses are 32 bits wide; elsewhere a missing record is reported.
//
// Text modes of FlipRecordByFields (a mode is a combination of these bits):
//   kFlipTextMacToWindows  (2)   numbers converted; text bytes 0x80 and above translated by
//                                kTextMacRomanToWindows1252
//   kFlipTextWindowsToMac  (4)   numbers converted; text translated by kTextWindows1252ToMacRoman
//   kFlipTextOnlyMacToWindows (32), kFlipTextOnlyWindowsToMac (64)
//                                the same translations, numbers left alone
//   any other mode (0)           numbers converted, text untouched
// The two tables are inverse permutations of 0x80 ... 0xFF: every character the two character
// sets share maps to itself, the 25 characters each has alone are paired in ascending order, so a
// translation there and back restores every byte.
#pragma once

#include <cstddef>
#include <cstdint>

#include "memory/field_table_format.h"
#include "memory/status.h"

namespace korva {

constexpr int32_t kFlipTextMacToWindows = 2;
constexpr int32_t kFlipTextWindowsToMac = 4;
constexpr int32_t kFlipTextOnlyMacToWindows = 32;
constexpr int32_t kFlipTextOnlyWindowsToMac = 64;

// Translation of the bytes 0x80 ... 0xFF: entry b - 0x80 is the translation of byte b.
extern const uint8_t kTextMacRomanToWindows1252[128];
extern const uint8_t kTextWindows1252ToMacRoman[128];

// Converts a field table between the byte orders: the u16 at offsets 0 and 2, then each descriptor
// by the widths 4, 2, 2, 2, 2. The descriptor count is read at offset 0 before the conversion when
// `native_to_foreign` is set, after it otherwise. The short form finds the descriptors right after
// the header. A null table (or null descriptors) converts nothing and reports "Flip Image".
// REQUIRES: the table holds its header and all its descriptors.
void FlipFieldTable(void* table, bool native_to_foreign);
void FlipFieldTable(void* table, void* descriptors, bool native_to_foreign);

// Converts one record image in place by a field table in native order. For each top-level
// descriptor: a group is processed for each of its elements (element count times, advancing by the
// group's element size), its plain members applied to that element (a member that is itself a
// group is left alone); a plain field is processed for each of its elements (none for an element
// count of 0): type 11 reverses every byte but the first, any other odd type reverses the whole
// element, both unless the text mode says numbers are left alone; an even type is text, its bytes
// 0x80 and above translated as the text mode says. Elements that do not lie wholly inside the
// record length (table offset 2) are left alone; a group claiming more members than the table
// holds is cut at the table's end.
// With `record` nullptr the record slot (offset 8) is used where addresses are 32 bits wide; a
// record that is still missing converts nothing and reports "Flip Card". A null table (or null
// descriptors) reports "Flip Image". REQUIRES: the record holds the table's record length in bytes.
void FlipRecordByFields(const void* table, void* record, int32_t text_mode);
void FlipRecordByFields(const void* table, const void* descriptors, void* record,
                        int32_t text_mode);

}  // namespace korva
