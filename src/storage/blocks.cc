// Block allocation, freeing and the file header.
#include "storage/blocks.h"

#include <cstring>

#include "platform/endian.h"
#include "storage/cache.h"
#include "storage/engine.h"
#include "storage/errors.h"
#include "storage/format.h"
#include "storage/store.h"

namespace korva {
namespace {

// Keeps `status` as the file's last error and answers "no block".
uint32_t NoBlock(StorageFile* file, int32_t status) {
  file->last_error = status;
  return 0;
}

}  // namespace

int32_t BlockHeaderRead(StorageFile* file) {
  uint8_t bytes[kFileHeaderSize];
  int32_t status = BlockRead(file, 0, bytes, kFileHeaderSize);
  if (status != kStatusOk) return status;
  FileHeaderDecode(bytes, &file->header);
  return kStatusOk;
}

int32_t BlockHeaderWrite(StorageFile* file, bool only_if_changed) {
  if (only_if_changed && !file->header_changed) return kStatusOk;
  uint8_t bytes[kFileHeaderSize];
  FileHeaderEncode(file->header, bytes);
  int32_t status = BlockWrite(file, 0, bytes, kFileHeaderSize);
  if (status == kStatusOk) file->header_changed = false;
  return status;
}

int32_t BlockHeaderCheck(StorageFile* file) {
  uint32_t length = 0;
  int32_t status = BlockFileGetSize(&file->disk, &length);
  if (status != kStatusOk) return status;
  const HeaderFields& h = file->header.live;
  bool sound =
      h.used_end % kBlockSize == 0 && h.used_end >= kFirstFreeAddress && h.used_end <= length;
  if (h.free_head != kNoBlock) {
    sound = sound && h.free_head % kBlockSize == 0 && h.free_head >= kFirstFreeAddress &&
            h.free_head < h.used_end;
  }
  for (int i = 0; i < kClusterSlots && sound; ++i) {
    const uint32_t root = file->root_cluster.header.slots[i].root;
    if (root != 0 && root % kBlockSize == 0 && root >= h.used_end) sound = false;
  }
  return sound ? kStatusOk : kStoreDamaged;
}

int32_t NoBlockStatus(const StorageFile* file) {
  return file->header_damage != kStatusOk ? file->header_damage : kIdxNoBlock;
}

uint32_t BlockAllocate(StorageFile* file) {
  const EngineLock lock(EngineLayer::kBlock);
  if (!lock) return 0;
  if (file->header_damage != kStatusOk) return NoBlock(file, file->header_damage);
  HeaderFields& h = file->header.live;
  if (h.free_head != kNoBlock) {
    const uint32_t address = h.free_head;
    // The head must name a free block of the file; anything else would hand out a block in use.
    if (address == 0 || address % kBlockSize != 0 || address >= h.used_end) {
      return NoBlock(file, kStoreBadBlockRef);
    }
    uint8_t head[kBlockHeaderSize];
    int32_t status = BlockRead(file, address, head, kBlockHeaderSize);
    if (status != kStatusOk) return NoBlock(file, status);
    if (BlockTag(head) != kTagFree || BlockAddress(head) != address) {
      return NoBlock(file, kStoreBadBlockRef);
    }
    h.free_head = LoadBE32(head + kBlockLinkOffset);
    file->header_changed = true;
    return address;
  }
  uint32_t address = h.used_end;
  if (address % kBlockSize != 0 || address < kFirstFreeAddress) {
    return NoBlock(file, kStoreBadBlockRef);
  }
  if (address >= h.reserved_end) {
    uint32_t length = 0;
    int32_t status = BlockFileGetSize(&file->disk, &length);
    if (status != kStatusOk) return NoBlock(file, status);
    // The used area continues at the file's end (a partial last block counts whole), never
    // below the recorded end, so no address in use is handed out again.
    uint64_t end = (static_cast<uint64_t>(length) + kBlockSize - 1) / kBlockSize * kBlockSize;
    if (end < address) end = address;
    const uint64_t reserved = end + static_cast<uint64_t>(kExtensionBlocks) * kBlockSize;
    if (reserved > 0x7FFFFFFFu) return NoBlock(file, kStatusOutOfRange);
    status = BlockFileSetSize(&file->disk, static_cast<uint32_t>(reserved));
    if (status != kStatusOk) return NoBlock(file, status);
    address = static_cast<uint32_t>(end);
    h.reserved_end = static_cast<uint32_t>(reserved);
  }
  h.used_end = address + kBlockSize;
  file->header_changed = true;
  // A failed header write leaves the header marked changed; it is written again later.
  BlockHeaderWrite(file, true);
  return address;
}

int32_t BlockFree(StorageFile* file, uint32_t address, uint8_t* image) {
  const EngineLock lock(EngineLayer::kBlock);
  if (!lock) return kStoreNotInitialised;
  if (file->header_damage != kStatusOk) return file->header_damage;
  HeaderFields& h = file->header.live;
  if (address == 0 || address % kBlockSize != 0 || address >= h.used_end || h.free_head == 0) {
    return kStoreBadBlockRef;
  }
  const uint32_t old_tag = BlockTag(image);
  const uint32_t old_link = LoadBE32(image + kBlockLinkOffset);
  const uint16_t old_field = LoadBE16(image + kBlockCheckOffset);
  StoreBE32(image + kBlockLinkOffset, h.free_head);
  SetBlockTag(image, kTagFree);
  // A free block's field at 0x12 is 0 (a data block's owner bits go), as the journal expects.
  StoreBE16(image + kBlockCheckOffset, 0);
  int32_t status = kStatusOk;
  if (g_engine.before_image != nullptr) status = g_engine.before_image(file, address);
  if (status == kStatusOk) status = BlockWrite(file, address, image, kBlockSize);
  if (status != kStatusOk) {
    // The block keeps its place and content; the free list does not learn of it.
    SetBlockTag(image, old_tag);
    StoreBE32(image + kBlockLinkOffset, old_link);
    StoreBE16(image + kBlockCheckOffset, old_field);
    return status;
  }
  h.free_head = address;
  file->header_changed = true;
  CacheDrop(file, address);
  return BlockHeaderWrite(file, true);
}

int32_t BlockReserve(StorageFile* file, bool write, bool save_header, uint32_t* address) {
  *address = 0;
  const EngineLock lock(EngineLayer::kBlock);
  if (!lock) return kStoreNotInitialised;
  const uint32_t block = BlockAllocate(file);
  if (block == 0) return NoBlockStatus(file);
  *address = block;
  if (write) {
    uint8_t image[kBlockSize];
    BlockMakeReserved(image, block);
    CacheDrop(file, block);  // written past the cache
    int32_t status = BlockWrite(file, block, image, kBlockSize);
    if (status != kStatusOk) return status;
  }
  if (save_header) return BlockHeaderWrite(file, true);
  return kStatusOk;
}

}  // namespace korva
