// Block allocation and the file header (block 0) of a storage file. Blocks come from the free
// list first (last freed, first reused), else from the end of the used area; when the used area
// reaches the end of the reserved area the file is extended by 32 blocks at once.
//
// All under the engine's block lock; each first answers kStoreNotInitialised (BlockAllocate: 0)
// when the engine's one-time initialisation has not run.
#pragma once

#include <cstdint>

namespace korva {

struct StorageFile;

// Reads block 0's 124 header bytes into `file->header`. 0, or the read's failure.
int32_t BlockHeaderRead(StorageFile* file);
// Writes `file->header` as block 0's 124 header bytes (with `only_if_changed`, only when the
// header is marked changed) and clears the changed mark. 0, or the write's failure (the mark
// then stays).
int32_t BlockHeaderWrite(StorageFile* file, bool only_if_changed);

// Checks block 0's fields (`file->header`, as read at the open) against the file: the end of the
// used area a block address within the file's length and above every block that block 0 and the
// root cluster name (the root cluster, the free-list head, the roots of the root cluster's
// indexes), the free-list head kNoBlock or a block of the used area. 0, or kStoreDamaged: an
// allocation from such a header would hand out a block in use. REQUIRES: the root cluster is
// open.
int32_t BlockHeaderCheck(StorageFile* file);

// Returns the address of a block for `file`, or 0 when none could be had (the cause is then
// `file->last_error`: a read or size failure, or kStoreBadBlockRef for a free list whose head
// names no free block, `file->header_damage` for a file opened read only). From the free list: the
// head's link becomes the new head and the header is marked changed. From the end: the end of the
// used area moves on by one block, the header is marked changed and block 0 written.
uint32_t BlockAllocate(StorageFile* file);

// What a failed BlockAllocate answers to its caller's caller: the file's `header_damage` for a
// file opened read only, else kIdxNoBlock.
int32_t NoBlockStatus(const StorageFile* file);

// Returns the block at `address`, whose image the caller holds in `image` (kBlockSize bytes, for
// example its cache image), to the free list: the image becomes a '*FRE' block linked to the old
// head, its before-image is saved, the whole image is written, the block becomes the head, it is
// dropped from the cache and block 0 is written. kStoreBadBlockRef for block 0, an address that is
// not a block of the file, or a free-list head of 0. When the before-image or the write fails the
// image is given back its tag and link, the free list is unchanged (it never names a block that
// was not written as '*FRE') and the failure is returned.
int32_t BlockFree(StorageFile* file, uint32_t address, uint8_t* image);

// Allocates a block; with `write`, writes it as a '*NUL' block (tag and own address, rest zero);
// with `save_header`, writes block 0 if it is marked changed. 0 with `*address` set, else
// NoBlockStatus or the write's failure (`*address` is then 0, or the allocated block when only a
// write failed).
int32_t BlockReserve(StorageFile* file, bool write, bool save_header, uint32_t* address);

}  // namespace korva
