/*
 * Turns the big-endian key description of a source resource into a little-endian KeyIndex, puts it
 * in front of the archive's field table, and gathers archive codes for the dbnames block.
 * ComposeKeyIndex leaves the total and field table sizes at zero; JoinArchiveDictionary fills them
 * in, so it must run second. Source bytes are read through the checked readers of layout.cc, while
 * room in the output area is checked here.
 */
#include "dictionary/compose.h"

#include <cstring>

#include "dictionary/layout.h"
#include "korva/status.h"
#include "platform/endian.h"

namespace korva {

int32_t ComposeKeyIndex(const uint8_t* dbfe_bytes, const uint8_t* remainder,
                        size_t remainder_length, uint8_t* area, size_t area_size) {
  Dbfe dbfe;
  ReadDbfe(dbfe_bytes, kDbfeSize, &dbfe);
  // Clears the header first, so an archive without keys ends up with a key count of 0 and only its
  // size to store.
  std::memset(area, 0, kKeyIndexHeaderSize);
  if (!dbfe.HasKeys()) {
    StoreLE32(area + kKeyIndexSizeOffset, kKeyIndexHeaderSize);
    return static_cast<int32_t>(kKeyIndexHeaderSize);
  }
  // The key info: sizekeyinfo bytes at sizeimage, inside the remainder.
  if (dbfe.size_image > remainder_length ||
      dbfe.size_key_info > remainder_length - dbfe.size_image) {
    return kStatusOutOfRange;
  }
  const uint8_t* key_info = remainder + dbfe.size_image;
  const size_t key_info_size = dbfe.size_key_info;
  uint16_t key_count;
  if (!ReadKeyInfoCount(key_info, key_info_size, &key_count)) return kStatusOutOfRange;

  size_t source = kKeyInfoHeaderSize;
  size_t written = kKeyIndexHeaderSize;
  for (uint16_t k = 0; k < key_count; ++k) {
    SourceKey key;
    if (!ReadSourceKey(key_info, key_info_size, source, &key)) return kStatusOutOfRange;
    const size_t entry_size = KeyEntrySize(key.segment_count);
    // written never exceeds area_size, so the subtraction cannot wrap. With 2000 bytes and 1990
    // written, an entry over 10 bytes is refused.
    if (entry_size > area_size - written) return kStatusOutOfRange;
    uint8_t* entry = area + written;
    StoreLE32(entry + kKeyEntryIdOffset, key.id);
    StoreLE16(entry + kKeyEntryLengthOffset, key.length);
    StoreLE16(entry + kKeyEntrySegmentCountOffset, key.segment_count);
    for (uint16_t s = 0; s < key.segment_count; ++s) {
      const KeySegment segment = ReadSourceSegment(key_info, key, s);
      uint8_t* out = entry + kKeyEntryHeaderSize + kKeySegmentSize * s;
      StoreLE16(out, segment.offset);
      StoreLE16(out + 2, segment.length);
      StoreLE16(out + kKeySegmentTypeOffset, segment.type);
    }
    written += entry_size;
    source = key.segments + kKeySegmentSize * key.segment_count;
  }
  StoreLE32(area + kKeyIndexSizeOffset, static_cast<uint32_t>(written));
  StoreLE32(area + kKeyIndexKeyCountOffset, key_count);
  return static_cast<int32_t>(written);
}

void JoinArchiveDictionary(uint8_t* block, size_t field_table_size, const uint8_t* key_index,
                           size_t key_index_size) {
  // The table must move before the KeyIndex overwrites the front, and the two ranges may overlap,
  // hence memmove. A 100-byte table behind a 40-byte KeyIndex lands at 40 to 139, total 140.
  std::memmove(block + key_index_size, block, field_table_size);
  std::memcpy(block, key_index, key_index_size);
  StoreLE32(block + kKeyIndexTotalSizeOffset,
            static_cast<uint32_t>(key_index_size + field_table_size));
  StoreLE32(block + kKeyIndexFieldTableSizeOffset, static_cast<uint32_t>(field_table_size));
}

bool ArchiveListAppend(ArchiveList* list, uint32_t code) {
  if (list->count >= kArchiveListCapacity) return false;
  StoreLE32(list->area + 4u * list->count, code);
  ++list->count;
  return true;
}

uint32_t ArchiveListAt(const ArchiveList& list, uint32_t index) {
  return LoadLE32(list.area + 4u * index);
}

void ComposeDbNames(const ArchiveList& list, uint8_t* out) {
  // ArchiveListAppend stops at 500 codes, so the 16-bit count loses nothing.
  StoreLE16(out + kDbNamesCountOffset, static_cast<uint16_t>(list.count));
  std::memcpy(out + kDbNamesCodesOffset, list.area, 4u * list.count);
}

}  // namespace korva
