/*
 * Keeps the records of one archive in one stored file: a header, fixed-length slots behind it, and
 * indexes from record id to slot, of free slots, and from each key to record ids. Until Open
 * succeeds the store reads as empty and refuses changes. A key lookup finds a record id in the
 * key's index; the id index then leads to the slot with the bytes. Lookups and changes answer
 * false, 0 or nothing for a missing record and for an engine failure alike, and only the failure
 * goes through Note. Every record change sets the data file's changed flag.
 */
#include "record_store.h"

#include <algorithm>
#include <climits>
#include <cstdio>
#include <cstring>

#include "fileaccess/fileio.h"
#include "platform/endian.h"
#include "storage/btree.h"
#include "storage/cluster.h"
#include "storage/errors.h"
#include "storage/store.h"
#include "storage/storedfile.h"

namespace ozr {

namespace {

constexpr uint32_t kStoreTag = 0x4F5A5241u;  // 'OZRA'
constexpr uint32_t kStoreFileType = kStoreTag;
// The fixed part is six big-endian 32-bit numbers: tag, archive code, record length, next record
// id, slot count and description length. The layout description follows, then slot 0.
constexpr int32_t kHeaderSize = 24;
// The slot count lies right behind the next id, at 16. ReadCounters, WriteCounters and CheckHeader
// handle the two as one run of 8 bytes, so they must stay adjacent.
constexpr int32_t kNextIdOffset = 12;
constexpr int kIdsIndex = 0;
constexpr int kFreeIndex = 1;
constexpr int kFirstKeyIndex = 2;  // key k (1-based) in slot 1 + k

constexpr size_t kIdSize = 4;

// The layout description of the header (see record_store.h).
Bytes LayoutDescription(const ArchiveLayout& layout) {
  // Every number takes two bytes, high byte first. One key of length 4 with the segment (offset 0,
  // length 4, type 3) gives 00 01, 00 04, 00 01, 00 00 00 04 00 03: 12 bytes, so slot 0 of that
  // store starts at 24 + 12 = 36.
  Bytes out;
  auto put16 = [&](size_t v) {
    out.push_back(static_cast<uint8_t>(v >> 8));
    out.push_back(static_cast<uint8_t>(v));
  };
  put16(layout.keys.size());
  for (const KeyDef& key : layout.keys) {
    put16(key.length);
    put16(key.segments.size());
    for (const SegmentDef& s : key.segments) {
      put16(s.offset);
      put16(s.length);
      put16(s.type);
    }
  }
  return out;
}

// The header of a new store.
Bytes NewHeader(const ArchiveLayout& layout) {
  const Bytes description = LayoutDescription(layout);
  Bytes header(kHeaderSize);
  korva::StoreBE32(header.data(), kStoreTag);
  korva::StoreBE32(header.data() + 4, layout.code);
  korva::StoreBE32(header.data() + 8, layout.record_length);
  // Record ids start at 1, which leaves 0 free as the "no record" answer of Insert and FindByKey.
  korva::StoreBE32(header.data() + kNextIdOffset, 1);
  korva::StoreBE32(header.data() + 16, 0);
  korva::StoreBE32(header.data() + 20, static_cast<uint32_t>(description.size()));
  header.insert(header.end(), description.begin(), description.end());
  return header;
}

// The number of keys of the layout description `d` (n bytes), or -1 when the description does
// not hold together (a count that runs past its end, or bytes left after its last key).
int32_t DescribedKeys(const uint8_t* d, size_t n) {
  size_t at = 0;
  auto get16 = [&](uint32_t* v) {
    // `at` never passes n, so the unsigned difference cannot wrap around.
    if (n - at < 2) return false;
    *v = korva::LoadBE16(d + at);
    at += 2;
    return true;
  };
  uint32_t keys = 0;
  if (!get16(&keys)) return -1;
  for (uint32_t k = 0; k < keys; ++k) {
    uint32_t length = 0, segments = 0;
    // A segment takes 6 bytes. Dividing what is left, rather than multiplying the count read,
    // checks the claim before `at` moves: with 13 bytes left, 2 segments pass and 3 do not.
    if (!get16(&length) || !get16(&segments) || (n - at) / 6 < segments) return -1;
    at += static_cast<size_t>(segments) * 6;
  }
  return at == n ? static_cast<int32_t>(keys) : -1;
}

// Reads and checks the header of the open stored file of a store. 0 with *same telling whether it
// is the header `expected` of `layout` (the counters apart) with the indexes that layout defines;
// 0 and *same false for the whole header of another layout (the store is to be made anew);
// kDataFileDamaged for a header that does not hold together: one cut short or that the engine
// cannot read, another tag or archive, a layout description that runs past its length, slots or
// indexes the stored file lacks. A failure of the engine other than a short read is returned.
int32_t CheckHeader(korva::StorageFile* file, korva::StoredFile* handle,
                    const ArchiveLayout& layout, const Bytes& expected, bool* same) {
  *same = false;
  uint8_t fixed[kHeaderSize];
  auto read = [&](void* into, int32_t count, int32_t at) {
    const int32_t n = korva::StoreReadFile(handle, into, count, 0, at);
    if (n == count) return korva::kStatusOk;
    const int32_t error = korva::StoreFileError(handle);
    return error == korva::kStatusOk || error == korva::kStatusEndOfFile ? kDataFileDamaged : error;
  };
  int32_t status = read(fixed, kHeaderSize, 0);
  if (status != korva::kStatusOk) return status;
  if (korva::LoadBE32(fixed) != kStoreTag || korva::LoadBE32(fixed + 4) != layout.code) {
    return kDataFileDamaged;
  }
  const uint32_t record_length = korva::LoadBE32(fixed + 8);
  const uint32_t slots = korva::LoadBE32(fixed + 16);
  const uint32_t described = korva::LoadBE32(fixed + 20);
  const uint64_t length = handle->length < 0 ? 0 : static_cast<uint64_t>(handle->length);
  // The order of the tests matters: the length is known to reach 24 before 24 is taken from it, or
  // the unsigned difference would wrap. The sum is made in 64 bits because slots times record
  // length can exceed 32.
  if (record_length > UINT16_MAX || length < kHeaderSize || described > length - kHeaderSize ||
      kHeaderSize + described + static_cast<uint64_t>(slots) * record_length > length) {
    return kDataFileDamaged;  // a description, or slots, past the stored file's end
  }
  Bytes found(kHeaderSize + described);
  std::memcpy(found.data(), fixed, kHeaderSize);
  status = read(found.data() + kHeaderSize, static_cast<int32_t>(described), kHeaderSize);
  if (status != korva::kStatusOk) return status;
  const int32_t keys = DescribedKeys(found.data() + kHeaderSize, described);
  const int32_t indexes = korva::ClusterIndexCount(file, &handle->cluster);
  // A store has the id index, the free-slot index and one index per key, so 3 described keys call
  // for exactly 5 indexes.
  if (keys < 0 || indexes < 0 || indexes != kFirstKeyIndex + keys) return kDataFileDamaged;
  // The next id and slot count change with use, so they are overwritten with the expected ones
  // before the comparison. Otherwise a store that has taken a record would look like one of
  // another layout and be deleted by Open.
  std::memcpy(found.data() + kNextIdOffset, expected.data() + kNextIdOffset, 8);
  *same = found == expected;
  return korva::kStatusOk;
}

// The place of `slot` in the stored file, or -1 beyond what a stored file can hold.
int64_t SlotPlace(int32_t data_offset, uint32_t slot, uint16_t record_length) {
  // Computed in 64 bits because the engine's file offsets are 32-bit signed. With data_offset 36
  // and 100-byte records, slot 3 starts at 336. The end of the slot must fit too, not just its
  // start.
  const int64_t at = data_offset + static_cast<int64_t>(slot) * record_length;
  return at + record_length > INT32_MAX ? -1 : at;
}

// The bytes of a key's stored form that its index holds.
size_t IndexedLength(const KeyDef& def) {
  return std::min<size_t>(def.length, kStoreKeyLengthMax);
}
bool IsWhole(const KeyDef& def) {
  return def.length <= kStoreKeyLengthMax;
}

// The index key of the key `raw` (def.length bytes) of record `id`: the first bytes of its stored
// form, then the record id's.
Bytes StoredKey(const KeyDef& def, const Bytes& raw, int32_t id) {
  // The whole key is encoded before it is cut. Integer segments then have their most significant
  // bytes first, so the kept bytes still order the entries by key. The id at the end keeps records
  // with equal keys apart: the 2-byte signed key 02 00 of record 5 becomes 80 02 80 00 00 05.
  Bytes stored(def.length);
  EncodeKey(def, raw.data(), stored.data());
  stored.resize(IndexedLength(def));
  stored.resize(stored.size() + kIdSize);
  EncodeRecordId(id, stored.data() + stored.size() - kIdSize);
  return stored;
}

// Whether (a, id_a) comes before (b, id_b) in the order of an index.
bool EntryLess(const KeyDef& def, const Bytes& a, int32_t id_a, const Bytes& b, int32_t id_b) {
  // Uses the whole keys, so it also tells apart long keys whose index entries start with the same
  // bytes.
  const int c = CompareKeys(def, a.data(), b.data());
  return c != 0 ? c < 0 : id_a < id_b;
}

bool IsNameCharacter(uint8_t c) {
  return (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_';
}

}  // namespace

// Writes *why only when it returns false. A long key is no reason to refuse a layout, since the
// index holds just its first bytes and BestOfGroup sorts out the rest.
bool LayoutFitsStore(const ArchiveLayout& layout, std::string* why) {
  if (layout.keys.size() > kStoreKeysMax) {
    *why = std::to_string(layout.keys.size()) + " keys (a store keeps at most " +
           std::to_string(kStoreKeysMax) + ")";
    return false;
  }
  return true;
}

std::string StoreNameOf(int32_t company, uint32_t archive) {
  uint8_t c[4];
  korva::StoreBE32(c, archive);
  char name[40];
  // Four capitals, digits or underscores are used as they are: company 7 with 0x41424344 gives
  // "7-ABCD". Any other code is written in hexadecimal, so 0x00000102 gives "7-#00000102". As '#'
  // is not a name character, the two forms cannot collide.
  if (IsNameCharacter(c[0]) && IsNameCharacter(c[1]) && IsNameCharacter(c[2]) &&
      IsNameCharacter(c[3])) {
    std::snprintf(name, sizeof name, "%d-%c%c%c%c", static_cast<int>(company), c[0], c[1], c[2],
                  c[3]);
  } else {
    std::snprintf(name, sizeof name, "%d-#%08X", static_cast<int>(company),
                  static_cast<unsigned>(archive));
  }
  return name;
}

// The open stored file and one cursor per index. It stays at one address while open (the engine
// links the cursors into the stored file's cluster).
struct RecordStore::OpenState {
  korva::StoredFile handle{};
  korva::IndexCursor ids{};
  korva::IndexCursor free_slots{};
  // Allocated once in Open, with the layout's key count, and not resized after that, because the
  // engine holds on to the cursors' addresses.
  std::unique_ptr<korva::IndexCursor[]> keys;
  int32_t data_offset = 0;  // of slot 0

