// The call frames (call_frame.h).
#include "call_frame.h"

#include <cstring>

#include "korva/ozr.h"
#include "platform/endian.h"

namespace ozr {

// Entries are found by position, so their order must match CallId. A shape such as "IIB" means two
// buffers that are only read, then one that also comes back in the reply.
const CallShape kCallShapes[static_cast<size_t>(CallId::kCount)] = {
    {"OZRExtOpenServices", "L"},
    {"OZRExtCloseServices", ""},
    {"OZRInit", "L"},
    {"OZRStart", "LLL"},
    {"OZREnd", ""},
    {"OZRGetServerList", "BLLLLLL"},
    {"OZRSetCurrentClientType", "L"},
    {"OZRSetServer", "I"},
    {"OZRNeedsUserName", ""},
    {"OZRAuthenticateUser", "IIB"},
    {"OZRLogout", ""},
    {"OZRClientSetCurrentAzienda", "L"},
    {"OZRKey2RecID", "LLIL"},
    {"OZRKeyLocateRecSpec", "LLILB"},
    {"OZRGetRecDataFromKey", "LLILBLB"},
    {"OZRGetArchDataFromKey", "LLILBLB"},
    {"OZRGetRecordFromRecID", "LLBL"},
    {"OZRGetArchFromRecID", "LLBL"},
    {"OZRPutRecordFromRecID", "LLIL"},
    {"OZRUpdateArch", "LLILLL"},
    {"OZRAddMasterDetailEx", "LLILILLLLB"},
    {"OZRLock", "LL"},
    {"OZRUnlock", "LL"},
    {"OZRDeleteArc", "LL"},
    {"OZRConfirmDOC", "LL"},
    {"OZRScanOpen", "LL"},
    {"OZRScanArchOpen", "LL"},
    {"OZRScanNext", "LLBL"},
    {"OZRScanArchNext", "LLBL"},
    {"OZRScanLocate", "LLILBL"},
    {"OZRScanArchLocate", "LLILBL"},
    {"OZRScanClose", "L"},
};

// Clamping before the conversion matters: -1 cast straight to size_t would become a huge extent.
size_t ExtentOf(int32_t length) {
  return length > 0 ? static_cast<size_t>(length) : 0;
}

size_t ServerListExtent(int32_t max) {
  return ExtentOf(max) * OZR_SERVER_RECORD_SIZE;
}

// Three rows of 36 bytes give 108; a count of -1 gives 0.
size_t DetailExtent(int32_t length, int32_t count) {
  return ExtentOf(length) * ExtentOf(count);
}

// The value -2 is written as 4c fe ff ff ff.
void FrameWriter::Long(int32_t value) {
  body_.push_back('L');
  uint8_t bytes[4];
  korva::StoreLE32(bytes, static_cast<uint32_t>(value));
  body_.insert(body_.end(), bytes, bytes + 4);
}

void FrameWriter::Buffer(char kind, const void* bytes, size_t size) {
  // Null and empty stay distinct: null is the single byte 'N', while an empty buffer is its kind
  // byte followed by four zero bytes.
  if (bytes == nullptr) {
    body_.push_back('N');
    return;
  }
  body_.push_back(static_cast<uint8_t>(kind));
  Sized(bytes, size);
}

void FrameWriter::Raw(const void* bytes, size_t size) {
  if (size == 0) return;
  const auto* p = static_cast<const uint8_t*>(bytes);
  body_.insert(body_.end(), p, p + size);
}

void FrameWriter::Sized(const void* bytes, size_t size) {
  uint8_t header[4];
  korva::StoreLE32(header, static_cast<uint32_t>(size));
  body_.insert(body_.end(), header, header + 4);
  Raw(bytes, size);
}

// The header counts the body alone, so the 8-byte greeting makes a 12-byte frame beginning 08 00
// 00 00.
FrameBytes FrameWriter::Frame() const {
  FrameBytes frame(kFrameHeaderSize + body_.size());
  korva::StoreLE32(frame.data(), static_cast<uint32_t>(body_.size()));
  if (!body_.empty()) std::memcpy(frame.data() + kFrameHeaderSize, body_.data(), body_.size());
  return frame;
}

bool FrameReader::Take(size_t n, const uint8_t** out) {
  // Comparing against the bytes left, instead of advancing at_ first, keeps a huge n from forming
  // a pointer past the end. Once ok_ is false it stays so, which lets callers read several fields
  // and check once.
  if (!ok_ || static_cast<size_t>(end_ - at_) < n) {
    ok_ = false;
    return false;
  }
  *out = at_;
  at_ += n;
  return true;
}

uint32_t FrameReader::U32() {
  const uint8_t* p = nullptr;
  return Take(4, &p) ? korva::LoadLE32(p) : 0;
}

FrameBytes FrameReader::Sized() {
  const uint32_t size = U32();
  const uint8_t* p = nullptr;
  // The declared size is checked against the body before anything is allocated. If the size itself
  // could not be read, this Take fails as well.
  if (!Take(size, &p)) return FrameBytes();
  return FrameBytes(p, p + size);
}

Field FrameReader::Next(char kind) {
  Field field;
  const uint8_t* p = nullptr;
  if (!Take(1, &p)) return field;
  field.kind = static_cast<char>(*p);
  // A null pointer has no size or bytes after it. Where a long is expected, 'N' falls through to
  // the mismatch below.
  if (field.kind == 'N' && (kind == 'I' || kind == 'B')) return field;
  if (field.kind != kind) {
    ok_ = false;
    return Field();
  }
  if (kind == 'L') {
    field.value = static_cast<int32_t>(U32());
  } else {
    field.bytes = Sized();
  }
  // A field cut short is dropped whole, so its kind is 0 and not the one already read.
  if (!ok_) return Field();
  return field;
}

FrameBytes GreetingFrame() {
  FrameWriter w;
  w.Raw(kGreetingMagic, sizeof kGreetingMagic);
  uint8_t version[4];
  korva::StoreLE32(version, kProtocolVersion);
  w.Raw(version, sizeof version);
  return w.Frame();
}

bool IsGreeting(const uint8_t* body, size_t size) {
  // The size test must come first, as the two reads after it need all eight bytes.
  return size == kGreetingSize && std::memcmp(body, kGreetingMagic, sizeof kGreetingMagic) == 0 &&
         korva::LoadLE32(body + 4) == kProtocolVersion;
}

uint32_t FrameLength(const uint8_t header[kFrameHeaderSize]) {
  return korva::LoadLE32(header);
}

}  // namespace ozr
