// Fuzz target: a resource file of arbitrary bytes, opened, walked, searched, read and changed.
//
// Input: one option byte, then the file's bytes. Option bits: 1 open in the other byte order,
// 2 keep the file in memory, 4 open for writing and change it, the rest pick ids.
//
// Whatever the bytes: the open either succeeds or leaves the record closed; every walk ends
// within the file (a record is at least a header, so a walk has at most size / 16 + 1 steps);
// every map entry can be asked for and a found resource is no longer than the file. Against the
// checker of the rsrc tool: when it finds the image clean, every live map entry loads with its
// listed length, and the checker runs on every input, opened or not (and a file it finds clean
// opens). When writing: a resource added under a type the file does not use loads back
// with its bytes, before and after the file is closed and opened again.
#include <cstdint>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "fileaccess/filespec.h"
#include "fuzz_support.h"
#include "memory/memblock.h"
#include "resources/resfile.h"
#include "rsrc/check.h"

namespace {

using korva::fuzz::Fail;

constexpr uint32_t kProbeType = 0x7a7a667au;  // 'zzfz', a type no seed uses

const korva::fuzz::ScratchFolder& Scratch() {
  static const korva::fuzz::ScratchFolder folder;
  return folder;
}

struct Walked {
  long steps = 0;
  long limit = 0;
};

int32_t CountRecord(korva::SRFile*, const korva::SRHeader*, int32_t, void* context) {
  auto* w = static_cast<Walked*>(context);
  if (++w->steps > w->limit) Fail("SRForEachResource does not end (%ld records)", w->steps);
  return 0;
}

void Walk(korva::SRFile* file, size_t size) {
  const long limit = static_cast<long>(size / korva::kSRHeaderSize) + 1;
  korva::SRPos pos;
  korva::SRInitPos(&pos, korva::kSRAnyType, korva::kSRAnyId);
  long steps = 0;
  uint8_t data[64];
  while (korva::SRNextResource(file, &pos) == 0) {
    if (++steps > limit) Fail("SRNextResource does not end (%ld records)", steps);
    if (pos.offset < 0 || static_cast<size_t>(pos.offset) + korva::kSRHeaderSize > size) {
      Fail("the walk stands at %d, outside the file of %zu bytes", pos.offset, size);
    }
    const int32_t n = static_cast<int32_t>(std::min<uint32_t>(pos.header.length, sizeof data));
    if (n > 0) korva::SRReadData(file, data, n);
  }
  Walked w{0, limit};
  korva::SRHeader any{korva::kSRAnyType, korva::kSRAnyId, 0, 0};
  korva::SRForEachResource(file, &any, CountRecord, &w);
}

// Loads every map entry; with `clean`, a live entry that is the first of its type and id must load
// with its listed length.
void ReadMap(korva::SRFile* file, size_t size, bool clean) {
  std::vector<std::pair<uint32_t, uint32_t>> seen;
  for (int32_t i = 0; i < file->count; ++i) {
    korva::SRMapEntry e;
    if (korva::SRGetMapEntry(file, i, &e) != 0)
      Fail("map entry %d of %d is refused", i, file->count);
    if (korva::SRIsBookkeepingType(e.type)) continue;
    bool first = true;
    for (const auto& s : seen) first = first && !(s.first == e.type && s.second == e.id);
    seen.emplace_back(e.type, e.id);
    korva::MBHandle block = nullptr;
    int32_t length = -1;
    const int32_t status = korva::SRLoadResource(file, e.type, e.id, &block, &length);
    if (status == 0) {
      if (static_cast<size_t>(length) > size ||
          korva::MBGetSize(block) != static_cast<size_t>(length)) {
        Fail("a resource of %d bytes from a file of %zu", length, size);
      }
      if (clean && first && static_cast<uint32_t>(length) != e.length) {
        Fail("map entry %d lists %u bytes, the load gave %d", i, e.length, length);
      }
    } else {
      if (block != nullptr) Fail("a failed load handed out a block");
      if (clean && first) Fail("map entry %d of a clean file does not load: %d", i, status);
    }
    korva::MBDispose(block);
    uint8_t into[8];
    korva::SRReadResourceInto(file, e.type, e.id, into, sizeof into);
  }
  korva::SRMapEntry beyond;
  if (file->count >= 0 && korva::SRGetMapEntry(file, file->count, &beyond) == 0) {
    Fail("map entry %d of %d is given", file->count, file->count);
  }
}

// Adds a probe resource; in a clean file it must load back as it went in (in a damaged one a
// record claiming more than the file holds may hide it from the scan of a file without a map).
bool HoldsProbeType(const std::string& image) {
  return image.find("zzfz") != std::string::npos || image.find("zfzz") != std::string::npos;
}

bool AddProbe(korva::SRFile* file, uint32_t id, const std::vector<uint8_t>& bytes, bool clean,
              const std::string& image) {
  // An input may hold a resource of the probe's type already (the fuzzer learns the type from the
  // comparisons), listed or not, loadable or not: the probe would not be the one found, so it is
  // not added to a file whose bytes hold the type's code in either byte order.
  if (HoldsProbeType(image)) return false;
  if (korva::SRAddResourceBytes(file, kProbeType, id, bytes.data(),
                                static_cast<int32_t>(bytes.size())) != 0) {
    return false;
  }
  korva::MBHandle block = nullptr;
  int32_t length = 0;
  const int32_t status = korva::SRLoadResource(file, kProbeType, id, &block, &length);
  if (status != 0) {
    if (clean) Fail("an added resource does not load: %d", status);
    return true;
  }
  const void* p = korva::MBLock(block);
  if (length != static_cast<int32_t>(bytes.size()) ||
      (length > 0 && std::memcmp(p, bytes.data(), bytes.size()) != 0)) {
    Fail("an added resource of %zu bytes loads as %d other bytes", bytes.size(), length);
  }
  korva::MBUnlock(block);
  korva::MBDispose(block);
  return true;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 1) return 0;
  const uint8_t options = data[0];
  const uint8_t* image = data + 1;
  const size_t image_size = size - 1;
  Scratch().Write("file.rsrc", image, image_size);
  korva::FAFileSpec spec;
  if (korva::FAPathToSpec(&spec, Scratch().Path("file.rsrc").c_str(), true) != 0) {
    Fail("no file specification for the scratch file");
  }

