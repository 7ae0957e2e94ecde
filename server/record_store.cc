#include "record_store.h"

#include <algorithm>
#include <cstring>

#include "dictionary/layout.h"
#include "platform/endian.h"

namespace ozr {

namespace {

bool IsSignedInteger(uint16_t type) {
  return type == 3 || type == 9;
}
bool IsUnsignedInteger(uint16_t type) {
  return type == 5 || type == 7;
}

// Compares two little-endian integers of n bytes, signed or not.
int CompareIntegers(const uint8_t* a, const uint8_t* b, size_t n, bool is_signed) {
  if (n == 0) return 0;
  if (is_signed) {
    const bool na = (a[n - 1] & 0x80) != 0;
    const bool nb = (b[n - 1] & 0x80) != 0;
    if (na != nb) return na ? -1 : 1;
  }
  for (size_t i = n; i-- > 0;) {
    if (a[i] != b[i]) return a[i] < b[i] ? -1 : 1;
  }
  return 0;
}

int CompareBytes(const uint8_t* a, const uint8_t* b, size_t n) {
  const int c = n == 0 ? 0 : std::memcmp(a, b, n);
  return c < 0 ? -1 : (c > 0 ? 1 : 0);
}

}  // namespace

bool LayoutFromArchiveDictionary(uint32_t code, const uint8_t* bytes, size_t size,
                                 ArchiveLayout* out) {
  using namespace korva;
  if (CheckArchiveDictionary(bytes, size) != 0) return false;
  KeyIndexHeader header;
  if (!ReadKeyIndexHeader(bytes, size, &header)) return false;
  FieldTableHeader table;
  if (!ReadFieldTableHeader(bytes + header.key_index_size, size - header.key_index_size, &table)) {
    return false;
  }
  ArchiveLayout layout;
  layout.code = code;
  layout.record_length = table.record_length;
  for (uint32_t k = 1; k <= header.key_count; ++k) {
    KeyEntryInfo entry;
    if (FindKeyEntry(bytes, size, static_cast<int32_t>(k), &entry) != 0) return false;
    KeyDef key;
    key.length = entry.length;
    for (uint16_t s = 0; s < entry.segment_count; ++s) {
      KeySegment segment;
      if (!ReadKeySegment(bytes, size, entry, s, &segment)) return false;
      key.segments.push_back({segment.offset, segment.length, segment.type});
    }
    layout.keys.push_back(std::move(key));
  }
  *out = std::move(layout);
  return true;
}

Bytes KeyOfRecord(const KeyDef& key, const uint8_t* data, size_t size) {
  Bytes out;
  out.reserve(key.length);
  for (const SegmentDef& s : key.segments) {
    for (size_t i = 0; i < s.length && out.size() < key.length; ++i) {
      const size_t at = static_cast<size_t>(s.offset) + i;
      out.push_back(at < size ? data[at] : 0);
    }
  }
  out.resize(key.length, 0);
  return out;
}

int CompareKeys(const KeyDef& key, const uint8_t* a, const uint8_t* b) {
  size_t at = 0;
  for (const SegmentDef& s : key.segments) {
    if (at >= key.length) break;
    const size_t n = std::min<size_t>(s.length, key.length - at);
    int c;
    if (IsSignedInteger(s.type) || IsUnsignedInteger(s.type)) {
      c = CompareIntegers(a + at, b + at, n, IsSignedInteger(s.type));
    } else {
      c = CompareBytes(a + at, b + at, n);
    }
    if (c != 0) return c;
    at += n;
  }
  return at < key.length ? CompareBytes(a + at, b + at, key.length - at) : 0;
}

bool RecordStore::EntryLess::operator()(const IndexEntry& a, const IndexEntry& b) const {
  const int c = CompareKeys(key, a.key.data(), b.key.data());
  if (c != 0) return c < 0;
  return a.record_id < b.record_id;
}

RecordStore::RecordStore(ArchiveLayout layout) : layout_(std::move(layout)) {
  for (const KeyDef& key : layout_.keys) indexes_.emplace_back(EntryLess{key});
}

Bytes RecordStore::Fit(Bytes data) const {
  data.resize(layout_.record_length, 0);
  return data;
}

void RecordStore::AddToIndexes(const StoredRecord& record) {
  for (size_t k = 0; k < indexes_.size(); ++k) {
    indexes_[k].insert(
        {KeyOfRecord(layout_.keys[k], record.data.data(), record.data.size()), record.id});
  }
}

void RecordStore::RemoveFromIndexes(const StoredRecord& record) {
  for (size_t k = 0; k < indexes_.size(); ++k) {
    indexes_[k].erase(
        {KeyOfRecord(layout_.keys[k], record.data.data(), record.data.size()), record.id});
  }
}

int32_t RecordStore::Insert(Bytes data) {
  while (records_.count(next_id_) != 0) ++next_id_;
  const int32_t id = next_id_++;
  InsertWithId(id, std::move(data));
  return id;
}

bool RecordStore::InsertWithId(int32_t id, Bytes data) {
  if (id < 1 || records_.count(id) != 0) return false;
  StoredRecord& record = records_[id];
  record.id = id;
  record.data = Fit(std::move(data));
  AddToIndexes(record);
  if (id >= next_id_) next_id_ = id + 1;
  return true;
}

bool RecordStore::Replace(int32_t id, Bytes data) {
  auto it = records_.find(id);
  if (it == records_.end()) return false;
  RemoveFromIndexes(it->second);
  it->second.data = Fit(std::move(data));
  AddToIndexes(it->second);
  return true;
}

bool RecordStore::Remove(int32_t id) {
  auto it = records_.find(id);
  if (it == records_.end()) return false;
  RemoveFromIndexes(it->second);
  records_.erase(it);
  return true;
}

const StoredRecord* RecordStore::Find(int32_t id) const {
  auto it = records_.find(id);
  return it == records_.end() ? nullptr : &it->second;
}

const RecordStore::Index* RecordStore::IndexOf(int32_t key_number) const {
  if (key_number < 1 || static_cast<size_t>(key_number) > indexes_.size()) return nullptr;
  return &indexes_[static_cast<size_t>(key_number) - 1];
}

int32_t RecordStore::FindByKey(int32_t key_number, const uint8_t* key, int32_t length) const {
  const Index* index = IndexOf(key_number);
  if (index == nullptr || key == nullptr) return 0;
  const KeyDef& def = layout_.keys[static_cast<size_t>(key_number) - 1];
  if (length != def.length) return 0;
  auto found = LowerBound(key_number, key, length);
  if (!found || CompareKeys(def, found->key.data(), key) != 0) return 0;
  return found->record_id;
}

std::optional<IndexEntry> RecordStore::LowerBound(int32_t key_number, const uint8_t* key,
                                                  int32_t length) const {
  const Index* index = IndexOf(key_number);
  if (index == nullptr) return std::nullopt;
  const KeyDef& def = layout_.keys[static_cast<size_t>(key_number) - 1];
  IndexEntry probe{Bytes(def.length, 0), INT32_MIN};
  if (key != nullptr && length > 0) {
    std::memcpy(probe.key.data(), key, std::min<size_t>(static_cast<size_t>(length), def.length));
  }
  auto it = index->lower_bound(probe);
  if (it == index->end()) return std::nullopt;
  return *it;
}

std::optional<IndexEntry> RecordStore::First(int32_t key_number) const {
  const Index* index = IndexOf(key_number);
  if (index == nullptr || index->empty()) return std::nullopt;
  return *index->begin();
}

std::optional<IndexEntry> RecordStore::After(int32_t key_number, const IndexEntry& position) const {
  const Index* index = IndexOf(key_number);
  if (index == nullptr) return std::nullopt;
  IndexEntry probe = position;
  probe.key.resize(layout_.keys[static_cast<size_t>(key_number) - 1].length, 0);
  auto it = index->upper_bound(probe);
  if (it == index->end()) return std::nullopt;
  return *it;
}

}  // namespace ozr