  korva::IndexCursor* Key(size_t k) { return &keys[k]; }  // 0-based
};

RecordStore::RecordStore() = default;

RecordStore::~RecordStore() {
  // A handle the data file's close already closed has lost its tag: the close answers
  // kStatusBadArgument and touches nothing.
  if (open_) korva::StoreCloseFile(&open_->handle);
}

// The open state changes hands by pointer, so the handle and cursors keep the addresses the engine
// has linked. The source is left closed.
RecordStore::RecordStore(RecordStore&& other) noexcept
    : layout_(std::move(other.layout_)), data_(other.data_), open_(std::move(other.open_)) {
  other.data_ = nullptr;
}

RecordStore& RecordStore::operator=(RecordStore&& other) noexcept {
  if (this != &other) {
    // The file held so far must be closed before its state is replaced, or the engine would be
    // left with links to freed cursors.
    if (open_) korva::StoreCloseFile(&open_->handle);
    layout_ = std::move(other.layout_);
    data_ = other.data_;
    open_ = std::move(other.open_);
    other.data_ = nullptr;
  }
  return *this;
}

int32_t RecordStore::Note(int32_t status) const {
  // Without a data file there is nowhere to record the failure, and the status passes through
  // unchanged.
  return data_ == nullptr ? status : NoteFailure(data_, status);
}

// The answer is false in each case, so that callers can record a failure and return in one
// expression.
bool RecordStore::Fail(int32_t status) const {
  Note(status);
  return false;
}

int32_t RecordStore::Open(DataFile* data, const std::string& name, const ArchiveLayout& layout,
                          StoreOpening* opening) {
  korva::StorageFile* file = data->file;
  // A store is opened once; opening it again while it is open is refused rather than replacing the
  // file under its cursors.
  if (file == nullptr || open_) return korva::kStatusBadArgument;
  auto state = std::make_unique<OpenState>();
  const Bytes expected = NewHeader(layout);
  *opening = StoreOpening::kOpened;
  int32_t status =
      korva::StoreOpenFileInto(file, &state->handle, name.c_str(), korva::kFAOpenReadWrite);
  if (status == korva::kStatusOk) {
    // The header must be the one this layout makes, the counters apart. One that does not hold
    // together is damage, never another layout: the store stays as it is.
    bool same = false;
    status = CheckHeader(file, &state->handle, layout, expected, &same);
    if (status != korva::kStatusOk) {
      korva::StoreCloseFile(&state->handle);
      return Note(status);
    }
    if (!same) {
      korva::StoreCloseFile(&state->handle);
      // The handle is used again for the new file below, so it goes back to its initial state
      // first.
      state->handle = korva::StoredFile{};
      status = korva::StoreDeleteFile(file, name.c_str());
      if (status != korva::kStatusOk) return Note(status);
      // From here a replaced store takes the same path as one that did not exist. *opening keeps
      // kReplaced, since only kOpened is turned into kCreated below.
      status = korva::kStatusFileNotFound;
      *opening = StoreOpening::kReplaced;
    }
  } else if (status != korva::kStatusFileNotFound) {
    return Note(status);
  }
  if (status == korva::kStatusFileNotFound) {
    if (*opening == StoreOpening::kOpened) *opening = StoreOpening::kCreated;
    data->changed = true;
    status =
        korva::StoreCreateFile(file, name.c_str(), korva::kStoredKindInterface, kStoreFileType);
    if (status == korva::kStatusOk) {
      status =
          korva::StoreOpenFileInto(file, &state->handle, name.c_str(), korva::kFAOpenReadWrite);
    }
    if (status != korva::kStatusOk) return Note(status);
    // The indexes are defined in slot order, ids, free slots, then the keys, to match the
    // constants used when they are opened. Ids and slot numbers take 4 bytes; a key index takes
    // the indexed part of the key plus 4 for the record id, so 6 for a 2-byte key held whole.
    for (int slot = 0;
         status == korva::kStatusOk && slot < kFirstKeyIndex + static_cast<int>(layout.keys.size());
         ++slot) {
      const size_t length =
          slot < kFirstKeyIndex
              ? kIdSize
              : IndexedLength(layout.keys[static_cast<size_t>(slot - kFirstKeyIndex)]) + kIdSize;
      status = korva::IndexDefineOnFile(&state->handle, slot, 0, 0, static_cast<uint32_t>(length),
                                        korva::kNoData);
    }
    if (status == korva::kStatusOk &&
        korva::StoreWriteFile(&state->handle, expected.data(),
                              static_cast<int32_t>(expected.size()), 0,
                              0) != static_cast<int32_t>(expected.size())) {
      status = korva::StoreFileError(&state->handle);
    }
    if (status != korva::kStatusOk) {
      korva::StoreCloseFile(&state->handle);
      return Note(status);
    }
  }
  state->keys = std::make_unique<korva::IndexCursor[]>(layout.keys.size());
  status = korva::IndexOpenOnFile(&state->handle, &state->ids, kIdsIndex, 0);
  if (status == korva::kStatusOk) {
    status = korva::IndexOpenOnFile(&state->handle, &state->free_slots, kFreeIndex, 0);
  }
  for (size_t k = 0; status == korva::kStatusOk && k < layout.keys.size(); ++k) {
    status = korva::IndexOpenOnFile(&state->handle, state->Key(k),
                                    kFirstKeyIndex + static_cast<int32_t>(k), 0);
  }
  if (status != korva::kStatusOk) {
    korva::StoreCloseFile(&state->handle);  // closes the cursors opened with its cluster
    return Note(status);
  }
  // Right for an existing store too: its header was found equal to the expected one, so the
  // description has the same length.
  state->data_offset = static_cast<int32_t>(expected.size());
  // The members are set only once everything is open, so a failed Open leaves the store closed.
  layout_ = layout;
  data_ = data;
  open_ = std::move(state);
  return korva::kStatusOk;
}

size_t RecordStore::size() const {
  if (!open_) return 0;
  const int64_t count = korva::IndexGetCount(&open_->ids);
  // A negative count is the engine's failure and reads as an empty store.
  return count < 0 ? 0 : static_cast<size_t>(count);
}

Bytes RecordStore::Fit(Bytes data) const {
  // Longer data is cut and shorter data filled with zeros. Slots have one fixed size, so
  // everything written to a slot must pass through here first.
  data.resize(layout_.record_length, 0);
  return data;
}

bool RecordStore::SlotOf(int32_t id, uint32_t* slot) const {
  if (!open_) return false;
  uint8_t key[kIdSize];
  EncodeRecordId(id, key);
  korva::IndexEntry entry;
  korva::IdxMakeKey(&open_->ids, &entry, key, 0);
  const int32_t status = korva::IdxFind(&open_->ids, &entry);
  // A missing id is an ordinary answer and is not recorded; only the other statuses are failures.
  if (status == korva::kIdxNotFound || status == korva::kIdxEnd) return false;
  if (status != korva::kStatusOk) {
    Note(status);
    return false;
  }
  *slot = korva::IdxGetValue(&entry);
  return true;
}

bool RecordStore::ReadSlot(uint32_t slot, Bytes* out) const {
  out->assign(layout_.record_length, 0);
  const int64_t at = SlotPlace(open_->data_offset, slot, layout_.record_length);
  if (at < 0) {
    Note(korva::kStatusOutOfRange);
    return false;
  }
  // Records of length 0 take no room in the file, so there is nothing to read.
  if (out->empty()) return true;
  const int32_t n = korva::StoreReadFile(
      &open_->handle, out->data(), static_cast<int32_t>(out->size()), 0, static_cast<int32_t>(at));
  if (n != static_cast<int32_t>(out->size())) {
    Note(korva::StoreFileError(&open_->handle));
    return false;
  }
  return true;
}

bool RecordStore::WriteSlot(uint32_t slot, const Bytes& data) {
  const int64_t at = SlotPlace(open_->data_offset, slot, layout_.record_length);
  if (at < 0) {
    Note(korva::kStatusOutOfRange);
    return false;
  }
  // Set before the write, so that a write that fails partway still counts as a change.
  data_->changed = true;
  if (data.empty()) return true;
  const int32_t n = korva::StoreWriteFile(
      &open_->handle, data.data(), static_cast<int32_t>(data.size()), 0, static_cast<int32_t>(at));
  if (n != static_cast<int32_t>(data.size())) {
    Note(korva::StoreFileError(&open_->handle));
    return false;
  }
  return true;
}

bool RecordStore::ReadCounters(uint32_t* next_id, uint32_t* slots) const {
  uint8_t bytes[8];
  if (korva::StoreReadFile(&open_->handle, bytes, 8, 0, kNextIdOffset) != 8) {
    Note(korva::StoreFileError(&open_->handle));
    return false;
  }
  *next_id = korva::LoadBE32(bytes);
  *slots = korva::LoadBE32(bytes + 4);
  return true;
}

bool RecordStore::WriteCounters(uint32_t next_id, uint32_t slots) {
  uint8_t bytes[8];
  korva::StoreBE32(bytes, next_id);
  korva::StoreBE32(bytes + 4, slots);
  data_->changed = true;
  if (korva::StoreWriteFile(&open_->handle, bytes, 8, 0, kNextIdOffset) != 8) {
    Note(korva::StoreFileError(&open_->handle));
    return false;
  }
  return true;
}

// Inserts (or deletes) the entry of key k (0-based) for `key` of record `id`.
bool RecordStore::ChangeKeyEntry(size_t k, const Bytes& key, int32_t id, bool insert) {
  // `key` must be the record's full key of the defined length, as StoredKey encodes that many
  // bytes. Deleting works only with the key the entry was made from, which is why Replace and
  // Remove read the old record first.
  const Bytes stored = StoredKey(layout_.keys[k], key, id);
  korva::IndexCursor* cursor = open_->Key(k);
  korva::IndexEntry entry;
  korva::IdxMakeKey(cursor, &entry, stored.data(), static_cast<uint32_t>(id));
  data_->changed = true;
  const int32_t status =
      insert ? korva::IdxInsert(cursor, &entry) : korva::IdxDelete(cursor, &entry);
  return status == korva::kStatusOk || Fail(status);
}

bool RecordStore::InsertAt(int32_t id, Bytes data) {
  // Expects an id that is not in use; the callers see to that. The record takes a slot, then gets
  // its id entry and its key entries, and the counters are written last.
  uint32_t next_id = 0, slots = 0;
  if (!ReadCounters(&next_id, &slots)) return false;
  data = Fit(std::move(data));
  // A free slot if there is one, else a new one at the end.
  uint32_t slot = slots;
  korva::IndexEntry free_entry;
  // Free slots are keyed by their number, high byte first, so the lowest comes first. With 4 slots
  // and slot 1 free, the record goes to slot 1 and the count stays 4; with none free it goes to
  // slot 4 and the count becomes 5.
  korva::IdxFirst(&open_->free_slots);
  const int32_t found = korva::IdxNext(&open_->free_slots, &free_entry);
  if (found == korva::kStatusOk) {
    uint8_t key[kIdSize];
    korva::IdxGetKey(&open_->free_slots, &free_entry, key, kIdSize);
    slot = korva::LoadBE32(key);
    data_->changed = true;
    const int32_t deleted = korva::IdxDelete(&open_->free_slots, &free_entry);
    if (deleted != korva::kStatusOk) return Fail(deleted);
  } else if (found != korva::kIdxEnd) {
    return Fail(found);
  } else {
    ++slots;
  }
  if (!WriteSlot(slot, data)) return false;
  uint8_t key[kIdSize];
  EncodeRecordId(id, key);
  korva::IndexEntry entry;
  korva::IdxMakeKey(&open_->ids, &entry, key, slot);
  const int32_t inserted = korva::IdxInsert(&open_->ids, &entry);
  if (inserted != korva::kStatusOk) return Fail(inserted);
  for (size_t k = 0; k < layout_.keys.size(); ++k) {
    if (!ChangeKeyEntry(k, KeyOfRecord(layout_.keys[k], data.data(), data.size()), id, true)) {
      return false;
    }
  }
  // The next id never goes down: if it is 10, inserting id 3 leaves it at 10 and inserting id 20
  // makes it 21. The sum is unsigned, so after id 2147483647 it becomes 2147483648 without
  // overflow.
  const uint32_t after = static_cast<uint32_t>(id) + 1;
  return WriteCounters(std::max(next_id, after), slots);
}

int32_t RecordStore::Insert(Bytes data) {
  if (!open_) return 0;
  uint32_t next_id = 0, slots = 0;
  if (!ReadCounters(&next_id, &slots)) return 0;
  const int32_t id = static_cast<int32_t>(next_id);
  // The counter passes the largest id as 2147483648, which turns negative as a signed number and
  // is caught here.
  if (id < 1) {  // every record id was given
    Note(korva::kStatusOutOfRange);
    return 0;
  }
  return InsertAt(id, std::move(data)) ? id : 0;
}

bool RecordStore::InsertWithId(int32_t id, Bytes data) {
  // Ids below 1 and ids already in use are refused; this never overwrites a record.
  uint32_t slot = 0;
  if (!open_ || id < 1 || SlotOf(id, &slot)) return false;
  return InsertAt(id, std::move(data));
}

bool RecordStore::Replace(int32_t id, Bytes data) {
  uint32_t slot = 0;
  Bytes old;
  if (!SlotOf(id, &slot) || !ReadSlot(slot, &old)) return false;
  // The new data is fitted before the keys are compared, so both sides are keys of full-length
  // records. The record keeps its slot, and the id index is not touched.
  data = Fit(std::move(data));
  for (size_t k = 0; k < layout_.keys.size(); ++k) {
    const KeyDef& def = layout_.keys[k];
    const Bytes before = KeyOfRecord(def, old.data(), old.size());
    const Bytes now = KeyOfRecord(def, data.data(), data.size());
    if (before == now) continue;
    // The old entry must go before the new one is added. Two long keys that differ only beyond the
    // indexed bytes give the same index entry, and in the other order the delete would hit the
    // entry just inserted.
    if (!ChangeKeyEntry(k, before, id, false) || !ChangeKeyEntry(k, now, id, true)) return false;
  }
  return WriteSlot(slot, data);
}

bool RecordStore::Remove(int32_t id) {
  uint32_t slot = 0;
  Bytes old;
  if (!SlotOf(id, &slot) || !ReadSlot(slot, &old)) return false;
  // The key entries are rebuilt from the record's bytes, so they are removed while the id index
  // still leads to the slot.
  for (size_t k = 0; k < layout_.keys.size(); ++k) {
    if (!ChangeKeyEntry(k, KeyOfRecord(layout_.keys[k], old.data(), old.size()), id, false)) {
      return false;
    }
  }
  uint8_t key[kIdSize];
  EncodeRecordId(id, key);
  korva::IndexEntry entry;
  korva::IdxMakeKey(&open_->ids, &entry, key, slot);
  data_->changed = true;
  int32_t status = korva::IdxDelete(&open_->ids, &entry);
  if (status == korva::kStatusOk) {
    // The freed slot is keyed by its plain big-endian number, without the sign flip of record ids,
    // because InsertAt reads it back that way. The next id stays as it is, so Insert does not hand
    // out the removed id again.
    korva::StoreBE32(key, slot);
    korva::IdxMakeKey(&open_->free_slots, &entry, key, 0);
    status = korva::IdxInsert(&open_->free_slots, &entry);
  }
  return status == korva::kStatusOk || Fail(status);
}

std::optional<StoredRecord> RecordStore::Find(int32_t id) const {
  uint32_t slot = 0;
  StoredRecord record;
  if (!SlotOf(id, &slot) || !ReadSlot(slot, &record.data)) return std::nullopt;
  record.id = id;
  return record;
}

bool RecordStore::Contains(int32_t id) const {
  uint32_t slot = 0;
  return SlotOf(id, &slot);
}

// The first entry of key `key_number` at or after (key, id) (`after`: strictly after it).
std::optional<IndexEntry> RecordStore::EntryAtLeast(int32_t key_number, const Bytes& key,
                                                    int32_t id, bool after) const {
  if (!open_ || key_number < 1 || static_cast<size_t>(key_number) > layout_.keys.size()) {
    return std::nullopt;
  }
  const size_t k = static_cast<size_t>(key_number) - 1;
  const KeyDef& def = layout_.keys[k];
  Bytes raw = key;
  // The key is brought to the defined length, since encoding and comparing both read that many
  // bytes.
  raw.resize(def.length, 0);
  korva::IndexCursor* cursor = open_->Key(k);
  korva::IndexEntry entry;
  // When the index holds the whole key, its byte order is the order by key and then record id, so
  // one seek finds the answer.
  if (IsWhole(def)) {
    const Bytes stored = StoredKey(def, raw, id);
    korva::IdxMakeKey(cursor, &entry, stored.data(), static_cast<uint32_t>(id));
    const int32_t status =
        after ? korva::IdxFindNext(cursor, &entry) : korva::IdxFindAtLeast(cursor, &entry);
    if (status == korva::kIdxEnd || status == korva::kIdxNotFound) return std::nullopt;
    if (status != korva::kStatusOk) {
      Note(status);
      return std::nullopt;
    }
    return EntryOf(key_number, entry);
  }
  // From the first entry of the group of the key's first bytes.
  const Bytes stored = StoredKey(def, raw, INT32_MIN);
  korva::IdxMakeKey(cursor, &entry, stored.data(), 0);
  const int32_t status = korva::IdxFindAtLeast(cursor, &entry);
  return BestOfGroup(k, status, &entry, [&](const Bytes& full, int32_t full_id) {
    return after ? EntryLess(def, raw, id, full, full_id) : !EntryLess(def, full, full_id, raw, id);
  });
}

IndexEntry RecordStore::EntryOf(int32_t key_number, const korva::IndexEntry& entry) const {
  const size_t k = static_cast<size_t>(key_number) - 1;
  const KeyDef& def = layout_.keys[k];
  // Only for keys held whole: it expects all of the key's bytes in the index entry, with the
  // record id right behind them.
  Bytes stored(def.length + kIdSize);
  korva::IdxGetKey(open_->Key(k), &entry, stored.data(), static_cast<int32_t>(stored.size()));
  IndexEntry out{Bytes(def.length), DecodeRecordId(stored.data() + def.length)};
  DecodeKey(def, stored.data(), out.key.data());
  return out;
}

std::optional<IndexEntry> RecordStore::BestOfGroup(
    size_t k, int32_t status, korva::IndexEntry* entry,
    const std::function<bool(const Bytes&, int32_t)>& wanted) const {
  // Entries that share their indexed bytes form a group, ordered inside by record id and not by
  // the rest of the key. The group is therefore read to its end, each full key taken from its
  // record, and the least wanted one kept. If record 3 has the greater rest 'B' and record 7 the
  // rest 'A', the index gives 3 first but the answer is 7.
  const KeyDef& def = layout_.keys[k];
  korva::IndexCursor* cursor = open_->Key(k);
  const size_t prefix = IndexedLength(def);
  std::optional<IndexEntry> best;
  Bytes group;
  Bytes stored(prefix + kIdSize);
  while (status == korva::kStatusOk) {
    korva::IdxGetKey(cursor, entry, stored.data(), static_cast<int32_t>(stored.size()));
    const Bytes first(stored.begin(), stored.begin() + static_cast<std::ptrdiff_t>(prefix));
    // Groups follow in key order: the first one that holds a wanted entry holds the answer.
    if (best && first != group) return best;
    group = first;
    const int32_t id = DecodeRecordId(stored.data() + prefix);
    // Find moves only the id cursor, so the walk along this key's cursor keeps its place.
    const std::optional<StoredRecord> record = Find(id);
    if (!record) return std::nullopt;
    Bytes full = KeyOfRecord(def, record->data.data(), record->data.size());
    if (wanted(full, id) && (!best || EntryLess(def, full, id, best->key, best->record_id))) {
      best = IndexEntry{std::move(full), id};
    }
    status = korva::IdxNext(cursor, entry);
  }
  if (status != korva::kIdxEnd && status != korva::kIdxNotFound) {
    Note(status);
    return std::nullopt;
  }
  return best;
}

int32_t RecordStore::FindByKey(int32_t key_number, const uint8_t* key, int32_t length) const {
  if (key == nullptr || key_number < 1 || static_cast<size_t>(key_number) > layout_.keys.size()) {
    return 0;
  }
  const KeyDef& def = layout_.keys[static_cast<size_t>(key_number) - 1];
  // The length must match exactly; unlike LowerBound, this neither fills nor cuts the key.
  if (length != def.length) return 0;
  const Bytes wanted(key, key + length);
  // The smallest id sorts before every record id, so among records with equal keys the one with
  // the lowest id is found. The entry may also belong to a greater key, hence the comparison that
  // follows.
  const auto found = EntryAtLeast(key_number, wanted, INT32_MIN, false);
  if (!found || found->key != wanted) return 0;
  return found->record_id;
}

std::optional<IndexEntry> RecordStore::LowerBound(int32_t key_number, const uint8_t* key,
                                                  int32_t length) const {
  Bytes probe;
  if (key != nullptr && length > 0) probe.assign(key, key + length);
  if (key_number >= 1 && static_cast<size_t>(key_number) <= layout_.keys.size()) {
    // For a 4-byte text key, 'AB' becomes 41 42 00 00, which finds the first key that starts with
    // 'AB' or comes after it. A key number out of range is left for EntryAtLeast to refuse.
    probe.resize(layout_.keys[static_cast<size_t>(key_number) - 1].length, 0);
  }
  return EntryAtLeast(key_number, probe, INT32_MIN, false);
}

std::optional<IndexEntry> RecordStore::First(int32_t key_number) const {
  if (!open_ || key_number < 1 || static_cast<size_t>(key_number) > layout_.keys.size()) {
    return std::nullopt;
  }
  const size_t k = static_cast<size_t>(key_number) - 1;
  korva::IndexCursor* cursor = open_->Key(k);
  korva::IdxFirst(cursor);
  korva::IndexEntry entry;
  const int32_t status = korva::IdxNext(cursor, &entry);
  // The first index entry of a long key need not be its least key, so the whole first group is
  // compared. The status goes along because BestOfGroup also handles an empty index or a failure.
  if (!IsWhole(layout_.keys[k])) {
    return BestOfGroup(k, status, &entry, [](const Bytes&, int32_t) { return true; });
  }
  if (status != korva::kStatusOk) {
    if (status != korva::kIdxEnd) Note(status);
    return std::nullopt;
  }
  return EntryOf(key_number, entry);
}

std::optional<IndexEntry> RecordStore::After(int32_t key_number, const IndexEntry& position) const {
  // The search goes by the values of the position and not by a cursor, so a scan can go on after
  // its last record was changed or removed.
  return EntryAtLeast(key_number, position.key, position.record_id, true);
}

void RecordStore::ForEach(const std::function<bool(const StoredRecord&)>& visit) const {
  // Visits the records in ascending id order until `visit` returns false. A failure also ends the
  // walk early, and only what Note recorded tells that apart from the end.
  if (!open_) return;
  uint8_t key[kIdSize];
  bool first = true;
  for (;;) {
    // Each step goes on from the record id handed out last, so that whatever `visit` reads in
    // between does not lose the place.
    korva::IndexEntry entry;
    int32_t status;
    if (first) {
      korva::IdxFirst(&open_->ids);
      status = korva::IdxNext(&open_->ids, &entry);
      first = false;
    } else {
      korva::IdxMakeKey(&open_->ids, &entry, key, 0);
      status = korva::IdxFindNext(&open_->ids, &entry);
    }
    if (status == korva::kIdxEnd) return;
    if (status != korva::kStatusOk) {
      Note(status);
      return;
    }
    korva::IdxGetKey(&open_->ids, &entry, key, kIdSize);
    StoredRecord record;
    record.id = DecodeRecordId(key);
    if (!ReadSlot(korva::IdxGetValue(&entry), &record.data)) return;
    if (!visit(record)) return;
  }
}

}  // namespace ozr
