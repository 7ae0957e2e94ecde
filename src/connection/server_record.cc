/*
 * Extracts a fixed-width text field, testing the limit first so the field's last byte is never
 * read.
 */
#include "connection/server_record.h"

namespace korva {

int32_t CopyServerText(const ServerRecord& record, int32_t offset, int32_t size, char* out) {
  int32_t n = 0;
  while (n < size - 1 && record.bytes[offset + n] != 0) {
    out[n] = static_cast<char>(record.bytes[offset + n]);
    ++n;
  }
  out[n] = '\0';
  return n;
}

}  // namespace korva
