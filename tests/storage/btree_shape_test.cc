// B-tree deletes on hand-made trees of variable-size entries, where an entry moving into an inner
// node is longer than the one it replaces and the node has no room for the difference.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "storage/btree.h"
#include "tree_builder.h"

namespace korva {
namespace {

using storage_test::BuildTwoLevel;
using storage_test::IndexedFile;
using storage_test::WalkKeys;

// 71 one-character separators ('0' to 'v') fill the root to 994 of its 1004 bytes.
std::vector<std::string> Separators() {
  std::vector<std::string> seps;
  for (int i = 0; i < 71; ++i) seps.emplace_back(1, static_cast<char>('0' + i));
  return seps;
}

// `n` keys after `prefix` (which sorts them behind the separator of that character), each of
// `chars` characters.
std::vector<std::string> LeafKeys(char prefix, int n, int chars) {
  std::vector<std::string> keys;
  for (int i = 0; i < n; ++i) {
    std::string k(1, prefix);
    k += '-';
    k += static_cast<char>('a' + i);
    k += std::string(static_cast<size_t>(chars - 3), 'x');
    keys.push_back(k);
  }
  return keys;
}

// Leaf 0 sorts before '0'; leaf j + 1 follows separator j.
std::vector<std::vector<std::string>> Leaves(int per_leaf, int chars) {
  std::vector<std::vector<std::string>> leaves;
  leaves.push_back(LeafKeys('/', per_leaf, chars));
  for (int i = 0; i < 71; ++i)
    leaves.push_back(LeafKeys(static_cast<char>('0' + i), per_leaf, chars));
  return leaves;
}

class BtreeShapeTest : public storage_test::EngineTest {
 protected:
  void SetUp() override {
    EngineTest::SetUp();
    ASSERT_EQ(idx_.Create(dir_.Native("shape.blk"), kIndexOrdinals, 4, 99, kNoData,
                          kStoreNoBuiltinCursor | kStoreDeferred),
              kStatusOk);
  }
  int32_t Delete(const std::string& key, uint32_t value = 0) {
    IndexEntry e{};
    IdxMakeKey(&idx_.cursor, &e, key.c_str(), value);
    return IdxDelete(&idx_.cursor, &e);
  }
  int32_t CheckClosed() {
    EXPECT_EQ(IndexClose(&idx_.cursor, 0), kStatusOk);
    const int32_t result = IdxCheck(idx_.file.get(), kRootClusterAddress, 1, 0, nullptr, nullptr);
    EXPECT_EQ(IndexOpen(idx_.file.get(), nullptr, &idx_.cursor, 1, 0), kStatusOk);
    return result;
  }

  IndexedFile idx_;
};

TEST_F(BtreeShapeTest, ALongSuccessorReplacingAShortSeparatorSplitsTheFullRoot) {
  // Leaves of 6 entries of 96 bytes; every successor is 96 bytes, the root has 10 bytes free.
  std::vector<std::string> order = BuildTwoLevel(&idx_, Separators(), Leaves(6, 83));
  ASSERT_EQ(idx_.cursor.desc.height, 2);
  const uint32_t root = idx_.cursor.desc.root;
  ASSERT_EQ(Delete("A"), kStatusOk);  // type 4 keeps case: 'A' is separator 17
  order.erase(std::find(order.begin(), order.end(), "A"));
  EXPECT_EQ(idx_.cursor.desc.root, root);
  EXPECT_EQ(idx_.cursor.desc.height, 3);
  EXPECT_EQ(IndexGetCount(&idx_.cursor), static_cast<int64_t>(order.size()));
  EXPECT_EQ(CheckClosed(), 0);
  EXPECT_EQ(WalkKeys(&idx_.cursor), order);
  // Every entry is still found with its position.
  for (size_t i = 0; i < order.size(); i += 37) {
    IndexEntry e{};
    IdxMakeKey(&idx_.cursor, &e, order[i].c_str(), 0);
    ASSERT_EQ(IdxFind(&idx_.cursor, &e), kStatusOk) << order[i];
    EXPECT_EQ(e.ordinal, i + 1);
  }
}

TEST_F(BtreeShapeTest, ALongBorrowedEntryReplacingAShortSeparatorSplitsTheFullRoot) {
  struct Case {
    int emptied;  // the leaf left with one entry, deleted
    int full;     // its sibling holding 990 bytes
    const char* why;
  };
  const Case cases[] = {
      {5, 6, "borrow from the right sibling"},
      {71, 70, "the last child borrows from its left sibling"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.why);
    IndexedFile idx;
    ASSERT_EQ(idx.Create(dir_.Native(std::string("borrow") + std::to_string(c.emptied)),
                         kIndexOrdinals, 4, 99, kNoData, kStoreNoBuiltinCursor | kStoreDeferred),
              kStatusOk);
    std::vector<std::vector<std::string>> leaves = Leaves(6, 83);
    const char emptied_prefix = c.emptied == 0 ? '/' : static_cast<char>('0' + c.emptied - 1);
    const char full_prefix = static_cast<char>('0' + c.full - 1);
    leaves[static_cast<size_t>(c.emptied)] = LeafKeys(emptied_prefix, 1, 83);
    leaves[static_cast<size_t>(c.full)] = LeafKeys(full_prefix, 10, 86);  // 10 x 99 bytes
    std::vector<std::string> order = BuildTwoLevel(&idx, Separators(), leaves);
    const std::string gone = leaves[static_cast<size_t>(c.emptied)][0];
    IndexEntry e{};
    IdxMakeKey(&idx.cursor, &e, gone.c_str(), 0);
    ASSERT_EQ(IdxDelete(&idx.cursor, &e), kStatusOk);
    order.erase(std::find(order.begin(), order.end(), gone));
    EXPECT_EQ(idx.cursor.desc.height, 3);
    EXPECT_EQ(IndexGetCount(&idx.cursor), static_cast<int64_t>(order.size()));
    ASSERT_EQ(IndexClose(&idx.cursor, 0), kStatusOk);
    EXPECT_EQ(IdxCheck(idx.file.get(), kRootClusterAddress, 1, 0, nullptr, nullptr), 0);
    ASSERT_EQ(IndexOpen(idx.file.get(), nullptr, &idx.cursor, 1, 0), kStatusOk);
    EXPECT_EQ(WalkKeys(&idx.cursor), order);
  }
}

TEST_F(BtreeShapeTest, DeletingEveryEntryOfTheFullShapeEmptiesTheIndex) {
  std::vector<std::string> order = BuildTwoLevel(&idx_, Separators(), Leaves(6, 83));
  // Separators first (each a successor swap into the full root), then the leaves' keys.
  std::vector<std::string> keys = Separators();
  for (const std::string& k : order) {
    if (k.size() > 1) keys.push_back(k);
  }
  for (size_t i = 0; i < keys.size(); ++i) {
    ASSERT_EQ(Delete(keys[i]), kStatusOk) << keys[i];
    if (i % 97 == 0) {
      ASSERT_EQ(CheckClosed(), 0) << "after deleting " << keys[i];
    }
  }
  EXPECT_EQ(IndexGetCount(&idx_.cursor), 0);
  EXPECT_EQ(idx_.cursor.desc.height, 1);
  EXPECT_EQ(CheckClosed(), 0);
  EXPECT_TRUE(WalkKeys(&idx_.cursor).empty());
}

}  // namespace
}  // namespace korva
