// Resource files as a whole: copying one into another, and opening a settings file that is made
// when it is missing.
#include <cstdint>
#include <cstring>

#include "fileaccess/folders.h"
#include "resources/resfile_internal.h"

namespace korva {
namespace {

constexpr int32_t kCopyBlockSize = 4096;

// Copies every resource of `source` into `destination` through `*block` (grown as needed).
int32_t CopyResources(SRFile* source, SRFile* destination, MBHandle block, SRCopyFilter filter,
                      void* context) {
  SRPos pos;
  SRInitPos(&pos, kSRAnyType, kSRAnyId);
  for (;;) {
    int32_t status = SRNextResource(source, &pos);
    if (status == 1) return kStatusOk;
    if (status < 0) return status;
    const SRHeader header = pos.header;
    if (SRIsBookkeepingType(header.type)) continue;
    if (filter != nullptr && filter(kSRCopyAsk, &header, context) != 0) continue;
    status = SRDataFits(source, header.length);
    if (status < 0) return status;
    const size_t need = static_cast<size_t>(kSRHeaderSize) + header.length;
    if (MBGetSize(block) < need) {
      status = MBSetSize(block, need);
      if (status < 0) return status;
    }
    unsigned char* record = static_cast<unsigned char*>(MBLock(block));
    std::memcpy(record, &header, sizeof header);
    status = SRReadData(source, record + kSRHeaderSize, static_cast<int32_t>(header.length));
    if (status >= 0) status = SRAddResource(destination, record, 0);
    MBUnlock(block);
    if (status < 0) return status;
    if (filter != nullptr) filter(kSRCopyDone, &header, context);
  }
}

}  // namespace

int32_t SRCopyResFile(const FAFileSpec* source, const FAFileSpec* destination, SRCopyFilter filter,
                      void* context) {
  SRFile from{};
  SRFile to{};
  // The source is only read, so it is opened for reading: a read-only source copies too.
  int32_t status = SROpenResFile(&from, source, kSROpenRead);
  if (status < 0) return status;
  status = SROpenResFile(&to, destination, kSROpenReadWrite);
  if (status < 0) {
    SRCloseResFile(&from);
    return status;
  }
  MBHandle block = MBNew(kCopyBlockSize);
  status =
      block == nullptr ? kStatusOutOfMemory : CopyResources(&from, &to, block, filter, context);
  MBDispose(block);
  int32_t closed_to = SRCloseResFile(&to);
  int32_t closed_from = SRCloseResFile(&from);
  if (status < 0) return status;
  return closed_to < 0 ? closed_to : closed_from;
}

int32_t SROpenOrCreateResFile(SRFile* file, const FAFileSpec* spec, const SRSettings* settings) {
  if (file == nullptr || spec == nullptr || settings == nullptr) return kStatusBadArgument;
  int32_t status = SROpenResFile(file, spec, kSROpenReadWrite);
  if (status >= 0) return status;
  // Not where it was named: the same name in the settings folder.
  FAFileSpec folder;
  status = FAFindFolder(settings->folder_flags, &folder);
  if (status < 0) return status;
  char leaf[kSFLeafNameSize];
  SFLeafName(spec, leaf, sizeof leaf);
  FAFileSpec in_folder;
  status = FASetFileSpec(&in_folder, &folder, kFASpecSetName, 0, nullptr, leaf);
  if (status < 0) return status;
  status = SROpenResFile(file, &in_folder, kSROpenReadWrite);
  if (status != kStatusFileNotFound) return status;
  // Missing there too: made there.
  status = SRCreateResFile(&in_folder, settings->creator, settings->file_type, 0, -1);
  if (status < 0) return status;
  status = SROpenResFile(file, &in_folder, kSROpenReadWrite);
  if (status < 0) return status;
  if (settings->init != nullptr) {
    int32_t result = settings->init(kSRInitCreated, file, settings->arg);
    if (result < 0) {
      SRCloseResFile(file);
      return result;
    }
  }
  return kStatusOk;
}

}  // namespace korva
