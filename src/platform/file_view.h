// What both implementations' read views share (platform.h, "Read views"): the known length and the
// chunks touched once. Each implementation's OsFileView holds one ViewState beside its mapping.
//
// Threads: reads may run at once through one file, and writes beside them, so the known length
// and the chunk marks are atomics; a lost race only sends one more read to the system.
#pragma once

#include <atomic>
#include <cstdint>
#include <new>

namespace korva {

// A chunk is 64 KiB: what Linux maps around a page fault of a file mapping at once, so a chunk
// read once through the view costs one fault.
constexpr uint32_t kViewChunkShift = 16;

struct ViewState {
  // The known length, capped at what the view can reach (a byte beyond the reach is read from the
  // system anyway): at most the file's length, see platform.h.
  std::atomic<uint32_t> known{0};
  uint32_t reach = 0;                        // bytes the view may ever serve
  std::atomic<uint32_t>* chunks = nullptr;   // two bits per chunk of [0, chunk_count << 16)
  uint32_t chunk_count = 0;
  std::atomic<uint32_t> system_reads{0};     // reads passed to the system (OsFileViewInfo)
};

// Bytes from 0 to `end` as the known length would hold them.
inline uint32_t ViewCap(const ViewState& v, int64_t end) {
  if (end <= 0) return 0;
  return end >= static_cast<int64_t>(v.reach) ? v.reach : static_cast<uint32_t>(end);
}

// A write moved bytes up to `end`: the file is at least that long.
inline void ViewExtendKnown(ViewState* v, int64_t end) {
  const uint32_t want = ViewCap(*v, end);
  uint32_t now = v->known.load(std::memory_order_relaxed);
  while (now < want &&
         !v->known.compare_exchange_weak(now, want, std::memory_order_release,
                                         std::memory_order_relaxed)) {
  }
}

// The file may become `size` bytes long: never claim more.
inline void ViewLowerKnown(ViewState* v, int64_t size) {
  const uint32_t want = ViewCap(*v, size);
  uint32_t now = v->known.load(std::memory_order_relaxed);
  while (now > want &&
         !v->known.compare_exchange_weak(now, want, std::memory_order_release,
                                         std::memory_order_relaxed)) {
  }
}

// Whether [offset, offset + count) lies wholly inside the known length (and count > 0).
inline bool ViewHolds(const ViewState& v, int64_t offset, uint32_t count) {
  return count > 0 && offset >= 0 &&
         offset + static_cast<int64_t>(count) <=
             static_cast<int64_t>(v.known.load(std::memory_order_acquire));
}

// Reads of a chunk the system serves before the view does. A page of a fresh mapping costs a
// fault on its first touch, more than a system read of a block, so a chunk read only once or
// twice (a freshly opened file probed at a few places) is cheapest read from the system, and one
// read more often pays its fault once and then nothing. Two was the best of one to three for a
// few reads of a fresh file and for many reads of one alike (bench/, the n-th entry and lookups).
constexpr uint32_t kViewSystemReadsFirst = 2;

// Whether every chunk of [offset, offset + count) has had its kViewSystemReadsFirst system reads;
// counts one more for each chunk that has not (the caller then reads from the system). Each chunk
// keeps its count in two bits. REQUIRES: the range lies inside chunk_count chunks.
inline bool ViewTouchedBefore(ViewState* v, int64_t offset, uint32_t count) {
  const uint32_t first = static_cast<uint32_t>(offset >> kViewChunkShift);
  const uint32_t last = static_cast<uint32_t>((offset + count - 1) >> kViewChunkShift);
  bool touched = true;
  for (uint32_t c = first; c <= last; ++c) {
    const uint32_t shift = (c & 15) * 2;
    std::atomic<uint32_t>& word = v->chunks[c >> 4];
    uint32_t now = word.load(std::memory_order_relaxed);
    while (((now >> shift) & 3) < kViewSystemReadsFirst) {
      touched = false;
      if (word.compare_exchange_weak(now, now + (1u << shift), std::memory_order_relaxed)) break;
    }
  }
  return touched;
}

// Chunks that `bytes` spans.
inline uint32_t ViewChunksFor(uint32_t bytes) {
  return static_cast<uint32_t>((static_cast<uint64_t>(bytes) + (1u << kViewChunkShift) - 1) >>
                               kViewChunkShift);
}

// Makes the chunk marks cover `count` chunks, keeping the marks there are. False when no memory
// (the marks stay as they were). REQUIRES: no read uses the marks meanwhile.
inline bool ViewResizeChunks(ViewState* v, uint32_t count) {
  if (count <= v->chunk_count && v->chunks != nullptr) return true;
  const uint32_t words = (count + 15) / 16;
  std::atomic<uint32_t>* grown = new (std::nothrow) std::atomic<uint32_t>[words == 0 ? 1 : words]();
  if (grown == nullptr) return false;
  for (uint32_t i = 0; i < (v->chunk_count + 15) / 16; ++i) {
    grown[i].store(v->chunks[i].load(std::memory_order_relaxed), std::memory_order_relaxed);
  }
  delete[] v->chunks;
  v->chunks = grown;
  v->chunk_count = count;
  return true;
}

inline void ViewFreeChunks(ViewState* v) {
  delete[] v->chunks;
  v->chunks = nullptr;
  v->chunk_count = 0;
}

}  // namespace korva
