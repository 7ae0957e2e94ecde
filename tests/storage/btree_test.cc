// B-tree indexes: the edge cases of searching, walking, splitting, merging and ordinal counts.
#include "storage/btree.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include "platform/endian.h"
#include "storage/btree_internal.h"
#include "storage/cache.h"
#include "storage_fixture.h"

namespace korva {
namespace {

using storage_test::IndexedFile;
using storage_test::Key4;
using storage_test::PathSpec;

// Runs small hand-made cases against a real index file and compares statuses, entries and, where
// layout matters, the raw bytes of cached nodes. A test calls Make first, which creates the file
// with its index in slot 1 and leaves idx_.cursor open; the helpers build entries according to
// that cursor's definition, so they depend on it. Insert and Delete go through Entry, Walk reads
// everything back, and Check closes and reopens the cursor around the index check, which loses the
// position. CorruptNodeTest adds writing to the closed file, so that the next open meets damaged
// bytes.
class BtreeTest : public storage_test::EngineTest {
 protected:
  void Make(uint32_t flags, uint32_t type, uint32_t key_length, uint32_t data_length,
            uint32_t open_flags = kStoreNoBuiltinCursor) {
    ASSERT_EQ(
        idx_.Create(dir_.Native("index.blk"), flags, type, key_length, data_length, open_flags),
        kStatusOk);
  }
  IndexCursor* C() { return &idx_.cursor; }
  IndexEntry Entry(const std::string& key, uint32_t value, uint8_t fill = 0) {
    IndexEntry e{};
    // Has no bytes when the index carries no data; otherwise each byte is `fill`, which lets a
    // test recognise its data.
    std::vector<uint8_t> data(C()->data_size, fill);
    IdxMakeEntry(C(), &e, key.c_str(), value, data.data());
    if (!C()->string_keys) IdxMakeEntry(C(), &e, key.data(), value, data.data());
    return e;
  }
  // Works on a temporary entry, so what the engine writes into it is not visible to the test;
  // tests that need the result build their own entry.
  int32_t Insert(const std::string& key, uint32_t value, uint8_t fill = 0) {
    IndexEntry e = Entry(key, value, fill);
    return IdxInsert(C(), &e);
  }
  int32_t Delete(const std::string& key, uint32_t value) {
    IndexEntry e = Entry(key, value);
    return IdxDelete(C(), &e);
  }
  std::string KeyOf(const IndexEntry& e) {
    char buf[kEntryMaxSize];
    int32_t n = IdxGetKey(C(), &e, buf, sizeof buf);
    // Built from the returned count, because byte keys such as Key4(7) contain zeros.
    return std::string(buf, static_cast<size_t>(n));
  }
  // The cached image of a node.
  uint8_t* Node(uint32_t address) {
    uint8_t* image = nullptr;
    EXPECT_EQ(CacheGetBlock(idx_.file.get(), address, &image, nullptr), kStatusOk);
    return image;
  }
  // Keys and values of a full walk from the first entry.
  std::vector<std::pair<std::string, uint32_t>> Walk() {
    std::vector<std::pair<std::string, uint32_t>> out;
    EXPECT_EQ(IdxFirst(C()), kStatusOk);
    // The loop ends on whatever status is not OK, so an error cuts the list short and surfaces in
    // the comparison with the expected one.
    IndexEntry e{};
    while (IdxNext(C(), &e) == kStatusOk) out.emplace_back(KeyOf(e), e.value);
    return out;
  }
  // Closes the cursor, checks the index and opens the cursor again.
  int32_t Check(uint32_t flags = 0) {
    EXPECT_EQ(IndexClose(C(), 0), kStatusOk);
    // A result of 0 means the check had nothing to report; tests on damaged nodes expect specific
    // codes instead.
    int32_t result = IdxCheck(idx_.file.get(), kRootClusterAddress, 1, flags, nullptr, nullptr);
    EXPECT_EQ(IndexOpen(idx_.file.get(), nullptr, C(), 1, 0), kStatusOk);
    return result;
  }

