// The journal of before-images (journal.h states the protocol).
#include "storage/journal.h"

#include <cstring>

#include "fileaccess/fileio.h"
#include "fileaccess/filespec.h"
#include "platform/endian.h"
#include "storage/blocks.h"
#include "storage/cache.h"
#include "storage/engine.h"
#include "storage/errors.h"
#include "storage/flushgroup.h"
#include "storage/invariant.h"
#include "storage/store.h"

namespace korva {
namespace {

JournalState& J() {
  return g_engine.journal;
}

int32_t KeepError(int32_t status) {
  if (status != kStatusOk) g_engine.last_store_error = status;
  return status;
}

void ClearBitmap() {
  std::memset(J().bitmap, 0, sizeof J().bitmap);
}

bool BitSet(uint32_t block) {
  return (J().bitmap[block / 8] & (1u << (block % 8))) != 0;
}
void SetBit(uint32_t block) {
  J().bitmap[block / 8] |= static_cast<uint8_t>(1u << (block % 8));
}

// Appends the image of block `address` (read raw from the storage file) to the journal.
int32_t AppendImage(StorageFile* file, uint32_t address) {
  JournalState& j = J();
  KORVA_INVARIANT(address == 0 || address < file->header.live.committed_used_end,
                  "1: only a block that existed at the last commit has its image saved");
  int32_t status = BlockFileReadAt(&file->disk, address, j.image, kBlockSize);
  if (status == kStatusEndOfFile) return kStatusOk;  // nothing on disk there to restore
  if (status != kStatusOk) return status;
  if (BlockAddress(j.image) != address || j.image[0] != kTagFirstChar) return kStatusOk;
  JournalMakeImage(j.image);
  status = BlockFileWriteAt(&j.disk, j.images * kBlockSize, j.image, kBlockSize);
  if (status != kStatusOk) {
    // Told by the next full flush even where the caller cannot tell it (a block being freed).
    if (file->write_error == kStatusOk) file->write_error = status;
    return status;
  }
  ++j.images;
  ++j.interval_images;
  KORVA_INVARIANT(j.interval_images <= j.images, "2: an interval's images are in the journal");
  return GroupFlush(&g_engine.journal_group, &j.disk);
}

// Whether `image` (restored) is an image of block 0.
bool IsHeaderImage(const uint8_t* image) {
  const uint32_t tag = BlockTag(image);
  return BlockAddress(image) == 0 && (tag == kTagStoreFile || tag == kTagBlockFile);
}

// Whether the committed copy of a block 0 can be a commit's at all: a header written only in
// part (a write cut short, a torn one) mixes the fields of two commits and breaks these.
bool CommittedFieldsSound(const HeaderFields& f) {
  return f.block_size == kBlockSize && f.committed_length % kBlockSize == 0 &&
         f.committed_length >= kFirstFreeAddress && f.used_end % kBlockSize == 0 &&
         f.used_end >= kFirstFreeAddress && f.used_end <= f.committed_length &&
         f.committed_used_end <= f.committed_length &&
         (f.free_head == kNoBlock || (f.free_head % kBlockSize == 0 && f.free_head < f.used_end));
}

// Empties the journal file: length 0, flushed.
int32_t Truncate() {
  JournalState& j = J();
  int32_t status = BlockFileSetSize(&j.disk, 0);
  if (status == kStatusOk) status = BlockFileFlush(&j.disk);
  j.images = 0;
  j.interval_images = 0;
  ClearBitmap();
  return status;
}

}  // namespace

int32_t JournalSpecFor(const FAFileSpec* spec, FAFileSpec* out) {
  if (spec == nullptr || out == nullptr) return kStatusBadArgument;
  size_t length = 0;
  while (length < sizeof spec->name && spec->name[length] != '\0') ++length;
  if (length + 2 > sizeof out->name) return kStatusOutOfRange;
  *out = *spec;
  out->name[0] = static_cast<char>(kJournalNamePrefix);
  std::memcpy(out->name + 1, spec->name, length);
  out->name[length + 1] = '\0';
  return kStatusOk;
}

int32_t JournalDiscard(const FAFileSpec* spec, bool always) {
  if (!always && (J().options & kJournalKeepFile) != 0) return kStatusOk;
  FAFileSpec journal;
  // A name that leaves no room for the journal's has no journal.
  if (JournalSpecFor(spec, &journal) != kStatusOk) return kStatusOk;
  if (FAExists(&journal) != 1) return kStatusOk;
  return BlockFileDelete(&journal);
}

int32_t JournalAttach(StorageFile* file, const FAFileSpec* spec) {
  JournalState& j = J();
  if (j.file != nullptr) return kStatusBadArgument;
  int32_t status = JournalSpecFor(spec, &j.spec);
  if (status != kStatusOk) return status;
  const int32_t exists = FAExists(&j.spec);
  if (exists < 0) return exists;
  if (exists == 2) return kStatusOk;  // a folder has the journal's name: no journal
  j.disk = BlockFile{};
  if (exists == 0) {
    status = BlockFileCreate(&j.spec, 0, kJournalFileType);
    if (status != kStatusOk) return status;
  }
  status = BlockFileOpen(&j.disk, &j.spec);
  if (status != kStatusOk) return status;
  j.file = file;
  j.active = true;
  j.images = 0;
  j.interval_images = 0;
  ClearBitmap();
  // A journal that was there is rolled back: its images, and the live header fields set back to
  // the last commit (an empty one left by a crash after a commit may still have blocks taken from
  // the end since). A journal made now has nothing to undo: the last session closed cleanly or
  // kept no journal, and its header is the one to go on from.
  if (exists == 1) status = JournalRollback(file);
  if (status == kStatusOk) status = Truncate();
  if (status != kStatusOk) {
    BlockFileClose(&j.disk);
    j.file = nullptr;
    j.active = false;
    return KeepError(status);
  }
  g_engine.before_image = JournalSaveImage;
  return kStatusOk;
}

int32_t JournalDetach(StorageFile* file, bool remove) {
  JournalState& j = J();
  if (file == nullptr || j.file != file) return kStatusOk;
  GroupForget(&g_engine.journal_group, &j.disk);
  int32_t status = BlockFileClose(&j.disk);
  if (remove && (j.options & kJournalKeepFile) == 0) {
    const int32_t removed = BlockFileDelete(&j.spec);
    if (status == kStatusOk) status = removed;
  }
  j.file = nullptr;
  j.active = false;
  j.images = 0;
  j.interval_images = 0;
  g_engine.before_image = nullptr;
  return status;
}

bool JournalIsActive(const StorageFile* file) {
  return file != nullptr && J().file == file && J().active;
}

bool JournalIsOpenFor(const StorageFile* file) {
  return file != nullptr && J().file == file;
}

void JournalSetActive(StorageFile* file, bool active) {
  if (JournalIsOpenFor(file)) J().active = active;
}

int32_t JournalSaveImage(StorageFile* file, uint32_t address) {
  JournalState& j = J();
  if (!JournalIsActive(file) || (j.options & kJournalNoImages) != 0) return kStatusOk;
  if (address == 0 || address >= file->header.live.committed_used_end) return kStatusOk;
  const uint32_t block = address / kBlockSize;
  if (block < kJournalBitmapBlocks && BitSet(block)) return kStatusOk;
  if (g_engine.journal_group.nesting == 0) {
    // Outside a flush group (a block written back to make room in the cache, a block freed), the
    // images of every changed block that will need one go into the journal together, so that one
    // flush of the journal serves them all.
    GroupBegin(&g_engine.journal_group);
    int32_t status = JournalSaveImage(file, address);
    if (status == kStatusOk) CacheSaveImages(file);
    const int32_t flushed = GroupEnd(&g_engine.journal_group);
    if (status == kStatusOk) status = flushed;
    return status;
  }
  int32_t status = kStatusOk;
  if (j.interval_images == 0) status = AppendImage(file, 0);
  if (status == kStatusOk) status = AppendImage(file, address);
  if (status != kStatusOk) return KeepError(status);
  // Marked only once the image is in the journal, so that a failed append is tried again.
  if (block < kJournalBitmapBlocks) SetBit(block);
  return kStatusOk;
}

int32_t JournalRollback(StorageFile* file) {
  JournalState& j = J();
  j.restored = 0;
  j.refused = 0;
  uint32_t length = 0;
  int32_t status = BlockFileGetSize(&j.disk, &length);
  if (status != kStatusOk) return status;
  const uint32_t n = length / kBlockSize;  // a torn last image is left out
  uint8_t head[kFileHeaderSize];
  status = BlockFileReadAt(&file->disk, 0, head, kFileHeaderSize);
  if (status != kStatusOk) return status;
  FileHeader current;
  FileHeaderDecode(head, &current);
  // The images to use: from the last block-0 image on, or none when it names another commit (the
  // commit that emptied the journal was made whole). A block 0 whose committed copy cannot be a
  // commit's was written only in part: that commit was not made, the images are used.
  const bool sound = CommittedFieldsSound(current.committed);
  uint32_t start = 0;
  // A journal without a block-0 image is in the plain form other writers leave: its data-block
  // images keep no owner bits (format.h).
  bool plain_form = true;
  for (uint32_t i = n; i-- > 0;) {
    status = BlockFileReadAt(&j.disk, i * kBlockSize, j.image, kBlockSize);
    if (status != kStatusOk) return status;
    if (!JournalRestoreImage(j.image, false) || !IsHeaderImage(j.image)) continue;
    const bool same = std::memcmp(j.image + kHeaderCommittedOffset, head + kHeaderCommittedOffset,
                                  kHeaderFieldsSize) == 0;
    start = same || !sound ? i : n;
    plain_form = false;
    break;
  }
  const uint32_t committed_length = current.committed.committed_length;
  for (uint32_t i = n; i-- > start;) {
    status = BlockFileReadAt(&j.disk, i * kBlockSize, j.image, kBlockSize);
    if (status != kStatusOk) return status;
    const uint32_t address = BlockAddress(j.image);
    if (!JournalRestoreImage(j.image, plain_form) || address % kBlockSize != 0 ||
        address >= committed_length) {
      ++j.refused;
      continue;
    }
    status = BlockFileWriteAt(&file->disk, address, j.image, kBlockSize);
    if (status != kStatusOk) return status;
    ++j.restored;
  }
  // Block 0 again (an image may have restored it): the length and the live fields of the commit.
  status = BlockFileReadAt(&file->disk, 0, head, kFileHeaderSize);
  if (status != kStatusOk) return status;
  FileHeader restored;
  FileHeaderDecode(head, &restored);
  if (restored.committed.block_size == kBlockSize &&
      restored.committed.committed_length >= kFirstFreeAddress) {
    status = BlockFileSetSize(&file->disk, restored.committed.committed_length);
    if (status != kStatusOk) return status;
  }
  restored.live = restored.committed;
  FileHeaderEncode(restored, head);
  status = BlockFileWriteAt(&file->disk, 0, head, kFileHeaderSize);
  if (status != kStatusOk) return status;
  // What was written back reaches the disk before the journal can be emptied: a crash that lost
  // those writes with the journal gone would leave the interrupted interval's blocks in place.
  return BlockFileFlush(&file->disk);
}

int32_t JournalEndInterval(StorageFile* file) {
  JournalState& j = J();
  if (!JournalIsOpenFor(file)) return kStatusOk;
  if ((j.options & kJournalKeepImages) != 0) {
    // The next interval starts here with block 0 as this commit left it. A commit that took and
    // freed no block leaves the committed fields as they were, so that the first image of its
    // own interval names this commit too: without a newer block-0 image, a rollback after a
    // crash would write that interval's images back and undo a commit already answered.
    j.interval_images = 0;
    ClearBitmap();
    return (j.options & kJournalNoImages) != 0 ? kStatusOk : AppendImage(file, 0);
  }
  return Truncate();
}

int32_t JournalCommitPoint(StorageFile* file) {
  HeaderFields& live = file->header.live;
  uint32_t length = 0;
  int32_t status = BlockFileGetSize(&file->disk, &length);
  if (status != kStatusOk) return status;
  const FileHeader previous = file->header;
  live.committed_used_end = live.used_end;
  live.committed_length = length;
  file->header.committed = live;
  file->header_changed = true;
  status = BlockHeaderWrite(file, false);
  if (status != kStatusOk) {
    // The write that makes the commit failed and may have left part of the new header on the disk,
    // which a rollback would take for a commit made whole. Block 0 gets the last commit's
    // committed copy again (as far as the disk lets it), and the commit is not made.
    file->header = previous;
    file->header_changed = true;
    BlockHeaderWrite(file, false);
  }
  return status;
}

uint32_t JournalSetOptions(uint32_t options) {
  const uint32_t previous = J().options;
  J().options = options;
  return previous;
}

}  // namespace korva
