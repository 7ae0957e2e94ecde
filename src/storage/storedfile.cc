// Stored files: the header, the directory, create, delete, empty, open, close, flush, the stored
// file's own indexes and the enumeration of the directory.
#include "storage/storedfile.h"

#include <cstring>

#include "base/timestamp.h"
#include "platform/endian.h"
#include "platform/platform.h"
#include "storage/blocks.h"
#include "storage/cache.h"
#include "storage/engine.h"
#include "storage/errors.h"
#include "storage/store.h"
#include "storage/store_internal.h"
#include "storage/storedfile_internal.h"

namespace korva {

// ---- The header ---------------------------------------------------------------------------------

void StoredHeaderDecode(const uint8_t* b, StoredFileHeader* out) {
  // The fields lie packed: the 16-bit modified_date at 0x10 puts each later 32-bit field two bytes
  // off a multiple of four (0x12, 0x16, up to 0x32), so the structure cannot simply be laid over
  // the bytes. The last field ends at 0x36, which makes 54 bytes in use.
  out->file_type = LoadBE32(b + 0x00);
  out->length = LoadBE32(b + 0x04);
  out->kind = LoadBE16(b + 0x08);
  out->created_date = LoadBE16(b + 0x0A);
  out->created_time = LoadBE32(b + 0x0C);
  out->modified_date = LoadBE16(b + 0x10);
  out->modified_time = LoadBE32(b + 0x12);
  out->zero = LoadBE32(b + 0x16);
  out->list.root = LoadBE32(b + 0x1A);
  out->list.payload = LoadBE32(b + 0x1E);
  out->list.reserved = LoadBE32(b + 0x22);
  out->list.zero = LoadBE32(b + 0x26);
  out->list.capacity = LoadBE32(b + 0x2A);
  out->list.blocks = LoadBE32(b + 0x2E);
  out->list.last = LoadBE32(b + 0x32);
}

// The exact inverse of StoredHeaderDecode: an offset changed in one must change in the other. The
// fields `zero` and `reserved` are written back too, so a header that is read, altered and
// rewritten keeps what they held.
void StoredHeaderEncode(const StoredFileHeader& h, uint8_t* b) {
  StoreBE32(b + 0x00, h.file_type);
  StoreBE32(b + 0x04, h.length);
  StoreBE16(b + 0x08, h.kind);
  StoreBE16(b + 0x0A, h.created_date);
  StoreBE32(b + 0x0C, h.created_time);
  StoreBE16(b + 0x10, h.modified_date);
  StoreBE32(b + 0x12, h.modified_time);
  StoreBE32(b + 0x16, h.zero);
  StoreBE32(b + 0x1A, h.list.root);
  StoreBE32(b + 0x1E, h.list.payload);
  StoreBE32(b + 0x22, h.list.reserved);
  StoreBE32(b + 0x26, h.list.zero);
  StoreBE32(b + 0x2A, h.list.capacity);
  StoreBE32(b + 0x2E, h.list.blocks);
  StoreBE32(b + 0x32, h.list.last);
}

namespace stored {

// Records successes as well as failures, so a good call overwrites the error of the one before.
// `h` may be null for a failure that comes before there is a handle; the status is then found only
// in the engine's word.
int32_t Keep(StoredFile* h, int32_t status) {
  if (h != nullptr) h->last_error = status;
  g_engine.last_stream_error = status;
  return status;
}

// Turns the index's "not found" into kStatusFileNotFound, the one failure after which Create goes
// on. Null and empty names are refused here on behalf of the callers. `cluster` is written only on
// success.
int32_t DirectoryFind(StorageFile* file, const char* name, uint32_t* cluster) {
  if (name == nullptr || name[0] == '\0') return kStatusBadArgument;
  IndexEntry entry;
  // The value 0 only fills the entry for the search; after a successful find the entry's value is
  // the address of the stored file's cluster.
  IdxMakeKey(&file->directory, &entry, name, 0);
  int32_t status = IdxFind(&file->directory, &entry);
  if (status == kIdxNotFound) return kStatusFileNotFound;
  if (status != kStatusOk) return status;
  *cluster = entry.value;
  return kStatusOk;
}

// With `writers_only` a handle counts only if it has data access and may write; without it a
// handle from StoreOpenFileInfo counts too, which is why delete and empty are refused while one is
// open. Open links a handle last, so it never counts the one it is setting up.
int CountHandles(StorageFile* file, uint32_t cluster, bool writers_only) {
  int n = 0;
  for (ListLink* l = ListHead(&file->stored_files); l != nullptr;
       l = ListNext(&file->stored_files, l)) {
    const StoredFile* h = ListElement<StoredFile>(l);
    if (h->cluster_address == cluster && (!writers_only || (HasData(h) && MayWrite(h)))) ++n;
  }
  return n;
}

// Hands the handle's pending changes down in order: the current data block to the cache, the
// header into the cluster's owner data, then the cluster itself. A failure does not stop the later
// steps; the first one is returned.
int32_t SyncHandle(StoredFile* h) {
  int32_t first = kStatusOk;
  if (HasData(h)) {
    if (h->current_image != nullptr && h->current_changed) {
      first = CacheMarkChanged(h->current_image, 0);
      // The mark stays set when the cache refuses the change, so a later sync tries again.
      if (first == kStatusOk) h->current_changed = false;
    }
    if (h->header_changed) {
      // While the handle is open, h->length is the current length and header.length may lag behind
      // it; they are brought together here, just before encoding.
      h->header.length = static_cast<uint32_t>(h->length);
      StoredHeaderEncode(h->header, h->cluster.header.owner_data);
      // This flag must be set before the test below, which decides by it whether the cluster is
      // flushed. From here on it carries the pending change in place of header_changed.
      h->cluster.flags |= kClusterHeaderChanged;
      h->header_changed = false;
    }
  }
  // A cluster with open index cursors is flushed even when its header has not changed.
  if ((h->flags & kStoredClusterOpen) != 0 &&
      ((h->cluster.flags & kClusterHeaderChanged) != 0 || ListHead(&h->cluster.cursors))) {
    const int32_t status = ClusterFlush(h->storage, &h->cluster, 0);
    if (first == kStatusOk) first = status;
  }
  return first;
}

void ReleaseCurrent(StoredFile* h) {
  if (h->current_image == nullptr) return;
  // The change is marked while the image is still pinned, since after the unpin the handle has no
  // more claim to it. Close runs SyncHandle first, so there the mark is normally clear already.
  if (h->current_changed) CacheMarkChanged(h->current_image, 0);
  CacheUnpin(h->current_image);
  h->current_image = nullptr;
  h->current_changed = false;
  h->current_block = -1;
}

// Gives local time, not UTC, and passes nothing finer than seconds, so two changes within one
// second get the same stamp.
void Now(uint16_t* date, uint32_t* time) {
  OsLocalTime t;
  OsGetLocalTime(&t);
  const Timestamp stamp = TimestampFromFields(t.year, t.month, t.day, t.hour, t.minute, t.second);
  *date = stamp.day_number;
  *time = stamp.milliseconds;
}

}  // namespace stored

using namespace stored;  // NOLINT: the internals of this subsystem

namespace {

// A storage file whose directory index has no root is not made for stored files; the operations
// below refuse it like a null pointer.
bool ForFiles(const StorageFile* file) {
  return file != nullptr && file->directory.desc.root != 0;
}

// The access bits of an open mode (read, write); its other bits mean nothing to a stored file and
// must not reach the handle's flags, which use some of the same bits.
uint32_t AccessOf(uint32_t mode) { return mode & kFAOpenReadWrite; }

// The result of an operation on a stored file's name (create, delete, empty): kept as the engine's
// last stream error, as the open and the transfers keep theirs, and a failure also as the storage
// file's last error. Returns `status`.
int32_t KeepNameStatus(StorageFile* file, int32_t status) {
  // A success replaces the stream error but leaves an earlier failure standing in the storage
  // file's last_error.
  g_engine.last_stream_error = status;
  if (file != nullptr && status != kStatusOk) file->last_error = status;
  return status;
}

// Creates the stored file: header, root list block (unless `header_only`), cluster, directory
// entry.
int32_t Create(StorageFile* file, const char* name, uint16_t kind, uint32_t file_type,
               bool header_only) {
  // The directory entry is inserted last, so a name never leads to a cluster that was not made. A
  // failure on the way leaves at most blocks that no name reaches. A lookup that fails for another
  // reason than a missing name also stops here, as the name might exist.
  uint32_t existing = 0;
  int32_t status = DirectoryFind(file, name, &existing);
  if (status == kStatusOk) return kStoreNameExists;
  if (status != kStatusFileNotFound) return status;
  StoredFileHeader h{};
  h.file_type = file_type;
  h.kind = kind;
  Now(&h.created_date, &h.created_time);
  h.modified_date = h.created_date;
  h.modified_time = h.created_time;
  h.list.payload = kDataPayloadSize;
  h.list.reserved = kNoBlock;
  // A header-only file keeps list.root at 0. That is the mark by which Open refuses data access to
  // it and StoreEmptyFile refuses to empty it.
  if (!header_only) {
    uint32_t root = 0;
    status = ListNewRoot(file, &root);
    if (status != kStatusOk) return status;
    h.list.root = root;
    // In an empty file the root list block is also the last one; length, capacity and block count
    // stay 0 from the initialisation.
    h.list.last = root;
    // The cluster about to name the root is written at once: the root goes before it.
    if (file->write_mode == kWriteModeAll) {
      uint8_t* image = nullptr;
      status = CacheGetBlock(file, root, &image, nullptr);
      if (status == kStatusOk) status = CacheWriteBack(image);
      if (status != kStatusOk) return status;
    }
  }
  uint8_t owner[kStoredHeaderSize];
  StoredHeaderEncode(h, owner);
  uint32_t cluster = 0;
  status = ClusterCreate(file, owner, sizeof owner, &cluster);
  if (status != kStatusOk) return status;
  IndexEntry entry;
  IdxMakeKey(&file->directory, &entry, name, cluster);
  return IdxInsert(&file->directory, &entry);
}

// Reads the header of the stored file whose cluster is at `cluster`.
int32_t ReadHeader(StorageFile* file, uint32_t cluster, StoredFileHeader* out) {
  // Reads through the cluster's address without a handle, so changes that an open writer has not
  // yet synced are not seen. Only a negative result is a failure; any other becomes kStatusOk so
  // that callers can compare with it.
  uint8_t owner[kStoredHeaderSize];
  int32_t status = ClusterReadOwnerData(file, nullptr, cluster, owner, sizeof owner);
  if (status < 0) return status;
  StoredHeaderDecode(owner, out);
  return kStatusOk;
}

// Sets up the handle (cleared first) and opens it.
int32_t Open(StorageFile* file, StoredFile* h, const char* name, uint32_t flags) {
  // Clearing everything first lets AbandonOpen run after a failure at any step: what was not
  // reached is still null or unset. The handle is linked into the storage file's list only at the
  // end, so a failed open has nothing to unlink.
  std::memset(static_cast<void*>(h), 0, sizeof(StoredFile));
  h->tag = kStoredFileTag;
  h->storage = file;
  h->flags = flags;
  h->current_block = -1;
  uint32_t cluster = 0;
  int32_t status = DirectoryFind(file, name, &cluster);
  if (status != kStatusOk) return status;
  // This bit outlives a later failure: on the handle that StoreOpenFileInfo still returns, it
  // tells a name that was found but could not be opened from one that is missing.
  h->flags |= kStoredNameFound;
  h->cluster_address = cluster;
  // For example, two readers and one writer may be open together, while a second writer gets
  // kStatusSharingViolation. A handle without data access is neither checked here nor counted
  // against others, whatever its mode.
  const bool data = (flags & kStoredDataAccess) != 0;
  // One handle that may write beside any number of read-only ones.
  if (data && MayWrite(h) && CountHandles(file, cluster, true) > 0) return kStatusSharingViolation;
  status = ClusterOpen(file, &h->cluster, cluster);
  if (status != kStatusOk) return status;
  // Set as soon as the cluster is open, so that a failure in the steps below makes AbandonOpen
  // close it.
  h->flags |= kStoredClusterOpen;
  StoredHeaderDecode(h->cluster.header.owner_data, &h->header);
  if (data) {
    if (h->header.list.root == 0) return kStoreBadBlockRef;
    // A retired slot is used again before a new one is made; only a new one has to be added to the
    // cache's slots.
    CacheSlot* slot = CacheReviveSlot();
    if (slot == nullptr) {
      slot = CacheNewSlot();
      if (slot == nullptr) return kStatusOutOfMemory;
      CacheAddSlot(slot);
    }
    h->slot = slot;
    h->position = 0;
    h->length = static_cast<int32_t>(h->header.length);
    h->payload = kDataPayloadSize;
    // Points into the handle's own header, so changes to the list are encoded with it by
    // SyncHandle. Because of this pointer and the list link, an open handle must not be moved or
    // copied to another address.
    h->list = &h->header.list;
    h->owner = cluster;
    h->data_access = kStoredDataReady;
  }
  ListAppend(&file->stored_files, &h->link);
  return kStatusOk;
}

// Undoes a part-way open: the slot retired, the cluster closed. The tag stays (the caller decides).
void AbandonOpen(StoredFile* h) {
  // Each part is undone only if it was reached and is then marked as gone, so nothing is released
  // twice. h->storage is not touched unless the cluster is open, so it may be null here.
  if (h->slot != nullptr) CacheRetireSlot(h->slot);
  h->slot = nullptr;
  if ((h->flags & kStoredClusterOpen) != 0) {
    ClusterClose(h->storage, &h->cluster);
    h->flags &= ~kStoredClusterOpen;
  }
  h->data_access = 0;
}

int32_t Close(StoredFile* h) {
  StorageFile* file = h->storage;
  int32_t first = kStatusOk;
  // Keeps the first failure while every later step still runs, so a failed write does not leave
  // the handle linked or its slot in use.
  auto keep = [&first](int32_t status) {
    if (first == kStatusOk) first = status;
  };
  // The sync must come before the current block is released and the cluster closed, since it needs
  // both to hand on the last changes.
  keep(SyncHandle(h));
  if ((h->flags & kStoredClusterOpen) != 0) keep(StoreWriteOrdered(file));
  ReleaseCurrent(h);
  if (h->slot != nullptr) CacheRetireSlot(h->slot);
  h->slot = nullptr;
  if ((h->flags & kStoredClusterOpen) != 0) keep(ClusterClose(file, &h->cluster));
  h->flags &= ~kStoredClusterOpen;
  // The handle is unlinked even after a failure. StoreCloseFile recognises a second close by this,
  // and the loop in StoredFileCloseAll ends because of it.
  ListRemove(&file->stored_files, &h->link);
  h->data_access = 0;
  keep(CacheFlush(file));
  // As with plain files, a handle whose close failed stays allocated (and tagged, nothing open
  // behind it); a second close releases it.
  if ((h->flags & kStoredEngineMemory) == 0 || first == kStatusOk) h->tag = 0;
  if ((h->flags & kStoredEngineMemory) != 0 && first == kStatusOk) OsFree(h);
  return first;
}

// Whether `h` is a handle in `file`'s list of open stored files.
bool IsListed(StorageFile* file, const StoredFile* h) {
  for (ListLink* l = ListHead(&file->stored_files); l != nullptr;
       l = ListNext(&file->stored_files, l)) {
    if (ListElement<StoredFile>(l) == h) return true;
  }
  return false;
}

}  // namespace

// ---- Operations on names ------------------------------------------------------------------------

int32_t StoreCreateFile(StorageFile* file, const char* name, uint16_t kind, uint32_t file_type) {
  const EngineLock lock(EngineLayer::kStore);
  if (!lock) return kStoreNotInitialised;
  if (!ForFiles(file)) return kStatusBadArgument;
  return KeepNameStatus(file, Create(file, name, kind, file_type, false));
}

// Makes a stored file without a list tree and with kind 0. It cannot be opened for data, but
// StoreOpenFileInfo opens it for its header and indexes.
int32_t StoreCreateHeaderFile(StorageFile* file, const char* name, uint32_t file_type) {
  const EngineLock lock(EngineLayer::kStore);
  if (!lock) return kStoreNotInitialised;
  if (!ForFiles(file)) return kStatusBadArgument;
  return KeepNameStatus(file, Create(file, name, 0, file_type, true));
}

int32_t StoreDeleteFile(StorageFile* file, const char* name) {
  const EngineLock lock(EngineLayer::kStore);
  if (!lock) return kStoreNotInitialised;
  if (!ForFiles(file)) return kStatusBadArgument;
  uint32_t cluster = 0;
  int32_t status = DirectoryFind(file, name, &cluster);
  if (status != kStatusOk) return KeepNameStatus(file, status);
  if (CountHandles(file, cluster, false) > 0) return KeepNameStatus(file, kStatusSharingViolation);
  StoredFileHeader header{};
  // The header must be read while the cluster still exists, as it holds the root of the list tree
  // to be freed. A failed read does not stop the delete: the name still goes, and only the data
  // blocks stay unfreed.
  const int32_t read = ReadHeader(file, cluster, &header);
  // The name goes first: a failure while freeing then leaves unused blocks, never a name that
  // leads to freed ones.
  IndexEntry entry;
  IdxMakeKey(&file->directory, &entry, name, cluster);
  status = IdxDelete(&file->directory, &entry);
  if (status != kStatusOk) return KeepNameStatus(file, status);
  if (read == kStatusOk) ListFreeTree(file, header.list.root);
  // With the name gone the delete counts as done, so the results of freeing are not reported.
  ClusterDelete(file, cluster, nullptr, nullptr);
  return KeepNameStatus(file, kStatusOk);
}

// Replaces the list tree but keeps the cluster and its directory entry, so the name, the cluster
// address, the file type, the kind and the creation date stay as they were.
int32_t StoreEmptyFile(StorageFile* file, const char* name) {
  const EngineLock lock(EngineLayer::kStore);
  if (!lock) return kStoreNotInitialised;
  if (!ForFiles(file)) return kStatusBadArgument;
  uint32_t cluster = 0;
  int32_t status = DirectoryFind(file, name, &cluster);
  if (status != kStatusOk) return KeepNameStatus(file, status);
  if (CountHandles(file, cluster, false) > 0) return KeepNameStatus(file, kStatusSharingViolation);
  StoredFileHeader h{};
  status = ReadHeader(file, cluster, &h);
  if (status != kStatusOk) return KeepNameStatus(file, status);
  if (h.list.root == 0) return KeepNameStatus(file, kStoreBadBlockRef);
  // The header names the new root before the old tree goes (as for a delete, a failure leaves
  // unused blocks behind, not a header that names freed ones).
  const uint32_t old_root = h.list.root;
  // The old and the new tree exist side by side for a while, so even emptying a file needs a new
  // list block and can fail for want of one; the stored file is then unchanged.
  uint32_t root = 0;
  status = ListNewRoot(file, &root);
  if (status != kStatusOk) return KeepNameStatus(file, status);
  h.length = 0;
  h.list.root = root;
  h.list.last = root;
  h.list.capacity = 0;
  h.list.blocks = 0;
  Now(&h.modified_date, &h.modified_time);
  uint8_t owner[kStoredHeaderSize];
  StoredHeaderEncode(h, owner);
  status = ClusterWriteOwnerData(file, nullptr, cluster, owner, sizeof owner);
  if (status < 0) return KeepNameStatus(file, status);
  ListFreeTree(file, old_root);
  // In this write mode the change goes out before the call returns. A failure here comes after the
  // old tree was given up, so it does not mean that the old contents are still there.
  if (file->write_mode == kWriteModeAll) status = CacheFlush(file);
  return KeepNameStatus(file, status < 0 ? status : kStatusOk);
}

int32_t StoreGetFileHeader(StorageFile* file, const char* name, StoredFileHeader* header,
                           uint32_t* cluster) {
  const EngineLock lock(EngineLayer::kStore);
  if (!lock) return kStoreNotInitialised;
  if (!ForFiles(file)) return kStatusBadArgument;
  uint32_t address = 0;
  int32_t status = DirectoryFind(file, name, &address);
  if (status != kStatusOk) return status;
  StoredFileHeader h{};
  status = ReadHeader(file, address, &h);
  if (status != kStatusOk) return status;
  // An open handle's header is the current one.
  for (ListLink* l = ListHead(&file->stored_files); l != nullptr;
       l = ListNext(&file->stored_files, l)) {
    // A writer's changes reach the cluster only when it is synced. If the stored header says 100
    // bytes and the open writer has reached 250, the caller gets 250. Open admits one writer for a
    // cluster, so at most one handle matches.
    const StoredFile* open = ListElement<StoredFile>(l);
    if (open->cluster_address == address && HasData(open) && MayWrite(open)) {
      h = open->header;
      h.length = static_cast<uint32_t>(open->length);
    }
  }
  if (header != nullptr) *header = h;
  if (cluster != nullptr) *cluster = address;
  return kStatusOk;
}

// ---- Opening and closing ------------------------------------------------------------------------

StoredFile* StoreOpenFile(StorageFile* file, const char* name, uint32_t mode) {
  const EngineLock lock(EngineLayer::kStore);
  if (!lock) {
    g_engine.last_stream_error = kStoreNotInitialised;
    return nullptr;
  }
  if (!ForFiles(file)) {
    Keep(nullptr, kStatusBadArgument);
    return nullptr;
  }
  StoredFile* h = static_cast<StoredFile*>(OsAlloc(sizeof(StoredFile)));
  if (h == nullptr) {
    Keep(nullptr, kStatusOutOfMemory);
    return nullptr;
  }
  const int32_t status =
      Open(file, h, name, AccessOf(mode) | kStoredEngineMemory | kStoredDataAccess);
  // The status is kept before the handle is freed; with no handle to ask, the caller gets it from
  // StoreFileError(nullptr).
  Keep(h, status);
  if (status != kStatusOk) {
    AbandonOpen(h);
    OsFree(h);
    return nullptr;
  }
  return h;
}

// The handle lives in the caller's memory and lacks kStoredEngineMemory, so closing never frees
// it. The memory must not hold a handle that is still open: Open clears it, and with it the link
// that ties it into the list.
int32_t StoreOpenFileInto(StorageFile* file, StoredFile* handle, const char* name, uint32_t mode) {
  const EngineLock lock(EngineLayer::kStore);
  if (!lock) return kStoreNotInitialised;
  if (handle == nullptr || !ForFiles(file)) return Keep(nullptr, kStatusBadArgument);
  const int32_t status = Open(file, handle, name, AccessOf(mode) | kStoredDataAccess);
  Keep(handle, status);
  if (status != kStatusOk) {
    AbandonOpen(handle);
    handle->tag = 0;
  }
  return status;
}

// Returns a handle even when the open failed, so a non-null result is no proof of success: the
// caller asks StoreFileError and closes the handle in either case. Null comes back only when the
// engine is not initialised or memory runs out. Without kStoredDataAccess no slot is taken and no
// list tree is needed.
StoredFile* StoreOpenFileInfo(StorageFile* file, const char* name, uint32_t mode) {
  const EngineLock lock(EngineLayer::kStore);
  if (!lock) {
    g_engine.last_stream_error = kStoreNotInitialised;
    return nullptr;
  }
  StoredFile* h = static_cast<StoredFile*>(OsAlloc(sizeof(StoredFile)));
  if (h == nullptr) {
    Keep(nullptr, kStatusOutOfMemory);
    return nullptr;
  }
  int32_t status = kStatusBadArgument;
  if (ForFiles(file)) {
    status = Open(file, h, name, AccessOf(mode) | kStoredEngineMemory);
  } else {
    // Sets what Open would have set before its first failure, so that StoreFileError and
    // StoreCloseFile can work with the handle. `file` may be null here.
    std::memset(static_cast<void*>(h), 0, sizeof(StoredFile));
    h->tag = kStoredFileTag;
    h->storage = file;
    h->flags = AccessOf(mode) | kStoredEngineMemory;
    h->current_block = -1;
  }
  Keep(h, status);
  if (status != kStatusOk) AbandonOpen(h);
  return h;
}

int32_t StoreCloseFile(StoredFile* handle) {
  const EngineLock lock(EngineLayer::kStore);
  if (!lock) return kStoreNotInitialised;
  if (!IsHandle(handle)) return kStatusBadArgument;
  // The null test must come first, because IsListed reads the storage file's list.
  if (handle->storage == nullptr || !IsListed(handle->storage, handle)) {
    // A handle whose open failed (StoreOpenFileInfo) or whose close failed: nothing is open; its
    // memory goes.
    handle->tag = 0;
    if ((handle->flags & kStoredEngineMemory) != 0) OsFree(handle);
    return kStatusOk;
  }
  return Close(handle);
}

int32_t StoreFlushFile(StoredFile* handle) {
  const EngineLock lock(EngineLayer::kStore);
  if (!lock) return kStoreNotInitialised;
  if (!IsHandle(handle)) return kStatusBadArgument;
  // A handle has no open cluster after a failed StoreOpenFileInfo, or after a rollback took its
  // stored file away.
  if ((handle->flags & kStoredClusterOpen) == 0) return Keep(handle, kStatusBadArgument);
  int32_t status = SyncHandle(handle);
  // Written even when the sync failed, so that whatever did reach the cache still goes out; the
  // sync's failure takes precedence in the result.
  const int32_t written = StoreWriteOrdered(handle->storage);
  if (status == kStatusOk) status = written;
  return Keep(handle, status);
}

int32_t StoreFileError(const StoredFile* handle) {
  // Read under the lock that every writer of these words holds.
  const EngineLock lock(EngineLayer::kStore);
  if (!lock) return kStoreNotInitialised;
  // Reading an error does not clear it; it stands until the next operation that records a status.
  if (handle == nullptr) return g_engine.last_stream_error;
  if (handle->tag != kStoredFileTag) return kStatusBadArgument;
  return handle->last_error;
}

// ---- Indexes of the stored file's cluster
// ------------------------------------------------------------

int32_t IndexDefineOnFile(StoredFile* handle, int32_t index_number, uint32_t flags,
                          uint32_t key_type, uint32_t key_length, uint32_t data_length) {
  const EngineLock lock(EngineLayer::kStore);
  if (!lock) return kStoreNotInitialised;
  // Only the cluster is needed, so a handle from StoreOpenFileInfo opened for writing serves as
  // well as one with data access.
  if (!IsHandle(handle) || (handle->flags & kStoredClusterOpen) == 0) return kStatusBadArgument;
  if (!MayWrite(handle)) return kStatusAccessDenied;
  return IndexDefine(handle->storage, &handle->cluster, index_number, flags, key_type, key_length,
                     data_length);
}

int32_t IndexOpenOnFile(StoredFile* handle, IndexCursor* cursor, int32_t index_number,
                        uint32_t mode) {
  const EngineLock lock(EngineLayer::kStore);
  if (!lock) return kStoreNotInitialised;
  if (!IsHandle(handle) || cursor == nullptr || (handle->flags & kStoredClusterOpen) == 0) {
    return kStatusBadArgument;
  }
  return IndexOpen(handle->storage, &handle->cluster, cursor, index_number, mode);
}

// ---- Enumeration
// -----------------------------------------------------------------------------------

namespace {

int32_t FillInfo(StorageFile* file, const IndexEntry& entry, StoredFileInfo* info) {
  // One byte less than the array is asked for, which leaves room for the terminating zero at
  // name[n].
  const int32_t n = IdxGetKey(&file->directory, &entry, info->name, kStoredNameSize - 1);
  info->name[n] = '\0';
  // A key holding a zero byte is no name: read back as text it is a shorter name that sorts
  // before it, and the walk by name would find this entry again and again.
  if (n > 0 && std::memchr(info->name, '\0', static_cast<size_t>(n)) != nullptr) {
    return kStoreDamaged;
  }
  // The name and the address are both set before the header is read. If that read fails, `info`
  // still marks this entry, and StoreNextFile can go on past it.
  info->cluster_address = entry.value;
  return ReadHeader(file, entry.value, &info->header);
}

}  // namespace

int32_t StoreFirstFile(StorageFile* file, StoredFileInfo* info) {
  const EngineLock lock(EngineLayer::kStore);
  if (!lock) return kStoreNotInitialised;
  if (!ForFiles(file) || info == nullptr) return kStatusBadArgument;
  IndexEntry entry;
  // IdxFirst only places the cursor; IdxNext fetches the entry. For an empty directory its status
  // is passed on unchanged.
  int32_t status = IdxFirst(&file->directory);
  if (status == kStatusOk) status = IdxNext(&file->directory, &entry);
  if (status != kStatusOk) return status;
  return FillInfo(file, entry, info);
}

int32_t StoreNextFile(StorageFile* file, StoredFileInfo* info) {
  const EngineLock lock(EngineLayer::kStore);
  if (!lock) return kStoreNotInitialised;
  if (!ForFiles(file) || info == nullptr) return kStatusBadArgument;
  IndexEntry entry;
  // The walk keeps its place in `info`, not in the directory's cursor, so lookups and other name
  // operations may move that cursor between two calls. The caller must hand back the name and
  // address as the last call left them.
  IdxMakeKey(&file->directory, &entry, info->name, info->cluster_address);
  int32_t status = IdxFindNext(&file->directory, &entry);
  if (status != kStatusOk) return status;
  return FillInfo(file, entry, info);
}

// ---- For the storage-file lifecycle
// -------------------------------------------------------------------

int32_t StoredFileCloseAll(StorageFile* file) {
  int32_t first = kStatusOk;
  // Takes the head anew each time, because Close unlinks the handle and may free it. Pointers that
  // callers still hold to freed handles are dead afterwards.
  while (ListLink* l = ListHead(&file->stored_files)) {
    const int32_t status = Close(ListElement<StoredFile>(l));
    if (first == kStatusOk) first = status;
  }
  return first;
}

// Brings each handle's changes only as far as SyncHandle does; unlike StoreFlushFile it does not
// go on to StoreWriteOrdered.
int32_t StoredFilesSync(StorageFile* file) {
  int32_t first = kStatusOk;
  for (ListLink* l = ListHead(&file->stored_files); l != nullptr;
       l = ListNext(&file->stored_files, l)) {
    const int32_t status = SyncHandle(ListElement<StoredFile>(l));
    if (first == kStatusOk) first = status;
  }
  return first;
}

// Unlike ReleaseCurrent this marks nothing as changed: a change not yet handed to the cache is
// dropped with the pin. Length and position are left for StoredFilesRefresh to set right.
void StoredFilesRelease(StorageFile* file) {
  for (ListLink* l = ListHead(&file->stored_files); l != nullptr;
       l = ListNext(&file->stored_files, l)) {
    StoredFile* h = ListElement<StoredFile>(l);
    if (h->current_image != nullptr) CacheUnpin(h->current_image);
    h->current_image = nullptr;
    h->current_changed = false;
    h->current_block = -1;
  }
}

// Brings the open handles into line with their clusters after a rollback. It reads the owner data
// held in memory, so the clusters themselves must have been refreshed before.
void StoredFilesRefresh(StorageFile* file) {
  for (ListLink* l = ListHead(&file->stored_files); l != nullptr;
       l = ListNext(&file->stored_files, l)) {
    StoredFile* h = ListElement<StoredFile>(l);
    if ((h->flags & kStoredClusterOpen) == 0) continue;
    bool listed = false;
    for (ListLink* c = ListHead(&file->clusters); c != nullptr; c = ListNext(&file->clusters, c)) {
      // The cluster's link missing from the storage file's list is the sign that the rollback
      // removed the cluster.
      if (c == &h->cluster.link) listed = true;
    }
    if (!listed) {
      // The rollback took the stored file away: the handle serves no more.
      h->flags &= ~(kStoredClusterOpen | kStoredDataAccess);
      h->data_access = 0;
      // Tells the user through StoreFileError why the handle stopped working. It stays in the list
      // with its slot, and an ordinary close releases both.
      h->last_error = kStatusFileNotFound;
      continue;
    }
    // Decodes into the same header structure, so h->list, which points into it, stays valid.
    // Header changes not yet encoded are overwritten, which is why the mark is cleared next.
    StoredHeaderDecode(h->cluster.header.owner_data, &h->header);
    h->header_changed = false;
    if (HasData(h)) {
      h->length = static_cast<int32_t>(h->header.length);
      // A position past the restored end is pulled back to it: at position 900 with a length
      // rolled back to 600, the handle continues at 600.
      if (h->position > h->length) h->position = h->length;
    }
  }
}

}  // namespace korva
