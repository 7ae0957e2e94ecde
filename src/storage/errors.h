// Statuses of the storage engine. Every engine operation returns a 32-bit signed status: negative
// is a failure, 0 success, a positive value has the meaning its operation states. Besides the
// general statuses of include/korva/status.h and the negated Windows errors of file access, the
// engine names these: the library codes -(0x800000 + n) that only the engine reports, and the
// index codes -(0x2000000 + n).
#pragma once

#include <cstdint>

#include "korva/status.h"

namespace korva {

// ---- Library codes of the engine ----------------------------------------------------------------

// The engine's one-time initialisation (StoreInit) has not run.
constexpr int32_t kStoreNotInitialised = StatusCode(0xff7fffe2u);
// A file that is not a storage file: block 0 carries neither '*BJM' nor '*CLU', or records a block
// size other than 1024.
constexpr int32_t kStoreNotStorageFile = StatusCode(0xff7fffeau);
// A block address that may not be used where it was given: freeing block 0 or an address that is
// not a block of the file; a free-list head that names no free block; a stored file without a
// root list block.
constexpr int32_t kStoreBadBlockRef = StatusCode(0xff7ffffau);
// A list block that breaks the list-block invariants (ListBlockCheck).
constexpr int32_t kStoreBadListBlock = StatusCode(0xff7ffff8u);
// An index check refused because a cursor is open on that index.
constexpr int32_t kStoreIndexInUse = StatusCode(0xff7ffff4u);
// The storage file is damaged: a walk of a list tree or a chain reached more blocks than the file
// holds, a stored file's block is missing before its end (the file cut short, a header length
// beyond its blocks, a data block with fewer bytes in use than its place needs), or block 0's
// fields do not fit the file (the file is then opened for reading only).
constexpr int32_t kStoreDamaged = StatusCode(0xff7ffff3u);

// ---- Index codes --------------------------------------------------------------------------------

// No entry has the key (or the pair).
constexpr int32_t kIdxNotFound = StatusCode(0xfdffffffu);
// The end or the beginning of the index was reached.
constexpr int32_t kIdxEnd = StatusCode(0xfdfffffeu);
// The index is not defined (root address 0, or an unused slot).
constexpr int32_t kIdxNotDefined = StatusCode(0xfdfffffdu);
// The slot already holds an index.
constexpr int32_t kIdxSlotInUse = StatusCode(0xfdfffffcu);
// The key exists and the index allows no duplicates.
constexpr int32_t kIdxDuplicate = StatusCode(0xfdfffffbu);
// A node address that is not a multiple of the block size.
constexpr int32_t kIdxBadAddress = StatusCode(0xfdfffffau);
// A node whose bytes used exceed its entry area, or whose entries do not fit within them.
constexpr int32_t kIdxBadNode = StatusCode(0xfdfffff9u);
// A node (or cluster header) with the wrong tag.
constexpr int32_t kIdxWrongTag = StatusCode(0xfdfffff8u);
// A block whose own address differs from the address it was read from or is written to.
constexpr int32_t kIdxWrongAddress = StatusCode(0xfdfffff7u);
// No block could be allocated.
constexpr int32_t kIdxNoBlock = StatusCode(0xfdfffff4u);
// Entries out of key order: the step from an entry (or from a searched key) met an entry that
// does not follow it. A damaged index: the walk stops instead of going back or round.
constexpr int32_t kIdxOutOfOrder = StatusCode(0xfdfffff6u);

}  // namespace korva
