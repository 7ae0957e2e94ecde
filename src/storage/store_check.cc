// The check of a whole storage file (store_check.h).
#include "storage/store_check.h"

#include <cstdarg>
#include <cstdio>
#include <cstring>

#include "platform/endian.h"
#include "platform/platform.h"
#include "storage/btree.h"
#include "storage/cache.h"
#include "storage/cluster.h"
#include "storage/engine.h"
#include "storage/errors.h"
#include "storage/store.h"
#include "storage/storedfile.h"

namespace korva {
namespace {

// What reached a block (one byte per block of the used area).
enum Owner : uint8_t {
  kNobody = 0,
  kHeader,
  kCluster,
  kFree,
  kNode,
  kList,  // a stored file's list and data blocks
};

const char* OwnerName(uint8_t owner) {
  switch (owner) {
    case kHeader:
      return "block 0";
    case kCluster:
      return "a cluster";
    case kFree:
      return "the free list";
    case kNode:
      return "an index";
    case kList:
      return "a stored file";
    default:
      return "nothing";
  }
}

struct Checker {
  StorageFile* file;
  StoreCheckResult* result;
  StoreCheckMessage message;
  void* arg;
  uint8_t* owners;  // OsAlloc'd, one per block below the end of the used area
  uint32_t blocks;
  uint8_t marking;       // the owner the current walk marks with
  const char* current;   // the stored file being checked (its lines name it), or null
  bool directory_whole;  // the walk of the directory reached its end
};

void Say(Checker* c, const char* format, ...) __attribute__((format(printf, 2, 3)));
void Say(Checker* c, const char* format, ...) {
  if (c->message == nullptr) return;
  char text[400];
  int at = 0;
  if (c->current != nullptr) {
    at = std::snprintf(text, sizeof text, "stored file \"%s\": ", c->current);
    if (at < 0 || at >= static_cast<int>(sizeof text)) at = 0;
  }
  va_list args;
  va_start(args, format);
  std::vsnprintf(text + at, sizeof text - static_cast<size_t>(at), format, args);
  va_end(args);
  c->message(text, c->arg);
}

void Problem(Checker* c) {
  ++c->result->problems;
}

// Records that `owner` reaches the block at `address`; false (a problem told) when it lies
// outside the used area or something else reached it already.
bool Mark(Checker* c, uint32_t address, uint8_t owner) {
  const uint32_t block = address / kBlockSize;
  if (address % kBlockSize != 0 || block >= c->blocks) {
    Problem(c);
    Say(c, "block 0x%x of %s lies outside the used area", address, OwnerName(owner));
    return false;
  }
  if (c->owners[block] != kNobody) {
    Problem(c);
    Say(c, "block 0x%x is used by %s and by %s", address, OwnerName(c->owners[block]),
        OwnerName(owner));
    return false;
  }
  c->owners[block] = owner;
  if (owner != kFree) ++c->result->used_blocks;
  return true;
}

int32_t CheckHeader(Checker* c, uint32_t* length) {
  const FileHeader& h = c->file->header;
  int32_t status = BlockFileGetSize(&c->file->disk, length);
  if (status != kStatusOk) return status;
  const HeaderFields& f = h.live;
  if (f.used_end < kFirstFreeAddress || f.used_end % kBlockSize != 0 || f.used_end > *length) {
    Problem(c);
    Say(c,
        "block 0: the end of the used area 0x%x is not a block address within the file's %u "
        "bytes",
        f.used_end, *length);
  }
  if (f.reserved_end != 0 && f.reserved_end < f.used_end) {
    Problem(c);
    Say(c, "block 0: the reserved end 0x%x lies before the end of the used area 0x%x",
        f.reserved_end, f.used_end);
  }
  if (f.free_head != kNoBlock && (f.free_head % kBlockSize != 0 || f.free_head < 2 * kBlockSize ||
                                  f.free_head >= f.used_end)) {
    Problem(c);
    Say(c, "block 0: the free-list head 0x%x names no block of the used area", f.free_head);
  }
  return kStatusOk;
}

int32_t CheckFreeList(Checker* c) {
  uint32_t at = c->file->header.live.free_head;
  for (uint32_t steps = 0; at != kNoBlock; ++steps) {
    if (steps > c->blocks || !Mark(c, at, kFree)) {
      if (steps > c->blocks) {
        Problem(c);
        Say(c, "the free list does not end");
      }
      return kStatusOk;
    }
    // Free blocks are read from the disk, where BlockFree wrote them, not into the cache.
    uint8_t head[kBlockHeaderSize];
    int32_t status = BlockRead(c->file, at, head, kBlockHeaderSize);
    if (status == kStatusOk && (BlockTag(head) != kTagFree || BlockAddress(head) != at)) {
      Problem(c);
      Say(c, "free-list block 0x%x is not a free block", at);
      return kStatusOk;
    }
    if (status != kStatusOk) return status;
    ++c->result->free_blocks;
    at = LoadBE32(head + kBlockLinkOffset);
  }
  return kStatusOk;
}

int32_t IndexReport(uint32_t code, uint32_t node, const uint8_t* /*image*/, int32_t /*budget*/,
                    void* arg) {
  Checker* c = static_cast<Checker*>(arg);
  Mark(c, node, kNode);
  if (code != kIdxCheckGood) {
    Problem(c);
    Say(c,
        "index node 0x%x: fault 0x%x (1 tag, 2 address, 4 bytes used, 8 entry, 0x10 ordinal "
        "count)",
        node, code);
  }
  return 0;
}

// Checks every index of the cluster at `address` (the directory's cursor closed around it).
int32_t CheckIndexes(Checker* c, uint32_t address) {
  ClusterIndexIter iter;
  int32_t status = ClusterFirstIndex(c->file, &iter, address);
  if (status < 0) return status;
  while (ClusterNextIndex(c->file, &iter) != kClusterNoMoreIndexes) {
    status = IdxCheck(c->file, address, iter.slot, kIdxCheckContinue, IndexReport, c);
    if (status == kStoreIndexInUse) {
      ++c->result->indexes_in_use;
      continue;
    }
    if (status < 0) {
      Problem(c);
      Say(c, "index %d of the cluster at 0x%x cannot be checked (status %d)", iter.slot, address,
          status);
      continue;
    }
    ++c->result->indexes;
  }
  ClusterEndIndexes(c->file, &iter);
  return kStatusOk;
}

int32_t ListReport(uint32_t code, uint32_t address, uint32_t reasons, void* arg) {
  Checker* c = static_cast<Checker*>(arg);
  switch (code) {
    case kStoredCheckList:
      Say(c, "list block 0x%x: reasons 0x%x", address, reasons);
      break;
    case kStoredCheckData:
      Say(c, "data block 0x%x: missing, or a wrong tag, address, number, owner or bytes used",
          address);
      break;
    case kStoredCheckCounts:
      Say(c, "the header's counts (cluster 0x%x) disagree with the list tree", address);
      break;
    case kStoredCheckBound:
      Say(c, "the list tree reaches more blocks than the file holds (at 0x%x)", address);
      break;
    default:
      break;
  }
  return 0;
}

void ListVisit(uint32_t address, void* arg) {
  Checker* c = static_cast<Checker*>(arg);
  Mark(c, address, c->marking);
}

// One stored file of the directory: its cluster, its indexes, its list tree. Whatever is wrong
// with it is told and counted; the check goes on with the next one.
void CheckOneFile(Checker* c, const char* name, uint32_t cluster) {
  c->current = name;
  ++c->result->files;
  if (cluster % kBlockSize != 0 || cluster / kBlockSize >= c->blocks) {
    Problem(c);
    Say(c, "its directory entry names 0x%x, %s", cluster,
        cluster % kBlockSize != 0 ? "off the block grid" : "no block of the used area");
  } else if (Mark(c, cluster, kCluster)) {
    int32_t status = CheckIndexes(c, cluster);
    if (status != kStatusOk) {
      Problem(c);
      Say(c, "its cluster at 0x%x cannot be read (status %d)", cluster, status);
    } else {
      // The list tree's blocks are marked as they are reached: data and list alike count as the
      // stored file's.
      c->marking = kList;
      status = StoreCheckFile(c->file, cluster, ListReport, c, ListVisit);
      if (status == kStoreBadListBlock) {
        // The problems were told one by one; count them as one per file.
        Problem(c);
        Say(c, "its list tree is damaged");
      } else if (status != kStatusOk) {
        Problem(c);
        Say(c, "its list tree cannot be read (status %d)", status);
      }
    }
  }
  c->current = nullptr;
}

// Every stored file of the directory, in the directory's order. A directory whose walk stops
// early (entries out of key order, a node that cannot be read) is one problem; the stored files
// met until then are checked all the same.
int32_t CheckStoredFiles(Checker* c) {
  IndexCursor* directory = &c->file->directory;
  IndexEntry entry;
  char name[kStoredNameSize] = {};
  bool any = false;
  int32_t status = IdxFirst(directory);
  if (status == kStatusOk) status = IdxNext(directory, &entry);
  while (status == kStatusOk) {
    const int32_t n = IdxGetKey(directory, &entry, name, kStoredNameSize - 1);
    name[n > 0 ? n : 0] = '\0';
    any = true;
    if (n > 0 && std::memchr(name, '\0', static_cast<size_t>(n)) != nullptr) {
      // No text names it: found by name it is another file, and a walk by name stops at it.
      Problem(c);
      c->current = name;
      Say(c, "its name in the directory holds a zero byte after \"%s\"", name);
    }
    CheckOneFile(c, name, entry.value);
    status = IdxNext(directory, &entry);
  }
  if (status == kIdxEnd) {
    c->directory_whole = true;
    return kStatusOk;
  }
  Problem(c);
  const char* what =
      status == kIdxOutOfOrder ? "its entries are out of key order" : "a node cannot be read";
  if (any) {
    Say(c, "the directory's walk stops after \"%s\": %s (status %d)", name, what, status);
  } else {
    Say(c, "the directory's walk stops at its start: %s (status %d)", what, status);
  }
  return kStatusOk;
}

}  // namespace

int32_t StoreCheck(StorageFile* file, StoreCheckResult* result, StoreCheckMessage message,
                   void* arg) {
  const EngineLock lock(EngineLayer::kStore);
  if (!lock) return kStoreNotInitialised;
  if (file == nullptr || result == nullptr || !BlockFileIsOpen(&file->disk)) {
    return kStatusBadArgument;
  }
  *result = StoreCheckResult{};
  // What open stored files and clusters hold goes into the cache first.
  StoredFilesSync(file);
  for (ListLink* l = ListHead(&file->clusters); l != nullptr; l = ListNext(&file->clusters, l)) {
    ClusterFlush(file, ListElement<ClusterContext>(l), 0);
  }
  Checker c{file, result, message, arg, nullptr, 0, kNobody, nullptr, false};
  uint32_t length = 0;
  int32_t status = CheckHeader(&c, &length);
  if (status != kStatusOk) return status;
  const uint32_t end = file->header.live.used_end;
  c.blocks = (end < length ? end : length) / kBlockSize;
  c.owners = static_cast<uint8_t*>(OsAllocClear(c.blocks > 2 ? c.blocks : 2));
  if (c.owners == nullptr) return kStatusOutOfMemory;
  c.owners[0] = kHeader;
  if (c.blocks > 1) c.owners[1] = kCluster;
  status = CheckFreeList(&c);
  // The directory cursor is closed while its index is checked, and opened again after.
  const bool directory_open = file->directory.desc.root != 0;
  if (status == kStatusOk && directory_open) status = IndexClose(&file->directory, 0);
  if (status == kStatusOk) status = CheckIndexes(&c, kRootClusterAddress);
  if (directory_open) {
    const int32_t reopened = IndexOpen(file, nullptr, &file->directory, kDirectoryIndex, 0);
    if (status == kStatusOk) status = reopened;
  }
  if (status == kStatusOk && directory_open && file->header.tag == kTagStoreFile) {
    status = CheckStoredFiles(&c);
    // Blocks count as unreachable only when the whole directory was walked.
    if (status == kStatusOk && c.directory_whole) {
      uint32_t run = 0;
      for (uint32_t b = 2; b <= c.blocks; ++b) {
        if (b < c.blocks && c.owners[b] == kNobody) {
          ++run;
          continue;
        }
        if (run > 0) {
          result->unreachable += static_cast<int32_t>(run);
          Say(&c, "blocks 0x%x to 0x%x: nothing reaches them (space lost)", (b - run) * kBlockSize,
              (b - 1) * kBlockSize);
          run = 0;
        }
      }
    }
  }
  OsFree(c.owners);
  if (status != kStatusOk) return status;
  return result->problems;
}

}  // namespace korva
