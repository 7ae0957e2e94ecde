// The open-file record's state outside any open, shared by both platform implementations.
#include "platform/platform.h"

namespace korva {

void OsFileInit(OsFile* file) {
  file->handle = kOsNoFile;
  file->access = 0;
  file->share = 0;
  file->device = 0;
  file->inode = 0;
  file->next_open = nullptr;
  file->position = 0;
}

bool OsFileIsOpen(const OsFile* file) {
  return file != nullptr && file->handle != kOsNoFile;
}

}  // namespace korva
