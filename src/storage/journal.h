// The journal of before-images: what makes a commit of a storage file all-or-nothing when it is
// opened with journaling (kStoreJournal). One storage file is journaled at a time; the journal's
// state is process-wide (StorageEngine::journal).
//
// The journal file lies beside the storage file, named by the byte 0xFE and the storage file's
// name; it is a sequence of 1024-byte block images (format.h). Protocol:
//
//  1. A commit interval starts at the open and after every commit. Before a block that existed at
//     the last commit (below the committed end of the used area) is overwritten for the first time
//     in the interval, its image as it stands on disk is appended to the journal, and the journal
//     is flushed before the block is written (flush groups: the journal group ends first).
//  2. The first image of every interval is block 0 itself. Its committed copy (bytes 0x48 to 0x7B)
//     names the commit the interval started from, so a rollback can tell whether the images still
//     belong to the storage file's last commit. With kJournalKeepImages, where the journal is not
//     emptied, a commit appends that image of the next interval at once: a commit that took and
//     freed no block names the same committed fields as the one before it, and only a newer
//     block-0 image keeps its interval's images from being written back after it was answered.
//  3. A commit writes every changed block, flushes the storage file, then writes block 0 with the
//     new commit point (the one write that makes the commit), flushes again, and only then empties
//     the journal.
//  4. A rollback (at a journaled open that finds images, or on request) writes the images back
//     newest first, so that each block ends as it stood at the last commit, then sets the file's
//     length back to the committed length and the live header fields to the committed ones, and
//     flushes the storage file before the journal is emptied. It
//     uses only the images from the last block-0 image on, and none when that image names another
//     commit than the storage file's (a crash after step 3's block 0 write: the commit is whole).
//     An image whose check value does not match is never written back; a journal whose length is
//     not a multiple of the block size has a torn last image, which is left out. A journal with
//     no block-0 image at all is in the plain form other writers of the format leave: all its
//     images are used, and its data and free blocks' images, which keep no owner bits, get them
//     back from their check values (format.h).
//
// States of the journal of one storage file:
//
//     none --journaled open--> open, empty --image--> open, n images --commit--> open, empty
//                                  ^                          |
//                                  +------- rollback ---------+
//     open --close (commit succeeded)--> deleted (kept with kJournalKeepFile)
//     open --close (commit failed)-----> kept: the next journaled open rolls back
//
// Everything here runs under the store lock and the block lock.
#pragma once

#include <cstddef>
#include <cstdint>

#include "fileaccess/filespec.h"
#include "storage/blockfile.h"
#include "storage/format.h"

namespace korva {

struct StorageFile;

// Journal options (StoreSetJournalOptions).
constexpr uint32_t kJournalNoImages = 0x1;    // write no before-images
constexpr uint32_t kJournalKeepFile = 0x2;    // keep the journal file when the storage file closes
                                              // (and when an open without journaling finds one)
constexpr uint32_t kJournalKeepImages = 0x4;  // do not empty the journal at a commit: it keeps the
                                              // images of every interval since the open

// Blocks below this number have their before-image saved once per interval (a bit each); blocks
// from it on are saved at every write-back.
constexpr uint32_t kJournalBitmapBlocks = 24000;
// The journal file's type code.
constexpr uint32_t kJournalFileType = FourCharCode("pimg");

struct JournalState {
  StorageFile* file;         // the storage file being journaled; null when none
  bool active;               // before-images are saved (StoreSuspendMode turns it off)
  BlockFile disk;            // the journal file (open while `file` is set)
  FAFileSpec spec;           // its file specification
  uint32_t options;          // kJournal...
  uint32_t images;           // whole images in the journal file
  uint32_t interval_images;  // images saved since the interval began
  uint8_t image[kBlockSize];
  uint8_t bitmap[kJournalBitmapBlocks / 8];
  // What the last rollback did: images written back, and images refused for a wrong check value.
  int32_t restored;
  int32_t refused;
};

// The journal's file specification for the storage file `spec` names: the same folder, the name
// with the byte 0xFE before it. kStatusOutOfRange when the name has 63 characters already (the
// journal's would not fit a file specification).
int32_t JournalSpecFor(const FAFileSpec* spec, FAFileSpec* out);

// Deletes a left-over journal of the storage file `spec` names: at an open without journaling
// unless kJournalKeepFile is set, and always (`always`) when a new storage file replaces the old
// one, whose images would otherwise be rolled back into it. 0 or the delete's failure.
int32_t JournalDiscard(const FAFileSpec* spec, bool always);

// The journal step of a journaled open, run after block 0 was found sound and before anything is
// read through the cache: opens the journal of `path` (creating it when it is missing, reusing an
// empty one), rolls back the images it holds, and leaves it open and empty with `file` as the
// journaled storage file. A journal that cannot be opened, and a rollback whose write fails, fail
// the open (the journal is then kept for a later attempt: going on would mix blocks of the
// interrupted interval with the commit's). Images refused for their check value do not. A folder
// of the journal's name: no journal for this open (0, `file` not journaled). kStatusBadArgument
// while another storage file is journaled.
int32_t JournalAttach(StorageFile* file, const FAFileSpec* spec);

// Closes the journal of `file` (nothing when `file` is not journaled) and, with `remove` and
// without kJournalKeepFile, deletes it. 0 or the first failure.
int32_t JournalDetach(StorageFile* file, bool remove);

// Whether `file` is journaled and before-images are being saved.
bool JournalIsActive(const StorageFile* file);
bool JournalIsOpenFor(const StorageFile* file);
// Turns the saving of before-images on or off for the journaled `file` (no effect on others).
void JournalSetActive(StorageFile* file, bool active);

// The before-image hook (cache.h): appends the image of block `address` of `file` as it stands on
// disk, when `file` is journaled and active, kJournalNoImages is clear, the block lies below the
// committed end of the used area and its image is not yet in this interval's journal. A block
// whose bytes on disk do not carry its own address and a tag beginning with '*' (allocated but
// never written) has nothing to restore and gets no image. Requests a flush of the journal through
// the journal flush group. 0, or the failure (also kept as the engine's last store error).
int32_t JournalSaveImage(StorageFile* file, uint32_t address);

// Writes the journal's images back into `file` as the protocol above says (the disk only: the
// cache and the in-memory header are the caller's to refresh), then sets the file's length and
// header, and flushes the storage file (so that the journal may be emptied after it). 0, or the
// first failed write or flush (the rest of the rollback is then not done).
int32_t JournalRollback(StorageFile* file);

// Ends a commit interval: empties the journal (length 0, flushed) unless kJournalKeepImages; the
// bitmap and the interval's image count start again either way. 0 or the failure.
int32_t JournalEndInterval(StorageFile* file);

// The commit point: committed end of the used area = end of the used area, committed length = the
// disk file's length, the committed copy = the live fields; block 0 written. 0 or the failure; a
// failed write of block 0 is followed by one that puts the last commit's header back (the header
// in memory is then the last commit's too), so that no part of the new one is taken for a commit.
int32_t JournalCommitPoint(StorageFile* file);

// The journal options before the call; sets them to `options`.
uint32_t JournalSetOptions(uint32_t options);

}  // namespace korva
