// Stored files: named byte streams inside a storage file made for them ('*BJM'). Each stored file
// has a cluster of its own (cluster.h) whose owner data holds its 54-byte header, and a tree of
// list blocks that addresses its 1004-byte data blocks (format.h). The directory, index 0 of the
// root cluster (key type 5: names compare without regard to case, at most 99 characters; unique;
// no data), maps each name to its cluster's address.
//
// The operations give a stored file what file access gives a plain file: create, delete, open,
// read, write, position, flush, close; and the store interface (storage/storeif.h) hands out their
// handles beside plain ones. Byte n of a stored file lies in data block n / 1004 at payload offset
// n mod 1004; data blocks are numbered from 0 in the order they were added.
//
// Handles. A StoredFile begins like every open handle of the library: the link word, then the kind
// tag 'BJFH' (cleared by the close). A handle opened with data access pins at most one data block
// (its current block) and gives the block cache one slot of its own, so the cache never runs out of
// unpinned slots. Sharing, as plain files have it: at most one handle that may write (open mode
// with the write bit: 0, 2 or 3) beside any number of read-only ones (mode 1); a second writer is
// refused with kStatusSharingViolation, and so is a delete or an emptying while any handle on the
// stored file is open. A read-only handle refuses to write with kStatusAccessDenied.
//
// Every operation first answers kStoreNotInitialised when the engine was not initialised, then
// holds the store lock and the block lock for its whole length; a handle is used by one thread at
// a time. Statuses: kStatusFileNotFound (-2) no such name; kStoreNameExists; kStatus-
// EndOfFile (-38); kStoreBadBlockRef a stored file without a root list block; kStoreBadBlockNumber
// a block number beyond the data blocks, or a new data block for a position not at a block start;
// kStatusBadArgument a handle without the tag, a negative position; kStatusOutOfRange; kStatus-
// OutOfMemory; the failures of the cache and of file access pass through. A read or write that
// stops part way returns the bytes moved; the handle's last error says why.
#pragma once

#include <cstddef>
#include <cstdint>

#include "fileaccess/fileio.h"
#include "fileaccess/filespec.h"
#include "korva/status.h"
#include "storage/btree.h"
#include "storage/cache.h"
#include "storage/cluster.h"
#include "storage/format.h"
#include "storage/lockedlist.h"

