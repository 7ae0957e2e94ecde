// Operations of file access on names: create, delete, move, create-and-open, write probe,
// attributes, information, existence, copy.
#include <cstdint>
#include <cstring>

#include "fileaccess/fa_internal.h"
#include "fileaccess/fileio.h"
#include "fileaccess/filespec.h"
#include "platform/platform.h"

namespace korva {
namespace {

constexpr uint32_t kOpenFlagMask = kFAOpenReadWrite | kFAOpenNoWriteBack | kFAOpenInMemory;
constexpr uint32_t kUnknownCode = 0x3f3f3f3fu;  // '????'

}  // namespace

int32_t FACreate(const FAFileSpec* spec, uint32_t /*creator*/, uint32_t /*file_type*/) {
  if (spec == nullptr) return FARecord(nullptr, kStatusBadArgument);
  char path[kFAPathRoom];
  FAFullPathOf(spec, path);
  OsFile file;
  uint32_t error = OsFileOpen(&file, path, kOsAccessWrite, kOsShareRead, kOsCreateNew);
  if (error == kOsOk) error = OsFileClose(&file);
  return FARecordOs(nullptr, error);
}

int32_t FADelete(const FAFileSpec* spec) {
  if (spec == nullptr) return FARecord(nullptr, kStatusBadArgument);
  char path[kFAPathRoom];
  FAFullPathOf(spec, path);
  uint32_t error = OsDeleteFile(path);
  if (error == kOsErrFileNotFound) error = kOsOk;
  return FARecordOs(nullptr, error);
}

int32_t FAMove(const FAFileSpec* from, const FAFileSpec* to) {
  if (from == nullptr || to == nullptr) return FARecord(nullptr, kStatusBadArgument);
  char source[kFAPathRoom];
  char target[kFAPathRoom];
  FAQueryPathOf(from, source);
  FAQueryPathOf(to, target);
  return FARecordOs(nullptr, OsMoveFile(source, target));
}

FAHandle* FACreateFile(const FAFileSpec* spec, uint32_t creator, uint32_t file_type,
                       uint32_t flags) {
  if (spec == nullptr) {
    FARecord(nullptr, kStatusBadArgument);
    return nullptr;
  }
  if (flags & kFACreateReplace) {
    if (FADelete(spec) < 0) return nullptr;
  }
  int32_t created = FACreate(spec, creator, file_type);
  if (created < 0 && !(flags & kFACreateAppend)) return nullptr;
  if (!(flags & (kFACreateAppend | kFACreateOpen))) {
    FARecord(nullptr, kStatusOk);
    return FACreatedMarker();
  }
  FAHandle* h = FAOpen(spec, flags & kOpenFlagMask);
  if (h == nullptr) return nullptr;
  if (flags & kFACreateAppend) {
    int32_t size = FAGetSize(h);
    int32_t status = size < 0 ? size : (size > 0 ? FASetPos(h, kFAFromEnd, 0) : kStatusOk);
    if (status < 0) {
      FAClose(h);
      FARecord(nullptr, status);
      return nullptr;
    }
  }
  FARecord(h, kStatusOk);
  return h;
}

int32_t FACanWrite(const FAFileSpec* spec) {
  FAHandle probe;
  std::memset(&probe, 0, sizeof probe);
  int32_t status = FAOpenInto(&probe, spec, kFAOpenReadWrite);
  if (status == kStatusOk) {
    FAClose(&probe);
    FARecord(nullptr, kStatusOk);
    return 1;
  }
  switch (status) {
    case -static_cast<int32_t>(kOsErrSharingViolation):
    case -static_cast<int32_t>(kOsErrLockViolation):
    case -static_cast<int32_t>(kOsErrWriteProtect):
    case -static_cast<int32_t>(kOsErrWriteFault):
      return 0;
    default:
      return status;
  }
}

int32_t FASetReadOnly(const FAFileSpec* spec, bool read_only) {
  if (spec == nullptr) return FARecord(nullptr, kStatusBadArgument);
  char path[kFAPathRoom];
  FAQueryPathOf(spec, path);
  return FARecordOs(nullptr, OsSetReadOnly(path, read_only));
}

int32_t FAFlushVolume() {
  return FARecordOs(nullptr, OsFlushVolume(0));
}

// ---- Information
// ----------------------------------------------------------------------------------

namespace {

void FillInfo(const OsFileInfo& os, const char* name, FAFileInfo* info) {
  info->created = os.created;
  info->modified = os.modified;
  info->flags = 0;
  if (os.attributes & kOsAttrReadOnly) info->flags |= kFAInfoReadOnly;
  bool folder = (os.attributes & kOsAttrDirectory) != 0;
  if (folder) info->flags |= kFAInfoFolder;
  info->size = folder ? 0 : os.size;
  info->file_type = folder ? 0 : FAFileTypeFromName(name);
}

}  // namespace

int32_t FAGetInfo(const FAFileSpec* spec, FAFileInfo* info) {
  if (spec == nullptr || info == nullptr) return FARecord(nullptr, kStatusBadArgument);
  char path[kFAPathRoom];
  FAQueryPathOf(spec, path);
  OsFileInfo os{};
  uint32_t error = OsGetFileInfo(path, &os);
  if (error != kOsOk) return FARecordOs(nullptr, error);
  const char* leaf = std::strrchr(path, '\\');
  FillInfo(os, leaf == nullptr ? path : leaf + 1, info);
  return FARecord(nullptr, kStatusOk);
}

int32_t FAGetInfoOfHandle(FAHandle* h, FAFileInfo* info) {
  if (!FAIsHandle(h) || info == nullptr) return FARecord(nullptr, kStatusBadArgument);
  OsFileInfo os{};
  uint32_t error = OsFileGetInfo(&h->file, &os);
  if (error != kOsOk) return FARecordOs(h, error);
  FillInfo(os, h->spec.name, info);
  if (h->image != nullptr) info->size = h->image_size;
  return FARecord(h, kStatusOk);
}

int32_t FAExists(const FAFileSpec* spec) {
  FAFileInfo info;
  int32_t status = FAGetInfo(spec, &info);
  if (status == kStatusFileNotFound) return FARecord(nullptr, 0);
  if (status < 0) return status;
  return (info.flags & kFAInfoFolder) ? 2 : 1;
}

// ---- Copying
// --------------------------------------------------------------------------------------

int32_t FACopyChunkSize(int32_t requested) {
  if (requested > 2097152) return 2097152;
  if (requested > 0) return requested;
  if (requested == 0) return 1048576;
  return 1997152;
}

int32_t FACopy(const FAFileSpec* destination, const FAFileSpec* source, uint32_t flags,
               int32_t chunk_size, FAProgressFunc progress, void* arg) {
  if (destination == nullptr || source == nullptr) return FARecord(nullptr, kStatusBadArgument);
  int32_t chunk = FACopyChunkSize(chunk_size);

  // The source is opened first, so that a copy of a missing source neither creates nor (with
  // kFACreateReplace) deletes the destination.
  FAHandle* in = FAOpen(source, kFAOpenRead);
  if (in == nullptr) return FALastError(nullptr);
  int32_t total = FAGetSize(in);
  if (total < 0) {
    FAClose(in);
    return FARecord(nullptr, total);
  }
  uint8_t* block = static_cast<uint8_t*>(OsAlloc(static_cast<size_t>(chunk)));
  if (block == nullptr) {
    FAClose(in);
    return FARecord(nullptr, kStatusOutOfMemory);
  }
  FAHandle* out =
      FACreateFile(destination, kUnknownCode, kUnknownCode,
                   (flags & (kFACreateReplace | kFACreateAppend)) | kFACreateOpen | kFAOpenWrite);
  int32_t status = out == nullptr ? FALastError(nullptr) : kStatusOk;

  if (status == kStatusOk && progress != nullptr && progress(arg, -1, total) != 0) {
    status = kStatusStopped;
  }
  int32_t copied = 0;
  while (status == kStatusOk && copied < total) {
    int32_t want = total - copied < chunk ? total - copied : chunk;
    int32_t got = FARead(in, block, want, kFAFromCurrent, 0);
    if (got < want && FALastError(in) != kStatusEndOfFile) {
      status = FALastError(in);
      break;
    }
    if (got > 0 && FAWrite(out, block, got, kFAFromCurrent, 0) != got) {
      status = FALastError(out);
      break;
    }
    copied += got;
    if (got > 0 && progress != nullptr && progress(arg, copied, total) != 0) {
      status = kStatusStopped;
      break;
    }
    if (got < want) break;  // the source became shorter meanwhile: what there was is copied
  }
  OsFree(block);

  int32_t closed = out == nullptr ? kStatusOk : FAClose(out);
  if (status == kStatusOk) status = closed;
  closed = FAClose(in);
  if (status == kStatusOk) status = closed;
  return FARecord(nullptr, status);
}

}  // namespace korva
