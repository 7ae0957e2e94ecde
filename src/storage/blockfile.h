// The engine's one door to its disk files (storage files and journals). Everything the engine
// asks of a file goes through these functions, which call the current BlockFileMethods: by
// default file access (fileaccess/fileio.h), and in tests a wrapper that counts, fails or
// shortens chosen calls. Files are named by file specifications (fileaccess/filespec.h).
//
// Statuses: 0 success; the negated Windows errors of file access (-2 missing file, -80 exists,
// -112 disk full, ...); kStatusEndOfFile for a read that found fewer bytes than asked.
#pragma once

#include <cstdint>

#include "fileaccess/fileio.h"
#include "fileaccess/filespec.h"

namespace korva {

// An open disk file. Embedded in the record of its owner, which must not move while it is open;
// zero (or after BlockFileClose) it is closed.
struct BlockFile {
  FAHandle handle;     // file access's handle, opened into this record (FAOpenInto)
  int32_t last_error;  // status of the last failed operation on this file
};

struct BlockFileMethods {
  // Creates a new empty file; fails (-80) when it exists.
  int32_t (*create)(const FAFileSpec* spec, uint32_t creator, uint32_t file_type);
  // Deletes the file; a missing file is success.
  int32_t (*remove)(const FAFileSpec* spec);
  // Opens an existing file for reading and writing.
  int32_t (*open)(BlockFile* file, const FAFileSpec* spec);
  int32_t (*close)(BlockFile* file);
  // Moves exactly `n` bytes at `offset`: 0, or the failure (kStatusEndOfFile for a short read).
  int32_t (*read_at)(BlockFile* file, uint32_t offset, void* buffer, uint32_t n);
  int32_t (*write_at)(BlockFile* file, uint32_t offset, const void* buffer, uint32_t n);
  int32_t (*get_size)(BlockFile* file, uint32_t* size);
  // Sets the file's length (cut or extended with zero bytes).
  int32_t (*set_size)(BlockFile* file, uint32_t size);
  // Asks the system to write the file's buffers to the disk.
  int32_t (*flush)(BlockFile* file);
};

// The implementation the engine uses when no other is set.
const BlockFileMethods* BlockFileDefaultMethods();
// Makes `methods` (nullptr: the default) the current implementation and returns the previous one.
// For tests; REQUIRES: no engine operation is running.
const BlockFileMethods* BlockFileSetMethods(const BlockFileMethods* methods);

// Each calls the current implementation. Every failure is also kept in `file->last_error` where a
// file is given.
int32_t BlockFileCreate(const FAFileSpec* spec, uint32_t creator, uint32_t file_type);
int32_t BlockFileDelete(const FAFileSpec* spec);
// On success `file` is open; on failure it stays closed. REQUIRES: `file` is closed.
int32_t BlockFileOpen(BlockFile* file, const FAFileSpec* spec);
// Asks for a read view of the open file (platform.h, "Read views"): from then on reads of it may
// be served from a memory mapping instead of the system. Only a file of the default methods, not
// held in memory, gets one; a test's methods, or a system that cannot map, leave the file as it
// was. Returns whether the file has a view; never a failure of the file.
bool BlockFileMapForReading(BlockFile* file);
// Closes an open file (a closed one gives 0). The record is closed afterwards either way.
int32_t BlockFileClose(BlockFile* file);
bool BlockFileIsOpen(const BlockFile* file);
int32_t BlockFileReadAt(BlockFile* file, uint32_t offset, void* buffer, uint32_t n);
int32_t BlockFileWriteAt(BlockFile* file, uint32_t offset, const void* buffer, uint32_t n);
int32_t BlockFileGetSize(BlockFile* file, uint32_t* size);
int32_t BlockFileSetSize(BlockFile* file, uint32_t size);
int32_t BlockFileFlush(BlockFile* file);

}  // namespace korva