namespace korva {

struct StorageFile;

// ---- Statuses -----------------------------------------------------------------------------------

// A stored file of that name exists.
constexpr int32_t kStoreNameExists = StatusCode(0xff7ffff6u);
// A block number beyond the data blocks, or a new data block for a position not at a block start.
constexpr int32_t kStoreBadBlockNumber = StatusCode(0xff7ffff5u);

// ---- The stored-file header
// -----------------------------------------------------------------------
//
// The first 54 bytes of the cluster's owner data, big-endian:
//
//   OFFSET SIZE DESCRIPTION
//   0x00   4    file-type code
//   0x04   4    length in bytes
//   0x08   2    kind value (1 for files created through the store interface)
//   0x0A   2    creation date: a day number
//   0x0C   4    creation time: milliseconds since midnight, in whole seconds
//   0x10   2    modification date
//   0x12   4    modification time
//   0x16   4    0
//   0x1A   4    list descriptor: address of the root list block ('*LSR'); 0 for a header file
//   0x1E   4      payload bytes per data block: 1004
//   0x22   4      -1
//   0x26   4      0
//   0x2A   4      0 at creation, plus 247 for each list block added beside another
//   0x2E   4      number of data blocks
//   0x32   4      address of the list block that received the last data block
constexpr size_t kStoredHeaderSize = 54;
constexpr uint16_t kStoredKindInterface = 1;

struct StoredListDescriptor {
  uint32_t root;
  uint32_t payload;
  uint32_t reserved;  // -1
  uint32_t zero;
  uint32_t capacity;  // 247 per list block added beside another
  uint32_t blocks;    // data blocks
  uint32_t last;      // the list block that received the last data block
};

struct StoredFileHeader {
  uint32_t file_type;
  uint32_t length;
  uint16_t kind;
  uint16_t created_date;
  uint32_t created_time;
  uint16_t modified_date;
  uint32_t modified_time;
  uint32_t zero;
  StoredListDescriptor list;
};

void StoredHeaderDecode(const uint8_t* bytes, StoredFileHeader* out);
void StoredHeaderEncode(const StoredFileHeader& header, uint8_t* bytes);

// ---- Handles
// ----------------------------------------------------------------------------------------

// 'BJFH': the tag of an open stored-file handle.
constexpr uint32_t kStoredFileTag = FourCharCode("BJFH");

// Handle flags; the low 2 bits are the access bits of the caller's open mode (kFAOpenRead,
// kFAOpenWrite, both or neither), its other bits are not kept.
constexpr uint32_t kStoredClusterOpen = 0x0400;   // the cluster is open
constexpr uint32_t kStoredNameFound = 0x0800;     // the name was found in the directory
constexpr uint32_t kStoredDataAccess = 0x4000;    // the handle reads and writes data
constexpr uint32_t kStoredEngineMemory = 0x8000;  // the engine allocated the handle and frees it
constexpr uint8_t kStoredDataReady = 255;

// An open stored file. Fields in order: the shared handle header (link, tag), the identity, the
// header, the cluster, and the data access state.
struct StoredFile {
  ListLink link;             // in the storage file's list of open stored files
  uint32_t tag;              // kStoredFileTag while open
  uint32_t cluster_address;  // the stored file's identity
  StorageFile* storage;
  int32_t last_error;       // of the last operation on this handle
  StoredFileHeader header;  // host order; the length is `length` while data access is on
  uint32_t flags;           // kStored... and the open mode
  uint8_t data_access;      // kStoredDataReady once set up
  ClusterContext cluster;
  // Data access.
  int32_t position;
  int32_t length;
  bool header_changed;
  int32_t current_block;   // the number of the pinned data block, -1 for none
  int32_t block_offset;    // the position's offset in the current block
  int32_t block_left;      // bytes from there to the block's end
  int32_t payload;         // 1004
  uint8_t* current_image;  // the current block's cache image (pinned)
  bool current_changed;
  CacheSlot* slot;             // the slot given to the cache
  StoredListDescriptor* list;  // &header.list
  uint32_t owner;              // the cluster address new data blocks carry
};

// ---- Operations on names
// ------------------------------------------------------------------------------

// Creates the stored file `name` (empty, with a root list block), with the kind value, the
// file-type code, and creation and modification stamps from the local clock. 0; kStoreNameExists
// when the directory holds the name in any case of its letters; kStatusBadArgument for a null or
// empty name. Names are cut to 99 characters.
int32_t StoreCreateFile(StorageFile* file, const char* name, uint16_t kind, uint32_t file_type);
// As StoreCreateFile with kind value 0 and no block list: the stored file holds a header and
// indexes only (an open with data access gives kStoreBadBlockRef).
int32_t StoreCreateHeaderFile(StorageFile* file, const char* name, uint32_t file_type);
// Deletes the stored file: its directory entry first, then its data and list blocks, its indexes
// and its cluster go to the free list (a failure there leaves blocks unused, never a name on freed
// blocks). 0, kStatusFileNotFound, kStatusSharingViolation while a handle on it is open, or the
// failure of the directory delete.
int32_t StoreDeleteFile(StorageFile* file, const char* name);
// Frees the stored file's data and list blocks, gives it a new empty root list block and length 0,
// and writes its header back. 0, kStatusFileNotFound, kStatusSharingViolation while a handle on it
// is open, kStoreBadBlockRef for a header file.
int32_t StoreEmptyFile(StorageFile* file, const char* name);
// Copies the header of the stored file `name` into `header` (host order) and its cluster address
// into `cluster` (both optional). 0 or kStatusFileNotFound.
int32_t StoreGetFileHeader(StorageFile* file, const char* name, StoredFileHeader* header,
                           uint32_t* cluster);

// ---- Opening and closing
// -------------------------------------------------------------------------------

// Opens the stored file `name` with data access; `mode` is the open mode (kFAOpenRead for reading
// only; 0, kFAOpenWrite or kFAOpenReadWrite for reading and writing). Returns a new handle owned
// by the caller until StoreCloseFile, positioned at 0; or null, the reason being the engine's last
// stream error (StoreFileError(nullptr)): kStatusFileNotFound, kStoreBadBlockRef,
// kStatusSharingViolation, kStatusOutOfMemory, read failures.
StoredFile* StoreOpenFile(StorageFile* file, const char* name, uint32_t mode);
// As StoreOpenFile into `handle`, memory the caller owns (not to move while open; StoreCloseFile
// does not free it). 0 or the failure (the handle is then not open).
int32_t StoreOpenFileInto(StorageFile* file, StoredFile* handle, const char* name, uint32_t mode);
// Opens the stored file `name` without data access: the handle serves to read the header (and to
// define and open the stored file's own indexes). The handle is returned even when the open
// failed (null only without memory); its last error tells, and StoreCloseFile releases it either
// way.
StoredFile* StoreOpenFileInfo(StorageFile* file, const char* name, uint32_t mode);
// Flushes the handle (StoreFlushFile), releases its current block and cache slot, closes its
// cluster, leaves the list of open stored files, clears the tag, frees a handle the engine
// allocated, and writes back every changed block of the storage file. 0 or the first failure;
// as with plain files, a handle of the engine whose close failed stays allocated (tagged, with
// nothing open) and a second close releases it. kStatusBadArgument for a handle without the tag.
int32_t StoreCloseFile(StoredFile* handle);

// ---- Reading, writing, positions
// -------------------------------------------------------------------------
//
// Origins are those of file access: 0 from the start, 1 from the current position, any other
// value from the end.

// Reads up to `count` bytes at `offset` from `origin` into `buffer`. Returns the bytes read;
// fewer than `count` leave kStatusEndOfFile (or the failure) as the handle's last error.
// kStatusEndOfFile only at the stored file's length: a byte before it that the file does not
// hold (its block beyond the storage file's end, missing from the list tree, numbered wrongly,
// or past its block's bytes in use) is damage, kStoreDamaged.
int32_t StoreReadFile(StoredFile* handle, void* buffer, int32_t count, int origin, int32_t offset);
// Writes `count` bytes at `offset` from `origin`; a position beyond the length first fills the
// gap with zero bytes. Returns the bytes written (the handle's last error says why when fewer).
// In write mode 3 the written blocks and the header reach the disk before it returns.
int32_t StoreWriteFile(StoredFile* handle, const void* buffer, int32_t count, int origin,
                       int32_t offset);
// Positions at `offset` from `origin`. 0; kStatusBadArgument for a negative position;
// kStatusEndOfFile beyond the length (the position is left).
int32_t StoreSetPos(StoredFile* handle, int origin, int32_t offset);
// The position and the length of the stored file (or a negative status); both clear the engine's
// last stream error.
int32_t StoreGetPos(StoredFile* handle);
int32_t StoreGetEOF(StoredFile* handle);
// Writes the handle's current block and header into its cluster and everything changed to disk
// (the journal first). 0 or the first failure.
int32_t StoreFlushFile(StoredFile* handle);
// The handle's last error, or without a handle the engine's last stream error.
int32_t StoreFileError(const StoredFile* handle);

// ---- Indexes of a stored file's own cluster
// ------------------------------------------------------------------

// IndexDefine and IndexOpen (cluster.h) on the cluster of the open stored file. REQUIRES nothing
// of the handle's data access; kStatusBadArgument for a handle without the tag, kStatusAccessDenied
// for a read-only handle's IndexDefineOnFile.
int32_t IndexDefineOnFile(StoredFile* handle, int32_t index_number, uint32_t flags,
                          uint32_t key_type, uint32_t key_length, uint32_t data_length);
int32_t IndexOpenOnFile(StoredFile* handle, IndexCursor* cursor, int32_t index_number,
                        uint32_t mode);

// ---- Import and export
// ------------------------------------------------------------------------------------

// Flags of StoreImportFile.
constexpr uint32_t kStoreImportReplace = 0x1000;  // delete the stored file first
constexpr uint32_t kStoreImportCreate = 0x8000;   // create it (kind value and type code)

// Told (arg, -1, total) before the first chunk and (arg, bytes so far, total) after each one; a
// nonzero answer stops the copy with kStatusStopped. File access's copies are told the same way.
using StoreProgressFunc = FAProgressFunc;

// Copies the plain file `source` into the stored file `name` chunk by chunk (chunk size as
// FACopyChunkSize says), writing at the stored file's position from 0 on. With
// kStoreImportReplace the stored file is deleted first (a missing one is fine); with
// kStoreImportCreate it is created with `kind` and `file_type`. 0 or the first failure.
int32_t StoreImportFile(StorageFile* file, const char* name, const FAFileSpec* source,
                        uint16_t kind, uint32_t file_type, uint32_t flags, int32_t chunk_size,
                        StoreProgressFunc progress, void* arg);
// Copies the stored file `name` into the plain file `destination`, created and opened through
// FACreateFile with `creator`, `file_type` and kFACreateOpen plus the kFACreateReplace of `flags`
// (without it an existing destination fails with -80). 0 or the first failure.
int32_t StoreExportFile(StorageFile* file, const FAFileSpec* destination, const char* name,
                        uint32_t creator, uint32_t file_type, uint32_t flags, int32_t chunk_size,
                        StoreProgressFunc progress, void* arg);

// ---- Enumeration
// ---------------------------------------------------------------------------------------------

// Room for a name in StoredFileInfo: the directory's 99 characters and a NUL.
constexpr int kStoredNameSize = 100;

struct StoredFileInfo {
  char name[kStoredNameSize];  // as stored in the directory
  uint32_t cluster_address;
  StoredFileHeader header;
};

// The first stored file in name order (case ignored), and the one after `info`'s. 0 with `info`
// filled; kIdxEnd when there is none (more); read failures; kStoreDamaged when the directory's
// next key holds a zero byte (no text names it, so the walk could not go past it). The
// enumeration follows the names, so creating and deleting files in between is allowed.
int32_t StoreFirstFile(StorageFile* file, StoredFileInfo* info);
int32_t StoreNextFile(StorageFile* file, StoredFileInfo* info);

// ---- Checking
// ------------------------------------------------------------------------------------------------

// Codes of the stored-file check's report.
constexpr uint32_t kStoredCheckVisit = 0xb;   // before each list block
constexpr uint32_t kStoredCheckList = 0xc;    // a list block breaks the list-block invariants,
                                              // or its first block number is not its place
constexpr uint32_t kStoredCheckData = 0xd;    // a data block: wrong tag, address, number or owner
constexpr uint32_t kStoredCheckCounts = 0xe;  // the tree's data blocks, the header's count, the
                                              // length and the last list block disagree
constexpr uint32_t kStoredCheckBound = 0xf;   // the walk reached more blocks than the file has
                                              // (entries that meet again); the walk ends

// Told about the check: (code, block address, reasons of a list-block problem or 0, argument). A
// nonzero answer stops the check with kStatusStopped.
using StoredCheckReport = int32_t (*)(uint32_t code, uint32_t address, uint32_t reasons, void* arg);

// Checks the list tree of the stored file whose cluster is at `cluster_address`: every list block
// against the list-block invariants (the root '*LSR', the others '*LSA'), each one's first block
// number against its place, every data block's tag, address, number and owner, and the header's
// block count, length and last list block. `visit` (optional) is called for every block reached
// (list and data blocks, their addresses) so that a caller can see which blocks the file holds.
// A block named beyond the file's end, off the block grid or saying another address is a problem
// of its list or data block, and the walk goes on; the walk reaches at most as many blocks as the
// file has (kStoredCheckBound, then it ends). 0 when sound; kStoreBadListBlock when problems were
// found (each told to `report`); kStatusStopped; read failures of the disk and of the cluster.
int32_t StoreCheckFile(StorageFile* file, uint32_t cluster_address, StoredCheckReport report,
                       void* arg, void (*visit)(uint32_t address, void* arg));

// ---- For the storage-file lifecycle (store.cc, store_commit.cc)
// ------------------------------------------

// Closes every open stored file of `file`. The first failure.
int32_t StoredFileCloseAll(StorageFile* file);
// Writes every open stored file's current block and header into its cluster and the cluster's
// descriptors and header into the cache. The first failure.
int32_t StoredFilesSync(StorageFile* file);
// Unpins every open stored file's current block (before the cache forgets the file's blocks).
void StoredFilesRelease(StorageFile* file);
// After a rollback: every open stored file reads its header again from its cluster (the position
// kept within the length); a handle whose stored file no longer exists keeps its tag but loses
// its cluster and data access, its last error telling.
void StoredFilesRefresh(StorageFile* file);

}  // namespace korva
