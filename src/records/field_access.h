// Field access: a field named by a path text (field_path.h) is resolved against the archive's
// FieldTable to a place in the record, read as text and written from text through the value
// converter (values/convert.h). Also: the fixed table of special fields of the system record,
// and the empty values with which a new record is filled.
//
// Resolution (findField), element by element, starting with the level of all descriptors of the
// table (members of groups included, in table order):
//  - a name picks the first descriptor of the level with that name; a position p picks the p-th
//    descriptor of the level (1 <= p <= the level's size);
//  - a descriptor D with 2 or more elements takes the next element, when there is one, as its
//    1-based index (outside 1 ... element count: index out of range); with none it is element 1;
//  - a plain field ends the walk (any further elements are ignored): offset = D's offset + its
//    element size x (index - 1);
//  - a group with elements left continues in the level of its members (the descriptors that
//    follow it, as many as its type word says), adding its element size x (index - 1);
//  - a group as the last element resolves to the group itself, which the converter refuses.
// Members of a group carry the offset of their first group element.
//
// The system record ('SYST', 942 bytes) has these special fields, each a signed 32-bit
// little-endian value at a fixed offset of the record data, read as decimal text:
//
//   PATH       OFFSET   PATH       OFFSET   PATH       OFFSET
//   SYPN.UREG  26       SYMV.ULMV  466      SYOR.UORI  510
//   SYDF.ULDF  484      SYWI.ULCS  488      SYAQ.UAQI  520
//   SYPA.UPNR  44       SYWI.ULPR  494      SYPO.ULSC  530
//   SYCE.ULCE  50       SYWI.ULAC  500      SYLO.ULLO  544
//   SYPE.ULPM  444      SYEF.ULEF  504      SYLO.ULML  548
#pragma once

#include <cstdint>

#include "records/field_path.h"
#include "records/field_table.h"
#include "records/state.h"
#include "values/convert.h"

namespace korva {

// The text size that systemFieldText needs: a sign, ten digits and the terminating zero.
constexpr int32_t kSystemFieldTextSize = 12;

// Resolves `path` in `table` for the record data at `record` (see the header comment). On success
// returns 0 and fills *dp: address = record + offset, size = the final descriptor's element size,
// type = its type word, flags 0. Otherwise returns kStatusNotFound (no elements, or an element
// that names nothing in its level) or kStatusOutOfRange (an index outside 1 ... element count, or
// a field that does not lie inside the table's record length), and *dp is untouched.
int32_t findField(const FieldTableView& table, uint8_t* record, const FieldPath& path,
                  DataPointer* dp);

// Delivers the `n` meaningful bytes of a value converted into g_field_buffer to the caller's text
// area: on entry *length is its capacity; min(n, 2000, capacity - 1) bytes and a zero byte are
// written (nothing for a capacity of 0 or less) and *length becomes n.
void DeliverFieldText(int32_t n, char* text, int32_t* length);

// The field-level half of getFieldText, on a field table at hand: resolves `path` in `table` for
// the record data at `data`, converts the field into g_field_buffer as text and delivers it as
// getFieldText does (on entry *length is the capacity of `text`; the text is cut to
// min(2000, capacity - 1) characters and ended by a zero byte; *length becomes the full length).
// A text field needs no conversion: its bytes go from the record to `text`, the same bytes.
// Returns 0; kStatusNoSuchField (-11) when the path resolves to nothing or to an index out of
// range; kStatusConversionRefused (-12) when the converter refuses. On failure `text` and *length
// are untouched.
// REQUIRES: data holds the table's record length bytes; text holds *length bytes.
int32_t GetFieldValue(const FieldTableView& table, uint8_t* data, const FieldPath& path, char* text,
                      int32_t* length);

// The field-level half of putFieldText: converts the zero-terminated value text into the field
// that `path` names in `table`, in the record data at `data`. Returns 0, kStatusNoSuchField (-11)
// or kStatusConversionRefused (-12; nothing is written).
// REQUIRES: data holds the table's record length bytes.
int32_t PutFieldValue(const FieldTableView& table, uint8_t* data, const FieldPath& path,
                      const char* value);

// PutFieldValue, also saying how far it may have written: *end becomes the offset from `data` of
// the byte after the field it wrote into (0 when it returns kStatusNoSuchField). Nothing at or past
// *end is changed.
int32_t PutFieldValueUpTo(const FieldTableView& table, uint8_t* data, const FieldPath& path,
                          const char* value, uint32_t* end);

// Reads the field named by `path` of the RecordBuffer `record` as text.
// On entry *length is the capacity of `text`. On success *status = 0, `text` holds the value cut
// to min(2000, capacity - 1) characters and a terminating zero, and *length is the full length of
// the converted value (a text field: its size, trailing spaces included; a number: its digits;
// 0 for an empty date or time and for a type the converter does not handle). On failure `text`
// and *length are untouched and *status is:
//   -2 or the negative state   the header check failed
//   -1, -21                    a path element neither name nor number; bad index or separator
//   -13                        the archive has no dictionary entry
//   -11                        no such field or index out of range; for the system record, a
//                              path not in its table
//   -12                        the converter refused (a group, or a refused pair of types)
// REQUIRES: record holds 36 + the archive's record length bytes (the command layer's 102,400-byte
// area always does); path zero-terminated; text holds *length bytes.
void getFieldText(int32_t* status, uint8_t* record, const char* path, char* text, int32_t* length);

// Writes the value text `value` into the field named by `path` of the RecordBuffer `record`, in
// place. *status = 0 on success; -2 or the negative state (header check), -5 (any path syntax
// error), -13 (no dictionary entry), -11 (no such field, index out of range) or -12 (the
// converter refused; nothing is written). The system record is written through the dictionary
// like any other archive.
// REQUIRES: as getFieldText; value zero-terminated.
void putFieldText(int32_t* status, uint8_t* record, const char* path, const char* value);

// putFieldText, also saying how far into `record` it may have written: *reach becomes the number
// of bytes from `record` before which every change lies (0 when nothing was written), so that a
// caller knows the bytes from *reach onward are as they were.
void putFieldTextUpTo(int32_t* status, uint8_t* record, const char* path, const char* value,
                      int32_t* reach);

// Looks up `path` in the system record's table by its first 9 characters (a longer text with the
// same first 9 characters matches). On a match writes the value at the row's offset of `data` as
// decimal text ('-' for a negative value, no leading zeros, 0 for zero) into `text` and returns
// 0; otherwise returns kStatusNoSuchField (-11) and writes nothing.
// REQUIRES: data holds the 942 bytes of the system record; text holds kSystemFieldTextSize bytes.
int32_t systemFieldText(const uint8_t* data, const char* path, char* text);

// Fills the record data at `data` with every field's empty value, walking the descriptors in
// table order: a plain field gets element size x element count bytes of 0x00 (odd type code) or
// spaces (even type code), nothing when its element count is 0; a group gets its members filled
// so inside its first element, which is then copied onto elements 2 ... element count. Nothing is
// written outside the table's record length.
// REQUIRES: data holds the table's record length bytes.
void initRecordFields(const FieldTableView& table, uint8_t* data);

}  // namespace korva
