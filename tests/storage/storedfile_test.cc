// Stored files: their header and list tree on disk, reading and writing, positions, names, sharing,
// header files and their indexes, emptying, enumeration, import and export, and a random workload
// against a model.
#include "storage/storedfile.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstring>
#include <filesystem>
#include <random>
#include <string>
#include <vector>

#include "fileaccess/fileio.h"
#include "fileaccess/filespec.h"
#include "platform/endian.h"
#include "storage/cache.h"
#include "storage/engine.h"
#include "storage/store_check.h"
#include "stored_fixture.h"

namespace korva {
namespace {

using storage_test::Bytes;
using storage_test::CheckLines;
using storage_test::Contents;
using storage_test::GetFile;
using storage_test::Pattern;
using storage_test::PutFile;
using storage_test::ReadWholeFile;

class StoredFileTest : public storage_test::StoredTest {
 protected:
  // The header of `name` as the directory's cluster holds it.
  StoredFileHeader Header(const char* name) {
    StoredFileHeader h{};
    EXPECT_EQ(StoreGetFileHeader(F(), name, &h, nullptr), kStatusOk) << name;
    return h;
  }
};

const uint8_t* BlockAt(const Bytes& file, uint32_t address) {
  return file.data() + address;
}

TEST_F(StoredFileTest, ANewStoredFileHasItsHeaderAndAnEmptyRootListBlock) {
  OsLocalTime fixed{2026, 3, 14, 6, 9, 26, 35, 535};
  OsSetFixedLocalTime(&fixed);
  ASSERT_EQ(Open(), kStatusOk);
  ASSERT_EQ(StoreCreateFile(F(), "notes.txt", 1, FourCharCode("TEXT")), kStatusOk);
  uint32_t cluster = 0;
  StoredFileHeader h{};
  ASSERT_EQ(StoreGetFileHeader(F(), "notes.txt", &h, &cluster), kStatusOk);
  ASSERT_EQ(Close(), kStatusOk);
  OsSetFixedLocalTime(nullptr);

  const Bytes file = ReadWholeFile(path_);
  const uint8_t* c = BlockAt(file, cluster);
  EXPECT_EQ(std::memcmp(c, "*CHK", 4), 0);
  const uint8_t* owner = c + kClusterOwnerOffset;
  EXPECT_EQ(LoadBE32(owner + 0x00), FourCharCode("TEXT"));
  EXPECT_EQ(LoadBE32(owner + 0x04), 0u);
  EXPECT_EQ(LoadBE16(owner + 0x08), 1u);
  // 14 March 2026, 09:26:35 in whole seconds (the milliseconds dropped).
  EXPECT_EQ(LoadBE32(owner + 0x0C), (9u * 3600 + 26 * 60 + 35) * 1000);
  // Day numbers count from 1 March 1900.
  using namespace std::chrono;
  const auto days = (sys_days{year{2026} / 3 / 14} - sys_days{year{1900} / 3 / 1}).count();
  EXPECT_EQ(LoadBE16(owner + 0x0A), days);
  EXPECT_EQ(LoadBE16(owner + 0x10), days);
  EXPECT_EQ(h.created_date, days);
  const uint32_t root = LoadBE32(owner + 0x1A);
  EXPECT_EQ(LoadBE32(owner + 0x1E), 1004u);
  EXPECT_EQ(LoadBE32(owner + 0x22), 0xFFFFFFFFu);
  EXPECT_EQ(LoadBE32(owner + 0x2A), 0u);
  EXPECT_EQ(LoadBE32(owner + 0x2E), 0u);
  EXPECT_EQ(LoadBE32(owner + 0x32), root);
  const uint8_t* r = BlockAt(file, root);
  EXPECT_EQ(std::memcmp(r, "*LSR", 4), 0);
  EXPECT_EQ(LoadBE32(r + 4), root);
  EXPECT_EQ(LoadBE16(r + kListFlagsOffset), kListLeaf);
  EXPECT_EQ(LoadBE16(r + kListCountOffset), 0u);
  EXPECT_EQ(LoadBE32(r + kListSpanOffset), 1u);
  EXPECT_EQ(LoadBE32(r + kListParentOffset), 0u);
}

TEST_F(StoredFileTest, OneByteAtOffset5000FillsTheGapWithZerosInFiveBlocks) {
  ASSERT_EQ(Open(), kStatusOk);
  ASSERT_EQ(StoreCreateFile(F(), "gap", 1, 0), kStatusOk);
  StoredFile* h = StoreOpenFile(F(), "gap", kFAOpenReadWrite);
  ASSERT_NE(h, nullptr);
  const uint8_t byte = 0x7E;
  EXPECT_EQ(StoreWriteFile(h, &byte, 1, 0, 5000), 1);
  EXPECT_EQ(StoreGetEOF(h), 5001);
  EXPECT_EQ(StoreGetPos(h), 5001);
  Bytes back(5001, 0xFF);
  EXPECT_EQ(StoreReadFile(h, back.data(), 5001, 0, 0), 5001);
  Bytes want(5001, 0);
  want[5000] = byte;
  EXPECT_EQ(back, want);
  ASSERT_EQ(StoreCloseFile(h), kStatusOk);
  const StoredFileHeader header = Header("gap");
  EXPECT_EQ(header.length, 5001u);
  EXPECT_EQ(header.list.blocks, 5u);
  ASSERT_EQ(Close(), kStatusOk);

  const Bytes file = ReadWholeFile(path_);
  const uint8_t* root = BlockAt(file, header.list.root);
  ASSERT_EQ(LoadBE16(root + kListCountOffset), 5u);
  for (uint32_t k = 0; k < 5; ++k) {
    const uint8_t* d = BlockAt(file, LoadBE32(root + kListEntriesOffset + 4 * k));
    EXPECT_EQ(std::memcmp(d, "*DAT", 4), 0);
    EXPECT_EQ(LoadBE32(d + kDataNumberOffset), k);
    EXPECT_EQ(LoadBE16(d + kDataUsedOffset), k < 4 ? 1004u : 985u) << k;
  }
}

TEST_F(StoredFileTest, TheBlockAfterAFullRootListBlockAddsALevel) {
  ASSERT_EQ(Open(), kStatusOk);
  const Bytes content = Pattern(247 * 1004 + 1, 3);
  ASSERT_EQ(StoreCreateFile(F(), "big", 1, 0), kStatusOk);
  StoredFile* h = StoreOpenFile(F(), "big", kFAOpenReadWrite);
  ASSERT_NE(h, nullptr);
  ASSERT_EQ(StoreWriteFile(h, content.data(), 247 * 1004, 0, 0), 247 * 1004);
  ASSERT_EQ(StoreFlushFile(h), kStatusOk);
  const uint32_t old_root = Header("big").list.root;
  EXPECT_EQ(Header("big").list.blocks, 247u);
  ASSERT_EQ(StoreWriteFile(h, content.data() + 247 * 1004, 1, 1, 0), 1);
  ASSERT_EQ(StoreCloseFile(h), kStatusOk);
  const StoredFileHeader header = Header("big");
  EXPECT_EQ(CheckLines(F()), "");
  Bytes back;
  ASSERT_EQ(GetFile(F(), "big", &back), kStatusOk);
  EXPECT_TRUE(back == content);
  ASSERT_EQ(Close(), kStatusOk);

  EXPECT_NE(header.list.root, old_root);
  EXPECT_EQ(header.list.blocks, 248u);
  EXPECT_EQ(header.list.capacity, 247u);
  const Bytes file = ReadWholeFile(path_);
  const uint8_t* root = BlockAt(file, header.list.root);
  EXPECT_EQ(std::memcmp(root, "*LSR", 4), 0);
  EXPECT_EQ(LoadBE16(root + kListFlagsOffset), 0u);
  EXPECT_EQ(LoadBE16(root + kListCountOffset), 2u);
  EXPECT_EQ(LoadBE32(root + kListSpanOffset), 247u);
  EXPECT_EQ(LoadBE32(root + kListEntriesOffset), old_root);
  const uint8_t* old = BlockAt(file, old_root);
  EXPECT_EQ(std::memcmp(old, "*LSA", 4), 0);
  EXPECT_EQ(LoadBE32(old + kListParentOffset), header.list.root);
  EXPECT_EQ(LoadBE16(old + kListCountOffset), 247u);
  const uint32_t sibling = LoadBE32(root + kListEntriesOffset + 4);
  EXPECT_EQ(sibling, header.list.last);
  const uint8_t* s = BlockAt(file, sibling);
  EXPECT_EQ(std::memcmp(s, "*LSA", 4), 0);
  EXPECT_EQ(LoadBE32(s + kListFirstOffset), 247u);
  EXPECT_EQ(LoadBE16(s + kListCountOffset), 1u);
  EXPECT_EQ(LoadBE32(s + kListParentOffset), header.list.root);
}

TEST_F(StoredFileTest, ReadsStopAtTheLengthAndPositionsNeverPassIt) {
  ASSERT_EQ(Open(), kStatusOk);
  ASSERT_EQ(PutFile(F(), "ten", Pattern(10, 1)), kStatusOk);
  StoredFile* h = StoreOpenFile(F(), "ten", kFAOpenReadWrite);
  ASSERT_NE(h, nullptr);
  uint8_t buffer[32];
  struct Case {
    int origin;
    int32_t offset;
    int32_t count;
    int32_t read;
    int32_t error;
  };
  const Case cases[] = {
      {0, 10, 16, 0, kStatusEndOfFile},  // at the length
      {0, 4, 16, 6, kStatusEndOfFile},   // across it
      {0, 0, 10, 10, kStatusOk},         // exactly to it
      {2, -3, 3, 3, kStatusOk},          // from the end
      {0, 11, 1, 0, kStatusEndOfFile},   // beyond it
      {0, 3, 0, 0, kStatusOk},           // nothing asked
  };
  for (const Case& c : cases) {
    EXPECT_EQ(StoreReadFile(h, buffer, c.count, c.origin, c.offset), c.read) << c.offset;
    EXPECT_EQ(StoreFileError(h), c.error) << c.offset;
  }
  ASSERT_EQ(StoreSetPos(h, 0, 4), kStatusOk);
  EXPECT_EQ(StoreSetPos(h, 0, 11), kStatusEndOfFile);
  EXPECT_EQ(StoreGetPos(h), 4);
  EXPECT_EQ(StoreSetPos(h, 1, -5), kStatusBadArgument);
  EXPECT_EQ(StoreSetPos(h, 2, 0), kStatusOk);
  EXPECT_EQ(StoreGetPos(h), 10);
  // Reading at the current position after a set position.
  ASSERT_EQ(StoreSetPos(h, 0, 7), kStatusOk);
  EXPECT_EQ(StoreReadFile(h, buffer, 8, 1, 0), 3);
  EXPECT_EQ(std::memcmp(buffer, Pattern(10, 1).data() + 7, 3), 0);
  ASSERT_EQ(StoreCloseFile(h), kStatusOk);
  EXPECT_EQ(Close(), kStatusOk);
}

// A sequential read brings the data blocks that follow the one asked for on the disk in with it,
// in one read of the storage file; a read that fails or comes back short anywhere on the way is
// told or changes nothing of what is read.
TEST_F(StoredFileTest, SequentialReadsTakeTheFollowingBlocksInOneReadAndAFailedReadIsTold) {
  constexpr int kBlocks = 100;
  const Bytes content = Pattern(kBlocks * kDataPayloadSize - 17, 9);
  ASSERT_EQ(Open(), kStatusOk);
  ASSERT_EQ(PutFile(F(), "big", content), kStatusOk);
  ASSERT_EQ(Close(), kStatusOk);

  // With the cache empty, the reads of the data blocks are runs, not a read each.
  ASSERT_EQ(Open(), kStatusOk);
  CacheStats before{};
  CacheGetStats(&before);
  Bytes got;
  ASSERT_EQ(GetFile(F(), "big", &got), kStatusOk);
  CacheStats after{};
  CacheGetStats(&after);
  EXPECT_TRUE(got == content);
  EXPECT_LT(after.raw_reads - before.raw_reads, static_cast<uint32_t>(kBlocks / 4));
  EXPECT_EQ(after.requests, after.hits + after.misses);
  ASSERT_EQ(Close(), kStatusOk);

  struct Fault {
    const char* name;
    OsIoFault fault;  // nth filled in by the sweep
  };
  const Fault faults[] = {{"fails", {0, false, kOsErrReadFault, 0}},
                          {"cut short", {0, false, 0, 100}},
                          {"fails from then on", {0, true, kOsErrReadFault, 0}}};
  for (const Fault& f : faults) {
    bool fired = true;
    for (long nth = 1; fired; ++nth) {
      SCOPED_TRACE(std::string(f.name) + " at read " + std::to_string(nth));
      ASSERT_EQ(Open(), kStatusOk);
      OsFaultResetIo();
      OsIoFault fault = f.fault;
      fault.nth = nth;
      OsFaultArmIo(kOsIoRead, fault);
      Bytes read;
      const int32_t status = GetFile(F(), "big", &read);
      fired = OsFaultIoFired() != 0;
      OsFaultResetIo();
      if (status == kStatusOk) {
        EXPECT_TRUE(read == content);
      }
      EXPECT_TRUE(!f.fault.persistent || !fired || status != kStatusOk);
      Close();
    }
  }
}

// A read of many blocks takes the blocks the cache holds from the cache, changes not yet on the
// disk included, and those it does not hold in runs, one read of the storage file per run of up
// to 96 blocks, taking no slot of the cache; a damaged block in the middle of a run still ends the
// read there, with the bytes before it.
TEST_F(StoredFileTest, LongReadsTakeCachedBlocksAsChangedAndTheRestInRunsAndStillFindDamage) {
  constexpr int kBlocks = 300;  // two levels of list blocks: runs end where a leaf ends too
  const Bytes content = Pattern(kBlocks * kDataPayloadSize - 300, 21);
  ASSERT_EQ(Open(), kStatusOk);
  ASSERT_EQ(PutFile(F(), "big", content), kStatusOk);
  uint32_t cluster = 0;
  StoredFileHeader header{};
  ASSERT_EQ(StoreGetFileHeader(F(), "big", &header, &cluster), kStatusOk);
  ASSERT_EQ(Close(), kStatusOk);
  // The addresses of the data blocks, from the list tree on the disk: a root over two leaves.
  Bytes disk = storage_test::ReadWholeFile(path_);
  const uint8_t* root = BlockAt(disk, header.list.root);
  ASSERT_EQ(LoadBE16(root + kListCountOffset), 2);
  auto data = [&](int k) {
    const uint8_t* leaf =
        BlockAt(disk, LoadBE32(root + kListEntriesOffset + 4 * (k / kListMaxEntries)));
    return LoadBE32(leaf + kListEntriesOffset + 4 * (k % kListMaxEntries));
  };

  // Changes kept in the cache (a deferred session writes nothing before its flush), made through
  // one handle in blocks 3, 40 to 41, 150 and 246 to 247 (across the leaves), read through another
  // with the rest from the disk.
  ASSERT_EQ(Open(kStoreDeferred), kStatusOk);
  Bytes expected = content;
  StoredFile* writer = StoreOpenFile(F(), "big", kFAOpenReadWrite);
  ASSERT_NE(writer, nullptr);
  const struct {
    int32_t at;
    int32_t n;
  } changes[] = {{3 * 1004 + 10, 20},
                 {41 * 1004 - 5, 900},
                 {150 * 1004, 1004},
                 {247 * 1004 - 10, 30}};
  for (const auto& c : changes) {
    const Bytes bytes = Pattern(static_cast<size_t>(c.n), static_cast<uint32_t>(c.at));
    ASSERT_EQ(StoreWriteFile(writer, bytes.data(), c.n, 0, c.at), c.n);
    std::copy(bytes.begin(), bytes.end(), expected.begin() + c.at);
  }
  StoredFile* reader = StoreOpenFile(F(), "big", kFAOpenRead);
  ASSERT_NE(reader, nullptr);
  // Calls of several sizes, each starting where the last one ended, across all the blocks.
  const int32_t sizes[] = {1, 1003, 5000, 64 << 10, 40000, 3, 100000};
  Bytes got(expected.size() + 10);
  int32_t at = 0;
  for (size_t i = 0; at < static_cast<int32_t>(expected.size()); ++i) {
    const int32_t left = static_cast<int32_t>(expected.size()) - at;
    const int32_t want = std::min(sizes[i % std::size(sizes)], left);
    const int32_t n = StoreReadFile(reader, got.data() + at, want, 1, 0);
    ASSERT_GT(n, 0) << "at " << at;
    at += n;
    EXPECT_EQ(StoreGetPos(reader), at);
  }
  EXPECT_EQ(at, static_cast<int32_t>(expected.size()));
  EXPECT_EQ(StoreFileError(reader), kStatusOk);
  got.resize(expected.size());
  EXPECT_TRUE(got == expected);
  // Through the same handle that made the changes, its own current block among them.
  Bytes again(expected.size());
  EXPECT_EQ(StoreReadFile(writer, again.data(), static_cast<int32_t>(again.size()), 0, 0),
            static_cast<int32_t>(again.size()));
  EXPECT_TRUE(again == expected);
  EXPECT_EQ(StoreCloseFile(writer), kStatusOk);

  // Blocks 42 to 105, none in the cache and next to each other on the disk: one read of the
  // storage file, no slot taken.
  for (int k = 42; k < 106; ++k) ASSERT_EQ(data(k), data(42) + (k - 42) * kBlockSize);
  ASSERT_EQ(StoreReadFile(reader, got.data(), 1, 0, 41 * 1004), 1);  // the list block in the cache
  CacheStats before{};
  CacheGetStats(&before);
  const int32_t in_use = g_engine.cache.in_use;
  ASSERT_EQ(StoreReadFile(reader, got.data(), 64 * 1004, 0, 42 * 1004), 64 * 1004);
  CacheStats after{};
  CacheGetStats(&after);
  EXPECT_EQ(after.raw_reads - before.raw_reads, 1u);
  EXPECT_EQ(after.requests - before.requests,
            after.hits - before.hits + after.misses - before.misses);
  EXPECT_EQ(g_engine.cache.in_use, in_use);
  EXPECT_TRUE(std::equal(got.begin(), got.begin() + 64 * 1004, expected.begin() + 42 * 1004));
  EXPECT_EQ(StoreCloseFile(reader), kStatusOk);
  ASSERT_EQ(Close(), kStatusOk);

  // Damage in the middle of a run: the read ends at the damaged block, whichever way it is
  // damaged, and says so; a block with fewer bytes in use than the length asks gives those bytes
  // first. Also when the read starts inside the damaged block or just before it. Each read goes
  // into a buffer of exactly the bytes asked (AddressSanitizer sees a byte written past it).
  const struct {
    const char* name;
    size_t field;
    uint32_t value;
    bool half;       // a 16-bit field
    int32_t at;      // where the read starts
    int32_t stop;    // the byte the read stops at
    int32_t status;
  } damages[] = {
      {"numbered for another place", kDataNumberOffset, 7, false, 0, 70 * 1004, kStoreDamaged},
      {"not a data block", 0, FourCharCode("*LSA"), false, 0, 70 * 1004, kStoreBadListBlock},
      {"carrying another address", 4, 0x400, false, 0, 70 * 1004, kIdxWrongAddress},
      {"fewer bytes in use", kDataUsedOffset, 500, true, 10 * 1004 + 7, 70 * 1004 + 500,
       kStoreDamaged},
      {"another stored file's", kDataOwnerOffset, 0x1234, true, 40 * 1004, 70 * 1004,
       kStoreDamaged},
      {"numbered for another place, read from inside it", kDataNumberOffset, 7, false,
       70 * 1004 + 100, 70 * 1004 + 100, kStoreDamaged},
      {"carrying another address, read from one byte before it", 4, 0x400, false, 70 * 1004 - 1,
       70 * 1004, kIdxWrongAddress},
  };
  for (const auto& d : damages) {
    SCOPED_TRACE(d.name);
    Bytes damaged = disk;
    if (d.half) {
      StoreBE16(damaged.data() + data(70) + d.field, static_cast<uint16_t>(d.value));
    } else {
      StoreBE32(damaged.data() + data(70) + d.field, d.value);
    }
    std::filesystem::resize_file(path_, 0);
    storage_test::WriteAt(path_, 0, damaged.data(), damaged.size());
    ASSERT_EQ(Open(), kStatusOk);
    StoredFile* h = StoreOpenFile(F(), "big", kFAOpenRead);
    ASSERT_NE(h, nullptr);
    const int32_t count = static_cast<int32_t>(content.size()) - d.at;
    std::vector<uint8_t> part(static_cast<size_t>(count));
    EXPECT_EQ(StoreReadFile(h, part.data(), count, 0, d.at), d.stop - d.at);
    EXPECT_EQ(StoreFileError(h), d.status);
    if (d.stop > d.at) {
      EXPECT_EQ(StoreGetPos(h), d.stop);  // else where it was
    }
    EXPECT_TRUE(std::equal(part.begin(), part.begin() + (d.stop - d.at), content.begin() + d.at));
    EXPECT_EQ(StoreCloseFile(h), kStatusOk);
    ASSERT_EQ(Close(), kStatusOk);
  }
}

// A long read puts the bytes asked into the caller's buffer, and never a byte outside it: reads
// that start and end inside blocks, over blocks in the cache (changed) and runs from the disk,
// into buffers of exactly the bytes asked (AddressSanitizer sees a byte written past one), each
// read three times so that the storage file's read view serves the later ones.
TEST_F(StoredFileTest, LongReadsWriteOnlyTheBytesAskedIntoTheBuffer) {
  constexpr int kBlocks = 260;
  const Bytes content = Pattern(kBlocks * kDataPayloadSize - 123, 33);
  ASSERT_EQ(Open(), kStatusOk);
  ASSERT_EQ(PutFile(F(), "big", content), kStatusOk);
  ASSERT_EQ(Close(), kStatusOk);
  ASSERT_EQ(Open(kStoreDeferred), kStatusOk);
  // Changed blocks in the cache among those on the disk: blocks 5, 100 to 101 and 200.
  StoredFile* writer = StoreOpenFile(F(), "big", kFAOpenReadWrite);
  ASSERT_NE(writer, nullptr);
  Bytes expected = content;
  for (const int32_t at : {5 * 1004 + 3, 101 * 1004 - 2, 200 * 1004 + 1000}) {
    const Bytes bytes = Pattern(10, static_cast<uint32_t>(at) + 1);
    ASSERT_EQ(StoreWriteFile(writer, bytes.data(), 10, 0, at), 10);
    std::copy(bytes.begin(), bytes.end(), expected.begin() + at);
  }
  ASSERT_EQ(StoreCloseFile(writer), kStatusOk);
  StoredFile* reader = StoreOpenFile(F(), "big", kFAOpenRead);
  ASSERT_NE(reader, nullptr);
  const int32_t length = static_cast<int32_t>(expected.size());
  const struct {
    int32_t at;
    int32_t count;
  } reads[] = {
      {0, length},                      // all of it, to the end of the file
      {7, 1004 * 3},                    // starts and ends inside blocks
      {1004 * 10 + 1003, 2},            // the last byte of one block and the first of the next
      {1004 * 20 + 500, 96 * 1004},     // more than one run from the disk
      {1004 * 99 + 1, 1004 * 3},        // across the changed blocks
      {length - 5000, 5000},            // to the end, the last block partly in use
      {length - 5000, 10000},           // past the end: the bytes there are
  };
  for (const auto& r : reads) {
    for (int pass = 0; pass < 3; ++pass) {
      SCOPED_TRACE("at " + std::to_string(r.at) + ", pass " + std::to_string(pass));
      const int32_t there = std::min(r.count, length - r.at);
      std::vector<uint8_t> buffer(static_cast<size_t>(r.count));
      ASSERT_EQ(StoreReadFile(reader, buffer.data(), r.count, 0, r.at), there);
      EXPECT_EQ(StoreGetPos(reader), r.at + there);
      EXPECT_TRUE(std::equal(buffer.begin(), buffer.begin() + there, expected.begin() + r.at));
    }
  }
  EXPECT_EQ(StoreCloseFile(reader), kStatusOk);
  ASSERT_EQ(Close(), kStatusOk);
}

// Written through, the whole new blocks of a long write go to the disk in runs, far fewer writes
// than blocks, and the file reads back whole and checks sound. Under a write, a short write or an
// allocation failing at each point in turn (once, or from then on) the calls answer the failure
// or the bytes they took; once the faults stop, the close brings every byte taken to the disk.
TEST_F(StoredFileTest, LongWritesThroughGoInRunsAndAFailedWriteKeepsItsBytesOrTellsIt) {
  const Bytes content = Pattern(150 * kDataPayloadSize + 500 + 20000, 33);
  // The first call ends inside a block; the second starts there and takes whole blocks after it.
  const int32_t calls[] = {150 * kDataPayloadSize + 500, 20000};
  auto write_all = [&](StoredFile* h, int32_t* taken, bool* told) {
    *taken = 0;
    *told = false;
    for (int32_t n : calls) {
      const int32_t got = StoreWriteFile(h, content.data() + *taken, n, 1, 0);
      *taken += got;
      if (StoreFileError(h) != kStatusOk) *told = true;
      if (got != n) break;
    }
  };
  auto check = [&](int32_t taken) {
    ASSERT_EQ(Open(), kStatusOk);
    Bytes got;
    EXPECT_EQ(GetFile(F(), "big", &got), kStatusOk);
    EXPECT_EQ(got.size(), static_cast<size_t>(taken));
    EXPECT_TRUE(std::equal(got.begin(), got.end(), content.begin()));
    EXPECT_EQ(CheckLines(F()), "");
    ASSERT_EQ(Close(), kStatusOk);
  };
  auto fresh = [&]() {
    std::filesystem::remove(path_);
    ASSERT_EQ(StoreCreate(nullptr, storage_test::PathSpec(path_), 0, 0), kStatusOk);
    ASSERT_EQ(Open(), kStatusOk);
    ASSERT_EQ(StoreCreateFile(F(), "big", 1, FourCharCode("DATA")), kStatusOk);
  };

  fresh();
  StoredFile* h = StoreOpenFile(F(), "big", kFAOpenReadWrite);
  ASSERT_NE(h, nullptr);
  CacheStats before{};
  CacheGetStats(&before);
  int32_t taken = 0;
  bool told = false;
  write_all(h, &taken, &told);
  CacheStats after{};
  CacheGetStats(&after);
  EXPECT_EQ(taken, static_cast<int32_t>(content.size()));
  EXPECT_FALSE(told);
  EXPECT_LT(after.raw_writes - before.raw_writes, 170u / 8);
  EXPECT_EQ(StoreCloseFile(h), kStatusOk);
  ASSERT_EQ(Close(), kStatusOk);
  check(taken);

  struct Fault {
    const char* name;
    bool alloc;
    OsIoFault fault;  // nth filled in by the sweep
  };
  const Fault faults[] = {{"a write fails", false, {0, false, kOsErrWriteFault, 0}},
                          {"a write cut short", false, {0, false, 0, 100}},
                          {"writes fail from then on", false, {0, true, kOsErrWriteFault, 0}},
                          {"an allocation fails", true, {0, false, 0, 0}}};
  for (const Fault& f : faults) {
    bool fired = true;
    for (long nth = 1; fired; ++nth) {
      SCOPED_TRACE(std::string(f.name) + " at " + std::to_string(nth));
      fresh();
      StoredFile* w = StoreOpenFile(F(), "big", kFAOpenReadWrite);
      ASSERT_NE(w, nullptr);
      OsFaultResetIo();
      if (f.alloc) {
        OsFaultArmAlloc(nth, false);
      } else {
        OsIoFault fault = f.fault;
        fault.nth = nth;
        OsFaultArmIo(kOsIoWrite, fault);
      }
      write_all(w, &taken, &told);
      fired = f.alloc ? OsFaultAllocFired() : OsFaultIoFired() != 0;
      OsFaultArmAlloc(0, false);
      OsFaultResetIo();
      EXPECT_TRUE(!fired || told || taken == static_cast<int32_t>(content.size()));
      EXPECT_TRUE(!f.fault.persistent || !fired || told);
      // A failed write is told again by the close (the file keeps its write error); the bytes
      // reach the disk all the same.
      const int32_t closed = StoreCloseFile(w);
      EXPECT_TRUE(closed == kStatusOk || fired) << closed;
      if (closed != kStatusOk) StoreCloseFile(w);  // a failed close leaves the handle to release
      const int32_t file_closed = Close();
      EXPECT_TRUE(file_closed == kStatusOk || fired) << file_closed;
      check(taken);
    }
  }
}

TEST_F(StoredFileTest, NamesAreEqualWhateverTheCaseOfTheirLetters) {
  ASSERT_EQ(Open(), kStatusOk);
  ASSERT_EQ(StoreCreateFile(F(), "Report.TXT", 1, 0), kStatusOk);
  EXPECT_EQ(StoreCreateFile(F(), "report.txt", 1, 0), kStoreNameExists);
  EXPECT_EQ(StoreCreateFile(F(), "REPORT.TXT", 1, 0), kStoreNameExists);
  EXPECT_EQ(StoreDeleteFile(F(), "missing"), kStatusFileNotFound);
  EXPECT_EQ(StoreOpenFile(F(), "missing", 0), nullptr);
  EXPECT_EQ(StoreFileError(nullptr), kStatusFileNotFound);
  StoredFile* h = StoreOpenFile(F(), "rePORT.txt", 0);
  ASSERT_NE(h, nullptr);
  ASSERT_EQ(StoreCloseFile(h), kStatusOk);
  EXPECT_EQ(StoreDeleteFile(F(), "REPORT.txt"), kStatusOk);
  EXPECT_EQ(StoreDeleteFile(F(), "Report.TXT"), kStatusFileNotFound);
  EXPECT_EQ(StoreCreateFile(F(), "", 1, 0), kStatusBadArgument);
  EXPECT_EQ(CheckLines(F()), "");
  EXPECT_EQ(Close(), kStatusOk);
}

TEST_F(StoredFileTest, OneWriterBesideReadersAndNoDeleteWhileOpen) {
  ASSERT_EQ(Open(), kStatusOk);
  ASSERT_EQ(PutFile(F(), "shared", Pattern(3000, 2)), kStatusOk);
  StoredFile* writer = StoreOpenFile(F(), "shared", kFAOpenReadWrite);
  ASSERT_NE(writer, nullptr);
  EXPECT_EQ(StoreOpenFile(F(), "shared", 0), nullptr);
  EXPECT_EQ(StoreFileError(nullptr), kStatusSharingViolation);
  StoredFile* reader = StoreOpenFile(F(), "shared", kFAOpenRead);
  ASSERT_NE(reader, nullptr);
  const uint8_t byte = 1;
  EXPECT_EQ(StoreWriteFile(reader, &byte, 1, 0, 0), 0);
  EXPECT_EQ(StoreFileError(reader), kStatusAccessDenied);
  EXPECT_EQ(StoreDeleteFile(F(), "shared"), kStatusSharingViolation);
  EXPECT_EQ(StoreEmptyFile(F(), "shared"), kStatusSharingViolation);
  ASSERT_EQ(StoreCloseFile(writer), kStatusOk);
  EXPECT_EQ(StoreDeleteFile(F(), "shared"), kStatusSharingViolation);
  ASSERT_EQ(StoreCloseFile(reader), kStatusOk);
  EXPECT_EQ(StoreDeleteFile(F(), "shared"), kStatusOk);
  EXPECT_EQ(CheckLines(F()), "");
  EXPECT_EQ(Close(), kStatusOk);
}

TEST_F(StoredFileTest, HandlesGiveTheCacheOneSlotEachAndTheClosedOnesComeBack) {
  ASSERT_EQ(Open(), kStatusOk);
  ASSERT_EQ(PutFile(F(), "a", Pattern(100, 1)), kStatusOk);
  ASSERT_EQ(PutFile(F(), "b", Pattern(100, 2)), kStatusOk);
  const int32_t before = g_engine.cache.overflow_count;
  for (int i = 0; i < 50; ++i) {
    StoredFile* a = StoreOpenFile(F(), "a", kFAOpenRead);
    StoredFile* b = StoreOpenFile(F(), "b", kFAOpenRead);
    ASSERT_NE(a, nullptr);
    ASSERT_NE(b, nullptr);
    ASSERT_EQ(StoreCloseFile(a), kStatusOk);
    ASSERT_EQ(StoreCloseFile(b), kStatusOk);
  }
  EXPECT_LE(g_engine.cache.overflow_count, before + 2);
  EXPECT_EQ(Close(), kStatusOk);
}

TEST_F(StoredFileTest, EnumerationFollowsTheNamesInOrderWhateverTheirCase) {
  ASSERT_EQ(Open(), kStatusOk);
  for (const char* name : {"delta", "Alpha", "charlie", "BRAVO"}) {
    ASSERT_EQ(StoreCreateFile(F(), name, 1, 0), kStatusOk);
  }
  std::vector<std::string> names;
  StoredFileInfo info;
  int32_t status = StoreFirstFile(F(), &info);
  while (status == kStatusOk) {
    names.push_back(info.name);
    if (names.size() == 2) {
      // The walk goes on from the name it stands on, whatever changes meanwhile.
      ASSERT_EQ(StoreDeleteFile(F(), "charlie"), kStatusOk);
      ASSERT_EQ(StoreCreateFile(F(), "echo", 1, 0), kStatusOk);
    }
    status = StoreNextFile(F(), &info);
  }
  EXPECT_EQ(status, kIdxEnd);
  EXPECT_EQ(names, (std::vector<std::string>{"Alpha", "BRAVO", "delta", "echo"}));
  EXPECT_EQ(Close(), kStatusOk);
}

TEST_F(StoredFileTest, EmptyingFreesTheBlocksForTheNextFile) {
  ASSERT_EQ(Open(), kStatusOk);
  ASSERT_EQ(PutFile(F(), "e", Pattern(10 * 1004, 4)), kStatusOk);
  StoreCheckResult result{};
  ASSERT_EQ(StoreCheck(F(), &result, nullptr, nullptr), 0);
  const int32_t used = result.used_blocks;
  ASSERT_EQ(StoreEmptyFile(F(), "e"), kStatusOk);
  StoredFileHeader h{};
  ASSERT_EQ(StoreGetFileHeader(F(), "e", &h, nullptr), kStatusOk);
  EXPECT_EQ(h.length, 0u);
  EXPECT_EQ(h.list.blocks, 0u);
  ASSERT_EQ(StoreCheck(F(), &result, nullptr, nullptr), 0);
  EXPECT_EQ(result.used_blocks, used - 10);
  EXPECT_GE(result.free_blocks, 10);
  const uint32_t used_end = F()->header.live.used_end;
  ASSERT_EQ(PutFile(F(), "f", Pattern(9 * 1004, 5)), kStatusOk);
  EXPECT_EQ(F()->header.live.used_end, used_end);  // all from the free list
  EXPECT_EQ(CheckLines(F()), "");
  EXPECT_EQ(StoreEmptyFile(F(), "none"), kStatusFileNotFound);
  EXPECT_EQ(Close(), kStatusOk);
}

// What the whole-file check finds in a file damaged on disk.
TEST_F(StoredFileTest, TheCheckFindsDamage) {
  struct Damage {
    const char* what;
    // Changes the file's bytes given the stored file's header.
    void (*apply)(Bytes* file, const StoredFileHeader& h);
  };
  const Damage damages[] = {
      {"a data block's number",
       [](Bytes* f, const StoredFileHeader& h) {
         const uint32_t data = LoadBE32(f->data() + h.list.root + kListEntriesOffset + 4);
         StoreBE32(f->data() + data + kDataNumberOffset, 7);
       }},
      {"a list block's tag",
       [](Bytes* f, const StoredFileHeader& h) {
         std::memcpy(f->data() + h.list.root, "*LSA", 4);
       }},
      {"a data block named twice",
       [](Bytes* f, const StoredFileHeader& h) {
         const uint32_t first = LoadBE32(f->data() + h.list.root + kListEntriesOffset);
         StoreBE32(f->data() + h.list.root + kListEntriesOffset + 4, first);
       }},
      {"the free list",
       [](Bytes* f, const StoredFileHeader& h) {
         StoreBE32(f->data() + 0x18, h.list.root);  // the head names a block in use
       }},
      {"a directory node",
       [](Bytes* f, const StoredFileHeader&) {
         StoreBE16(f->data() + 2048 + kNodeUsedOffset, 1003);
       }},
  };
  for (const Damage& d : damages) {
    SCOPED_TRACE(d.what);
    ASSERT_EQ(StoreCreate(nullptr, storage_test::PathSpec(path_), 0, 0), kStatusOk);
    ASSERT_EQ(Open(), kStatusOk);
    ASSERT_EQ(PutFile(F(), "victim", Pattern(3000, 6)), kStatusOk);
    ASSERT_EQ(PutFile(F(), "freed", Pattern(10, 6)), kStatusOk);
    ASSERT_EQ(StoreDeleteFile(F(), "freed"), kStatusOk);
    StoredFileHeader h{};
    ASSERT_EQ(StoreGetFileHeader(F(), "victim", &h, nullptr), kStatusOk);
    ASSERT_EQ(CheckLines(F()), "");
    ASSERT_EQ(Close(), kStatusOk);
    Bytes file = ReadWholeFile(path_);
    d.apply(&file, h);
    FILE* out = std::fopen(path_.c_str(), "wb");
    ASSERT_NE(out, nullptr);
    std::fwrite(file.data(), 1, file.size(), out);
    std::fclose(out);
    // A directory too damaged to open is checked as a plain block file.
    auto damaged = std::make_unique<StorageFile>();
    const bool opened = StoreOpen(damaged.get(), storage_test::PathSpec(path_), 0) == kStatusOk;
    if (!opened) {
      ASSERT_EQ(
          StoreOpenBlockFile(damaged.get(), storage_test::PathSpec(path_), kStoreNoBuiltinCursor),
          kStatusOk);
    }
    StoreCheckResult result{};
    EXPECT_GT(StoreCheck(damaged.get(), &result, nullptr, nullptr), 0);
    EXPECT_GT(result.problems, 0);
    ASSERT_EQ(opened ? StoreClose(damaged.get()) : StoreCloseBlockFile(damaged.get()), kStatusOk);
  }
}

}  // namespace
}  // namespace korva
