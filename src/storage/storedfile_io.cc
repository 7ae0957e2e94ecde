// Stored files: positioning on a byte, reading, writing, the position and the length.
//
// The handle's data access state: `position` (0 to `length`), the current block (pinned while the
// handle holds it, -1 for none) with the position's offset in it and the bytes left to its end.
// Byte p lies in data block p / 1004 at offset p mod 1004. A write beyond the length first fills
// the gap with zero bytes; a new data block is taken only at its first byte, so the data blocks
// are always 0 to blocks - 1, all full but the last, which holds `length` mod 1004 bytes (or 1004).
#include <cstring>

#include "platform/endian.h"
#include "platform/platform.h"
#include "storage/blocks.h"
#include "storage/cache.h"
#include "storage/engine.h"
#include "storage/errors.h"
#include "storage/journal.h"
#include "storage/store.h"
#include "storage/storedfile_internal.h"

namespace korva {

using namespace stored;  // NOLINT: the internals of this subsystem

namespace {

constexpr int64_t kMaxLength = 0x7FFFFFFF;

// The byte that `offset` from `origin` names (0 start, 1 position, any other value the end).
int64_t Resolve(const StoredFile* h, int origin, int32_t offset) {
  const int64_t base = origin == 0 ? 0 : origin == 1 ? h->position : h->length;
  return base + offset;
}

// Makes the fields of data block number `k` of the handle's stored file in `image`, whose bytes
// before the payload are zero but its own address: the tag, the number, `used` bytes in use, the
// owner's cluster address.
void MakeDataBlock(const StoredFile* h, uint8_t* image, int64_t k, int32_t used) {
  SetBlockTag(image, kTagData);
  StoreBE32(image + kDataNumberOffset, static_cast<uint32_t>(k));
  StoreBE16(image + kDataUsedOffset, static_cast<uint16_t>(used));
  StoreBE16(image + kDataOwnerOffset, static_cast<uint16_t>(h->owner & 0xFFFF));
}

// Whether `image` is data block `k` of the handle's stored file: kStoreBadListBlock for a block
// that is no data block; kStoreDamaged for one numbered for another place, with more bytes in use
// than a block holds, or marked as another stored file's (its bytes are not this file's); else 0.
int32_t CheckDataBlock(const StoredFile* h, const uint8_t* image, int64_t k) {
  if (BlockTag(image) != kTagData) return kStoreBadListBlock;
  if (LoadBE32(image + kDataNumberOffset) != static_cast<uint32_t>(k) ||
      LoadBE16(image + kDataUsedOffset) > kDataPayloadSize ||
      LoadBE16(image + kDataOwnerOffset) != (h->owner & 0xFFFF)) {
    return kStoreDamaged;
  }
  return kStatusOk;
}

// Takes a new data block for block number `k` and makes it the current one.
int32_t NewBlock(StoredFile* h, int32_t k) {
  StorageFile* file = h->storage;
  uint8_t* image = nullptr;
  uint32_t address = 0;
  int32_t status = CacheGetBlock(file, kNoBlock, &image, &address);
  if (status != kStatusOk) return status;
  MakeDataBlock(h, image, k, 0);
  status = CacheMarkChanged(image, 0);
  if (status != kStatusOk) return status;
  CachePin(image);
  status = ListAppendBlock(file, h->list, address);
  if (status != kStatusOk) {
    // The block goes back rather than stay unreachable.
    CacheUnpin(image);
    BlockFree(file, address, image);
    return status;
  }
  h->header_changed = true;
  h->current_image = image;
  h->current_block = k;
  h->current_changed = true;
  return kStatusOk;
}

int32_t WriteBytes(StoredFile* h, const uint8_t* data, int32_t count, int64_t p, int32_t* done);

// Whether a read of the stored file's tree that came back short met a storage file cut short:
// the data block at `address` (0 when the list tree's read failed) lies beyond the file's end, or
// the file is shorter than its used area. The stored file's bytes there are missing.
bool Missing(StorageFile* file, uint32_t address) {
  uint32_t size = 0;
  if (BlockFileGetSize(&file->disk, &size) != kStatusOk) return false;
  return size < file->header.live.used_end || static_cast<uint64_t>(address) + kBlockSize > size;
}

// Positions the handle on byte `p`; with `extend` (writes) the length may be passed, the gap being
// filled with zero bytes, and a new block is taken at the end.
int32_t PositionOn(StoredFile* h, int64_t p, bool extend) {
  if (p < 0) return kStatusOutOfRange;
  if (p > h->length) {
    if (!extend) return kStatusEndOfFile;
    if (p > kMaxLength) return kStatusOutOfRange;
    while (h->length < p) {
      const int64_t gap = p - h->length;
      const int32_t n = static_cast<int32_t>(gap < kZeroBufferSize ? gap : kZeroBufferSize);
      int32_t written = 0;
      int32_t status = WriteBytes(h, h->storage->zero_buffer, n, h->length, &written);
      if (status != kStatusOk) return status;
    }
  }
  const int32_t k = static_cast<int32_t>(p / h->payload);
  if (k != h->current_block) {
    ReleaseCurrent(h);
    const int64_t blocks = h->list->blocks;
    // Reading, the only end is the length: a byte before it whose block the tree does not hold
    // (a header length beyond its blocks) is damage, not the end of the file.
    if (!extend && p < h->length && k >= blocks) return kStoreDamaged;
    if (k > blocks) return kStoreBadBlockNumber;
    if (k == blocks) {
      if (!extend) return kStatusEndOfFile;
      if (p % h->payload != 0) return kStoreBadBlockNumber;
      int32_t status = NewBlock(h, k);
      if (status != kStatusOk) return status;
    } else {
      uint32_t address = 0;
      int32_t status = kStatusOk;
      if (extend) {
        status = ListFindBlock(h->storage, *h->list, static_cast<uint32_t>(k), &address);
      } else {
        // Reading goes on to the blocks after this one: those that follow it on the disk come in
        // with it, in one read.
        uint32_t run[kCacheRunBlocks];
        int found = 0;
        status = ListFindRun(h->storage, *h->list, static_cast<uint32_t>(k), kCacheRunBlocks, run,
                             &found);
        if (status == kStatusOk) {
          address = run[0];
          CacheReadAhead(h->storage, run, found);  // a failure is met by the read below
        }
      }
      uint8_t* image = nullptr;
      if (status == kStatusOk) status = CacheGetBlock(h->storage, address, &image, nullptr);
      if (status == kStatusEndOfFile && Missing(h->storage, address)) return kStoreDamaged;
      if (status != kStatusOk) return status;
      status = CheckDataBlock(h, image, k);
      if (status != kStatusOk) return status;
      CachePin(image);
      h->current_image = image;
      h->current_block = k;
      h->current_changed = false;
    }
  }
  h->block_offset = static_cast<int32_t>(p % h->payload);
  h->block_left = h->payload - h->block_offset;
  h->position = static_cast<int32_t>(p);
  return kStatusOk;
}

int32_t WriteBytes(StoredFile* h, const uint8_t* data, int32_t count, int64_t p, int32_t* done) {
  *done = 0;
  if (p + count > kMaxLength) return kStatusOutOfRange;
  while (*done < count) {
    int32_t status = PositionOn(h, p + *done, true);
    if (status != kStatusOk) return status;
    const int32_t n = h->block_left < count - *done ? h->block_left : count - *done;
    std::memcpy(h->current_image + kDataPayloadOffset + h->block_offset, data + *done,
                static_cast<size_t>(n));
    *done += n;
    h->position += n;
    h->block_offset += n;
    h->block_left -= n;
    if (h->position > h->length) {
      h->length = h->position;
      StoreBE16(h->current_image + kDataUsedOffset, static_cast<uint16_t>(h->block_offset));
      h->header_changed = true;
    }
    h->current_changed = true;
    status = CacheMarkChanged(h->current_image, 0);
    if (status != kStatusOk) return status;
  }
  return kStatusOk;
}

// The fewest and the most whole new data blocks WriteNewBlocks takes on in one go: fewer go
// through the cache, whose write-back costs no more for them; at most 96 KiB of images at a time.
constexpr int kDirectLeastBlocks = 8;
constexpr int kDirectMostBlocks = 96;

// Whether the handle's writes may put whole new data blocks on the disk past the cache: its
// storage file written through without a journal (nothing waits for a before-image, and every
// block reaches the disk before the call returns anyway).
bool WritesNewBlocks(const StoredFile* h) {
  return h->storage->write_mode == kWriteModeAll && !JournalIsActive(h->storage);
}
// Whether a write of `count` bytes at `p` may do so now: `p` the length and the start of the
// block after the last, and bytes for kDirectLeastBlocks blocks at least.
bool MayWriteNewBlocks(const StoredFile* h, int64_t p, int64_t count) {
  return WritesNewBlocks(h) && p == h->length && p % h->payload == 0 &&
         p / h->payload == h->list->blocks && count / h->payload >= kDirectLeastBlocks;
}

// Appends whole data blocks holding the next bytes of `data` (`count` of them, at the length and
// at a block start: MayWriteNewBlocks) straight to the disk: each block allocated and its image
// made in a buffer of the call's, each run of consecutive addresses written in one write of the
// storage file (block 0 first, as before every write of a block beyond the used area), then the
// addresses appended to the list tree, in the cache like every list change. A run whose write
// fails goes into the cache as changed blocks, to be written again later as any changed block
// (`*write_failure` gets the first such failure, which the call answers as a failed write-back);
// a block that could not be kept or that the list could not take goes back to the free list with
// those after it. `*done` gets the bytes of the blocks appended; 0 or the failure that stopped the
// blocks (a buffer that cannot be had moves no byte and is no failure: the caller goes through
// the cache).
int32_t WriteNewBlocks(StoredFile* h, const uint8_t* data, int32_t count, int32_t* done,
                       int32_t* write_failure) {
  *done = 0;
  StorageFile* file = h->storage;
  int n = static_cast<int>(count / h->payload);
  if (n > kDirectMostBlocks) n = kDirectMostBlocks;
  uint8_t* images = static_cast<uint8_t*>(OsAlloc(static_cast<size_t>(n) * kBlockSize));
  if (images == nullptr) return kStatusOk;
  auto image_of = [images](int i) { return images + static_cast<size_t>(i) * kBlockSize; };
  ReleaseCurrent(h);
  const int64_t k = h->list->blocks;
  int32_t status = kStatusOk;
  int made = 0;
  for (; made < n; ++made) {
    const uint32_t address = BlockAllocate(file);
    if (address == 0) {
      status = NoBlockStatus(file);
      break;
    }
    CacheDrop(file, address);  // a slot still naming it must never write over it
    uint8_t* image = image_of(made);
    std::memset(image, 0, kDataPayloadOffset);
    SetBlockAddress(image, address);
    MakeDataBlock(h, image, k + made, kDataPayloadSize);
    std::memcpy(image + kDataPayloadOffset, data + static_cast<size_t>(made) * kDataPayloadSize,
                kDataPayloadSize);
  }
  int kept = 0;  // the blocks on the disk or in the cache, from the first on
  while (kept < made && status == kStatusOk) {
    int run = 1;
    while (kept + run < made && BlockAddress(image_of(kept + run)) ==
                                    BlockAddress(image_of(kept)) +
                                        static_cast<uint32_t>(run) * kBlockSize) {
      ++run;
    }
    const int32_t wrote = BlockWriteRun(file, BlockAddress(image_of(kept)), image_of(kept),
                                        static_cast<uint32_t>(run));
    if (wrote == kStatusOk) {
      kept += run;
      continue;
    }
    if (*write_failure == kStatusOk) *write_failure = wrote;
    for (int j = 0; j < run && status == kStatusOk; ++j) {
      status = CachePutBlock(file, image_of(kept));
      if (status == kStatusOk) ++kept;
    }
  }
  int appended = 0;
  for (; appended < kept && status == kStatusOk; ++appended) {
    status = ListAppendBlock(file, h->list, BlockAddress(image_of(appended)));
    if (status != kStatusOk) break;
  }
  for (int i = appended; i < made; ++i) {
    // The blocks the list does not name go back rather than stay unreachable.
    CacheDrop(file, BlockAddress(image_of(i)));
    BlockFree(file, BlockAddress(image_of(i)), image_of(i));
  }
  OsFree(images);
  if (appended > 0) {
    *done = appended * kDataPayloadSize;
    h->length += *done;
    h->position = h->length;
    h->header_changed = true;
  }
  return status;
}

// The most data blocks ReadRuns moves in one read of the storage file: 96 KiB.
constexpr int kReadMostBlocks = 96;

// Reads from byte `p` (below the length, in a block the tree holds, not the current block) up to
// `wanted` bytes, whole runs of data blocks at a time: the tree gives the addresses of a run once,
// the cache copies the run's images (those it holds as they stand, the rest in one read of the
// storage file), and each block is checked as positioning on it checks it before its bytes are
// copied. It stops at the first block that is not plainly good (a failed read, a check that
// fails, a block with fewer bytes in use than the length asks of it): positioning on that block
// then meets the same and answers for it. The current block is released first, so that its
// changes are among the cache's. `*moved` gets the bytes copied.
void ReadRuns(StoredFile* h, uint8_t* out, int64_t wanted, int64_t p, int32_t* moved) {
  *moved = 0;
  ReleaseCurrent(h);
  const int64_t end = p + wanted < h->length ? p + wanted : h->length;
  // The images of up to kCacheRunBlocks blocks on the stack; a call that wants more takes a
  // buffer for up to kReadMostBlocks (without it, the stack's serves).
  uint32_t run[kReadMostBlocks];
  uint8_t stack_images[kCacheRunBlocks * kBlockSize];
  uint8_t* images = stack_images;
  uint8_t* taken = nullptr;
  int64_t room = (end - p) / h->payload + 2;
  if (room > kReadMostBlocks) room = kReadMostBlocks;
  if (room > kCacheRunBlocks) {
    taken = static_cast<uint8_t*>(OsAlloc(static_cast<size_t>(room) * kBlockSize));
    if (taken != nullptr) images = taken;
  }
  if (taken == nullptr) room = kCacheRunBlocks;
  struct Release {
    uint8_t* memory;
    ~Release() { OsFree(memory); }
  } release{taken};
  while (p < end) {
    const int64_t k = p / h->payload;
    int64_t most = (end - 1) / h->payload - k + 1;
    if (most > h->list->blocks - k) most = h->list->blocks - k;
    if (most > room) most = room;
    int found = 0;
    if (most <= 0 || ListFindRun(h->storage, *h->list, static_cast<uint32_t>(k),
                                 static_cast<int>(most), run, &found) != kStatusOk) {
      return;
    }
    int copied = 0;
    CacheCopyBlocks(h->storage, run, found, images, &copied);  // a failure: the check below
    for (int i = 0; i < copied; ++i) {
      const uint8_t* image = images + static_cast<size_t>(i) * kBlockSize;
      const int32_t in_use = LoadBE16(image + kDataUsedOffset);
      const int32_t offset = static_cast<int32_t>(p % h->payload);
      if (CheckDataBlock(h, image, k + i) != kStatusOk || offset >= in_use) return;
      int64_t n = in_use - offset;
      if (n > end - p) n = end - p;
      std::memcpy(out + *moved, image + kDataPayloadOffset + offset, static_cast<size_t>(n));
      *moved += static_cast<int32_t>(n);
      p += n;
      h->position = static_cast<int32_t>(p);
      if (p < end && offset + n < h->payload) return;  // bytes in use end early: positioning tells
    }
    if (copied < found) return;
  }
}

}  // namespace

int32_t StoreReadFile(StoredFile* handle, void* buffer, int32_t count, int origin, int32_t offset) {
  const EngineLock lock(EngineLayer::kStore);
  if (!lock) return 0;
  if (!HasData(handle) || count < 0 || (count > 0 && buffer == nullptr)) {
    if (IsHandle(handle)) Keep(handle, kStatusBadArgument);
    return 0;
  }
  const int64_t p = Resolve(handle, origin, offset);
  uint8_t* out = static_cast<uint8_t*>(buffer);
  int32_t done = 0;
  int32_t status = kStatusOk;
  while (done < count) {
    const int64_t at = p + done;
    if (at >= 0 && at < handle->length && at / handle->payload != handle->current_block &&
        at / handle->payload < handle->list->blocks) {
      // Bytes beyond the current block: in runs of blocks, without the cache's slots.
      int32_t moved = 0;
      ReadRuns(handle, out + done, count - done, at, &moved);
      done += moved;
      if (moved > 0) continue;
    }
    status = PositionOn(handle, p + done, false);
    if (status != kStatusOk) break;
    int64_t n = handle->block_left;
    if (n > count - done) n = count - done;
    if (n > handle->length - handle->position) n = handle->length - handle->position;
    if (n <= 0) {
      status = kStatusEndOfFile;
      break;
    }
    // Only the block's bytes in use hold the stored file's bytes: a length that runs past them
    // names bytes the file does not have.
    const int32_t in_use = LoadBE16(handle->current_image + kDataUsedOffset);
    if (handle->block_offset >= in_use) {
      status = kStoreDamaged;
      break;
    }
    if (n > in_use - handle->block_offset) n = in_use - handle->block_offset;
    std::memcpy(out + done, handle->current_image + kDataPayloadOffset + handle->block_offset,
                static_cast<size_t>(n));
    done += static_cast<int32_t>(n);
    handle->position += static_cast<int32_t>(n);
    handle->block_offset += static_cast<int32_t>(n);
    handle->block_left -= static_cast<int32_t>(n);
  }
  Keep(handle, status);
  return done;
}

int32_t StoreWriteFile(StoredFile* handle, const void* buffer, int32_t count, int origin,
                       int32_t offset) {
  const EngineLock lock(EngineLayer::kStore);
  if (!lock) return 0;
  if (!HasData(handle) || count < 0 || (count > 0 && buffer == nullptr)) {
    if (IsHandle(handle)) Keep(handle, kStatusBadArgument);
    return 0;
  }
  if (!MayWrite(handle)) {
    Keep(handle, kStatusAccessDenied);
    return 0;
  }
  if (handle->storage->header_damage != kStatusOk) {
    // Opened read only: block 0 does not fit the storage file.
    Keep(handle, handle->storage->header_damage);
    return 0;
  }
  StorageFile* file = handle->storage;
  const bool through = file->write_mode == kWriteModeAll;
  const int32_t generation = through ? CacheNewGeneration() : -1;
  int32_t done = 0;
  int32_t status = kStatusOk;
  int32_t flushed_early = kStatusOk;
  if (count > 0) {
    // Written through, a long write goes to the disk a run of blocks at a time as it fills them,
    // rather than block by block as the cache needs their slots, and whole new blocks at the end
    // of the file go there straight (WriteNewBlocks); the end of the call flushes the rest as
    // ever. A block whose write fails stays changed and is tried again by that flush.
    const int64_t start = Resolve(handle, origin, offset);
    const int32_t step = through ? (kCacheRunBlocks - 1) * kDataPayloadSize : count;
    const uint8_t* bytes = static_cast<const uint8_t*>(buffer);
    while (done < count && status == kStatusOk) {
      const int64_t at = start + done;
      int32_t n = count - done < step ? count - done : step;
      int32_t wrote = 0;
      if (MayWriteNewBlocks(handle, at, count - done)) {
        status = WriteNewBlocks(handle, bytes + done, count - done, &wrote, &flushed_early);
        done += wrote;
        if (wrote > 0 || status != kStatusOk) continue;
      }
      // Written through, a write that ends the file goes up to the end of its block first, so
      // that the whole blocks after it go straight to the disk (the flush at the end takes that
      // block with the rest).
      const bool to_block_end = WritesNewBlocks(handle) &&
                                (at / kDataPayloadSize + 1) * kDataPayloadSize >= handle->length &&
                                (count - done) / kDataPayloadSize > kDirectLeastBlocks;
      if (to_block_end) {
        const int32_t left = kDataPayloadSize - static_cast<int32_t>(at % kDataPayloadSize);
        if (n > left) n = left;
      }
      status = WriteBytes(handle, bytes + done, n, at, &wrote);
      done += wrote;
      if (through && !to_block_end && status == kStatusOk && done < count) {
        const int32_t flushed = CacheFlushGenerations(file, generation, generation);
        if (flushed_early == kStatusOk) flushed_early = flushed;
      }
    }
  }
  if (done > 0) {
    Now(&handle->header.modified_date, &handle->header.modified_time);
    handle->header_changed = true;
  }
  // The blocks this call took from the end of the file: block 0 once for them all.
  BlockHeaderWriteDue(file);
  if (through && status == kStatusOk && count > 0) {
    status = SyncHandle(handle);
    const int32_t flushed = CacheFlushGenerations(file, generation, generation);
    if (status == kStatusOk) status = flushed;
    if (status == kStatusOk) status = flushed_early;
    // The bytes are in the cache; a block that did not reach the disk stays changed and is
    // written again later, and the next flush or close reports the failure (write_error).
  }
  Keep(handle, status);
  return done;
}

int32_t StoreSetPos(StoredFile* handle, int origin, int32_t offset) {
  const EngineLock lock(EngineLayer::kStore);
  if (!lock) return kStoreNotInitialised;
  if (!HasData(handle))
    return IsHandle(handle) ? Keep(handle, kStatusBadArgument) : kStatusBadArgument;
  const int64_t p = Resolve(handle, origin, offset);
  if (p < 0) return Keep(handle, kStatusBadArgument);
  if (p > handle->length) return Keep(handle, kStatusEndOfFile);
  handle->position = static_cast<int32_t>(p);
  return Keep(handle, kStatusOk);
}

int32_t StoreGetPos(StoredFile* handle) {
  const EngineLock lock(EngineLayer::kStore);
  if (!lock) return kStoreNotInitialised;
  if (!HasData(handle)) return kStatusBadArgument;
  g_engine.last_stream_error = kStatusOk;  // the handle keeps its own
  return handle->position;
}

int32_t StoreGetEOF(StoredFile* handle) {
  const EngineLock lock(EngineLayer::kStore);
  if (!lock) return kStoreNotInitialised;
  if (!IsHandle(handle)) return kStatusBadArgument;
  g_engine.last_stream_error = kStatusOk;  // the handle keeps its own
  return HasData(handle) ? handle->length : static_cast<int32_t>(handle->header.length);
}

}  // namespace korva
