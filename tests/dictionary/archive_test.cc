/*
 * Exercises archive dictionary entries: memory blocks that hold a KeyIndex followed by a field
 * table. An entry is made from bytes by NewArchiveDictionary or in place from a fetched block by
 * AdoptArchiveDictionary, then locked to reach its table, unlocked and freed. Locks are counted,
 * and the block also carries slots for the descriptor and record addresses, which the tests
 * compare across the different ways of locking. Other blocks, damaged bytes and failed allocations
 * must be refused without changing the caller's data.
 */
#include "dictionary/archive.h"

#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "dictionary/layout.h"
#include "dictionary/source_fixture.h"
#include "korva/status.h"
#include "platform/platform.h"
#include "testing/os_seam.h"

namespace korva {
namespace {

using testing::ArchiveDictionaryBytes;
using testing::FieldTableBytes;
using testing::GetLE32;

// Two fields of 10 and 4 bytes fill the 14-byte record, NUMB starting at offset 10.
const std::vector<uint8_t> kTable =
    FieldTableBytes(14, {{FourCharCode("NAME"), 0, 10, 0, 1}, {FourCharCode("NUMB"), 3, 4, 10, 1}});
// Key 1 has one segment and key 2 has two. A key takes 8 bytes plus 6 for each segment, so this
// KeyIndex is 16 + 14 + 20 = 50 bytes.
const std::vector<uint8_t> kKeyed =
    ArchiveDictionaryBytes({{1, 10, {{0, 10, 0}}}, {2, 14, {{0, 10, 0}, {10, 4, 3}}}}, kTable);
// Without keys the KeyIndex is its 16-byte header alone, and the field table starts right after
// it.
const std::vector<uint8_t> kUnkeyed = ArchiveDictionaryBytes({}, kTable);

// The caller owns the returned block and must free it. If the entry could not be made, the test is
// marked failed and goes on.
MBHandle Entry(const std::vector<uint8_t>& bytes) {
  MBHandle block = nullptr;
  EXPECT_EQ(NewArchiveDictionary(bytes.data(), bytes.size(), &block), kStatusOk);
  return block;
}

TEST(ArchiveTest, LockFieldTableFindsTheTableAfterTheKeyIndex) {
  for (const std::vector<uint8_t>* bytes : {&kKeyed, &kUnkeyed}) {
    MBHandle block = Entry(*bytes);
    ASSERT_NE(block, nullptr);
    EXPECT_EQ(ArchiveDictionarySize(block), bytes->size());
    uint8_t* table = LockFieldTable(block);
    ASSERT_NE(table, nullptr);
    // The word at byte 4 is the size of the KeyIndex and so also the offset of the table. The
    // table's first 12 bytes are left out of the comparison below because bytes 4 to 11 are
    // address slots that locking may rewrite.
    const uint32_t key_index = GetLE32(*bytes, 4);
    EXPECT_EQ(bytes == &kUnkeyed ? 16u : 16u + 14u + 20u, key_index);
    // The table's bytes are those stored at the KeyIndex size.
    EXPECT_EQ(std::memcmp(table + 12, bytes->data() + key_index + 12, kTable.size() - 12), 0);
    EXPECT_EQ(table[0], 2);   // descriptor count
    EXPECT_EQ(table[2], 14);  // record length
    EXPECT_EQ(FieldTableDescriptors(block), table + 12);
    EXPECT_EQ(FieldTableRecord(block), nullptr);
    UnlockFieldTable(block);
    EXPECT_FALSE(MBIsLocked(block));
    FreeArchiveDictionary(block);
  }
}

TEST(ArchiveTest, EveryLockResetsTheRecordSlot) {
  MBHandle block = Entry(kKeyed);
  uint8_t record[14];
  uint8_t* first = LockFieldTable(block);
  SetFieldTableRecord(block, record);
  EXPECT_EQ(FieldTableRecord(block), record);
  // A second lock gives the same address but clears the record slot, so SetFieldTableRecord has to
  // follow the lock, not precede it.
  uint8_t* second = LockFieldTable(block);
  EXPECT_EQ(second, first);
  EXPECT_EQ(FieldTableRecord(block), nullptr);
  EXPECT_EQ(FieldTableDescriptors(block), first + 12);
  SetFieldTableRecord(block, record);
  // Where pointers are wider than 4 bytes the addresses cannot go into the table's two 32-bit
  // words, so the accessors are checked above and the stored words must be unchanged.
  if (sizeof(void*) == 4) {
    // Addresses fit the stored slots: they hold them, as the stored format describes.
    uint32_t slot;
    std::memcpy(&slot, first + 4, 4);
    EXPECT_EQ(slot, static_cast<uint32_t>(reinterpret_cast<uintptr_t>(first + 12)));
    std::memcpy(&slot, first + 8, 4);
    EXPECT_EQ(slot, static_cast<uint32_t>(reinterpret_cast<uintptr_t>(record)));
  } else {
    // They do not: the stored words keep what the resource held.
    const size_t at = GetLE32(kKeyed, 4);
    EXPECT_EQ(std::memcmp(first + 4, kKeyed.data() + at + 4, 8), 0);
  }
  UnlockFieldTable(block);
  // Two locks were taken, so the first unlock must leave the block locked; only the second
  // releases it.
  EXPECT_TRUE(MBIsLocked(block));
  UnlockFieldTable(block);
  EXPECT_FALSE(MBIsLocked(block));
  FreeArchiveDictionary(block);
}

// The one-lock path leaves what LockFieldTable followed by SetFieldTableRecord leaves: the same
// table, both slots (the stored words too where addresses fit them), one lock more; and it gives
// the entry's first byte and ArchiveDictionarySize. For a block that is no entry: nothing.
TEST(ArchiveTest, LockFieldTableForRecordIsTheLockAndTheRecordSlot) {
  for (const std::vector<uint8_t>* bytes : {&kKeyed, &kUnkeyed}) {
    for (const bool with_record : {false, true}) {
      uint8_t record[14];
      uint8_t* const slot_record = with_record ? record : nullptr;
      MBHandle two_steps = Entry(*bytes);
      MBHandle one_lock = Entry(*bytes);
      ASSERT_NE(two_steps, nullptr);
      ASSERT_NE(one_lock, nullptr);
      uint8_t* expected = LockFieldTable(two_steps);
      SetFieldTableRecord(two_steps, slot_record);
      const uint8_t* entry = nullptr;
      size_t size = 0;
      uint8_t* table = LockFieldTableForRecord(one_lock, slot_record, &entry, &size);
      ASSERT_NE(table, nullptr);
      ASSERT_NE(expected, nullptr);
      // The two entries lie at different addresses, so the table's offset within its block is
      // compared. The extra MBLock that yields the block's start is undone on the next line,
      // keeping the lock count right for the final checks.
      EXPECT_EQ(table - entry, expected - static_cast<uint8_t*>(MBLock(two_steps)));
      MBUnlock(two_steps);
      EXPECT_EQ(entry, MBLock(one_lock));
      MBUnlock(one_lock);
      EXPECT_EQ(size, ArchiveDictionarySize(two_steps));
      EXPECT_EQ(size, bytes->size());
      EXPECT_EQ(FieldTableDescriptors(one_lock), table + 12);
      EXPECT_EQ(FieldTableRecord(one_lock), slot_record);
      EXPECT_EQ(FieldTableRecord(two_steps), slot_record);
      // The whole block, trailer included, as the two steps leave it but for the addresses.
      const size_t block_size = MBGetSize(one_lock);
      ASSERT_EQ(block_size, MBGetSize(two_steps));
      std::vector<uint8_t> mine(entry, entry + block_size);
      // Steps back from the table by its offset to reach the start of the other block.
      std::vector<uint8_t> theirs(expected - (table - entry),
                                  expected - (table - entry) + block_size);
      // The last 16 bytes of a block hold the descriptor address and then the record address, 8
      // bytes each. The first differs between the two blocks and is zeroed before comparing; the
      // second is the same record in both and stays in the comparison.
      const size_t descriptors_slot = block_size - 16;
      for (std::vector<uint8_t>* v : {&mine, &theirs})
        std::memset(v->data() + descriptors_slot, 0, 8);
      if (sizeof(void*) == 4) {
        // The stored descriptor words hold each block's own address; the record words are equal.
        const size_t at = static_cast<size_t>(table - entry) + 4;
        for (std::vector<uint8_t>* v : {&mine, &theirs}) std::memset(v->data() + at, 0, 4);
      }
      EXPECT_TRUE(mine == theirs);
      UnlockFieldTable(one_lock);
      // One unlock is enough here, which proves that LockFieldTableForRecord took a single lock.
      EXPECT_FALSE(MBIsLocked(one_lock));
      UnlockFieldTable(two_steps);
      EXPECT_FALSE(MBIsLocked(two_steps));
      FreeArchiveDictionary(one_lock);
      FreeArchiveDictionary(two_steps);
    }
  }
  MBHandle plain = MBNewClear(64);
  const uint8_t kUntouched = 0;
  // The outputs start with recognisable values because a refusal must leave them as they were.
  const uint8_t* entry = &kUntouched;
  size_t size = 99;
  uint8_t record[14];
  EXPECT_EQ(LockFieldTableForRecord(plain, record, &entry, &size), nullptr);
  EXPECT_FALSE(MBIsLocked(plain));
  EXPECT_EQ(entry, &kUntouched);
  EXPECT_EQ(size, 99u);
  MBDispose(plain);
  EXPECT_EQ(LockFieldTableForRecord(nullptr, record, &entry, &size), nullptr);
  EXPECT_EQ(entry, &kUntouched);
}

TEST(ArchiveTest, GetKeyInfoKeepsTheLockState) {
  MBHandle block = Entry(kKeyed);
  // Keys are numbered from 1. Key 2 answers the type 3 found in its second segment, and numbers
  // outside 1 to 2 give -1 and leave the caller's type at 42.
  struct Case {
    int32_t key, length, type;
  } cases[] = {{1, 10, 0}, {2, 14, 3}, {0, -1, 42}, {3, -1, 42}};
  // The same lookups run on an unlocked and then on a locked block: GetKeyInfo must neither leave
  // a lock behind nor release the one its caller holds.
  for (const bool locked : {false, true}) {
    if (locked) {
      ASSERT_NE(LockFieldTable(block), nullptr);
    }
    for (const Case& c : cases) {
      int32_t type = 42;
      EXPECT_EQ(GetKeyInfo(block, c.key, &type), c.length) << c.key;
      EXPECT_EQ(type, c.type) << c.key;
      EXPECT_EQ(MBIsLocked(block), locked);
    }
  }
  UnlockFieldTable(block);
  FreeArchiveDictionary(block);
  MBHandle unkeyed = Entry(kUnkeyed);
  // A null type pointer is accepted when only the length is wanted.
  for (int32_t k = -1; k <= 2; ++k) EXPECT_EQ(GetKeyInfo(unkeyed, k, nullptr), -1);
  FreeArchiveDictionary(unkeyed);
}

// A plain block and a null handle go through the entry functions to show that each call refuses or
// does nothing, and that the plain block is never left locked.
TEST(ArchiveTest, BlocksThatAreNotEntriesAreRefused) {
  MBHandle plain = MBNewClear(64);
  EXPECT_EQ(LockFieldTable(plain), nullptr);
  EXPECT_FALSE(MBIsLocked(plain));
  EXPECT_EQ(GetKeyInfo(plain, 1, nullptr), -1);
  EXPECT_EQ(FieldTableDescriptors(plain), nullptr);
  EXPECT_EQ(ArchiveDictionarySize(plain), 0u);
  SetFieldTableRecord(plain, nullptr);
  EXPECT_FALSE(MBIsLocked(plain));
  MBDispose(plain);
  EXPECT_EQ(LockFieldTable(nullptr), nullptr);
  EXPECT_EQ(GetKeyInfo(nullptr, 1, nullptr), -1);
  UnlockFieldTable(nullptr);
  FreeArchiveDictionary(nullptr);
}

TEST(ArchiveTest, MalformedBytesMakeNoEntry) {
  std::vector<uint8_t> bad = kKeyed;
  // The first key starts after the 16-byte header and has its segment count at byte 6. Nine
  // segments would need 8 + 9 x 6 = 62 bytes and end at 78, beyond the 50-byte KeyIndex.
  bad[16 + 6] = 9;  // first key: 9 segments, running past the KeyIndex
  MBHandle block = reinterpret_cast<MBHandle>(&bad);  // must be overwritten
  EXPECT_EQ(NewArchiveDictionary(bad.data(), bad.size(), &block), kStatusOutOfRange);
  EXPECT_EQ(block, nullptr);

  MBHandle fetched = MBNew(bad.size());
  std::memcpy(MBLock(fetched), bad.data(), bad.size());
  MBUnlock(fetched);
  EXPECT_EQ(AdoptArchiveDictionary(fetched), kStatusOutOfRange);
  // A refused adoption leaves the block at its old size and still owned by the caller, who
  // disposes of it as a plain block.
  EXPECT_EQ(MBGetSize(fetched), bad.size());
  EXPECT_EQ(LockFieldTable(fetched), nullptr);
  MBDispose(fetched);
}

TEST(ArchiveTest, AdoptTurnsAFetchedResourceIntoAnEntry) {
  MBHandle fetched = MBNew(kKeyed.size());
  std::memcpy(MBLock(fetched), kKeyed.data(), kKeyed.size());
  MBUnlock(fetched);
  ASSERT_EQ(AdoptArchiveDictionary(fetched), kStatusOk);
  // The size reported is that of the resource bytes, without the room added for the address slots.
  EXPECT_EQ(ArchiveDictionarySize(fetched), kKeyed.size());
  EXPECT_EQ(GetKeyInfo(fetched, 2, nullptr), 14);
  ASSERT_NE(LockFieldTable(fetched), nullptr);
  UnlockFieldTable(fetched);
  FreeArchiveDictionary(fetched);
}

// Every allocation the entry operations make can fail: the result is a clean refusal, no leak.
TEST(ArchiveTest, AllocationFailures) {
  // Makes the first allocation fail, then the second, and so on. The round in which no fault fires
  // has gone past the last allocation, so it must succeed, and it ends the loop.
  for (long n = 1;; ++n) {
    OsFaultArmAlloc(n, false);
    MBHandle block = nullptr;
    const int32_t made = NewArchiveDictionary(kKeyed.data(), kKeyed.size(), &block);
    const bool fired = OsFaultAllocFired();
    // Disarmed in every round, as a fault that has not fired would otherwise stay waiting for a
    // later allocation.
    OsFaultArmAlloc(0, false);
    if (!fired) {
      ASSERT_EQ(made, kStatusOk);
      FreeArchiveDictionary(block);
      break;
    }
    EXPECT_EQ(made, kStatusOutOfMemory);
    EXPECT_EQ(block, nullptr);
  }
  for (long n = 1;; ++n) {
    MBHandle fetched = MBNew(kKeyed.size());
    std::memcpy(MBLock(fetched), kKeyed.data(), kKeyed.size());
    MBUnlock(fetched);
    // Armed only after the fetched block exists, so the count covers just the allocations made by
    // AdoptArchiveDictionary.
    OsFaultArmAlloc(n, false);
    const int32_t adopted = AdoptArchiveDictionary(fetched);
    const bool fired = OsFaultAllocFired();
    OsFaultArmAlloc(0, false);
    if (!fired) {
      ASSERT_EQ(adopted, kStatusOk);
      MBDispose(fetched);
      break;
    }
    EXPECT_EQ(adopted, kStatusOutOfMemory);
    // A failed adoption must not leave the block half converted: its size is unchanged and it can
    // be disposed of normally.
    EXPECT_EQ(MBGetSize(fetched), kKeyed.size());
    MBDispose(fetched);
  }
}

}  // namespace
}  // namespace korva
