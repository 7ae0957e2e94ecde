// Saving what a storage file still holds, and compacting a sound one (store_salvage.h).
#include "storage/store_salvage.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "fileaccess/fileio.h"
#include "platform/endian.h"
#include "platform/platform.h"
#include "storage/blockfile.h"
#include "storage/btree.h"
#include "storage/btree_internal.h"
#include "storage/cache.h"
#include "storage/cluster.h"
#include "storage/engine.h"
#include "storage/errors.h"
#include "storage/format.h"
#include "storage/journal.h"
#include "storage/store.h"
#include "storage/store_check.h"
#include "storage/store_internal.h"
#include "storage/storedfile.h"
#include "storage/storedfile_internal.h"

namespace korva {

namespace {

// ---- A growable array of fixed-size records (OsRealloc'd) ----------------------------------------

struct Records {
  uint8_t* bytes = nullptr;
  size_t size = 0;  // of one record
  size_t count = 0;
  size_t room = 0;
  bool failed = false;  // an append found no memory

  explicit Records(size_t record_size) : size(record_size) {}
  ~Records() { OsFree(bytes); }
  Records(const Records&) = delete;
  Records& operator=(const Records&) = delete;

  void* Append() {
    if (count == room) {
      const size_t grown = room == 0 ? 64 : room * 2;
      void* more = OsRealloc(bytes, grown * size);
      if (more == nullptr) {
        failed = true;
        return nullptr;
      }
      bytes = static_cast<uint8_t*>(more);
      room = grown;
    }
    return bytes + size * count++;
  }
  void* At(size_t i) const { return bytes + size * i; }
};

// ---- Reading an index node by node --------------------------------------------------------------

// The entries of one index as its check walks it: every node that passes its check gives its
// entries; a node that fails (and the subtree it would lead to) is counted as lost.
struct IndexHarvest {
  IndexCursor layout;  // only the descriptor and the layout (IdxPrepare) are used
  Records entries{sizeof(IndexEntry)};
  int32_t bad_nodes = 0;
};

constexpr uint32_t kNodeUnusable = kIdxCheckTag | kIdxCheckAddress | kIdxCheckUsed | kIdxCheckEntry;

int32_t HarvestNode(uint32_t code, uint32_t /*node*/, const uint8_t* image, int32_t /*budget*/,
                    void* arg) {
  IndexHarvest* h = static_cast<IndexHarvest*>(arg);
  if (image == nullptr || (code & kNodeUnusable) != 0) {
    ++h->bad_nodes;
    return 0;
  }
  const int used = btree::NodeUsed(image);
  for (int off = 0; off < used;) {
    const int len = btree::EntryLengthAt(&h->layout, image, off, used);
    if (len < kEntryHeadSize) {
      ++h->bad_nodes;
      break;
    }
    const uint8_t* raw = btree::NodeArea(image) + off;
    IndexEntry* e = static_cast<IndexEntry*>(h->entries.Append());
    if (e == nullptr) return 1;  // stops the walk; the caller sees the failed append
    std::memset(e, 0, sizeof *e);
    e->child = kNoBlock;
    e->value = btree::EntryValue(raw);
    std::memcpy(e->body, raw + kEntryHeadSize, static_cast<size_t>(len - kEntryHeadSize));
    off += len;
  }
  return 0;
}

// Walks index `slot` of the cluster at `cluster` (kRootClusterAddress for the root cluster).
// 0 (whatever was lost), or kStatusOutOfMemory, or kIdxNotDefined / kStatusOutOfRange for a
// descriptor no cursor can serve.
int32_t HarvestIndex(StorageFile* file, uint32_t cluster, int32_t slot,
                     const IndexDescriptor& desc, IndexHarvest* h) {
  std::memset(static_cast<void*>(&h->layout), 0, sizeof h->layout);
  h->layout.desc = desc;
  int32_t status = IdxPrepare(&h->layout);
  if (status != kStatusOk) return status;
  status = IdxCheck(file, cluster, slot, kIdxCheckContinue, HarvestNode, h);
  if (h->entries.failed) return kStatusOutOfMemory;
  if (status < 0 && status != kStatusStopped) {
    // The walk could not even start (its root unreadable): everything it holds is lost.
    ++h->bad_nodes;
  }
  return kStatusOk;
}

// The entries an index counts that the harvest did not find.
int32_t EntriesLost(const IndexDescriptor& desc, int64_t found) {
  const int64_t lost = static_cast<int64_t>(desc.count) - found;
  return lost > 0 ? static_cast<int32_t>(lost > 0x7fffffff ? 0x7fffffff : lost) : 0;
}

// `*total` + `n`, held at the largest count (a damaged descriptor may count anything).
void AddLost(int32_t* total, int64_t n) {
  const int64_t sum = static_cast<int64_t>(*total) + n;
  *total = sum > 0x7fffffff ? 0x7fffffff : static_cast<int32_t>(sum);
}

// Inserts the harvested entries into the open `cursor`; the entries not inserted (a duplicate in
// a unique index: damage) are counted in `*lost`. 0 or the failure of the destination.
int32_t PlantEntries(IndexCursor* cursor, const IndexHarvest& h, int32_t* lost) {
  for (size_t i = 0; i < h.entries.count; ++i) {
    const int32_t status = IdxInsert(cursor, static_cast<const IndexEntry*>(h.entries.At(i)));
    if (status == kIdxDuplicate) {
      ++*lost;
      continue;
    }
    if (status != kStatusOk) return status;
  }
  return kStatusOk;
}

// ---- The copy -----------------------------------------------------------------------------------

// A data block as the scan of the whole file found it: its owner mark, number and address.
struct ScannedBlock {
  uint16_t owner;
  uint32_t number;
  uint32_t address;
};

int CompareScanned(const void* a, const void* b) {
  const ScannedBlock& x = *static_cast<const ScannedBlock*>(a);
  const ScannedBlock& y = *static_cast<const ScannedBlock*>(b);
  if (x.owner != y.owner) return x.owner < y.owner ? -1 : 1;
  if (x.number != y.number) return x.number < y.number ? -1 : 1;
  return x.address < y.address ? -1 : (x.address > y.address ? 1 : 0);
}

struct Salvage {
  StorageFile* source;
  StorageFile* dest;
  SalvageReportFn report;
  void* arg;
  SalvageResult* result;
  uint32_t source_length;  // of the disk file
  // Every data block of the file, made the first time a list tree fails to give a block.
  Records* scanned;
  bool scan_made;
  uint8_t block[kBlockSize];
};

// Reads every block's head once and keeps the data blocks, sorted by owner mark and number.
void ScanDataBlocks(Salvage* s) {
  s->scan_made = true;
  uint8_t head[kBlockHeaderSize];
  for (uint32_t at = kFirstFreeAddress; at + kBlockSize <= s->source_length; at += kBlockSize) {
    if (BlockFileReadAt(&s->source->disk, at, head, kBlockHeaderSize) != kStatusOk) break;
    if (BlockTag(head) != kTagData || BlockAddress(head) != at) continue;
    ScannedBlock* b = static_cast<ScannedBlock*>(s->scanned->Append());
    if (b == nullptr) return;  // without memory the scan finds less: those blocks stay lost
    b->owner = LoadBE16(head + kDataOwnerOffset);
    b->number = LoadBE32(head + kDataNumberOffset);
    b->address = at;
  }
  if (s->scanned->count > 1) {
    std::qsort(s->scanned->bytes, s->scanned->count, sizeof(ScannedBlock), CompareScanned);
  }
}

// The one data block the scan found with the owner mark and number; 0 when there is none, or
// more than one (blocks of two stored files whose clusters share the mark: which is whose cannot
// be told, and a wrong guess would save another file's bytes).
uint32_t ScannedAddress(Salvage* s, uint16_t owner, uint32_t number) {
  if (!s->scan_made) ScanDataBlocks(s);
  const ScannedBlock key{owner, number, 0};
  size_t lo = 0, hi = s->scanned->count;
  while (lo < hi) {
    const size_t mid = lo + (hi - lo) / 2;
    if (CompareScanned(s->scanned->At(mid), &key) < 0) {
      lo = mid + 1;
    } else {
      hi = mid;
    }
  }
  const auto matches = [&](size_t i) {
    if (i >= s->scanned->count) return false;
    const ScannedBlock& b = *static_cast<const ScannedBlock*>(s->scanned->At(i));
    return b.owner == owner && b.number == number;
  };
  if (!matches(lo) || matches(lo + 1)) return 0;
  return static_cast<const ScannedBlock*>(s->scanned->At(lo))->address;
}

// The definition flags an index is defined with again (the working bits left out).
uint32_t DefinitionFlags(const IndexDescriptor& d) {
  return d.flags & (kIndexDuplicates | kIndexOrdinals);
}

// Copies index `slot` of the source cluster at `cluster` into the destination: into the root
// cluster when `handle` is null, else into the stored file `handle` has open. `*entries_lost`
// grows by the entries not saved; `*index_lost` is set when the index could not be defined at
// all. 0 or a failure of the destination (or no memory).
int32_t CopyIndex(Salvage* s, uint32_t cluster, int32_t slot, const IndexDescriptor& desc,
                  StoredFile* handle, int32_t* entries_lost, bool* index_lost) {
  *index_lost = false;
  IndexHarvest h;
  int32_t status = HarvestIndex(s->source, cluster, slot, desc, &h);
  if (status == kStatusOutOfMemory) return status;
  if (status != kStatusOk) {
    *index_lost = true;
    AddLost(entries_lost, EntriesLost(desc, 0));
    return kStatusOk;
  }
  const uint32_t flags = DefinitionFlags(desc);
  status = handle == nullptr ? IndexDefine(s->dest, nullptr, slot, flags, desc.key_type,
                                           desc.key_length, desc.data_length)
                             : IndexDefineOnFile(handle, slot, flags, desc.key_type,
                                                 desc.key_length, desc.data_length);
  if (status == kStatusOutOfRange || status == kIdxSlotInUse) {
    *index_lost = true;
    AddLost(entries_lost, EntriesLost(desc, 0));
    return kStatusOk;
  }
  if (status != kStatusOk) return status;
  IndexCursor cursor{};
  status = handle == nullptr ? IndexOpen(s->dest, nullptr, &cursor, slot, 0)
                             : IndexOpenOnFile(handle, &cursor, slot, 0);
  if (status != kStatusOk) return status;
  int32_t refused = 0;
  status = PlantEntries(&cursor, h, &refused);
  const int32_t closed = IndexClose(&cursor, 0);
  if (status == kStatusOk) status = closed;
  AddLost(entries_lost, EntriesLost(desc, static_cast<int64_t>(h.entries.count)));
  AddLost(entries_lost, refused);
  return status;
}

// One directory entry: the name as the directory held it and the cluster it names.
struct DirectoryName {
  char name[kStoredNameSize];
  uint32_t cluster;
  bool unnamed;  // a cluster no directory entry names, found by the scan of the file
};

// A name the new directory can hold for `wanted`: the name itself; for an empty name or one the
// new file already holds (in any case) the name with the old cluster's address behind it.
int32_t CreateUnder(Salvage* s, const DirectoryName& d, const StoredFileHeader& header,
                    char* saved) {
  std::snprintf(saved, kStoredNameSize, "%s", d.name);
  for (int attempt = 0; attempt < 2; ++attempt) {
    if (saved[0] != '\0') {
      const int32_t status =
          header.list.root == 0 ? StoreCreateHeaderFile(s->dest, saved, header.file_type)
                                : StoreCreateFile(s->dest, saved, header.kind, header.file_type);
      if (status != kStoreNameExists) return status;
    }
    // "name~1a400": the first characters of the name, then the old cluster's address.
    char suffix[16];
    std::snprintf(suffix, sizeof suffix, "~%x", d.cluster);
    const size_t keep = kStoredNameSize - 1 - std::strlen(suffix);
    std::snprintf(saved, kStoredNameSize, "%.*s%s", static_cast<int>(keep), d.name, suffix);
  }
  return kStoreNameExists;
}

// Copies the stored file's bytes block by block into `handle`.
int32_t CopyData(Salvage* s, const DirectoryName& d, const StoredFileHeader& header,
                 StoredFile* handle, SalvageFileReport* r) {
  const uint32_t payload = static_cast<uint32_t>(kDataPayloadSize);
  const uint64_t length = header.length;
  const uint64_t needed = (length + payload - 1) / payload;
  // No file holds more data blocks than it has blocks: past that every block is lost untried.
  const uint64_t tries = needed < s->source_length / kBlockSize ? needed
                                                                 : s->source_length / kBlockSize;
  uint64_t saved_end = 0;
  for (uint64_t k = 0; k < needed; ++k) {
    const uint64_t start = k * payload;
    const uint32_t expected =
        static_cast<uint32_t>(length - start < payload ? length - start : payload);
    uint32_t available = 0;
    uint32_t address = 0;
    const uint16_t owner = static_cast<uint16_t>(d.cluster & 0xFFFFu);
    const auto readable = [&](uint32_t at) {
      return BlockRead(s->source, at, s->block, kBlockSize) == kStatusOk &&
             BlockTag(s->block) == kTagData &&
             LoadBE32(s->block + kDataNumberOffset) == static_cast<uint32_t>(k) &&
             LoadBE16(s->block + kDataOwnerOffset) == owner;
    };
    bool found = false;
    if (k < tries) {
      found = stored::ListFindBlock(s->source, header.list, static_cast<uint32_t>(k), &address) ==
                  kStatusOk &&
              readable(address);
      // A list tree that does not give the block (a list block lost or damaged): the block itself
      // may still be there, found by its marks.
      if (!found) {
        address = ScannedAddress(s, owner, static_cast<uint32_t>(k));
        found = address != 0 && readable(address);
        if (found) ++r->found_by_scan;
      }
    }
    // A stored file's positions are 32-bit signed: nothing past them can be written again.
    if (found && start + expected <= 0x7fffffffu) {
      const uint32_t used = LoadBE16(s->block + kDataUsedOffset);
      available = used < expected ? used : expected;
    }
    if (available > 0) {
      const int32_t n = StoreWriteFile(handle, s->block + kDataPayloadOffset,
                                       static_cast<int32_t>(available), kFAFromStart,
                                       static_cast<int32_t>(start));
      if (n != static_cast<int32_t>(available)) return StoreFileError(handle);
      saved_end = start + available;
    }
    if (available < expected) {
      r->lost_bytes += expected - available;
      if (r->lost_blocks++ == 0) r->first_lost = static_cast<uint32_t>(k);
      r->last_lost = static_cast<uint32_t>(k);
    }
  }
  r->saved_bytes = static_cast<uint32_t>(saved_end);
  return kStatusOk;
}

// Gives the stored file `name` of the destination the source's type, kind and dates, and the
// rest of the source's owner data (`owner`, kClusterOwnerSize bytes) behind the header.
int32_t CopyHeader(Salvage* s, const char* name, const StoredFileHeader& from,
                   const uint8_t* owner) {
  StoredFileHeader header{};
  uint32_t cluster = 0;
  int32_t status = StoreGetFileHeader(s->dest, name, &header, &cluster);
  if (status != kStatusOk) return status;
  header.file_type = from.file_type;
  header.kind = from.kind;
  header.created_date = from.created_date;
  header.created_time = from.created_time;
  header.modified_date = from.modified_date;
  header.modified_time = from.modified_time;
  uint8_t bytes[kClusterOwnerSize];
  std::memcpy(bytes, owner, kClusterOwnerSize);
  StoredHeaderEncode(header, bytes);
  status = ClusterWriteOwnerData(s->dest, nullptr, cluster, bytes,
                                 static_cast<int32_t>(kClusterOwnerSize));
  return status < 0 ? status : kStatusOk;
}

// Copies one stored file. 0 (whatever it lost; told in `r`) or a failure of the destination.
int32_t CopyStoredFile(Salvage* s, const DirectoryName& d, SalvageFileReport* r, char* saved) {
  saved[0] = '\0';
  if (d.cluster < kFirstFreeAddress) {
    r->status = kIdxBadAddress;  // block 0 and the root cluster are no stored file's
    return kStatusOk;
  }
  ClusterIndexIter iter;
  int32_t status = ClusterFirstIndex(s->source, &iter, d.cluster);
  if (status < 0) {
    r->status = status;
    return kStatusOk;
  }
  StoredFileHeader header;
  StoredHeaderDecode(iter.header.owner_data, &header);
  uint8_t owner[kClusterOwnerSize];
  std::memcpy(owner, iter.header.owner_data, sizeof owner);
  r->length = header.length;
  status = CreateUnder(s, d, header, saved);
  if (status == kStatusBadArgument || status == kStoreNameExists) {
    r->status = status;
    saved[0] = '\0';
    return kStatusOk;
  }
  if (status != kStatusOk) return status;
  // A header file has no data; one with data has every block tried.
  StoredFile* handle = header.list.root == 0 ? StoreOpenFileInfo(s->dest, saved, kFAOpenReadWrite)
                                             : StoreOpenFile(s->dest, saved, kFAOpenReadWrite);
  if (handle == nullptr) return StoreFileError(nullptr);
  status = StoreFileError(handle);
  if (status == kStatusOk && header.list.root != 0) status = CopyData(s, d, header, handle, r);
  if (header.list.root == 0 && header.length != 0) {
    r->lost_bytes = header.length;  // a header file holds no bytes: its length is damage
  }
  // Its own indexes.
  while (status == kStatusOk && ClusterNextIndex(s->source, &iter) != kClusterNoMoreIndexes) {
    bool index_lost = false;
    status = CopyIndex(s, d.cluster, iter.slot, iter.current, handle, &r->index_entries_lost,
                       &index_lost);
    if (index_lost) ++r->indexes_lost;
  }
  ClusterEndIndexes(s->source, &iter);
  const int32_t closed = StoreCloseFile(handle);
  if (closed != kStatusOk) StoreCloseFile(handle);  // a failed close leaves the handle to release
  if (status == kStatusOk) status = closed;
  if (status == kStatusOk) status = CopyHeader(s, saved, header, owner);
  return status;
}

void Tell(Salvage* s, const SalvageFileReport& r) {
  SalvageResult* result = s->result;
  ++result->files;
  if (r.saved_name[0] == '\0') {
    ++result->files_lost;
  } else if (r.lost_bytes > 0 || r.lost_blocks > 0 || r.index_entries_lost > 0 ||
             r.indexes_lost > 0) {
    ++result->files_partly;
  } else {
    ++result->files_whole;
  }
  if (s->report != nullptr) s->report(r, s->arg);
}

// The names the directory still gives, node by node.
int32_t HarvestDirectory(Salvage* s, Records* names) {
  IndexDescriptor desc{};
  int32_t status = ClusterGetIndex(s->source, nullptr, kDirectoryIndex, &desc);
  if (status != kStatusOk || desc.key_type != kDirectoryKeyType) {
    s->result->directory_nodes_lost = 1;
    return kStatusOk;
  }
  IndexHarvest h;
  status = HarvestIndex(s->source, kRootClusterAddress, kDirectoryIndex, desc, &h);
  if (status == kStatusOutOfMemory) return status;
  if (status != kStatusOk) {
    s->result->directory_nodes_lost = 1;
    return kStatusOk;
  }
  s->result->directory_nodes_lost = h.bad_nodes;
  for (size_t i = 0; i < h.entries.count; ++i) {
    const IndexEntry* e = static_cast<const IndexEntry*>(h.entries.At(i));
    DirectoryName* d = static_cast<DirectoryName*>(names->Append());
    if (d == nullptr) return kStatusOutOfMemory;
    std::memset(d, 0, sizeof *d);
    // A string key: its length byte, then its characters (no more than a name holds, as the
    // node's check made sure); a zero byte among them ends the name there.
    const size_t n = e->body[0] < kStoredNameSize - 1 ? e->body[0] : kStoredNameSize - 1;
    std::memcpy(d->name, e->body + 1, n);
    d->cluster = e->value;
  }
  return kStatusOk;
}

int CompareAddresses(const void* a, const void* b) {
  const uint32_t x = *static_cast<const uint32_t*>(a);
  const uint32_t y = *static_cast<const uint32_t*>(b);
  return x < y ? -1 : (x > y ? 1 : 0);
}

// Adds to `names` every cluster of the file that no name of the directory reaches and whose
// header can be a stored file's (a list root of 0, or a block of the file), under the name
// "lost-cluster-ADDRESS". 0 or kStatusOutOfMemory.
int32_t FindUnnamed(Salvage* s, Records* names) {
  Records named(sizeof(uint32_t));
  for (size_t i = 0; i < names->count; ++i) {
    uint32_t* a = static_cast<uint32_t*>(named.Append());
    if (a == nullptr) return kStatusOutOfMemory;
    *a = static_cast<const DirectoryName*>(names->At(i))->cluster;
  }
  if (named.count > 1) std::qsort(named.bytes, named.count, sizeof(uint32_t), CompareAddresses);
  uint8_t head[kClusterOwnerOffset + kStoredHeaderSize];
  for (uint32_t at = kFirstFreeAddress; at + kBlockSize <= s->source_length; at += kBlockSize) {
    if (BlockFileReadAt(&s->source->disk, at, head, sizeof head) != kStatusOk) break;
    if (BlockTag(head) != kTagCluster || BlockAddress(head) != at) continue;
    if (named.count > 0 &&
        std::bsearch(&at, named.bytes, named.count, sizeof(uint32_t), CompareAddresses) != nullptr) {
      continue;
    }
    StoredFileHeader header;
    StoredHeaderDecode(head + kClusterOwnerOffset, &header);
    const uint32_t root = header.list.root;
    if (root != 0 && (root % kBlockSize != 0 || root < kFirstFreeAddress ||
                      root >= s->source_length)) {
      continue;
    }
    DirectoryName* d = static_cast<DirectoryName*>(names->Append());
    if (d == nullptr) return kStatusOutOfMemory;
    std::memset(d, 0, sizeof *d);
    std::snprintf(d->name, sizeof d->name, "lost-cluster-%x", at);
    d->cluster = at;
    d->unnamed = true;
  }
  return kStatusOk;
}

}  // namespace

bool SalvageLostAnything(const SalvageResult& r) {
  return r.files_partly > 0 || r.files_lost > 0 || r.directory_nodes_lost > 0 ||
         r.index_entries_lost > 0;
}

int32_t StoreSalvage(StorageFile* source, StorageFile* destination, uint32_t flags,
                     SalvageReportFn report, void* arg, SalvageResult* result) {
  const EngineLock lock(EngineLayer::kStore);
  if (!lock) return kStoreNotInitialised;
  if (source == nullptr || destination == nullptr || result == nullptr) return kStatusBadArgument;
  *result = SalvageResult{};
  if (source->header.tag != kTagStoreFile) return kStoreNotStorageFile;
  Salvage* s = static_cast<Salvage*>(OsAllocClear(sizeof(Salvage)));
  if (s == nullptr) return kStatusOutOfMemory;
  Records scanned(sizeof(ScannedBlock));
  s->scanned = &scanned;
  s->source = source;
  s->dest = destination;
  s->report = report;
  s->arg = arg;
  s->result = result;
  int32_t status = BlockFileGetSize(&source->disk, &s->source_length);
  const uint32_t used_end = source->header.live.used_end;
  result->source_blocks = (used_end < s->source_length ? used_end : s->source_length) / kBlockSize;

  // The root cluster's owner data and its own indexes (the directory is rebuilt from the stored
  // files saved).
  ClusterIndexIter iter;
  if (status == kStatusOk && ClusterFirstIndex(source, &iter, 0) >= 0) {
    const int32_t written =
        ClusterWriteOwnerData(destination, nullptr, 0, iter.header.owner_data,
                              static_cast<int32_t>(kClusterOwnerSize));
    if (written < 0) status = written;
    while (status == kStatusOk && ClusterNextIndex(source, &iter) != kClusterNoMoreIndexes) {
      if (iter.slot == kDirectoryIndex) continue;
      bool lost = false;
      status = CopyIndex(s, kRootClusterAddress, iter.slot, iter.current, nullptr,
                         &result->index_entries_lost, &lost);
      if (!lost) ++result->indexes;
    }
    ClusterEndIndexes(source, &iter);
  }

  Records names(sizeof(DirectoryName));
  if (status == kStatusOk) status = HarvestDirectory(s, &names);
  if (status == kStatusOk && (flags & kSalvageFindUnnamed) != 0) status = FindUnnamed(s, &names);
  for (size_t i = 0; status == kStatusOk && i < names.count; ++i) {
    const DirectoryName& d = *static_cast<const DirectoryName*>(names.At(i));
    char saved[kStoredNameSize];
    SalvageFileReport r{};
    r.source_name = d.unnamed ? "" : d.name;
    if (d.unnamed) ++result->files_unnamed;
    r.saved_name = saved;
    r.cluster = d.cluster;
    r.first_lost = kNoBlock;
    r.last_lost = kNoBlock;
    status = CopyStoredFile(s, d, &r, saved);
    if (status == kStatusOk) Tell(s, r);
  }
  OsFree(s);
  return status;
}

// ---- Recover ------------------------------------------------------------------------------------

namespace {

// Opens the storage file for reading what it holds: journaled (a left-over journal rolled back);
// when that fails, without journaling and with any journal kept for a later journaled open.
int32_t OpenForReading(StorageFile* file, const FAFileSpec* spec) {
  int32_t status = StoreOpenBlockFile(file, spec, kStoreNoBuiltinCursor | kStoreJournal);
  if (status == kStatusOk) return status;
  const uint32_t options = StoreSetJournalOptions(kJournalKeepFile);
  const int32_t plain = StoreOpenBlockFile(file, spec, kStoreNoBuiltinCursor);
  StoreSetJournalOptions(options);
  return plain == kStatusOk ? plain : status;
}

// Builds the copy of the open `source` in `scratch` (replaced). 0 or the failure (the scratch
// file is then removed).
int32_t BuildCopy(StorageFile* source, const FAFileSpec* scratch, uint32_t flags,
                  SalvageReportFn report, void* arg, SalvageResult* result) {
  int32_t status = StoreCreate(nullptr, scratch, 0, 0);
  if (status != kStatusOk) return status;
  StorageFile* dest = static_cast<StorageFile*>(OsAllocClear(sizeof(StorageFile)));
  if (dest == nullptr) {
    FADelete(scratch);
    return kStatusOutOfMemory;
  }
  status = StoreOpen(dest, scratch, kStoreDeferred);
  if (status == kStatusOk) {
    status = StoreSalvage(source, dest, flags, report, arg, result);
    const int32_t closed = StoreClose(dest);
    if (status == kStatusOk) status = closed;
    if (status == kStatusOk) {
      // The copy's own length, in blocks of its used area.
      StorageFile* again = dest;
      status = StoreOpenBlockFile(again, scratch, kStoreNoBuiltinCursor);
      if (status == kStatusOk) {
        result->saved_blocks = again->header.live.used_end / kBlockSize;
        status = StoreCloseBlockFile(again);
      }
    }
  }
  OsFree(dest);
  if (status != kStatusOk) FADelete(scratch);
  return status;
}

}  // namespace

int32_t StoreRecoverFile(const FAFileSpec* source, const FAFileSpec* out,
                         const FAFileSpec* scratch, SalvageReportFn report, void* arg,
                         SalvageResult* result) {
  const EngineLock lock(EngineLayer::kStore);
  if (!lock) return kStoreNotInitialised;
  if (source == nullptr || out == nullptr || scratch == nullptr || result == nullptr) {
    return kStatusBadArgument;
  }
  *result = SalvageResult{};
  if (FAExists(out) > 0) return kStatusFileExists;
  StorageFile* file = static_cast<StorageFile*>(OsAllocClear(sizeof(StorageFile)));
  if (file == nullptr) return kStatusOutOfMemory;
  int32_t status = OpenForReading(file, source);
  if (status == kStatusOk) {
    status = BuildCopy(file, scratch, kSalvageFindUnnamed, report, arg, result);
    // Nothing of the source was changed; its close only ends the journaled session.
    StoreCloseBlockFile(file);
  }
  OsFree(file);
  if (status == kStatusOk) {
    status = FAMove(scratch, out);
    if (status != kStatusOk) FADelete(scratch);
  }
  return status;
}

// ---- Compact ------------------------------------------------------------------------------------

namespace {

// Writes the blocks of the copy at `image` over the open, journaled block file `file` and
// commits; then cuts the file to the copy's length and commits that. REQUIRES: `file` has no
// cursor, stored file or cluster open but its root cluster.
int32_t AdoptImage(StorageFile* file, const FAFileSpec* image) {
  BlockFile copy{};
  int32_t status = BlockFileOpen(&copy, image);
  if (status != kStatusOk) return status;
  uint8_t* block = static_cast<uint8_t*>(OsAlloc(kBlockSize));
  uint32_t copy_length = 0;
  FileHeader header{};
  if (block == nullptr) status = kStatusOutOfMemory;
  if (status == kStatusOk) status = BlockFileGetSize(&copy, &copy_length);
  if (status == kStatusOk) status = BlockFileReadAt(&copy, 0, block, kFileHeaderSize);
  if (status == kStatusOk) {
    FileHeaderDecode(block, &header);
    if (header.tag != file->header.tag || header.live.used_end > copy_length ||
        header.live.used_end % kBlockSize != 0 || header.live.used_end < kFirstFreeAddress) {
      status = kStoreNotStorageFile;
    }
  }
  const uint32_t end = header.live.used_end;
  // Every before-image first, the journal flushed once; then the blocks.
  if (status == kStatusOk) {
    const EngineLock lock(EngineLayer::kStore);
    GroupBegin(&g_engine.journal_group);
    for (uint32_t at = kRootClusterAddress; status == kStatusOk && at < end; at += kBlockSize) {
      status = JournalSaveImage(file, at);
    }
    const int32_t flushed = GroupEnd(&g_engine.journal_group);
    if (status == kStatusOk) status = flushed;
    for (uint32_t at = kRootClusterAddress; status == kStatusOk && at < end; at += kBlockSize) {
      status = BlockFileReadAt(&copy, at, block, kBlockSize);
      if (status == kStatusOk) {
        CacheDrop(file, at);
        status = BlockWrite(file, at, block, kBlockSize);
      }
      if (status == kStatusOk && at == kRootClusterAddress) {
        ClusterHeaderDecode(block, &file->root_cluster.header);
        file->root_cluster.flags = 0;
      }
    }
    if (status == kStatusOk) {
      HeaderFields& live = file->header.live;
      live.free_head = header.live.free_head;
      live.used_end = end;
      live.reserved_end = header.live.reserved_end;
      file->header_changed = true;
      status = StoreCommitWork(file, -1);
    }
    // Committed: the blocks past the copy's length are nobody's now.
    if (status == kStatusOk) status = BlockFileSetSize(&file->disk, copy_length);
    if (status == kStatusOk) status = StoreCommitWork(file, -1);
  }
  OsFree(block);
  BlockFileClose(&copy);
  return status;
}

}  // namespace

int32_t StoreCompactFile(const FAFileSpec* spec, const FAFileSpec* scratch, uint32_t* before,
                         uint32_t* after) {
  const EngineLock lock(EngineLayer::kStore);
  if (!lock) return kStoreNotInitialised;
  if (spec == nullptr || scratch == nullptr) return kStatusBadArgument;
  StorageFile* file = static_cast<StorageFile*>(OsAllocClear(sizeof(StorageFile)));
  if (file == nullptr) return kStatusOutOfMemory;
  uint32_t length = 0;
  // A damaged file is not compacted: the check must find it sound.
  int32_t status = StoreOpen(file, spec, kStoreJournal);
  if (status == kStatusOk) {
    BlockFileGetSize(&file->disk, &length);
    StoreCheckResult check{};
    const int32_t problems = StoreCheck(file, &check, nullptr, nullptr);
    const int32_t closed = StoreClose(file);
    status = problems != 0 ? (problems > 0 ? kCompactDamaged : problems) : closed;
  }
  if (before != nullptr) *before = length;
  if (after != nullptr) *after = length;
  SalvageResult result{};
  if (status == kStatusOk) status = StoreOpenBlockFile(file, spec, kStoreNoBuiltinCursor);
  if (status == kStatusOk) {
    status = BuildCopy(file, scratch, 0, nullptr, nullptr, &result);
    const int32_t closed = StoreCloseBlockFile(file);
    if (status == kStatusOk) status = closed;
    if (status == kStatusOk && SalvageLostAnything(result)) {
      status = kCompactDamaged;  // what the check did not see, the copy did: leave the file be
      FADelete(scratch);
    } else if (status == kStatusOk && result.saved_blocks >= result.source_blocks) {
      status = kCompactNothingToGain;
      FADelete(scratch);
    }
  }
  if (status == kStatusOk) {
    status = StoreOpenBlockFile(file, spec, kStoreNoBuiltinCursor | kStoreJournal);
    if (status == kStatusOk) {
      status = AdoptImage(file, scratch);
      if (status == kStatusOk) BlockFileGetSize(&file->disk, after != nullptr ? after : &length);
      const int32_t closed = StoreCloseBlockFile(file);
      if (status == kStatusOk) status = closed;
    }
    FADelete(scratch);
  }
  OsFree(file);
  return status;
}

}  // namespace korva
