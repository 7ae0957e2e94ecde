// The frames in which a client library and ozr-server exchange calls over one connection.
//
// A frame is a 4-byte little-endian body length followed by the body; no body is longer than
// kFrameBodyMax. The first frame a client sends is the greeting: the 4 bytes "KOZR" and a 4-byte
// protocol version (kProtocolVersion); the server answers it with a reply whose answer is 0, or
// closes the connection. After it, every request is one call and gets one reply, in order.
//
// A request body: the call's number (CallId, 4 bytes), then its arguments as the call's shape
// says (kCallShapes), each one field:
//   'L'  a long: the kind byte 'L', 4 bytes
//   'I'  a buffer the call reads: the kind byte 'I', a 4-byte size, that many bytes
//   'B'  a buffer the call reads and writes: the kind byte 'B', a 4-byte size, its bytes as they
//        were before the call
//   a null pointer in place of 'I' or 'B': the kind byte 'N'
// A reply body: the answer (4 bytes), then every 'B' buffer of the request, in order, with its
// bytes after the call (its 4-byte size, then the bytes, the same size as sent), then the call's
// log line (a 4-byte size and its bytes). Every integer is little-endian.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace ozr {

using FrameBytes = std::vector<uint8_t>;

constexpr uint32_t kFrameBodyMax = 1u << 20;
constexpr size_t kFrameHeaderSize = 4;
constexpr char kGreetingMagic[4] = {'K', 'O', 'Z', 'R'};
constexpr uint32_t kProtocolVersion = 1;
constexpr size_t kGreetingSize = 8;

// The calls, in the order of include/korva/ozr.h.
enum class CallId : uint32_t {
  kExtOpenServices,
  kExtCloseServices,
  kInit,
  kStart,
  kEnd,
  kGetServerList,
  kSetCurrentClientType,
  kSetServer,
  kNeedsUserName,
  kAuthenticateUser,
  kLogout,
  kClientSetCurrentAzienda,
  kKey2RecID,
  kKeyLocateRecSpec,
  kGetRecDataFromKey,
  kGetArchDataFromKey,
  kGetRecordFromRecID,
  kGetArchFromRecID,
  kPutRecordFromRecID,
  kUpdateArch,
  kAddMasterDetailEx,
  kLock,
  kUnlock,
  kDeleteArc,
  kConfirmDOC,
  kScanOpen,
  kScanArchOpen,
  kScanNext,
  kScanArchNext,
  kScanLocate,
  kScanArchLocate,
  kScanClose,
  kCount
};

// Each call's name and the kinds of its arguments, in order ('L', 'I', 'B'), by CallId.
struct CallShape {
  const char* name;
  const char* shape;
};
extern const CallShape kCallShapes[static_cast<size_t>(CallId::kCount)];

// The bytes a call reads or writes through its buffers, from its arguments (the same on both
// sides, so that a server never touches more than a client sent):
// a record or key of `length` bytes (none for a negative length);
size_t ExtentOf(int32_t length);
// the server list of at most `max` records;
size_t ServerListExtent(int32_t max);
// the details of a master/detail document: `count` rows of `length` bytes (none when either is
// below 1);
size_t DetailExtent(int32_t length, int32_t count);
// the part of a server record OZRSetServer reads, the user and password fields, a long, and the
// record spec of the key locate.
constexpr size_t kServerRecordExtent = 20;
constexpr size_t kUserFieldExtent = 40;
constexpr size_t kPasswordFieldExtent = 16;
constexpr size_t kLongExtent = 4;
constexpr size_t kRecordSpecExtent = 8;

// Appends fields to a body.
class FrameWriter {
 public:
  void Long(int32_t value);
  void Buffer(char kind, const void* bytes, size_t size);  // kind 'I' or 'B'; bytes null: 'N'
  void Raw(const void* bytes, size_t size);                // no kind byte (replies, greeting)
  void Sized(const void* bytes, size_t size);              // a 4-byte size and the bytes
  // The whole frame: the length header and the body. REQUIRES: body() fits kFrameBodyMax.
  FrameBytes Frame() const;
  const FrameBytes& body() const { return body_; }

 private:
  FrameBytes body_;
};

// One field of a request, as read.
struct Field {
  char kind = 0;  // 'L', 'I', 'B' or 'N'
  int32_t value = 0;
  FrameBytes bytes;
};

// Reads a body. Every read checks the bytes left; after the first that fails, ok() is false
// and the reads give zeros and empty fields.
class FrameReader {
 public:
  FrameReader(const uint8_t* bytes, size_t size) : at_(bytes), end_(bytes + size) {}
  uint32_t U32();
  // A request field; its kind must be `kind` ('I' and 'B' also take 'N').
  Field Next(char kind);
  // A 4-byte size and that many bytes.
  FrameBytes Sized();
  bool ok() const { return ok_; }
  bool done() const { return ok_ && at_ == end_; }

 private:
  bool Take(size_t n, const uint8_t** out);

  const uint8_t* at_;
  const uint8_t* end_;
  bool ok_ = true;
};

// The greeting frame a client sends first, and whether `body` is one.
FrameBytes GreetingFrame();
bool IsGreeting(const uint8_t* body, size_t size);

// The 4-byte little-endian length of a frame header.
uint32_t FrameLength(const uint8_t header[kFrameHeaderSize]);

}  // namespace ozr