  const bool other = (options & 1) != 0;
  const bool write = (options & 4) != 0;
  uint32_t flags = write ? korva::kSROpenReadWrite : korva::kSROpenRead;
  if (other) flags |= korva::kSROtherByteOrder;
  if ((options & 2) != 0) flags |= korva::kSROpenInMemory;

  // The checker sees every input, whether the engine opens it or not.
  korva::rsrc::CheckReport report;
  const std::string bytes(reinterpret_cast<const char*>(image), image_size);
  const bool clean = korva::rsrc::CheckImage(bytes, &report) == korva::rsrc::CheckResult::kClean &&
                     report.other_order == other;

  korva::SRFile file{};
  if (korva::SROpenResFile(&file, &spec, flags) != 0) {
    if (file.tag != 0) Fail("a failed open left the record open");
    if (clean) Fail("a file the checker finds clean does not open");
    return 0;
  }

  Walk(&file, image_size);
  ReadMap(&file, image_size, clean);
  korva::SRHeader key{image_size >= 8 ? (image[4] | image[5] << 8 | 0x60000000u) : 0, options, 0,
                      0};
  korva::SRFindResource(&file, &key, korva::kSRFindInMap);

  if (!write) {
    korva::SRCloseResFile(&file);
    return 0;
  }
  const uint32_t probe_id = options >> 3;
  const std::vector<uint8_t> probe(image, image + std::min<size_t>(image_size, 40));
  const bool added = AddProbe(&file, probe_id, probe, clean, bytes);
  if (file.count > 0) {
    korva::SRMapEntry e;
    if (korva::SRGetMapEntry(&file, 0, &e) == 0 && e.type != kProbeType) {
      korva::SRRemoveResource(&file, e.type, e.id);
    }
  }
  const int32_t closed = korva::SRCloseResFile(&file);
  if (file.tag != 0) Fail("a closed record keeps its tag");
  if (!added || closed != 0) return 0;

  korva::SRFile again{};
  if (korva::SROpenResFile(&again, &spec, flags & ~korva::kSROpenInMemory) != 0) {
    if (clean) Fail("a clean file changed and closed does not open again");
    return 0;
  }
  if (clean) {
    korva::MBHandle block = nullptr;
    int32_t length = 0;
    if (korva::SRLoadResource(&again, kProbeType, probe_id, &block, &length) != 0 ||
        length != static_cast<int32_t>(probe.size())) {
      Fail("the added resource is lost by closing the file");
    }
    korva::MBDispose(block);
  }
  std::error_code ec;
  const auto grown = std::filesystem::file_size(Scratch().Native("file.rsrc"), ec);
  Walk(&again, ec ? 0 : static_cast<size_t>(grown));
  korva::SRCloseResFile(&again);
  return 0;
}
