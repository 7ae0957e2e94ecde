// The file functions shared by both platform implementations: the open-file record, its
// position, the checks of records and arguments, and the file methods in use (the system's unless
// a test put others in their place).
#include "platform/platform.h"

namespace korva {
namespace {

// The methods in use; nullptr means the system's. Set only while no other thread uses a file
// (OsUseFileMethods), so plain reads of it need no lock.
const OsFileMethods* g_methods = nullptr;

const OsFileMethods* Methods() {
  return g_methods != nullptr ? g_methods : OsSystemFileMethods();
}

// The check every transfer starts with: an open record with the access, and a place in the file.
uint32_t CheckTransfer(const OsFile* file, uint32_t access, int64_t offset, uint32_t* done) {
  *done = 0;
  if (!OsFileIsOpen(file)) return kOsErrInvalidHandle;
  if (!(file->access & access)) return kOsErrAccessDenied;
  if (offset < 0) return kOsErrNegativeSeek;
  return kOsOk;
}

}  // namespace

const OsFileMethods* OsFileMethodsInUse() {
  return Methods();
}

void OsUseFileMethods(const OsFileMethods* methods) {
  g_methods = methods;
}

void OsFileInit(OsFile* file) {
  file->handle = kOsNoFile;
  file->access = 0;
  file->share = 0;
  file->device = 0;
  file->inode = 0;
  file->next_open = nullptr;
  file->position = 0;
  file->view = nullptr;
}

bool OsFileIsOpen(const OsFile* file) {
  return file != nullptr && file->handle != kOsNoFile;
}

uint32_t OsFileOpen(OsFile* file, const char* path, uint32_t access, uint32_t share,
                    OsDisposition disposition) {
  OsFileInit(file);
  const uint32_t error = Methods()->open(file, path, access, share, disposition);
  if (error != kOsOk) OsFileInit(file);
  return error;
}

uint32_t OsFileClose(OsFile* file) {
  if (!OsFileIsOpen(file)) return kOsErrInvalidHandle;
  const uint32_t error = Methods()->close(file);
  OsFileInit(file);
  return error;
}

uint32_t OsFileReadAt(OsFile* file, void* buffer, uint32_t count, int64_t offset, uint32_t* done) {
  const uint32_t error = CheckTransfer(file, kOsAccessRead, offset, done);
  if (error != kOsOk) return error;
  return Methods()->read_at(file, buffer, count, offset, done);
}

uint32_t OsFileWriteAt(OsFile* file, const void* buffer, uint32_t count, int64_t offset,
                       uint32_t* done) {
  const uint32_t error = CheckTransfer(file, kOsAccessWrite, offset, done);
  if (error != kOsOk) return error;
  return Methods()->write_at(file, buffer, count, offset, done);
}

uint32_t OsFileRead(OsFile* file, void* buffer, uint32_t count, uint32_t* done) {
  if (!OsFileIsOpen(file)) {
    *done = 0;
    return kOsErrInvalidHandle;
  }
  const uint32_t error = OsFileReadAt(file, buffer, count, file->position, done);
  file->position += *done;
  return error;
}

uint32_t OsFileWrite(OsFile* file, const void* buffer, uint32_t count, uint32_t* done) {
  if (!OsFileIsOpen(file)) {
    *done = 0;
    return kOsErrInvalidHandle;
  }
  const uint32_t error = OsFileWriteAt(file, buffer, count, file->position, done);
  file->position += *done;
  return error;
}

uint32_t OsFileSeek(OsFile* file, int64_t offset, int origin, int64_t* position) {
  if (!OsFileIsOpen(file)) return kOsErrInvalidHandle;
  int64_t base;
  switch (origin) {
    case 0:
      base = 0;
      break;
    case 1:
      base = file->position;
      break;
    case 2: {
      const uint32_t error = Methods()->get_size(file, &base);
      if (error != kOsOk) return error;
      break;
    }
    default:
      return kOsErrInvalidParameter;
  }
  int64_t target;
  if (__builtin_add_overflow(base, offset, &target)) return kOsErrInvalidParameter;
  if (target < 0) return kOsErrNegativeSeek;
  file->position = target;
  if (position != nullptr) *position = target;
  return kOsOk;
}

uint32_t OsFileGetSize(OsFile* file, int64_t* size) {
  if (!OsFileIsOpen(file)) return kOsErrInvalidHandle;
  return Methods()->get_size(file, size);
}

uint32_t OsFileSetSize(OsFile* file, int64_t size) {
  if (!OsFileIsOpen(file)) return kOsErrInvalidHandle;
  if (size < 0) return kOsErrNegativeSeek;
  if (!(file->access & kOsAccessWrite)) return kOsErrAccessDenied;
  const uint32_t error = Methods()->set_size(file, size);
  if (error != kOsOk) return error;
  file->position = size;
  return kOsOk;
}

uint32_t OsFileFlush(OsFile* file) {
  if (!OsFileIsOpen(file)) return kOsErrInvalidHandle;
  if (!(file->access & kOsAccessWrite)) return kOsErrAccessDenied;
  return Methods()->flush(file);
}

uint32_t OsDeleteFile(const char* path) {
  return Methods()->remove(path);
}

}  // namespace korva
