// The stand-in's record store: the records of one archive of one company, with their record ids
// and one index per key of the archive, kept in a stored file of the data file (data_file.h).
//
// Keys and their order are those of record_keys.h. A key that differs only in the record id sorts
// by record id, so every index is a total order and a scan can go on from any (key, record id)
// position.
//
// The store answers exact lookups (the record id of a key), positions (the first entry whose key
// is equal to or greater than a given one, the entry after a position) and keeps its indexes in
// step with inserts, replacements and removals, so that writes, locks and scans can work on it.
// Every change goes to the data file at once, uncommitted: the model commits it (or rolls it back)
// when the call that made it is done. A failure of the data file is noted on it (NoteFailure) and
// the operation answers as if it found nothing or changed nothing.
//
// The stored file (named by StoreNameOf) holds, big-endian:
//
//   OFFSET   SIZE  DESCRIPTION
//   0        4     'OZRA'
//   4        4     archive code
//   8        4     record length L
//   12       4     next record id: one more than the highest id ever given
//   16       4     record slots in the file, in use or free
//   20       4     length n of the layout description
//   24       n     layout description: key count (2), then per key its length (2), its segment
//                  count (2) and per segment offset, length and value type (2 each)
//   24+n     L     slot 0, then slot 1, ...: the records' data
//
// and the indexes of its own cluster (unique, plain byte order, no data):
//
//   SLOT   KEY (LENGTH)                                        VALUE
//   0      record id, big-endian with the sign bit flipped (4)  the record's slot
//   1      slot number, big-endian (4)                          0: the free slots
//   1 + k  stored form of key k (key length + 4): EncodeKey     the record id
//          of the record's key, then its record id as in
//          slot 0
//
// A key longer than kStoreKeyLengthMax bytes is indexed by the first kStoreKeyLengthMax bytes of
// its stored form (then the record id): entries that share them form a group, in record id order,
// whose order by the whole key is found by reading the group's records.
//
// A stored file whose header or layout description differs from the archive's layout (a schema
// that changed) is made anew.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "data_file.h"
#include "record_keys.h"

namespace korva {
struct IndexEntry;
}

namespace ozr {

// The most keys an archive may have for its store (22 keys and the two indexes of record ids and
// free slots fill the 24 index slots of a cluster), and the longest key whose stored form an index
// holds whole (with the record id's 4 bytes, the engine's 100 bytes of key per entry).
constexpr size_t kStoreKeysMax = 22;
constexpr size_t kStoreKeyLengthMax = 96;

// Whether the archive of `layout` can be kept in a store; false with the reason in *why.
bool LayoutFitsStore(const ArchiveLayout& layout, std::string* why);

// The name of the stored file of `archive` in `company`: "<company>-<code>", the code as its four
// characters when they are capital letters, digits or '_' ("1-DBCL"), else '#' and eight
// hexadecimal digits ("1-#0000000C").
std::string StoreNameOf(int32_t company, uint32_t archive);

// One entry of an index: a key and the record that has it.
struct IndexEntry {
  Bytes key;
  int32_t record_id;
};

struct StoredRecord {
  int32_t id = 0;
  Bytes data;
};

// What RecordStore::Open found.
enum class StoreOpening {
  kOpened,    // the stored file was there
  kCreated,   // there was none: an empty store was made
  kReplaced,  // it was made for another layout: an empty store replaced it
};

class RecordStore {
 public:
  RecordStore();
  ~RecordStore();  // closes the stored file
  RecordStore(RecordStore&&) noexcept;
  RecordStore& operator=(RecordStore&&) noexcept;
  RecordStore(const RecordStore&) = delete;
  RecordStore& operator=(const RecordStore&) = delete;

  // Opens the store of `layout` in the stored file `name` of the open data file `data`, making it
  // (empty) when it is missing or was made for another layout. 0 and *opening; or the engine's
  // failure (the store stays closed). REQUIRES: the store is closed; LayoutFitsStore(layout);
  // `data` stays open, and at the same address, until the store is closed or destroyed.
  int32_t Open(DataFile* data, const std::string& name, const ArchiveLayout& layout,
               StoreOpening* opening);

  const ArchiveLayout& layout() const { return layout_; }
  // The number of records (0 for a closed store).
  size_t size() const;

  // Adds a record under the next record id (1 for the first) and returns that id; 0 when the data
  // file failed. The data is cut or zero-filled to the record length.
  int32_t Insert(Bytes data);
  // Adds a record under `id` (for the system record and for data read back). Returns false when
  // the id is below 1 or taken (or the data file failed).
  bool InsertWithId(int32_t id, Bytes data);
  // Replaces the data of record `id` and moves it in the indexes. False when there is no such id.
  bool Replace(int32_t id, Bytes data);
  // Removes record `id`. False when there is no such id.
  bool Remove(int32_t id);

  // The record of `id`, or nullopt.
  std::optional<StoredRecord> Find(int32_t id) const;
  // Whether there is a record `id`.
  bool Contains(int32_t id) const;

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

  // Calls `visit` with every record in record id order until it answers false. REQUIRES: `visit`
  // does not change the store (it may read it).
  void ForEach(const std::function<bool(const StoredRecord&)>& visit) const;

 private:
  struct OpenState;  // the open stored file and its cursors

  int32_t Note(int32_t status) const;
  bool Fail(int32_t status) const;  // notes the failure and answers false
  bool SlotOf(int32_t id, uint32_t* slot) const;
  bool ReadSlot(uint32_t slot, Bytes* out) const;
  bool WriteSlot(uint32_t slot, const Bytes& data);
  bool ReadCounters(uint32_t* next_id, uint32_t* slots) const;
  bool WriteCounters(uint32_t next_id, uint32_t slots);
  bool InsertAt(int32_t id, Bytes data);
  bool ChangeKeyEntry(size_t k, const Bytes& key, int32_t id, bool insert);
  std::optional<IndexEntry> EntryAtLeast(int32_t key_number, const Bytes& key, int32_t id,
                                         bool after) const;
  std::optional<IndexEntry> BestOfGroup(
      size_t k, int32_t status, korva::IndexEntry* entry,
      const std::function<bool(const Bytes&, int32_t)>& wanted) const;
  IndexEntry EntryOf(int32_t key_number, const korva::IndexEntry& entry) const;
  Bytes Fit(Bytes data) const;

  ArchiveLayout layout_;
  DataFile* data_ = nullptr;
  std::unique_ptr<OpenState> open_;
};

}  // namespace ozr
