/*
 * Finds the field a parsed path names in a record and reads, writes or initialises field values
 * through the archive's field table. findField turns the path into an address, size and type;
 * GetFieldValue and the two put functions build on it and leave type changes to convertValue.
 * Converted text passes through the shared g_field_buffer, so it has to be delivered before
 * another conversion overwrites it. systemFieldText bypasses the table and reads fixed offsets,
 * while initRecordFields walks the whole table.
 */
#include <cstring>

#include "korva/status.h"
#include "platform/endian.h"
#include "records/field_access.h"
#include "records/status.h"
#include "values/convert.h"

namespace korva {

namespace {

struct SystemField {
  const char* path;
  uint32_t offset;
};

constexpr SystemField kSystemFields[] = {
    {"SYPN.UREG", 26},  {"SYDF.ULDF", 484}, {"SYPA.UPNR", 44},  {"SYCE.ULCE", 50},
    {"SYPE.ULPM", 444}, {"SYMV.ULMV", 466}, {"SYWI.ULCS", 488}, {"SYWI.ULPR", 494},
    {"SYWI.ULAC", 500}, {"SYEF.ULEF", 504}, {"SYOR.UORI", 510}, {"SYAQ.UAQI", 520},
    {"SYPO.ULSC", 530}, {"SYLO.ULLO", 544}, {"SYLO.ULML", 548},
};
// The length of each listed path; a longer text that begins with one matches too.
constexpr size_t kSystemPathCompared = 9;

// Looks `element` up among the `size` descriptors from `begin`; returns the table index, or -1.
int64_t FindInLevel(const FieldTableView& table, uint32_t begin, uint32_t size, uint32_t element) {
  if (IsFieldName(element)) {
    for (uint32_t i = begin; i < begin + size; ++i) {
      if (FieldNameAt(table, i) == element) return i;
    }
    return -1;
  }
  if (element >= 1 && element <= size) return begin + element - 1;
  return -1;
}

// Fills `count` bytes at `offset` with the empty value of `code`, inside the record only.
void FillEmpty(uint8_t* data, uint32_t record_length, uint32_t offset, uint32_t count,
               uint16_t code) {
  // Comparing count with the remaining length avoids a sum that could wrap. A range that does not
  // fit is left untouched as a whole.
  if (count == 0 || offset > record_length || count > record_length - offset) return;
  std::memset(data + offset, (code & 1) != 0 ? 0x00 : ' ', count);
}

}  // namespace

int32_t findField(const FieldTableView& table, uint8_t* record, const FieldPath& path,
                  DataPointer* dp) {
  const int32_t count = path.count < kFieldPathCapacity ? path.count : kFieldPathCapacity;
  if (count <= 0) return kStatusNotFound;
  const FieldTableShape shape = ShapeOfFieldTable(table);
  const uint32_t total = shape.count;
  uint32_t level_begin = 0;
  uint32_t level_size = total;
  uint64_t base = 0;
  int32_t at = 0;
  while (true) {
    const int64_t found = FindInLevel(table, level_begin, level_size, path.elements[at++]);
    if (found < 0) return kStatusNotFound;
    const uint32_t index = static_cast<uint32_t>(found);
    const FieldDescriptor d = FieldAtReadable(table, index);  // index < total
    uint32_t e = 0;
    // Without a further element e stays 0, which selects the first one. For GRUP.NAME on a
    // repeated group the name itself is taken as the index; being at least 0x1000000 it exceeds a
    // 16-bit element count and gives kStatusOutOfRange.
    if (d.element_count >= 2 && at < count) {
      const uint32_t element = path.elements[at++];
      if (element < 1 || element > d.element_count) return kStatusOutOfRange;
      e = element - 1;
    }
    if (d.IsGroup() && at < count) {
      // Member offsets are those in the group's first element, so only the distance to the chosen
      // element is added. With group size 20 and element 3 base is 40; element 2 of a 4-byte array
      // member at offset 104 then lies at 40 + 104 + 4 = 148.
      base += static_cast<uint64_t>(d.element_size) * e;
      level_begin = index + 1;
      const uint32_t members = d.Code();
      level_size = members < total - level_begin ? members : total - level_begin;
      continue;
    }
    const uint64_t offset = base + d.offset + static_cast<uint64_t>(d.element_size) * e;
    // The table's record length is the only bound applied, so record must really hold that many
    // bytes.
    if (offset + d.element_size > shape.record_length) return kStatusOutOfRange;
    dp->address = record + offset;
    dp->size = d.element_size;
    dp->type = d.type_word;
    dp->flags = 0;
    return 0;
  }
}

// On entry *length is the capacity of text, on return the full length of the value even when it
// was cut: with n 12 and capacity 5, four characters and a zero byte are written and *length
// becomes 12.
void DeliverFieldText(int32_t n, char* text, int32_t* length) {
  const int32_t capacity = *length;
  if (capacity > 0) {
    int32_t copy = n < kFieldBufferSize ? n : kFieldBufferSize;
    if (copy > capacity - 1) copy = capacity - 1;
    if (copy < 0) copy = 0;
    std::memcpy(text, g_field_buffer, static_cast<size_t>(copy));
    text[copy] = '\0';
  }
  *length = n;
}

namespace {

// Whether the converter would copy the field as it is (a text or a restricted text, no group):
// its text is then the field's bytes, which are delivered straight from the record, with what the
// copy into g_field_buffer and DeliverFieldText would have delivered.
bool IsTextField(uint16_t type) {
  if ((type & kTypeGroupBit) != 0) return false;
  const uint16_t code = type & kTypeCodeMask;
  return code == kValueText || code == kValueRestrictedText;
}

void DeliverTextField(const DataPointer& field, char* text, int32_t* length) {
  const int32_t n = field.size;
  const int32_t capacity = *length;
  if (capacity > 0) {
    int32_t copy = n < kFieldBufferSize ? n : kFieldBufferSize;
    if (copy > capacity - 1) copy = capacity - 1;
    if (copy < 0) copy = 0;
    // Unlike memcpy, memmove stays defined when text overlaps the field's bytes in the record.
    std::memmove(text, field.address, static_cast<size_t>(copy));
    text[copy] = '\0';
  }
  *length = n;
}

}  // namespace

int32_t GetFieldValue(const FieldTableView& table, uint8_t* data, const FieldPath& path, char* text,
                      int32_t* length) {
  DataPointer field;
  if (findField(table, data, path, &field) != 0) return kStatusNoSuchField;
  if (IsTextField(field.type)) {
    DeliverTextField(field, text, length);
    return 0;
  }
  const DataPointer destination{g_field_buffer, kFieldBufferSize, kValueText, 0};
  const int32_t n = convertValue(&field, &destination);
  if (n < 0) return kStatusConversionRefused;
  DeliverFieldText(n, text, length);
  return 0;
}

int32_t PutFieldValue(const FieldTableView& table, uint8_t* data, const FieldPath& path,
                      const char* value) {
  uint32_t end = 0;
  return PutFieldValueUpTo(table, data, path, value, &end);
}

// *end is the record offset just past the field, 48 for 8 bytes at offset 40. It is set before the
// conversion, so it holds after a refusal too, and stays 0 when no field is found.
int32_t PutFieldValueUpTo(const FieldTableView& table, uint8_t* data, const FieldPath& path,
                          const char* value, uint32_t* end) {
  *end = 0;
  DataPointer field;
  if (findField(table, data, path, &field) != 0) return kStatusNoSuchField;
  *end = static_cast<uint32_t>(static_cast<uint8_t*>(field.address) - data) +
         static_cast<uint32_t>(field.size);
  const DataPointer source{const_cast<char*>(value), static_cast<int32_t>(std::strlen(value)),
                           kValueText, 0};
  return convertValue(&source, &field) < 0 ? kStatusConversionRefused : 0;
}

// There is no capacity argument: text needs 12 bytes for -2147483648 and its zero byte, and data
// must hold 552 readable bytes, since the highest listed offset is 548.
int32_t systemFieldText(const uint8_t* data, const char* path, char* text) {
  for (const SystemField& row : kSystemFields) {
    if (std::strncmp(path, row.path, kSystemPathCompared) != 0) continue;
    const int32_t value = static_cast<int32_t>(LoadLE32(data + row.offset));
    // The magnitude as unsigned, so that the most negative value has one too.
    uint32_t magnitude =
        value < 0 ? 0u - static_cast<uint32_t>(value) : static_cast<uint32_t>(value);
    char digits[10];
    int n = 0;
    do {
      digits[n++] = static_cast<char>('0' + magnitude % 10);
      magnitude /= 10;
    } while (magnitude != 0);
    int32_t w = 0;
    if (value < 0) text[w++] = '-';
    while (n > 0) text[w++] = digits[--n];
    text[w] = '\0';
    return 0;
  }
  return kStatusNoSuchField;
}

void initRecordFields(const FieldTableView& table, uint8_t* data) {
  const uint32_t total = FieldCount(table);
  const uint32_t record_length = FieldTableRecordLength(table);
  uint32_t i = 0;
  while (i < total) {
    const FieldDescriptor d = FieldAt(table, i);
    ++i;
    if (!d.IsGroup()) {
      FillEmpty(data, record_length, d.offset,
                static_cast<uint32_t>(d.element_size) * d.element_count, d.Code());
      continue;
    }
    const uint32_t members = d.Code() < total - i ? d.Code() : total - i;
    for (uint32_t m = 0; m < members; ++m) {
      const FieldDescriptor member = FieldAt(table, i + m);
      if (member.IsGroup()) continue;  // groups are one level deep
      FillEmpty(data, record_length, member.offset,
                static_cast<uint32_t>(member.element_size) * member.element_count, member.Code());
    }
    i += members;
    // Runs after the members of element 1 are filled, since each further element is copied from
    // the one before it. With offset 100, size 20 and 3 elements, the bytes at 100 go to 120, then
    // those at 120 to 140.
    for (uint32_t k = 1; k < d.element_count; ++k) {
      const uint64_t to = d.offset + static_cast<uint64_t>(d.element_size) * k;
      if (to + d.element_size > record_length) break;
      std::memcpy(data + to, data + to - d.element_size, d.element_size);
    }
  }
}

}  // namespace korva
