// Resource files: typed, numbered pieces of data ("resources") in one file, found through a map.
//
// Each resource is named by a four-character type and a 32-bit id and stored as a record: a 16-byte
// SRHeader followed by its data. A map record near the start of the file lists every record with
// its position, so a resource is found with one header read and one data read. The format, its
// constants and its records: resources/resfile_format.h and docs/resource-format.md.
//
// Files are reached through the store interface (storage/storeif.h). The forms without a
// StoreLocation name a plain file of file access; the forms with one name a file in the location
// (a folder, or a storage file). Every resource file starts at offset 0 of its own file.
//
// Byte order. A file is written in the byte order of the machine that writes it. Opening with
// kSROtherByteOrder declares the file to be in the other order: every header and map entry is then
// converted after reading and before writing. Resource data is never converted.
//
// Statuses: 0 (or a count where said) on success, negative on failure:
//   kStatusBadArgument  the record is not open (no tag); not a resource file ('mapl' missing, or
//                       shorter than 16 bytes); removal of a bookkeeping type; a record that does
//                       not carry the type and id it was expected to when marked deleted; a map
//                       entry index out of range
//   kStatusNotFound     no such resource; a map entry asked of a file without a map
//   kStatusOutOfMemory  no memory for a loaded resource or the map
//   kSRStatusDamaged    a count, offset or length read from the file that cannot be right (see
//                       resources/status.h)
//   kSRStatusMapLocked  the map buffer cannot be locked when the map is written back
//   file errors         passed up unchanged from the store interface (negated system errors,
//                       kStatusEndOfFile -38, ...)
// Every length and offset read from a file is checked before it is used: a damaged or truncated
// file gives a status, never an access outside a buffer or an allocation of its claimed size.
//
// Concurrency: an SRFile is used by one thread at a time; the layer takes no lock of its own.
#pragma once

#include <cstddef>
#include <cstdint>

#include "fileaccess/filespec.h"
#include "memory/buffer.h"
#include "memory/memblock.h"
#include "resources/resfile_format.h"
#include "resources/status.h"
#include "storage/storeif.h"

