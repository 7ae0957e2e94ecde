// The byte transforms of the dictionary build, as pure functions over caller-owned areas: the
// KeyIndex of one archive from its data-source 'fdic' resource, the join of that KeyIndex with the
// archive's FieldTable into the dictionary's 'fdic' resource, and the archive list that becomes the
// dbnames resource. The build (build.h) reads the sources into its working areas and calls these;
// they touch no file and allocate nothing. Layouts are in layout.h.
#pragma once

#include <cstddef>
#include <cstdint>

namespace korva {

// The build's working areas.
constexpr size_t kSourceRemainderSize = 10000;  // one source resource after its dbfe header
constexpr size_t kKeyIndexAreaSize = 2000;      // the KeyIndex being built
constexpr size_t kArchiveListSize = 2000;       // archive codes written so far, u32 each
constexpr size_t kArchiveListCapacity = kArchiveListSize / 4;  // 500 archives

// Builds the KeyIndex of one archive into `area` (`area_size` bytes, normally kKeyIndexAreaSize)
// from the raw big-endian bytes of its source 'fdic' resource: `dbfe` (116 bytes) and `remainder`,
// the `remainder_length` bytes that follow it in the resource.
//
// Without the has-keys flag the KeyIndex is the 16-byte header with size 16 and no keys. With it,
// the key info is the `sizekeyinfo` bytes at `sizeimage` in the remainder; the KeyIndex holds one
// KeyEntry per source key (identifier, length, segment count, the segments in native order). The
// header's total size and field table size are left 0 (JoinArchiveDictionary sets them).
//
// Returns the size of the KeyIndex written (16 or more). Returns kStatusOutOfRange, with the area's
// contents unspecified, when the key info does not lie inside the remainder, a key or its segments
// do not lie inside the key info, or the KeyIndex would not fit in `area_size` bytes.
// REQUIRES: `dbfe` holds 116 readable bytes, `remainder` `remainder_length` readable bytes (it may
// be nullptr when the length is 0), `area` `area_size` writable bytes with area_size >= 16.
int32_t ComposeKeyIndex(const uint8_t* dbfe, const uint8_t* remainder, size_t remainder_length,
                        uint8_t* area, size_t area_size);

// Turns `block`, which holds an archive's FieldTable (`field_table_size` bytes at offset 0) and
// room for `key_index_size` more bytes, into that archive's ArchiveDictionary: moves the table up
// by the KeyIndex size, copies the KeyIndex in front of it and completes the KeyIndex header (total
// size = key index size + field table size, field table size). Offsets 4 and 12 are kept from
// ComposeKeyIndex.
// REQUIRES: `block` holds key_index_size + field_table_size writable bytes; `key_index` holds
// key_index_size >= 16 readable bytes that do not overlap `block`.
void JoinArchiveDictionary(uint8_t* block, size_t field_table_size, const uint8_t* key_index,
                           size_t key_index_size);

// The list of archive codes written by one build, in a caller-owned area of kArchiveListSize bytes.
struct ArchiveList {
  uint8_t* area;   // kArchiveListSize bytes
  uint32_t count;  // codes in the area
};

// Appends `code`. Returns false, changing nothing, when the list already holds 500 codes.
bool ArchiveListAppend(ArchiveList* list, uint32_t code);
// The code at `index`. REQUIRES: index < list.count.
uint32_t ArchiveListAt(const ArchiveList& list, uint32_t index);
// Writes the dbnames resource of the list (DbNamesSize(count) bytes) to `out`.
// REQUIRES: `out` holds DbNamesSize(list.count) writable bytes.
void ComposeDbNames(const ArchiveList& list, uint8_t* out);

}  // namespace korva
