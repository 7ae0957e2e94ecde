/*
 * Reads, writes and checks the byte layouts of the dictionary and of its source resources.
 * Dictionary blocks are little-endian and source resources big-endian, and values are loaded byte
 * offset by byte offset rather than by casting structs onto the data. The readers test their range
 * before loading and report failure through their result, whereas the writers and
 * ReadSourceSegment rely on the caller for room and valid indexes. CheckArchiveDictionary ties the
 * pieces together: it validates the header, then the key entries through FindKeyEntry, then the
 * field table through CheckFieldTable.
 */
#include "dictionary/layout.h"

#include <cstring>

#include "dictionary/status.h"
#include "korva/status.h"
#include "platform/endian.h"

namespace korva {
namespace {

// Whether [offset, offset + width) lies inside a block of `size` bytes (no overflow for any
// offset and width a caller can pass).
bool Inside(size_t size, uint64_t offset, uint64_t width) {
  // The first test keeps the subtraction from wrapping, and offset + width is never formed. In 100
  // bytes, offset 90 with width 10 fits and width 11 does not; an empty range at offset 100 is
  // accepted.
  return offset <= size && width <= size - offset;
}

}  // namespace

// ---- KeyIndex ----------------------------------------------------------------------------------

bool ReadKeyIndexHeader(const uint8_t* bytes, size_t size, KeyIndexHeader* out) {
  // On failure the output is left untouched, so callers must not use it without testing the
  // result.
  if (bytes == nullptr || size < kKeyIndexHeaderSize) return false;
  out->total_size = LoadLE32(bytes + kKeyIndexTotalSizeOffset);
  out->key_index_size = LoadLE32(bytes + kKeyIndexSizeOffset);
  out->field_table_size = LoadLE32(bytes + kKeyIndexFieldTableSizeOffset);
  out->key_count = LoadLE32(bytes + kKeyIndexKeyCountOffset);
  return true;
}

void WriteKeyIndexHeader(uint8_t* bytes, const KeyIndexHeader& header) {
  StoreLE32(bytes + kKeyIndexTotalSizeOffset, header.total_size);
  StoreLE32(bytes + kKeyIndexSizeOffset, header.key_index_size);
  StoreLE32(bytes + kKeyIndexFieldTableSizeOffset, header.field_table_size);
  StoreLE32(bytes + kKeyIndexKeyCountOffset, header.key_count);
}

int32_t FindKeyEntry(const uint8_t* bytes, size_t size, int32_t key_number, KeyEntryInfo* out) {
  KeyIndexHeader header;
  if (!ReadKeyIndexHeader(bytes, size, &header)) return kStatusOutOfRange;
  // Key numbers start at 1. Testing for values below 1 first keeps a negative number from turning
  // into a huge unsigned one, and a KeyIndex without keys answers not found here.
  if (key_number < 1 || static_cast<uint32_t>(key_number) > header.key_count) {
    return kStatusNotFound;
  }
  // The entries must lie inside the KeyIndex the block declares, and that inside the block.
  const size_t limit = header.key_index_size < size ? header.key_index_size : size;
  // Entries vary in length with their segment count, so the wanted one can only be reached by
  // stepping over those before it.
  size_t position = kKeyIndexHeaderSize;
  for (int32_t k = 1;; ++k) {
    // The entry header must be inside the limit before its segment count can be read; that count
    // then gives the full entry size, which is checked in turn. A damaged count therefore ends the
    // walk instead of leading it outside the block.
    if (!Inside(limit, position, kKeyEntryHeaderSize)) return kStatusOutOfRange;
    const uint16_t segments = LoadLE16(bytes + position + kKeyEntrySegmentCountOffset);
    const size_t entry_size = KeyEntrySize(segments);
    if (!Inside(limit, position, entry_size)) return kStatusOutOfRange;
    if (k == key_number) {
      out->id = LoadLE32(bytes + position + kKeyEntryIdOffset);
      out->length = LoadLE16(bytes + position + kKeyEntryLengthOffset);
      out->segment_count = segments;
      out->position = position;
      return kStatusOk;
    }
    position += entry_size;
  }
}

bool ReadKeySegment(const uint8_t* bytes, size_t size, const KeyEntryInfo& entry, uint16_t index,
                    KeySegment* out) {
  if (bytes == nullptr || index >= entry.segment_count) return false;
  // The position comes from FindKeyEntry and has to belong to these same bytes; the range is
  // tested again here against the whole block.
  const uint64_t at =
      static_cast<uint64_t>(entry.position) + kKeyEntryHeaderSize + kKeySegmentSize * index;
  if (!Inside(size, at, kKeySegmentSize)) return false;
  out->offset = LoadLE16(bytes + at);
  out->length = LoadLE16(bytes + at + 2);
  out->type = LoadLE16(bytes + at + kKeySegmentTypeOffset);
  return true;
}

int32_t KeyInfoFromBytes(const uint8_t* bytes, size_t size, int32_t key_number, int32_t* key_type) {
  KeyEntryInfo entry;
  if (FindKeyEntry(bytes, size, key_number, &entry) != kStatusOk) return kKeyInfoNone;
  KeySegment first;
  if (!ReadKeySegment(bytes, size, entry, 0, &first)) return kKeyInfoNone;  // no segment
  // The type is optional and is stored only on success. A key of several segments is reported as
  // numeric whatever the types of its segments; a key of one segment reports that segment's own
  // type.
  if (key_type != nullptr) {
    *key_type = entry.segment_count > 1 ? kKeyTypeNumeric : static_cast<int32_t>(first.type);
  }
  return entry.length;
}

// ---- FieldTable --------------------------------------------------------------------------------

bool ReadFieldTableHeader(const uint8_t* table, size_t size, FieldTableHeader* out) {
  if (table == nullptr || size < kFieldTableHeaderSize) return false;
  out->count = LoadLE16(table + kFieldTableCountOffset);
  out->record_length = LoadLE16(table + kFieldTableRecordLengthOffset);
  return true;
}

void WriteFieldTableHeader(uint8_t* table, const FieldTableHeader& header) {
  StoreLE16(table + kFieldTableCountOffset, header.count);
  StoreLE16(table + kFieldTableRecordLengthOffset, header.record_length);
  // The two slots are filled in at run time when an entry is locked, so the stored form keeps them
  // zero.
  StoreLE32(table + kFieldTableDescriptorSlotOffset, 0);
  StoreLE32(table + kFieldTableRecordSlotOffset, 0);
}

bool ReadFieldDescriptor(const uint8_t* table, size_t size, uint32_t index, FieldDescriptor* out) {
  FieldTableHeader header;
  if (!ReadFieldTableHeader(table, size, &header) || index >= header.count) return false;
  // The index is already below the declared count, but that count may promise more descriptors
  // than the block holds, so the descriptor's own range is tested too.
  const uint64_t at = kFieldTableHeaderSize + static_cast<uint64_t>(kFieldDescriptorSize) * index;
  if (!Inside(size, at, kFieldDescriptorSize)) return false;
  const uint8_t* p = table + at;
  out->name = LoadLE32(p + kFieldNameOffset);
  out->type_word = LoadLE16(p + kFieldTypeOffset);
  out->element_size = LoadLE16(p + kFieldElementSizeOffset);
  out->offset = LoadLE16(p + kFieldOffsetOffset);
  out->element_count = LoadLE16(p + kFieldElementCountOffset);
  return true;
}

void WriteFieldDescriptor(uint8_t* table, uint32_t index, const FieldDescriptor& descriptor) {
  // Nothing is checked here: the table must already have room for the descriptor at this index.
  uint8_t* p = table + kFieldTableHeaderSize + kFieldDescriptorSize * static_cast<size_t>(index);
  StoreLE32(p + kFieldNameOffset, descriptor.name);
  StoreLE16(p + kFieldTypeOffset, descriptor.type_word);
  StoreLE16(p + kFieldElementSizeOffset, descriptor.element_size);
  StoreLE16(p + kFieldOffsetOffset, descriptor.offset);
  StoreLE16(p + kFieldElementCountOffset, descriptor.element_count);
}

int32_t CheckFieldTable(const uint8_t* table, size_t size) {
  FieldTableHeader header;
  if (!ReadFieldTableHeader(table, size, &header)) return kStatusOutOfRange;
  // Establishes that the block holds every declared descriptor, which is why the walk below can
  // ignore the results of ReadFieldDescriptor.
  if (!Inside(size, 0, FieldTableSize(header.count))) return kStatusOutOfRange;
  // Walk the top level; a group's members are checked inside the group's last element.
  uint32_t index = 0;
  while (index < header.count) {
    FieldDescriptor d{};
    ReadFieldDescriptor(table, size, index, &d);
    if (!d.IsGroup()) {
      // The product is formed in 64 bits so that large sizes cannot wrap. A field at offset 10
      // with 3 elements of 4 bytes needs a record of at least 22 bytes.
      if (!Inside(header.record_length, d.offset, uint64_t{d.element_size} * d.Elements())) {
        return kStatusOutOfRange;
      }
      ++index;
      continue;
    }
    // Distance from the group's first element to its last. With 3 elements of 20 bytes it is 40,
    // so a member at offset 14 is tested at 54; the earlier elements lie lower and need no test of
    // their own.
    const uint64_t last_element = uint64_t{d.element_size} * (d.Elements() - 1);
    if (!Inside(header.record_length, d.offset, uint64_t{d.element_size} * d.Elements())) {
      return kStatusOutOfRange;
    }
    const uint32_t members = d.Code();
    // index is below the count, so the subtraction cannot wrap. In a table of 5 descriptors, a
    // group at index 2 can have at most 2 members.
    if (members > header.count - index - 1) return kStatusOutOfRange;
    for (uint32_t m = index + 1; m <= index + members; ++m) {
      FieldDescriptor member;
      ReadFieldDescriptor(table, size, m, &member);
      // Groups do not nest: the walk handles one level of members, so a group inside a group is
      // refused.
      if (member.IsGroup()) return kStatusOutOfRange;
      // The member's offset counts from the start of the record, not of the group, so the group's
      // own offset is not added.
      if (!Inside(header.record_length, last_element + member.offset,
                  uint64_t{member.element_size} * member.Elements())) {
        return kStatusOutOfRange;
      }
    }
    // Steps over the group and its members, so that members are not checked again as top-level
    // fields.
    index += members + 1;
  }
  return kStatusOk;
}

int32_t CheckArchiveDictionary(const uint8_t* bytes, size_t size) {
  KeyIndexHeader header;
  if (!ReadKeyIndexHeader(bytes, size, &header)) return kStatusOutOfRange;
  if (header.key_index_size < kKeyIndexHeaderSize) return kStatusOutOfRange;
  // Adding in 64 bits keeps two large sizes from wrapping to a small, matching total. The block
  // may be longer than the total. Together the tests place the KeyIndex and the table inside the
  // block, which the pointer arithmetic at the end depends on.
  if (uint64_t{header.key_index_size} + header.field_table_size != header.total_size ||
      header.total_size > size) {
    return kStatusOutOfRange;
  }
  // Every entry inside the KeyIndex: FindKeyEntry on the last key steps over all the others.
  if (header.key_count > 0) {
    // FindKeyEntry takes a signed key number, so a count above INT32_MAX could not be passed on
    // unchanged.
    if (header.key_count > static_cast<uint32_t>(INT32_MAX)) return kStatusOutOfRange;
    KeyEntryInfo last;
    if (FindKeyEntry(bytes, size, static_cast<int32_t>(header.key_count), &last) != kStatusOk) {
      return kStatusOutOfRange;
    }
  }
  // The table is held to its declared size, not to whatever remains of the block.
  return CheckFieldTable(bytes + header.key_index_size, header.field_table_size);
}

// ---- dbnames -----------------------------------------------------------------------------------

bool ReadDbNamesCount(const uint8_t* bytes, size_t size, uint16_t* count) {
  if (bytes == nullptr || size < kDbNamesCodesOffset) return false;
  const uint16_t n = LoadLE16(bytes + kDbNamesCountOffset);
  // The count is handed out only once the block is known to hold that many codes, which lets
  // ReadDbName load a code after testing just the index.
  if (!Inside(size, 0, DbNamesSize(n))) return false;
  *count = n;
  return true;
}

bool ReadDbName(const uint8_t* bytes, size_t size, uint16_t index, uint32_t* code) {
  uint16_t count;
  if (!ReadDbNamesCount(bytes, size, &count) || index >= count) return false;
  *code = LoadLE32(bytes + kDbNamesCodesOffset + 4u * index);
  return true;
}

// ---- Source 'fdic' resource --------------------------------------------------------------------

bool ReadDbfe(const uint8_t* bytes, size_t size, Dbfe* out) {
  if (bytes == nullptr || size < kDbfeSize) return false;
  out->code = LoadBE32(bytes + kDbfeCodeOffset);
  out->flags = LoadBE16(bytes + kDbfeFlagsOffset);
  out->record_length = LoadBE32(bytes + kDbfeRecordLengthOffset);
  out->key_count = LoadBE32(bytes + kDbfeKeyCountOffset);
  out->field_count = LoadBE32(bytes + kDbfeFieldCountOffset);
  out->size_image = LoadBE32(bytes + kDbfeSizeImageOffset);
  out->size_key_info = LoadBE32(bytes + kDbfeSizeKeyInfoOffset);
  out->size_key_data = LoadBE32(bytes + kDbfeSizeKeyDataOffset);
  // The description stops at its first zero byte or one byte short of the field, so the copy is
  // always terminated even when the source field is full. The rest is zeroed.
  size_t n = 0;
  while (n < kDbfeDescriptionSize - 1 && bytes[kDbfeDescriptionOffset + n] != 0) ++n;
  std::memcpy(out->description, bytes + kDbfeDescriptionOffset, n);
  std::memset(out->description + n, 0, kDbfeDescriptionSize - n);
  return true;
}

void WriteDbfe(uint8_t* bytes, const Dbfe& dbfe) {
  // Bytes that no store below covers stay zero, including the terminator after the description,
  // which is copied without one.
  std::memset(bytes, 0, kDbfeSize);
  StoreBE32(bytes + kDbfeCodeOffset, dbfe.code);
  StoreBE16(bytes + kDbfeFlagsOffset, dbfe.flags);
  StoreBE32(bytes + kDbfeCodeTextOffset, dbfe.code);  // the four characters in reading order
  StoreBE32(bytes + kDbfeRecordLengthOffset, dbfe.record_length);
  StoreBE32(bytes + kDbfeKeyCountOffset, dbfe.key_count);
  StoreBE32(bytes + kDbfeFieldCountOffset, dbfe.field_count);
  StoreBE32(bytes + kDbfeSizeImageOffset, dbfe.size_image);
  StoreBE32(bytes + kDbfeSizeKeyInfoOffset, dbfe.size_key_info);
  StoreBE32(bytes + kDbfeSizeKeyDataOffset, dbfe.size_key_data);
  size_t n = 0;
  while (n < kDbfeDescriptionSize - 1 && dbfe.description[n] != 0) ++n;
  std::memcpy(bytes + kDbfeDescriptionOffset, dbfe.description, n);
}

bool ReadKeyInfoCount(const uint8_t* key_info, size_t size, uint16_t* count) {
  if (key_info == nullptr || size < kKeyInfoHeaderSize) return false;
  *count = LoadBE16(key_info + kKeyInfoCountOffset);
  return true;
}

bool ReadSourceKey(const uint8_t* key_info, size_t size, size_t position, SourceKey* out) {
  if (key_info == nullptr || !Inside(size, position, kSourceKeyHeaderSize)) return false;
  const uint8_t* p = key_info + position;
  const uint16_t segments = LoadBE16(p + kSourceKeySegmentCountOffset);
  // The first test has shown that the key header fits, so adding its size to the position cannot
  // wrap. The output is filled only after the segments are known to fit as well.
  if (!Inside(size, position + kSourceKeyHeaderSize, uint64_t{kKeySegmentSize} * segments)) {
    return false;
  }
  out->segment_count = segments;
  out->id = LoadBE32(p + kSourceKeyIdOffset);
  out->length = LoadBE16(p + kSourceKeyLengthOffset);
  // Kept as an offset from the start of the key info, not as a pointer; ComposeKeyIndex also uses
  // it to find the next key.
  out->segments = position + kSourceKeyHeaderSize;
  return true;
}

KeySegment ReadSourceSegment(const uint8_t* key_info, const SourceKey& key, uint16_t index) {
  // Unchecked: the key must come from a successful ReadSourceKey on the same key info, with index
  // below its segment count.
  const uint8_t* p = key_info + key.segments + kKeySegmentSize * static_cast<size_t>(index);
  return KeySegment{LoadBE16(p), LoadBE16(p + 2), LoadBE16(p + kKeySegmentTypeOffset)};
}

}  // namespace korva