namespace korva {

// ---- The open resource file ---------------------------------------------------------------------

// 'srop': the tag of an open SRFile.
constexpr uint32_t kSRFileTag = 0x73726f70u;

// An open resource file. The caller owns the record (a zero-filled record is a closed one); the
// layer fills it at open and clears its tag at close.
//
//   field       meaning
//   file        the open file, a handle of the store interface
//   map         the map in memory, in the file's byte order: length = count * 16, capacity = the
//               map's room (on disk, or more once it grew); no block when the file has no map
//   map_slot    bytes of map room that the file holds on disk (the capacity last written)
//   map_offset  file offset of the 'rmap' record
//   count       number of map entries
//   tag         kSRFileTag while open, 0 after closing; every operation refuses a record without
//               it with kStatusBadArgument
//   flags       the open flags and the state bit kSRMapChanged
struct SRFile {
  SFHandle* file;
  BFBuffer map;
  int32_t map_slot;
  int32_t map_offset;
  int32_t count;
  uint32_t tag;
  uint32_t flags;
};

// Flags of SROpenResFile (and state bits of SRFile::flags). Only the low 16 bits reach the store
// interface as its open mode.
constexpr uint32_t kSROpenRead = 0x0001;         // read only
constexpr uint32_t kSROpenWrite = 0x0002;        // write only
constexpr uint32_t kSROpenReadWrite = 0x0003;    // read and write (0 means the same)
constexpr uint32_t kSROpenInMemory = 0x4000;     // keep the whole file in memory while open
constexpr uint32_t kSROtherByteOrder = 0x20000;  // the file is in the other byte order
constexpr uint32_t kSRMapChanged = 0x40000;      // state: the map in memory differs from the disk's

// Flags of SRCreateResFile (kSROtherByteOrder is taken too: the file is written in the other
// order).
constexpr uint32_t kSRCreateReplace = 0x1;  // delete an existing file of that name first
constexpr uint32_t kSRCreateNoMap = 0x2;    // create the file without a map

// Flags of SRFindResource and the operations built on it.
constexpr uint32_t kSRFindInMap = 0x8000;  // search the map, then scan the file from its start
constexpr uint32_t kSRFindScan = 0x0001;   // (without kSRFindInMap) scan on from the position
constexpr uint32_t kSRFindHere = 0x0000;   // check the record at the current position only

// Flags of SRAddResource.
constexpr uint32_t kSRAddHeaderOnly = 0x1;  // write only the header; the data follows separately

// ---- Creating, opening, closing -----------------------------------------------------------------

// Creates a new resource file: creates the file (through the store interface, with `creator` and
// `file_type`, four-character codes), opens it for reading and writing, writes its 'mapl' header
// and, unless kSRCreateNoMap, an empty map of `map_entries` * 16 bytes at offset 16 (map_entries
// below 1 means 64: a 1056-byte file), and closes it. With kSRCreateReplace an existing file is
// deleted first; without it an existing file fails (-80 for a plain file). Returns 0, or the first
// failure (the result of closing only when everything before it succeeded); kStatusBadArgument
// for a map too large for a file. A file left behind by a failure is not deleted.
int32_t SRCreateResFile(const FAFileSpec* spec, uint32_t creator, uint32_t file_type,
                        uint32_t flags, int32_t map_entries);
int32_t SRCreateResFile(const StoreLocation* location, const FAFileSpec* spec, uint32_t creator,
                        uint32_t file_type, uint32_t flags, int32_t map_entries);

// Opens the resource file `spec` into `file`: clears the record, opens the file with flags &
// 0xffff, reads the 'mapl' header and loads the map (when the file has one) into memory, and
// leaves the file positioned at 0. Returns 0 with the record open (the caller closes it with
// SRCloseResFile), or a status with nothing open and the record without its tag:
// kStatusBadArgument when the file is no resource file (also when it is in the other byte order
// than `flags` says: its first type then reads 'lpam'), the open's failure (SFGetError), a map
// that cannot be read in full (kStatusEndOfFile), kSRStatusDamaged for a map whose entry count
// exceeds its room, kStatusOutOfMemory. A map offset whose header is not an 'rmap' record leaves
// the file open without a map. REQUIRES: `file` is not open.
int32_t SROpenResFile(SRFile* file, const FAFileSpec* spec, uint32_t flags);
int32_t SROpenResFile(const StoreLocation* location, SRFile* file, const FAFileSpec* spec,
                      uint32_t flags);

// Closes the file: writes a changed map back (SRWriteMap), disposes of the map buffer, closes the
// file and clears the tag. The record is closed whatever happens. Returns 0, or the first failure
// of writing the map back or of closing the file; kStatusBadArgument for a record without its tag.
int32_t SRCloseResFile(SRFile* file);

// As SROpenResFile with read and write; when that fails, the same name in the settings folder
// (FAFindFolder with `folder_flags`); when it is missing there too (-2), creates it there with
// `creator` and `file_type`, opens it and calls `init` (when given) with (1, file, arg).
using SRInitFunc = int32_t (*)(int32_t what, SRFile* file, void* arg);
constexpr int32_t kSRInitCreated = 1;
struct SRSettings {
  uint32_t folder_flags;  // FAFindFolder flags (fileaccess/folders.h), e.g. kFAFolderPrefs
  uint32_t creator;       // four-character creator of a new file
  uint32_t file_type;     // four-character preferences file type of a new file
  SRInitFunc init;        // optional: fills a new file
  void* arg;
};
// Returns 0 with `file` open; or the failure with nothing open: of the last open tried, of the
// settings folder, of creating the file, or a negative result of `init` (the new file is then
// closed; it stays on disk). REQUIRES: `file` is not open.
int32_t SROpenOrCreateResFile(SRFile* file, const FAFileSpec* spec, const SRSettings* settings);

// ---- Finding and reading ------------------------------------------------------------------------
//
// A search key is an SRHeader of which only type and id count, kSRAnyType / kSRAnyId matching
// anything. On success the key is overwritten with the header as stored (type, id, reserved,
// length) and the file is positioned right after that header, on the resource's data.

// Finds a resource:
//   - with kSRFindInMap: the first map entry (in map order) whose type and id match wins and its
//     record's header is read. When the map has none (or the file no map) the records are scanned
//     from the start of the file.
//   - with other non-zero flags: the records are scanned from the current position.
//   - with 0: only the record at the current position is checked.
// A scan reads each record's header in turn, skipping the data of those that do not match.
// Returns 0; kStatusNotFound when nothing matches (the scan ran into the end of the file);
// kSRStatusDamaged when the header that a map entry points at disagrees with the entry; a file
// error for a header that could not be read whole (kStatusEndOfFile for one cut short).
int32_t SRFindResource(SRFile* file, SRHeader* key, uint32_t flags);

// SRFindResource, then a new relocatable block of the stored data length filled with the data.
// On success returns 0 and stores the block in `*out`: the caller owns it (MBDispose). On failure
// stores nullptr: the statuses of SRFindResource, kStatusOutOfMemory, the read's failure
// (kStatusEndOfFile when the data runs past the end of the file; no block of that size is tried).
int32_t SRGetResource(SRFile* file, SRHeader* key, uint32_t flags, MBHandle* out);
// As SRGetResource, the block made with `room` further bytes of storage (MBNewWithRoom), for a
// caller that grows it by up to that much.
int32_t SRGetResourceWithRoom(SRFile* file, SRHeader* key, uint32_t flags, size_t room,
                              MBHandle* out);

// SRGetResource of (type, id) with kSRFindInMap; `*length` (optional) gets the data length (0 on
// failure).
int32_t SRLoadResource(SRFile* file, uint32_t type, uint32_t id, MBHandle* out, int32_t* length);

// Finds (type, id) with kSRFindInMap and copies at most `size` bytes of its data into `buffer`.
// Returns the number of bytes copied, or a status as SRGetResource (nothing is allocated).
int32_t SRReadResourceInto(SRFile* file, uint32_t type, uint32_t id, void* buffer, int32_t size);

// Finds the resource as SRFindResource does and appends its data to `buffer` (emptied first unless
// `keep`), growing it by its step. Returns 0 with `*length` (optional) = the data length; on
// failure the buffer keeps its former length (it may have been emptied unless `keep`).
int32_t SRAppendResource(SRFile* file, SRHeader* key, uint32_t flags, BFBuffer* buffer, bool keep,
                         int32_t* length);

// Reads `count` bytes at the current position (on a resource's data after a find or a walk step).
// 0 when all were read, else the read's failure (kStatusEndOfFile for a short read).
int32_t SRReadData(SRFile* file, void* buffer, int32_t count);

// The map entry `index` (0 is the first added) in machine byte order. 0; kStatusNotFound for a
// file without a map; kStatusBadArgument for an index outside 0 ... count - 1.
int32_t SRGetMapEntry(SRFile* file, int32_t index, SRMapEntry* out);

// ---- Walking the records ------------------------------------------------------------------------

// A walk position: every record of the file in file order, bookkeeping and deleted ones included,
// through a type and an id filter (kSRAnyType / kSRAnyId let everything pass).
struct SRPos {
  int32_t offset;   // offset of the current record's header; -1 once the end was passed
  uint32_t type;    // type filter
  uint32_t id;      // id filter
  int64_t size;     // total size of the current record: 16 + its data length (0 before the first)
  SRHeader header;  // the current record's header, in machine byte order
};

// Starts a walk: offset 0, the filters, size 0.
void SRInitPos(SRPos* pos, uint32_t type, uint32_t id);

// Advances to the next record that passes both filters: repeatedly moves the offset on by the
// current record's size and reads the header there. Returns 0 at such a record (the header in
// `pos`, the file positioned on its data); 1 at the end of the file (no whole header left there,
// or a record reaching beyond 32-bit offsets), the offset then -1; or the read's failure (a read
// that came back short of a header the file holds gives kStatusEndOfFile, never the end).
int32_t SRNextResource(SRFile* file, SRPos* pos);

// Walks every record from offset 0 and calls `fn` for each one whose type and id match `key`
// (kSRAnyType / kSRAnyId match anything), with its header and the offset of that header, the file
// positioned on its data. The walk then goes on after the data, wherever `fn` left the position.
// A negative result of `fn` stops the walk and is returned; the end of the file gives 0; a read
// failure is returned.
using SRForEachFunc = int32_t (*)(SRFile* file, const SRHeader* header, int32_t offset,
                                  void* context);
int32_t SRForEachResource(SRFile* file, const SRHeader* key, SRForEachFunc fn, void* context);

// ---- Writing ------------------------------------------------------------------------------------
//
// Placement rule (file with a map), for a resource of type T, id I and data length L:
//   1. the map lists (T, I) with length L: the record is written over it in place;
//   2. the map lists (T, I) with another length: the new record is appended, and then the old one
//      marked deleted;
//   3. the map does not list (T, I): a deleted record ('rdel' entry) of length exactly L is reused,
//      its map entry becoming (T, I)'s; without one, the record is appended.
// Appending writes at the end of the file and adds a map entry (T, I, offset, L) after the last
// one; the map grows in memory in steps of 1024 bytes and moves to the end of the file only when it
// is written back and no longer fits its room. In a file without a map a record is always appended.
// Marking deleted: the record's type goes to its reserved field and its type (and its map entry's)
// becomes 'rdel'. Every change of the map sets kSRMapChanged. A failed SRAddResource leaves the
// map, and the resource it was to replace, as they were (bytes written before the failure may
// remain, listed nowhere, at the end of the file).

// Adds (or replaces) a resource. `record` is an SRHeader in machine byte order (type, id, reserved
// 0, length = L) immediately followed in memory by the L data bytes; with kSRAddHeaderOnly only
// the header is written (and the record need not hold the data). The record goes where the
// placement rule says, in one write in a file of the machine's byte order. Returns 0; the write's
// failure; kStatusBadArgument for a bookkeeping type ('mapl', 'rmap', 'rdel') or a length above
// 2^31 - 17; kSRStatusDamaged when the record to be overwritten is not where its map entry says;
// kStatusOutOfMemory when the map cannot grow. REQUIRES: `record` holds 16 + L bytes (16 with
// kSRAddHeaderOnly).
int32_t SRAddResource(SRFile* file, const void* record, uint32_t flags);

// The two halves of SRAddResource for data written separately: the header placed by the rule
// (the file is then positioned where the data goes), and the data at the current position.
int32_t SRWriteResourceHeader(SRFile* file, const SRHeader* header);
int32_t SRWriteResourceData(SRFile* file, const void* data, int32_t length);
// Both halves for (type, id, reserved, `length` bytes of `data`).
int32_t SRWriteResource(SRFile* file, uint32_t type, uint32_t id, uint32_t reserved,
                        const void* data, int32_t length);

// Builds the record (header with reserved 0 and `length`, then a copy of the data) in a fixed
// block and adds it (SRAddResource, flags 0). Returns SRAddResource's result, or
// kSRStatusNoRecordBlock (-1) when the block cannot be allocated.
int32_t SRAddResourceBytes(SRFile* file, uint32_t type, uint32_t id, const void* data,
                           int32_t length);

// Finds (key's type and id) in the map and overwrites its data in place with the stored length
// from `data`, then flushes. The key gets the stored header. 0; kStatusNotFound when the map does
// not list it; the failures of SRFindResource and of the write. REQUIRES: `data` holds the stored
// length's bytes (read it from the key after a find, or know it).
int32_t SRUpdateResource(SRFile* file, SRHeader* key, const void* data);

// Marks the resource (type, id) deleted (kSRAnyType / kSRAnyId match anything; deleted entries
// are passed over). 0; kStatusBadArgument for the types 'mapl', 'rmap' and 'rdel' or a record
// that does not carry the entry's type and id; kStatusNotFound when the map does not list it (or
// the file has no map).
int32_t SRRemoveResource(SRFile* file, uint32_t type, uint32_t id);

// Writes the map back: when the map's capacity exceeds its room on disk, the map goes to the end
// of the file (its room becoming the capacity) and the old 'rmap' record is marked deleted; the
// 'mapl' header names the map's offset; the 'rmap' header (count, capacity) and the map, padded
// with zeros to the capacity, are written there. Clears kSRMapChanged. 0; kStatusNotFound for a
// file without a map; kSRStatusMapLocked; the write's failure.
int32_t SRWriteMap(SRFile* file);

// ---- Copying ------------------------------------------------------------------------------------

// Asked (kSRCopyAsk, header) before each resource, a non-zero answer skipping it, and told
// (kSRCopyDone, header) after each copy, its answer ignored.
constexpr int32_t kSRCopyAsk = 0;
constexpr int32_t kSRCopyDone = 1;
using SRCopyFilter = int32_t (*)(int32_t phase, const SRHeader* header, void* context);

// Opens both resource files for reading and writing and copies every resource of `source` (in file
// order; the 'mapl', 'rmap' and 'rdel' records excepted) into `destination` by the placement rule,
// through a block of 4096 bytes that grows to the largest resource. Both are closed. Returns 0, or
// the first failure (the destination keeps what was copied before it).
int32_t SRCopyResFile(const FAFileSpec* source, const FAFileSpec* destination, SRCopyFilter filter,
                      void* context);

}  // namespace korva
