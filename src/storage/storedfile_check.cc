// The stored-file check: the list tree of one stored file, its data blocks and its header's counts.
#include <cstring>

#include "platform/endian.h"
#include "storage/cache.h"
#include "storage/engine.h"
#include "storage/errors.h"
#include "storage/store.h"
#include "storage/storedfile_internal.h"

namespace korva {

using namespace stored;  // NOLINT: the internals of this subsystem

namespace {

constexpr int kMaxDepth = 8;

struct CheckWalk {
  StorageFile* file;
  uint32_t owner;  // the cluster address data blocks carry (low 16 bits)
  StoredCheckReport report;
  void* arg;
  void (*visit)(uint32_t address, void* arg);
  int problems;
  bool stopped;
  int32_t failure;       // a read failure that ends the walk
  uint32_t data_blocks;  // reached, in order
  uint32_t list_blocks;
  uint32_t last_leaf;  // the last leaf-level list block reached
  int height;          // levels of the tree (from the root's leaf path)
  uint32_t last_used;  // the used field of the last data block
  uint32_t reached;    // list and data blocks reached so far
  uint32_t most;       // the blocks the file has: a walk reaching more repeats itself
};

// Whether a read of a block failed because of the address the tree gave, not the disk: a block
// beyond the file's end, off the block grid, or saying another address. Such a block is a problem
// of its tree, and the walk goes on.
bool NamesNoBlock(int32_t status) {
  return status == kStatusEndOfFile || status == kStatusOutOfRange || status == kIdxBadAddress ||
         status == kIdxWrongAddress;
}

// Tells the report; false when it asks to stop.
bool Tell(CheckWalk* w, uint32_t code, uint32_t address, uint32_t reasons) {
  if (code != kStoredCheckVisit) ++w->problems;
  if (w->report != nullptr && w->report(code, address, reasons, w->arg) != 0) {
    w->stopped = true;
    return false;
  }
  return true;
}

// Counts one more block reached; false (told once, the walk then ends) past the bound.
bool Reach(CheckWalk* w, uint32_t address) {
  if (++w->reached <= w->most) return true;
  if (!w->stopped) Tell(w, kStoredCheckBound, address, 0);
  w->stopped = true;
  return false;
}

void CheckData(CheckWalk* w, uint32_t address, uint32_t number) {
  if (!Reach(w, address)) return;
  uint8_t head[kBlockHeaderSize];
  int32_t status = address != 0 && address % kBlockSize == 0
                       ? CacheReadPart(w->file, address, head, kBlockHeaderSize)
                       : kIdxBadAddress;
  if (status != kStatusOk && !NamesNoBlock(status)) {
    w->failure = status;
    return;
  }
  if (w->visit != nullptr && status == kStatusOk) w->visit(address, w->arg);
  // Every data block but the last is full.
  if (w->data_blocks > 0 && w->last_used != kDataPayloadSize) {
    Tell(w, kStoredCheckData, address, 0);
  }
  if (status != kStatusOk || BlockTag(head) != kTagData || BlockAddress(head) != address ||
      LoadBE32(head + kDataNumberOffset) != number ||
      LoadBE16(head + kDataOwnerOffset) != (w->owner & 0xFFFF) ||
      LoadBE16(head + kDataUsedOffset) > kDataPayloadSize) {
    Tell(w, kStoredCheckData, address, 0);
  }
  w->last_used = status == kStatusOk ? LoadBE16(head + kDataUsedOffset) : 0;
  ++w->data_blocks;
}

void CheckList(CheckWalk* w, uint32_t address, uint32_t parent, uint32_t first, uint32_t span,
               int depth) {
  if (w->stopped || w->failure != kStatusOk) return;
  if (!Tell(w, kStoredCheckVisit, address, 0)) return;
  if (depth > kMaxDepth || address == 0 || address % kBlockSize != 0) {
    Tell(w, kStoredCheckList, address, kListReasonAddress);
    return;
  }
  if (!Reach(w, address)) return;
  uint8_t* b = nullptr;
  int32_t status = CacheGetBlock(w->file, address, &b, nullptr);
  if (NamesNoBlock(status)) {
    Tell(w, kStoredCheckList, address, kListReasonAddress);
    return;
  }
  if (status != kStatusOk) {
    w->failure = status;
    return;
  }
  ++w->list_blocks;
  if (w->visit != nullptr) w->visit(address, w->arg);
  ListCheckResult result;
  if (ListBlockCheck(b, depth == 0 ? kTagListRoot : kTagList, &result) != kStatusOk) {
    Tell(w, kStoredCheckList, address, result.reasons);
    return;
  }
  uint32_t reasons = 0;
  if (LoadBE32(b + kListFirstOffset) != first) reasons |= kListReasonFirstBlock;
  if (LoadBE32(b + kListParentOffset) != parent) reasons |= kListReasonAddress;
  const bool leaf = (LoadBE16(b + kListFlagsOffset) & kListLeaf) != 0;
  const uint32_t own_span = LoadBE32(b + kListSpanOffset);
  if (depth > 0 && own_span != span) reasons |= kListReasonFlags;
  if (!leaf && (own_span < kListMaxEntries || own_span % kListMaxEntries != 0)) {
    reasons |= kListReasonFlags;
  }
  if (reasons != 0) {
    Tell(w, kStoredCheckList, address, reasons);
    return;
  }
  const int count = LoadBE16(b + kListCountOffset);
  uint32_t entries[kListMaxEntries];
  for (int i = 0; i < count; ++i) entries[i] = LoadBE32(b + kListEntriesOffset + 4 * i);
  if (leaf) {
    if (w->height == 0) w->height = depth + 1;
    w->last_leaf = address;
    for (int i = 0; i < count && w->failure == kStatusOk && !w->stopped; ++i) {
      if (w->data_blocks != first + static_cast<uint32_t>(i)) {
        // A leaf before the last that is not full: the numbering went wrong.
        Tell(w, kStoredCheckList, address, kListReasonFirstBlock);
        w->data_blocks = first + static_cast<uint32_t>(i);
      }
      CheckData(w, entries[i], first + static_cast<uint32_t>(i));
    }
  } else {
    const uint32_t below = own_span / kListMaxEntries;
    for (int i = 0; i < count && !w->stopped && w->failure == kStatusOk; ++i) {
      CheckList(w, entries[i], address, first + static_cast<uint32_t>(i) * own_span, below,
                depth + 1);
    }
  }
}

}  // namespace

int32_t StoreCheckFile(StorageFile* file, uint32_t cluster_address, StoredCheckReport report,
                       void* arg, void (*visit)(uint32_t address, void* arg)) {
  const EngineLock lock(EngineLayer::kStore);
  if (!lock) return kStoreNotInitialised;
  if (file == nullptr) return kStatusBadArgument;
  uint8_t owner[kStoredHeaderSize];
  int32_t status = ClusterReadOwnerData(file, nullptr, cluster_address, owner, sizeof owner);
  if (status < 0) return status;
  StoredFileHeader h;
  StoredHeaderDecode(owner, &h);
  // An open handle that may write holds the current header.
  for (ListLink* l = ListHead(&file->stored_files); l != nullptr;
       l = ListNext(&file->stored_files, l)) {
    const StoredFile* open = ListElement<StoredFile>(l);
    if (open->cluster_address == cluster_address && HasData(open) && MayWrite(open)) {
      h = open->header;
      h.length = static_cast<uint32_t>(open->length);
    }
  }
  if (h.list.root == 0) return kStatusOk;  // a header file: no list tree
  uint32_t length_on_disk = 0;
  status = BlockFileGetSize(&file->disk, &length_on_disk);
  if (status != kStatusOk) return status;
  CheckWalk w{file,
              cluster_address,
              report,
              arg,
              visit,
              0,
              false,
              kStatusOk,
              0,
              0,
              0,
              0,
              0,
              0,
              length_on_disk / kBlockSize};
  CheckList(&w, h.list.root, 0, 0, 0, 0);
  // The bound reached: told, and the tree's counts mean nothing after it.
  if (w.stopped && w.reached > w.most) return kStoreBadListBlock;
  if (w.stopped) return kStatusStopped;
  if (w.failure != kStatusOk) return w.failure;
  const uint64_t blocks = h.list.blocks;
  const uint64_t length = h.length;
  bool counts_ok =
      w.data_blocks == blocks && h.list.payload == kDataPayloadSize &&
      length <= blocks * kDataPayloadSize &&
      (blocks == 0 ? length == 0 : length > (blocks - 1) * kDataPayloadSize) &&
      h.list.last == w.last_leaf &&
      h.list.capacity == (w.list_blocks - static_cast<uint32_t>(w.height)) * kListMaxEntries;
  if (counts_ok && blocks > 0 && w.last_used != length - (blocks - 1) * kDataPayloadSize) {
    counts_ok = false;
  }
  if (!counts_ok && !Tell(&w, kStoredCheckCounts, cluster_address, 0)) return kStatusStopped;
  return w.problems == 0 ? kStatusOk : kStoreBadListBlock;
}

}  // namespace korva
