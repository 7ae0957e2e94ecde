// One archive's dictionary entry in memory: the ArchiveDictionary block, its field table and its
// key descriptions.
//
// An entry is a relocatable memory block (memory/memblock.h) that holds the ArchiveDictionary
// bytes (layout.h) followed by a trailer of the run-time slots:
//
//   OFFSET FROM THE END  SIZE  DESCRIPTION
//   -24                  4     size of the ArchiveDictionary bytes in front of the trailer
//   -20                  4     tag 'fdsl'
//   -16                  8     address of the first FieldDescriptor (set by LockFieldTable)
//   -8                   8     address of the record being converted (0 at every lock)
//
// The stored FieldTable keeps its two 32-bit run-time slots (offsets 4 and 8 of the table). On a
// build whose addresses are 32 bits wide LockFieldTable and SetFieldTableRecord write the addresses
// there too, as the stored format describes; on a 64-bit build an address does not fit, so the
// stored words are left as they are and the addresses live only in the trailer. Callers read the
// slots through FieldTableDescriptors and FieldTableRecord, which answer the same on both.
//
// Ownership: an entry belongs to whoever received it (from GetArchiveDictionary or
// NewArchiveDictionary) and is freed with FreeArchiveDictionary. The address returned by
// LockFieldTable, and both slots, are valid only while the block stays locked.
//
// Every entry handed out has passed CheckArchiveDictionary (layout.h): its key entries, its field
// descriptors, and every field in every array and group element lie inside the entry and the
// record length, so walking and resolving its fields never leaves the table or the record.
#pragma once

#include <cstddef>
#include <cstdint>

#include "memory/memblock.h"

namespace korva {

constexpr size_t kArchiveSlotsSize = 24;

// Makes a new entry holding a copy of the `size` ArchiveDictionary bytes at `bytes`. On success
// returns 0 and stores the new, unlocked block in *out (the caller owns it). On failure stores
// nullptr in *out and returns kStatusOutOfRange (the bytes fail CheckArchiveDictionary) or
// kStatusOutOfMemory. REQUIRES: out != nullptr.
int32_t NewArchiveDictionary(const uint8_t* bytes, size_t size, MBHandle* out);

// Turns `block`, an unlocked block holding exactly the bytes of an ArchiveDictionary (as a fetched
// 'fdic' resource), into an entry: checks the bytes and adds the slots. Returns 0, and the block
// is then an entry; otherwise kStatusOutOfRange or kStatusOutOfMemory and the block is unchanged
// (still the caller's). REQUIRES: block != nullptr, not locked.
int32_t AdoptArchiveDictionary(MBHandle block);

// Locks the entry and returns the address of its FieldTable (the ArchiveDictionary's byte at the
// KeyIndex size). Sets the descriptor slot to the table's offset 12 and the record slot to 0, each
// time it is called. Returns nullptr, and leaves the lock count as it was, for nullptr or for a
// block that is not an entry. Each successful call is undone by one UnlockFieldTable.
uint8_t* LockFieldTable(MBHandle dictionary);
// LockFieldTable followed by SetFieldTableRecord(dictionary, record), the block locked once: the
// descriptor slot is set as LockFieldTable sets it and the record slot holds `record`. Also stores
// in *entry the address of the entry's first byte and in *size the size of its ArchiveDictionary
// bytes (ArchiveDictionarySize). Returns the FieldTable's address, undone by one UnlockFieldTable;
// or nullptr, with the lock count as it was and *entry and *size untouched, where LockFieldTable
// returns nullptr.
uint8_t* LockFieldTableForRecord(MBHandle dictionary, uint8_t* record, const uint8_t** entry,
                                 size_t* size);
// Unlocks once. nullptr is ignored.
void UnlockFieldTable(MBHandle dictionary);
// Frees the entry, locked or not. nullptr is ignored.
void FreeArchiveDictionary(MBHandle dictionary);

// The descriptor slot and the record slot of a locked entry (nullptr for a block that is not an
// entry, or before the first LockFieldTable).
uint8_t* FieldTableDescriptors(MBHandle dictionary);
uint8_t* FieldTableRecord(MBHandle dictionary);
// Fills the record slot. Ignored for a block that is not an entry.
void SetFieldTableRecord(MBHandle dictionary, uint8_t* record);

// The key description of key `key_number` (1 = the first): returns the key length and stores the
// key type in *key_type when key_type is given (3 for a key of several segments, else the value
// type code of its one segment). Returns -1, leaving *key_type alone, when the key number is below
// 1 or above the key count, when the key has no segment, or for a block that is not an entry.
// The block's lock count is the same afterwards as before.
int32_t GetKeyInfo(MBHandle dictionary, int32_t key_number, int32_t* key_type);

// The size of the entry's ArchiveDictionary bytes (without the slots); 0 for a block that is not
// an entry.
size_t ArchiveDictionarySize(MBHandle dictionary);

}  // namespace korva
