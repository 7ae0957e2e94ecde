// The stand-in's data file: one storage file of the plug-in's own engine (storage/store.h) that
// holds the records of every company and archive, one stored file per company and archive
// (record_store.h). It is opened with journaling, so that a crash brings it back to its last
// commit at the next open, and the model commits it after every change it reports as done
// (model.h, FinishChange).
//
// States of a DataFile:
//
//     closed --DataFileOpen--> open --change--> open, changed --DataFileCommit--> open
//                                                    |    ^
//                                   failure noted ---+    +--- DataFileRollback (to the last
//                                   commit)
//     open --DataFileClose--> closed
//
// The engine journals one storage file at a time per process, so a process has at most one data
// file open; and a data file is open in one process at a time: the open holds an exclusive lock
// on it (on POSIX systems an advisory lock of the whole file; on Windows the file's own sharing
// rules), so that a second host started on the same application folder is refused instead of
// writing over the first one's blocks.
#pragma once

#include <cstdint>
#include <string>

namespace korva {
struct StorageFile;
}

namespace ozr {

// The storage file's creator and file-type codes.
constexpr uint32_t kDataFileCreator = 0x4B52564Fu;  // 'KRVO'
constexpr uint32_t kDataFileType = 0x4F5A5244u;     // 'OZRD'

// The stand-in's own status for a data file that does not hold together: the engine's check
// finds problems in it, or a store's header is cut short or contradicts itself. Damage is never
// taken for another layout: the data file is refused and left as it is (kstore check tells more).
constexpr int32_t kDataFileDamaged = -1100;

struct DataFile {
  korva::StorageFile* file = nullptr;  // open while not null; owned
  std::string path;                    // as the platform writes it
  bool temporary = false;              // deleted with its journal when closed
  bool changed = false;                // something was written since the last commit
  int32_t failure = 0;                 // the first failure since the last commit, 0 none
  bool broken = false;                 // a rollback failed: no more changes are made
  int lock = -1;                       // the descriptor that holds the lock (POSIX), -1 none
};

// Notes a failure of the engine on the data file (the first one since the last commit is kept)
// and returns it. 0 notes nothing.
int32_t NoteFailure(DataFile* data, int32_t status);

// Opens the storage file at `path` with journaling, creating it first when there is no file of
// that name (a left-over journal of a file that is gone is discarded with it). A `temporary` file
// is always created anew and deleted by DataFileClose. A file that was there is checked whole, as
// kstore check does, before anything else reads it. 0, with *created telling whether the file is
// new; or the failure, `data` staying closed and the file as it was: kStatusSharingViolation
// while another process has the file open, kStoreNotStorageFile for a file of another kind,
// kDataFileDamaged when the check finds problems (or cannot be made: the file does not read), the
// engine's other failures. REQUIRES: `data` is closed.
int32_t DataFileOpen(DataFile* data, const std::string& path, bool temporary, bool* created);

// Makes a commit point of everything written since the last one, with the next stamp (block 0's
// stamp counts the commits, so that no two commits in a row look alike to the journal). 0 when
// the commit stands, `changed` and `failure` cleared. When the commit fails the data file is
// rolled back to its last commit; that is this one when the failure came after its commit point
// was written (then 0 as well), else the one before (the failure is returned; a failed rollback
// leaves the file `broken`).
int32_t DataFileCommit(DataFile* data);

// Brings the data file back to its last commit (the engine's rollback; open stored files stay
// open, their cursors before their first entry). 0, or the failure (the file is then `broken`).
// Clears `changed` and `failure` on success.
int32_t DataFileRollback(DataFile* data);

// Closes the data file. REQUIRES: every stored file of it was closed first (the record stores are
// gone). What was written since the last commit is rolled back first (a change the model did not
// finish never becomes a commit of the close). A temporary file is deleted with its journal.
// 0 or the first failure; `data` is closed afterwards either way.
int32_t DataFileClose(DataFile* data);

// The journal's path beside the data file at `path` (the engine names it by the byte 0xFE and the
// file's name).
std::string JournalPathOf(const std::string& path);

}  // namespace ozr