  IndexedFile idx_;
};

TEST_F(BtreeTest, TheFirstEntryGoesIntoTheRootLeaf) {
  Make(kIndexOrdinals, 0, 4, 8);
  // The header's first-child address and count stay empty in a leaf.
  const uint32_t root = C()->desc.root;
  ASSERT_EQ(Insert(Key4(7), 70, 0xAB), kStatusOk);
  uint8_t* n = Node(root);
  EXPECT_EQ(BlockTag(n), kTagRoot);
  EXPECT_EQ(LoadBE32(n + kNodeLeftChildOffset), kNoBlock);
  EXPECT_EQ(LoadBE32(n + kNodeLeftCountOffset), 0u);
  // 12 bytes of head, 4 of key and 8 of data make 24.
  EXPECT_EQ(LoadBE16(n + kNodeUsedOffset), 24);
  // The entry head is three big-endian words: child address, value and count. The key follows at
  // 12 and the data at 16. The count is 1 because it includes the entry itself.
  const uint8_t* e = n + kNodeAreaOffset;
  EXPECT_EQ(LoadBE32(e), kNoBlock);
  EXPECT_EQ(LoadBE32(e + 4), 70u);
  EXPECT_EQ(LoadBE32(e + 8), 1u);
  EXPECT_EQ(std::memcmp(e + 12, "\0\0\0\7", 4), 0);
  for (int i = 0; i < 8; ++i) EXPECT_EQ(e[16 + i], 0xAB);
  EXPECT_EQ(IndexGetCount(C()), 1);
  EXPECT_EQ(C()->desc.height, 1);
}

TEST_F(BtreeTest, ARootSplitKeepsTheRootWhereItIs) {
  Make(kIndexOrdinals, 0, 4, 96);  // entries of 112 bytes: 8 fill a node
  const uint32_t root = C()->desc.root;
  for (uint32_t i = 0; i < 8; ++i) ASSERT_EQ(Insert(Key4(i * 10), i), kStatusOk);
  EXPECT_EQ(C()->desc.height, 1);
  EXPECT_EQ(LoadBE16(Node(root) + kNodeUsedOffset), 8 * 112);
  // Nine entries would need 1008 bytes, more than a node's entry area, so the root splits. Of 0 to
  // 70 the fifth key, 40, moves up; 0 to 30 go left, and 50 to 70 go right together with 45.
  ASSERT_EQ(Insert(Key4(45), 99), kStatusOk);
  EXPECT_EQ(C()->desc.root, root);
  EXPECT_EQ(C()->desc.height, 2);
  uint8_t* n = Node(root);
  EXPECT_EQ(BlockTag(n), kTagRoot);
  EXPECT_EQ(BlockAddress(n), root);
  ASSERT_EQ(LoadBE16(n + kNodeUsedOffset), 112);  // one separator
  // A node with one separator has two children: the left one is addressed in the header, the right
  // one in the separator entry itself.
  const uint32_t left = LoadBE32(n + kNodeLeftChildOffset);
  const uint32_t right = LoadBE32(n + kNodeAreaOffset);
  EXPECT_EQ(std::memcmp(n + kNodeAreaOffset + 12, Key4(40).data(), 4), 0);
  // The header counts the entries below the left child. The separator's count covers itself and
  // its right subtree, 1 + 4, and the total is 9.
  EXPECT_EQ(LoadBE32(n + kNodeLeftCountOffset), 4u);
  EXPECT_EQ(LoadBE32(n + kNodeAreaOffset + 8), 1u + 4u);
  // The root's block is reused for the new top level, so both halves live in blocks of their own
  // and must carry their own address and the plain node tag.
  for (uint32_t child : {left, right}) {
    uint8_t* c = Node(child);
    EXPECT_EQ(BlockTag(c), kTagNode);
    EXPECT_EQ(BlockAddress(c), child);
    EXPECT_EQ(LoadBE32(c + kNodeLeftChildOffset), kNoBlock);
  }
  EXPECT_EQ(LoadBE16(Node(left) + kNodeUsedOffset), 4 * 112);
  EXPECT_EQ(LoadBE16(Node(right) + kNodeUsedOffset), 4 * 112);  // 50, 60, 70 and the new 45
  EXPECT_EQ(Check(), 0);
  std::vector<std::pair<std::string, uint32_t>> want;
  for (uint32_t k : {0u, 10u, 20u, 30u, 40u, 45u, 50u, 60u, 70u}) {
    // Keys were inserted as i * 10 with value i, so k / 10 gives the value back, except for the
    // late 45.
    want.emplace_back(Key4(k), k == 45 ? 99 : k / 10);
  }
  EXPECT_EQ(Walk(), want);
}

TEST_F(BtreeTest, ATwoLevelTreeMergesBackToARootLeaf) {
  Make(kIndexOrdinals, 0, 4, 96);
  const uint32_t root = C()->desc.root;
  // The ninth insert splits the full root: 0 to 3 on the left, 4 as separator, 5 to 8 on the
  // right.
  for (uint32_t i = 0; i < 9; ++i) ASSERT_EQ(Insert(Key4(i), i), kStatusOk);
  ASSERT_EQ(C()->desc.height, 2);
  const uint32_t free_before = idx_.file->header.live.free_head;
  // Read before the delete, because the merge frees this block and the root no longer refers to it
  // afterwards.
  const uint32_t right = LoadBE32(Node(root) + kNodeAreaOffset);
  // Deleting from the right leaf makes it underfull; the pair then fits one node: the merge
  // takes the only separator and the root takes over its only child.
  ASSERT_EQ(Delete(Key4(8), 8), kStatusOk);
  EXPECT_EQ(C()->desc.height, 1);
  EXPECT_EQ(C()->desc.root, root);
  uint8_t* n = Node(root);
  EXPECT_EQ(BlockTag(n), kTagRoot);
  EXPECT_EQ(BlockAddress(n), root);
  EXPECT_EQ(LoadBE32(n + kNodeLeftChildOffset), kNoBlock);
  // Four entries on the left, the separator and the three left on the right make 8, exactly what
  // one node holds.
  EXPECT_EQ(LoadBE16(n + kNodeUsedOffset), 8 * 112);
  EXPECT_EQ(IndexGetCount(C()), 8);
  EXPECT_EQ(Check(), 0);
  // Both children were freed, the merged-away one first.
  const uint32_t head = idx_.file->header.live.free_head;
  EXPECT_NE(head, free_before);
  std::vector<uint32_t> freed;
  // Follows the free list through the link in each block's header. The size limit ends the loop
  // should the links form a circle.
  for (uint32_t a = head; a != kNoBlock && freed.size() < 4;) {
    freed.push_back(a);
    uint8_t hdr[20];
    // Reads the disk, not the cache. That works because this file is not opened for deferred
    // writing, so the delete has already been written out.
    ASSERT_EQ(BlockFileReadAt(&idx_.file->disk, a, hdr, 20), kStatusOk);
    EXPECT_EQ(BlockTag(hdr), kTagFree);
    a = LoadBE32(hdr + kBlockLinkOffset);
  }
  EXPECT_EQ(freed.size(), 2u);
  // The list grows at its head, so the block freed first is at the back: the right child from the
  // merge, then the one the root took over.
  EXPECT_EQ(freed.back(), right);
}

TEST_F(BtreeTest, DuplicatesAreFoundFirstAndWalkedInValueOrder) {
  Make(kIndexDuplicates | kIndexOrdinals, 5, 20, kNoData);
  ASSERT_EQ(Insert("beta", 1), kStatusOk);
  // Inserted out of order, with two values above 0x7FFFFFFF, so that the walk below proves
  // ascending unsigned order.
  for (uint32_t v : {30u, 0xFFFFFFFFu, 10u, 20u, 0x80000000u}) {
    ASSERT_EQ(Insert("Alpha", v), kStatusOk);
  }
  ASSERT_EQ(Insert("ALPHA", 10), kStatusOk);  // the pair exists (keys fold): nothing changes
  EXPECT_EQ(IndexGetCount(C()), 6);
  ASSERT_EQ(Insert("aardvark", 5), kStatusOk);
  // IdxFind goes by the key alone, so value 0 does not matter. It lands on the lowest value, 10,
  // at ordinal 2 because "aardvark" comes before it.
  IndexEntry e = Entry("alpha", 0);
  ASSERT_EQ(IdxFind(C(), &e), kStatusOk);
  EXPECT_EQ(e.value, 10u);
  EXPECT_EQ(e.ordinal, 2u);
  std::vector<uint32_t> values = {e.value};
  while (IdxNext(C(), &e) == kStatusOk && KeyOf(e) == "Alpha") values.push_back(e.value);
  EXPECT_EQ(values, (std::vector<uint32_t>{10, 20, 30, 0x80000000u, 0xFFFFFFFFu}));
  // The loop above stopped on the first entry with another key and left it in `e`. One "aardvark"
  // and five "Alpha" precede it, hence ordinal 7.
  EXPECT_EQ(KeyOf(e), "beta");
  EXPECT_EQ(e.ordinal, 7u);
  // The exact pair, and a pair that is not there.
  e = Entry("ALPHA", 30);
  ASSERT_EQ(IdxFindExact(C(), &e), kStatusOk);
  EXPECT_EQ(e.ordinal, 4u);
  // The search fills the entry with the stored spelling, not the one searched for.
  EXPECT_EQ(KeyOf(e), "Alpha");
  e = Entry("alpha", 31);
  EXPECT_EQ(IdxFindExact(C(), &e), kIdxNotFound);
  // No entry has value 25; the search goes on from where the pair would be, between 20 and 30.
  e = Entry("alpha", 25);
  ASSERT_EQ(IdxFindNext(C(), &e), kStatusOk);
  EXPECT_EQ(e.value, 30u);
  e = Entry("alpha", 31);
  EXPECT_EQ(Delete("alpha", 31), kIdxNotFound);
  ASSERT_EQ(Delete("ALPHA", 0x80000000u), kStatusOk);
  EXPECT_EQ(IndexGetCount(C()), 6);
  e = Entry("alph", 0);
  EXPECT_EQ(IdxFind(C(), &e), kIdxNotFound);
  // Not found: the position is where the key would be, before "Alpha".
  ASSERT_EQ(IdxNext(C(), &e), kStatusOk);
  EXPECT_EQ(KeyOf(e), "Alpha");
  EXPECT_EQ(e.value, 10u);
}

TEST_F(BtreeTest, AUniqueIndexRefusesAnEqualKey) {
  struct Case {
    uint32_t type;
    uint32_t key_length;
    std::string first;
    std::string second;
  };
  // Each second key differs from the first, where it differs at all, in a way its type ignores:
  // letters after the digits for type 8, case for 5 and 3. The values 1 and 2 differ too, which
  // does not make the pair acceptable.
  const Case cases[] = {
      {8, 4, "12AB", "12CD"},
      {5, 0, "Name", "nAME"},
      {3, 4, "abcd", "ABCD"},
      {0, 4, "abcd", "abcd"},
  };
  for (const Case& c : cases) {
    IndexedFile file;
    ASSERT_EQ(
        file.Create(dir_.Native("u" + std::to_string(c.type)), 0, c.type, c.key_length, kNoData),
        kStatusOk);
    IndexEntry e{};
    IdxMakeKey(&file.cursor, &e, c.first.c_str(), 1);
    ASSERT_EQ(IdxInsert(&file.cursor, &e), kStatusOk);
    IdxMakeKey(&file.cursor, &e, c.second.c_str(), 2);
    EXPECT_EQ(IdxInsert(&file.cursor, &e), kIdxDuplicate) << c.type;
    EXPECT_EQ(IndexGetCount(&file.cursor), 1) << c.type;
  }
}

TEST_F(BtreeTest, SeekOrdinalReachesTheLastEntryAndNoFurther) {
  Make(kIndexOrdinals, 0, 4, 96);
  for (uint32_t i = 0; i < 60; ++i) ASSERT_EQ(Insert(Key4(i * 3), i), kStatusOk);
  ASSERT_GE(C()->desc.height, 2);
  IndexEntry e{};
  ASSERT_EQ(IdxSeekOrdinal(C(), 60, &e), kStatusOk);
  EXPECT_EQ(e.value, 59u);
  EXPECT_EQ(e.ordinal, 60u);
  EXPECT_EQ(IdxNext(C(), &e), kIdxEnd);
  ASSERT_EQ(IdxSeekOrdinal(C(), 1, &e), kStatusOk);
  EXPECT_EQ(e.value, 0u);
  // One past the end, zero, a negative number and one that does not fit 32 bits are refused alike.
  for (int64_t n : {int64_t{61}, int64_t{0}, int64_t{-1}, int64_t{1} << 40}) {
    EXPECT_EQ(IdxSeekOrdinal(C(), n, &e), kIdxNotFound) << n;
  }
  // A failed seek leaves the position: the next entry after the first is the second.
  ASSERT_EQ(IdxNext(C(), &e), kStatusOk);
  EXPECT_EQ(e.value, 1u);
  // Covers ordinals on both tree levels, in separators as well as in leaves: entry n was inserted
  // with value n - 1.
  for (int64_t n = 1; n <= 60; ++n) {
    ASSERT_EQ(IdxSeekOrdinal(C(), n, &e), kStatusOk);
    ASSERT_EQ(e.value, static_cast<uint32_t>(n - 1));
  }
}

TEST_F(BtreeTest, WithoutOrdinalCountsSeekIsRefusedAndOrdinalsAreZero) {
  Make(0, 0, 4, kNoData);
  ASSERT_EQ(Insert(Key4(1), 1), kStatusOk);
  IndexEntry e{};
  // Refused as a bad argument even though the index has a first entry, so it cannot be confused
  // with an ordinal out of range.
  EXPECT_EQ(IdxSeekOrdinal(C(), 1, &e), kStatusBadArgument);
  e = Entry(Key4(1), 0);
  ASSERT_EQ(IdxFind(C(), &e), kStatusOk);
  EXPECT_EQ(e.ordinal, 0u);
}

TEST_F(BtreeTest, TheStorageFileCanSwitchOrdinalsOff) {
  Make(kIndexOrdinals, 0, 4, kNoData, kStoreNoBuiltinCursor | kStoreNoOrdinals);
  ASSERT_EQ(Insert(Key4(1), 1), kStatusOk);
  ASSERT_EQ(Insert(Key4(2), 2), kStatusOk);
  IndexEntry e{};
  // The index itself keeps counts, so seeking still works; the file's open flag just suppresses
  // the ordinal in returned entries. Compare the previous test, where the index has no counts.
  ASSERT_EQ(IdxSeekOrdinal(C(), 2, &e), kStatusOk);
  EXPECT_EQ(e.value, 2u);
  EXPECT_EQ(e.ordinal, 0u);
}

TEST_F(BtreeTest, WalksStopAtBothEnds) {
  Make(kIndexOrdinals, 0, 4, 96);
  IndexEntry e{};
  // An empty index.
  ASSERT_EQ(IdxFirst(C()), kStatusOk);
  // On an empty index both directions end at once.
  EXPECT_EQ(IdxNext(C(), &e), kIdxEnd);
  EXPECT_EQ(IdxPrev(C(), &e), kIdxEnd);
  for (uint32_t i = 0; i < 30; ++i) ASSERT_EQ(Insert(Key4(i), i), kStatusOk);
  ASSERT_EQ(IdxLast(C()), kStatusOk);
  // IdxLast stands behind the last entry and not on it, so next ends while prev returns entry 30.
  // IdxFirst mirrors this in front of the first entry.
  EXPECT_EQ(IdxNext(C(), &e), kIdxEnd);
  ASSERT_EQ(IdxPrev(C(), &e), kStatusOk);
  EXPECT_EQ(e.value, 29u);
  EXPECT_EQ(e.ordinal, 30u);
  ASSERT_EQ(IdxFirst(C()), kStatusOk);
  EXPECT_EQ(IdxPrev(C(), &e), kIdxEnd);
  ASSERT_EQ(IdxNext(C(), &e), kStatusOk);
  EXPECT_EQ(e.value, 0u);
  EXPECT_EQ(e.ordinal, 1u);
  // Backwards through everything.
  ASSERT_EQ(IdxLast(C()), kStatusOk);
  for (int i = 29; i >= 0; --i) {
    ASSERT_EQ(IdxPrev(C(), &e), kStatusOk);
    ASSERT_EQ(e.value, static_cast<uint32_t>(i));
    ASSERT_EQ(e.ordinal, static_cast<uint32_t>(i + 1));
  }
  EXPECT_EQ(IdxPrev(C(), &e), kIdxEnd);
  e = Entry(Key4(100), 0);
  // The largest key is 29, so nothing is at or above 100.
  EXPECT_EQ(IdxFindAtLeast(C(), &e), kIdxEnd);
  e = Entry(Key4(0), 0);
  ASSERT_EQ(IdxFindAtLeast(C(), &e), kStatusOk);
  EXPECT_EQ(e.value, 0u);
}

TEST_F(BtreeTest, SkipAndReadManyMoveByCounts) {
  // Runs with and without ordinal counts, because a skip must give the same answers whether or not
  // the tree has counts to go by.
  for (uint32_t flags : {uint32_t{kIndexOrdinals}, uint32_t{0}}) {
    IndexedFile file;
    ASSERT_EQ(file.Create(dir_.Native("s" + std::to_string(flags)), flags, 0, 4, 96), kStatusOk);
    IndexCursor* c = &file.cursor;
    IndexEntry e{};
    for (uint32_t i = 0; i < 40; ++i) {
      IdxMakeEntry(c, &e, Key4(i).data(), i, nullptr);
      ASSERT_EQ(IdxInsert(c, &e), kStatusOk);
    }
    IdxMakeKey(c, &e, Key4(10).data(), 10);
    ASSERT_EQ(IdxFind(c, &e), kStatusOk);
    ASSERT_EQ(IdxSkip(c, &e, 0), kStatusOk);
    EXPECT_EQ(e.value, 10u) << flags;
    ASSERT_EQ(IdxSkip(c, &e, 7), kStatusOk);
    // From 10, +7 gives 17 and then -12 gives 5.
    EXPECT_EQ(e.value, 17u) << flags;
    ASSERT_EQ(IdxSkip(c, &e, -12), kStatusOk);
    EXPECT_EQ(e.value, 5u) << flags;
    // Index 105 lies beyond the last, 39. The failed skip leaves the position behind the last
    // entry, so the prev below returns 39. The same happens at the front: 39 - 40 is -1, and next
    // then returns 0.
    EXPECT_EQ(IdxSkip(c, &e, 100), kIdxEnd) << flags;
    ASSERT_EQ(IdxPrev(c, &e), kStatusOk);
    EXPECT_EQ(e.value, 39u) << flags;
    EXPECT_EQ(IdxSkip(c, &e, -40), kIdxEnd) << flags;
    ASSERT_EQ(IdxNext(c, &e), kStatusOk);
    EXPECT_EQ(e.value, 0u) << flags;

    std::vector<IndexEntry> many(50);
    EXPECT_EQ(IdxReadMany(c, nullptr, many.data(), 5), 5);
    EXPECT_EQ(many[0].value, 0u);
    EXPECT_EQ(many[4].value, 4u);
    IndexEntry start{};
    IdxMakeKey(c, &start, Key4(35).data(), 35);
    // The start entry is excluded, so of the 50 requested just 36 to 39 are left. The return value
    // is a count, not a status.
    EXPECT_EQ(IdxReadMany(c, &start, many.data(), 50), 4) << flags;
    EXPECT_EQ(many[0].value, 36u);
    // A start pair that is not there reads from where it would be.
    IdxMakeKey(c, &start, Key4(1000).data(), 0);
    EXPECT_EQ(IdxReadMany(c, &start, many.data(), 50), 0) << flags;
  }
}

TEST_F(BtreeTest, StringKeysAreCutToTheKeyLengthAndDataFollowsThem) {
  Make(0, 4, 5, 3);
  IndexEntry e{};
  const uint8_t data[3] = {7, 8, 9};
  // Head, length byte, the five characters the index allows and three bytes of data: 21 in total.
  EXPECT_EQ(IdxMakeEntry(C(), &e, "abcdefgh", 42, data), 12 + 1 + 5 + 3);
  EXPECT_EQ(e.body[0], 5);
  EXPECT_EQ(KeyOf(e), "abcde");
  uint8_t out[3] = {};
  EXPECT_EQ(IdxGetData(C(), &e, out), 3);
  EXPECT_EQ(std::memcmp(out, data, 3), 0);
  ASSERT_EQ(IdxInsert(C(), &e), kStatusOk);
  IndexEntry found{};
  // This key is cut to "abcde" as well, so it finds the entry although the full texts differ.
  IdxMakeKey(C(), &found, "abcdeXYZ", 0);
  ASSERT_EQ(IdxFind(C(), &found), kStatusOk);
  EXPECT_EQ(found.value, 42u);
  EXPECT_EQ(IdxGetData(C(), &found, out), 3);
  EXPECT_EQ(std::memcmp(out, data, 3), 0);
  char small[2];
  // The result is the number of bytes copied, limited by the buffer, and not the key's full length
  // of 5.
  EXPECT_EQ(IdxGetKey(C(), &found, small, 2), 2);
  EXPECT_EQ(IdxGetValue(&found), 42u);
  // A hand-made entry whose key is longer than the index allows is refused.
  e.body[0] = 6;
  EXPECT_EQ(IdxInsert(C(), &e), kStatusBadArgument);
}

TEST_F(BtreeTest, DefinitionsWhoseEntriesWouldExceed112BytesAreRefused) {
  Make(0, 0, 4, kNoData);
  struct Case {
    uint32_t type;
    uint32_t key_length;
    uint32_t data_length;
    int32_t status;
  };
  // Beside the 12-byte head, 100 bytes remain for key and data, and string keys spend one on their
  // length: 12 + 1 + 20 + 79 = 112 passes, with 80 it is 113. Key length 0 of type 5 counts as 99
  // characters, so a single data byte is already too much.
  const Case cases[] = {
      {0, 100, kNoData, kStatusOk}, {0, 101, kNoData, kStatusOutOfRange},
      {0, 4, 96, kStatusOk},        {0, 4, 97, kStatusOutOfRange},
      {5, 0, kNoData, kStatusOk},   {5, 0, 1, kStatusOutOfRange},
      {4, 99, kNoData, kStatusOk},  {4, 100, kNoData, kStatusOutOfRange},
      {4, 20, 79, kStatusOk},       {4, 20, 80, kStatusOutOfRange},
  };
  // Slot 1 belongs to Make. The slot advances just after a success, so the next definition also
  // shows that a refused one did not occupy it.
  int32_t slot = 2;
  for (const Case& c : cases) {
    EXPECT_EQ(IndexDefine(idx_.file.get(), nullptr, slot, 0, c.type, c.key_length, c.data_length),
              c.status)
        << c.type << " " << c.key_length << " " << c.data_length;
    if (c.status == kStatusOk) ++slot;
  }
  EXPECT_EQ(IndexDefine(idx_.file.get(), nullptr, 1, 0, 0, 4, kNoData), kIdxSlotInUse);
  // 24 is outside the range of slots, which is reported differently from a slot in use.
  EXPECT_EQ(IndexDefine(idx_.file.get(), nullptr, 24, 0, 0, 4, kNoData), kStatusOutOfRange);
}

// Every entry size an index of keys without strings can have, and every count of bytes a node
// can use: the multiplication gives the quotient and the remainder's test of a division.
TEST(BtreeLayout, FixedEntryCountsByMultiplicationAreThoseOfADivision) {
  int sizes = 0;
  for (uint32_t key_length = 0; key_length <= 255; ++key_length) {
    for (const uint32_t data_length : {static_cast<uint32_t>(kNoData), 0u, 1u, 7u, 50u, 99u, 100u}) {
      // No file is needed: filling in the definition and calling IdxPrepare is enough to compute
      // the entry size and what the two functions derive from it.
      IndexCursor c{};
      c.desc.key_length = static_cast<uint8_t>(key_length);
      c.desc.key_type = 0;
      c.desc.data_length = static_cast<uint16_t>(data_length);
      c.desc.height = 1;
      if (IdxPrepare(&c) != kStatusOk) continue;  // entries above 112 bytes
      ASSERT_NE(c.fixed_entry_size, 0);
      ++sizes;
      for (int used = 0; used <= kNodeAreaSize; ++used) {
        ASSERT_EQ(btree::FixedEntries(&c, used), used / c.fixed_entry_size)
            << "size " << c.fixed_entry_size << ", used " << used;
        ASSERT_EQ(btree::FixedEntriesFill(&c, used), used % c.fixed_entry_size == 0)
            << "size " << c.fixed_entry_size << ", used " << used;
      }
    }
  }
  // `sizes` counts accepted combinations, not distinct sizes. Keys of 0 to 100 bytes without data
  // alone account for the 101 sizes.
  EXPECT_GE(sizes, 101);  // every size from 12 to 112 bytes
}

TEST_F(BtreeTest, AnUndefinedCursorAnswersNotDefined) {
  Make(0, 0, 4, kNoData);
  // A zeroed cursor that was not opened has to be recognised by each of these calls before a node
  // is touched.
  IndexCursor closed{};
  IndexEntry e{};
  EXPECT_EQ(IdxFind(&closed, &e), kIdxNotDefined);
  EXPECT_EQ(IdxNext(&closed, &e), kIdxNotDefined);
  EXPECT_EQ(IdxInsert(&closed, &e), kIdxNotDefined);
  EXPECT_EQ(IdxDelete(&closed, &e), kIdxNotDefined);
  EXPECT_EQ(IdxFirst(&closed), kIdxNotDefined);
  EXPECT_EQ(IdxSeekOrdinal(&closed, 1, &e), kIdxNotDefined);
  // Slot 5 is valid but empty, while 24 is no slot at all; the two answers differ.
  EXPECT_EQ(IndexOpen(idx_.file.get(), nullptr, &closed, 5, 0), kIdxNotDefined);
  EXPECT_EQ(IndexOpen(idx_.file.get(), nullptr, &closed, 24, 0), kStatusOutOfRange);
}

TEST_F(BtreeTest, WriteThroughPutsEveryChangeOnDiskByTheEndOfTheOperation) {
  Make(kIndexOrdinals, 0, 4, 96, 0 | kStoreNoBuiltinCursor);
  ASSERT_EQ(idx_.file->write_mode, kWriteModeAll);
  EXPECT_NE(C()->mode & kCursorWriteThrough, 0u);
  // Twenty entries of 112 bytes overflow the root leaf, so some of these inserts change several
  // nodes and all of them must be written before the call returns.
  for (uint32_t i = 0; i < 20; ++i) {
    ASSERT_EQ(Insert(Key4(i), i), kStatusOk);
    ASSERT_FALSE(CacheHasChanges(idx_.file.get())) << i;
  }
  ASSERT_EQ(Delete(Key4(3), 3), kStatusOk);
  EXPECT_FALSE(CacheHasChanges(idx_.file.get()));
}

TEST_F(BtreeTest, DeferredWritingKeepsChangesInTheCacheUntilClose) {
  const std::string path = dir_.Native("deferred.blk");
  {
    IndexedFile file;
    ASSERT_EQ(file.Create(path, kIndexOrdinals, 0, 4, 96, kStoreNoBuiltinCursor | kStoreDeferred),
              kStatusOk);
    EXPECT_EQ(file.cursor.mode & kCursorWriteThrough, 0u);
    IndexEntry e{};
    for (uint32_t i = 0; i < 20; ++i) {
      IdxMakeEntry(&file.cursor, &e, Key4(i).data(), i, nullptr);
      ASSERT_EQ(IdxInsert(&file.cursor, &e), kStatusOk);
    }
    // Proves the changes were still pending before Close, so that the reopened file shows they
    // were written by it.
    EXPECT_TRUE(CacheHasChanges(file.file.get()));
    ASSERT_EQ(file.Close(), kStatusOk);
  }
  IndexedFile again;
  // Create normally sets the path; here an existing file is opened, so it is filled in by hand.
  again.path = path;
  ASSERT_EQ(StoreOpenBlockFile(again.file.get(), PathSpec(path), kStoreNoBuiltinCursor), kStatusOk);
  ASSERT_EQ(IndexOpen(again.file.get(), nullptr, &again.cursor, 1, 0), kStatusOk);
  EXPECT_EQ(IndexGetCount(&again.cursor), 20);
  IndexEntry e{};
  ASSERT_EQ(IdxSeekOrdinal(&again.cursor, 20, &e), kStatusOk);
  EXPECT_EQ(e.value, 19u);
}

TEST_F(BtreeTest, ThreadsChangingTheirOwnIndexesOfOneFileAreSerialised) {
  Make(kIndexOrdinals, 0, 4, 96);
  constexpr int kThreads = 4;
  // Cursors are not shared: each thread has its own, and what they compete for is the file and its
  // cache.
  IndexCursor cursors[kThreads] = {};
  for (int t = 0; t < kThreads; ++t) {
    // Defined and opened before the threads start, in slots 2 to 5, as slot 1 is taken by Make.
    ASSERT_EQ(IndexDefine(idx_.file.get(), nullptr, 2 + t, kIndexOrdinals, 0, 4, 96), kStatusOk);
    ASSERT_EQ(IndexOpen(idx_.file.get(), nullptr, &cursors[t], 2 + t, 0), kStatusOk);
  }
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; ++t) {
    threads.emplace_back([&cursors, t] {
      IndexCursor* c = &cursors[t];
      for (uint32_t i = 0; i < 150; ++i) {
        IndexEntry e{};
        IdxMakeEntry(c, &e, Key4(i * 7 + static_cast<uint32_t>(t)).data(), i, nullptr);
        EXPECT_EQ(IdxInsert(c, &e), kStatusOk);
        // At i = 2, 5, 8 and so on the previous key is removed: 50 deletes out of 150 inserts
        // leave the 100 entries counted below.
        if (i % 3 == 2) {
          IdxMakeKey(c, &e, Key4((i - 1) * 7 + static_cast<uint32_t>(t)).data(), i - 1);
          EXPECT_EQ(IdxDelete(c, &e), kStatusOk);
        }
      }
    });
  }
  for (std::thread& th : threads) th.join();
  for (int t = 0; t < kThreads; ++t) {
    EXPECT_EQ(IndexGetCount(&cursors[t]), 100);
    ASSERT_EQ(IndexClose(&cursors[t], 0), kStatusOk);
    EXPECT_EQ(IdxCheck(idx_.file.get(), kRootClusterAddress, 2 + t, 0, nullptr, nullptr), 0) << t;
  }
  // An open cursor cannot be opened again.
  EXPECT_EQ(IndexOpen(idx_.file.get(), nullptr, C(), 1, 0), kStatusBadArgument);
}

// A corrupt node on disk: the open of the next cursor reads it afresh.
class CorruptNodeTest : public BtreeTest {
 protected:
  // Writes to the file behind the engine, so the file must be closed first and opened again
  // afterwards for the bytes to be read.
  void Poke(uint32_t offset, const std::vector<uint8_t>& bytes) {
    storage_test::WriteAt(idx_.path, static_cast<long>(offset), bytes.data(), bytes.size());
  }
};

TEST_F(CorruptNodeTest, BytesUsedAboveTheEntryAreaAreAReportedError) {
  Make(0, 0, 4, kNoData);
  ASSERT_EQ(Insert(Key4(1), 1), kStatusOk);
  // Taken while the cursor is open, because the address is needed after the file is closed.
  const uint32_t root = C()->desc.root;
  ASSERT_EQ(idx_.Close(), kStatusOk);
  Poke(root + kNodeUsedOffset, {0x03, 0xF0});  // 1008 bytes used
  ASSERT_EQ(StoreOpenBlockFile(idx_.file.get(), PathSpec(idx_.path), kStoreNoBuiltinCursor),
            kStatusOk);
  // Opening the cursor already fails on the damaged root, whereas the check names the kind of
  // damage in its code.
  EXPECT_EQ(IndexOpen(idx_.file.get(), nullptr, C(), 1, 0), kIdxBadNode);
  EXPECT_EQ(IdxCheck(idx_.file.get(), kRootClusterAddress, 1, 0, nullptr, nullptr),
            static_cast<int32_t>(kIdxCheckUsed));
}

TEST_F(CorruptNodeTest, AnEntryRunningPastItsNodeIsAReportedError) {
  Make(0, 4, 40, kNoData);
  ASSERT_EQ(Insert("abc", 1), kStatusOk);
  ASSERT_EQ(Insert("abd", 2), kStatusOk);
  const uint32_t root = C()->desc.root;
  // The second entry's length byte: 3 becomes 40 (allowed by the index, beyond the bytes used).
  const uint32_t second_key = root + kNodeAreaOffset + 16 + 12;
  ASSERT_EQ(idx_.Close(), kStatusOk);
  // With length 40 the entry would end at 16 + 12 + 1 + 40 = 69, while the node uses 32 bytes.
  Poke(second_key, {40});
  ASSERT_EQ(StoreOpenBlockFile(idx_.file.get(), PathSpec(idx_.path), kStoreNoBuiltinCursor),
            kStatusOk);
  EXPECT_EQ(IndexOpen(idx_.file.get(), nullptr, C(), 1, 0), kIdxBadNode);
  EXPECT_EQ(IdxCheck(idx_.file.get(), kRootClusterAddress, 1, 0, nullptr, nullptr),
            static_cast<int32_t>(kIdxCheckEntry));
  // A length beyond what the index allows at all.
  ASSERT_EQ(idx_.Close(), kStatusOk);
  // 200 exceeds the index's key length of 40, so the length is wrong regardless of how many bytes
  // the node uses.
  Poke(second_key, {200});
  ASSERT_EQ(StoreOpenBlockFile(idx_.file.get(), PathSpec(idx_.path), kStoreNoBuiltinCursor),
            kStatusOk);
  EXPECT_EQ(IndexOpen(idx_.file.get(), nullptr, C(), 1, 0), kIdxBadNode);
}

}  // namespace
}  // namespace korva
