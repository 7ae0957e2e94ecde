// The server record: the 98-byte description of one server, the unit of the server list and of the
// server choice at log-in. Its layout is the client library's (include/korva/ozr.h):
//
//   OFFSET SIZE DESCRIPTION
//   0      4    not read by the plug-in
//   4      4    server choice: the first long of the log-in
//   8      4    IPv4 address as a number (log-in: the second long; list: the address)
//   12     4    port (log-in: the third long; list: the port)
//   16     4    server choice: the third long again
//   20     8    not read by the plug-in
//   28     4    protocol (list)
//   32     32   server name (list), 8-bit, ends with a zero byte inside the field
//   64     34   server description (list), 8-bit, ends with a zero byte inside the field
//
// Integers are 32-bit signed in the machine's byte order, read and written through memcpy.
#pragma once

#include <cstdint>
#include <cstring>

#include "korva/ozr.h"

namespace korva {

constexpr int32_t kServerRecordSize = OZR_SERVER_RECORD_SIZE;

struct ServerRecord {
  uint8_t bytes[kServerRecordSize];
};
static_assert(sizeof(ServerRecord) == 98, "a server record is 98 bytes without padding");

// The long at `offset` (REQUIRES: 0 <= offset <= 94).
inline int32_t LoadServerLong(const ServerRecord& record, int32_t offset) {
  int32_t value;
  std::memcpy(&value, record.bytes + offset, sizeof value);
  return value;
}

// Stores `value` at `offset` (REQUIRES: 0 <= offset <= 94).
inline void StoreServerLong(ServerRecord* record, int32_t offset, int32_t value) {
  std::memcpy(record->bytes + offset, &value, sizeof value);
}

// Copies the text field of `size` bytes at `offset` into `out` (capacity at least `size`): at most
// size - 1 characters, ended by a zero byte, also when the field holds no zero byte. Returns the
// number of characters copied.
int32_t CopyServerText(const ServerRecord& record, int32_t offset, int32_t size, char* out);

}  // namespace korva
