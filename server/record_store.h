// The stand-in's record store: the records of one archive of one company, with their record ids
// and one ordered index per key of the archive.
//
// Keys follow the dictionary. An archive's layout (ArchiveLayout) is read from its dictionary
// entry: the record length of its field table and, per key, the key length and its segments. Each
// segment's three numbers are read as offset in the record, length, value type. The key of a
// record is the concatenation of its segments' bytes, cut or zero-filled to the key length.
//
// Key order: segment by segment by value type, then the bytes beyond the segments:
//   TYPE                 ORDER
//   3, 9 (integers)      signed little-endian integers of the segment's length
//   5, 7 (date, time)    unsigned little-endian integers
//   every other type     bytes, unsigned, in order (text)
// A key that differs only in the record id sorts by record id, so every index is a total order
// and a scan can go on from any (key, record id) position.
//
// The store answers exact lookups (the record id of a key), positions (the first entry whose key
// is equal to or greater than a given one, the entry after a position) and keeps its indexes in
// step with inserts, replacements and removals, so that writes, locks and scans can work on it.
#pragma once

#include <cstddef>
#include <cstdint>
#include <map>
#include <optional>
#include <set>
#include <vector>

namespace ozr {

using Bytes = std::vector<uint8_t>;

struct SegmentDef {
  uint16_t offset;  // in the record
  uint16_t length;
  uint16_t type;  // value type code
};

struct KeyDef {
  uint16_t length;  // the key length of the dictionary
  std::vector<SegmentDef> segments;
};

struct ArchiveLayout {
  uint32_t code = 0;
  uint16_t record_length = 0;
  std::vector<KeyDef> keys;  // key 1 first
};

// Reads the layout from the bytes of an ArchiveDictionary (a KeyIndex, then a FieldTable). Returns
// false, leaving *out unchanged, when the bytes are not a well-formed ArchiveDictionary.
bool LayoutFromArchiveDictionary(uint32_t code, const uint8_t* bytes, size_t size,
                                 ArchiveLayout* out);

// The key of `data` for `key`: its segments' bytes one after the other (bytes beyond the record
// read as zero), cut or zero-filled to the key length.
Bytes KeyOfRecord(const KeyDef& key, const uint8_t* data, size_t size);

// Compares two keys of `key.length` bytes in key order: negative, 0 or positive.
int CompareKeys(const KeyDef& key, const uint8_t* a, const uint8_t* b);

// One entry of an index: a key and the record that has it.
struct IndexEntry {
  Bytes key;
  int32_t record_id;
};

struct StoredRecord {
  int32_t id = 0;
  Bytes data;
};

class RecordStore {
 public:
  explicit RecordStore(ArchiveLayout layout);

  const ArchiveLayout& layout() const { return layout_; }
  size_t size() const { return records_.size(); }

  // Adds a record under the next record id (1 for the first) and returns that id. The data is
  // cut or zero-filled to the record length.
  int32_t Insert(Bytes data);
  // Adds a record under `id` (for the system record and for data read back). Returns false when
  // the id is below 1 or taken.
  bool InsertWithId(int32_t id, Bytes data);
  // Replaces the data of record `id` and moves it in the indexes. False when there is no such id.
  bool Replace(int32_t id, Bytes data);
  // Removes record `id`. False when there is no such id.
  bool Remove(int32_t id);

  // The record of `id`, or nullptr (valid until the next change of the store).
  const StoredRecord* Find(int32_t id) const;

  // The record id of the first record (in key order) whose key `key_number` (1 = the first) is
  // exactly the `length` bytes at `key`; 0 when there is none, when the key number has no key or
  // when `length` is not the key length.
  int32_t FindByKey(int32_t key_number, const uint8_t* key, int32_t length) const;

  // The first index entry of key `key_number` whose key is equal to or greater than the `length`
  // bytes at `key` (a shorter key is zero-filled, a longer one cut); nullopt at the end of the
  // index or for a key number without key.
  std::optional<IndexEntry> LowerBound(int32_t key_number, const uint8_t* key,
                                       int32_t length) const;
  // The first index entry of key `key_number`; nullopt for an empty index.
  std::optional<IndexEntry> First(int32_t key_number) const;
  // The index entry after (key, record id) in key order; nullopt at the end.
  std::optional<IndexEntry> After(int32_t key_number, const IndexEntry& position) const;

  // Every record, by record id.
  const std::map<int32_t, StoredRecord>& records() const { return records_; }

 private:
  struct EntryLess {
    KeyDef key;  // a copy, so that a store can be copied and moved
    bool operator()(const IndexEntry& a, const IndexEntry& b) const;
  };
  using Index = std::set<IndexEntry, EntryLess>;

  Bytes Fit(Bytes data) const;
  void AddToIndexes(const StoredRecord& record);
  void RemoveFromIndexes(const StoredRecord& record);
  const Index* IndexOf(int32_t key_number) const;

  ArchiveLayout layout_;
  std::map<int32_t, StoredRecord> records_;
  std::vector<Index> indexes_;  // one per key of the layout
  int32_t next_id_ = 1;
};

}  // namespace ozr
