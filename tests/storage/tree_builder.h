// Builds B-tree shapes by hand, node by node, for tests that need a tree no sequence of inserts
// makes easily: a two-level tree of string keys (key type 4, no data, ordinal counts) with given
// separators in the root and given leaves.
#pragma once

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "platform/endian.h"
#include "storage/blocks.h"
#include "storage/btree_internal.h"
#include "storage/cache.h"
#include "storage_fixture.h"

namespace korva {
namespace storage_test {

// Node bytes of string-key entries without data: child, value, count, length byte, characters.
inline std::vector<uint8_t> StringEntries(const std::vector<std::string>& keys,
                                          const std::vector<uint32_t>& children,
                                          const std::vector<uint32_t>& counts) {
  std::vector<uint8_t> bytes;
  for (size_t i = 0; i < keys.size(); ++i) {
    uint8_t head[13];
    StoreBE32(head, children[i]);
    StoreBE32(head + 4, static_cast<uint32_t>(i + 1));
    StoreBE32(head + 8, counts[i]);
    head[12] = static_cast<uint8_t>(keys[i].size());
    bytes.insert(bytes.end(), head, head + 13);
    bytes.insert(bytes.end(), keys[i].begin(), keys[i].end());
  }
  return bytes;
}

// Writes a node image into the cache (marked changed).
inline void PutNode(StorageFile* file, uint32_t address, uint32_t tag, uint32_t leftmost,
                    uint32_t left_count, const std::vector<uint8_t>& entries) {
  ASSERT_LE(entries.size(), static_cast<size_t>(kNodeAreaSize));
  uint8_t* n = nullptr;
  ASSERT_EQ(CacheGetBlock(file, address, &n, nullptr), kStatusOk);
  std::memset(n, 0, kBlockSize);
  SetBlockTag(n, tag);
  SetBlockAddress(n, address);
  StoreBE32(n + kNodeLeftChildOffset, leftmost);
  StoreBE32(n + kNodeLeftCountOffset, left_count);
  StoreBE16(n + kNodeUsedOffset, static_cast<uint16_t>(entries.size()));
  std::memcpy(n + kNodeAreaOffset, entries.data(), entries.size());
  ASSERT_EQ(CacheMarkChanged(n, 0), kStatusOk);
}

// Makes the index of `cursor` (key type 4, no data, ordinal counts) the two-level tree whose root
// holds `separators` and whose leaves are `leaves` (one more than the separators), in key order.
// Returns the keys of the whole tree in order. The cursor is left open on the new tree.
inline std::vector<std::string> BuildTwoLevel(IndexedFile* idx,
                                              const std::vector<std::string>& separators,
                                              const std::vector<std::vector<std::string>>& leaves) {
  std::vector<std::string> order;
  EXPECT_EQ(leaves.size(), separators.size() + 1);
  StorageFile* file = idx->file.get();
  std::vector<uint32_t> leaf_addresses;
  uint32_t total = 0;
  for (const std::vector<std::string>& leaf : leaves) {
    uint32_t address = 0;
    EXPECT_EQ(BlockReserve(file, true, true, &address), kStatusOk);
    leaf_addresses.push_back(address);
    PutNode(file, address, kTagNode, kNoBlock, 0,
            StringEntries(leaf, std::vector<uint32_t>(leaf.size(), kNoBlock),
                          std::vector<uint32_t>(leaf.size(), 1)));
    total += static_cast<uint32_t>(leaf.size());
  }
  std::vector<uint32_t> children(leaf_addresses.begin() + 1, leaf_addresses.end());
  std::vector<uint32_t> counts;
  for (size_t i = 1; i < leaves.size(); ++i) {
    counts.push_back(1 + static_cast<uint32_t>(leaves[i].size()));
  }
  PutNode(file, idx->cursor.desc.root, kTagRoot, leaf_addresses[0],
          static_cast<uint32_t>(leaves[0].size()), StringEntries(separators, children, counts));
  for (size_t i = 0; i < leaves.size(); ++i) {
    order.insert(order.end(), leaves[i].begin(), leaves[i].end());
    if (i < separators.size()) order.push_back(separators[i]);
  }
  idx->cursor.desc.height = 2;
  idx->cursor.desc.count = total + static_cast<uint32_t>(separators.size());
  idx->cursor.state |= kCursorDescriptorChanged;
  EXPECT_EQ(IndexClose(&idx->cursor, 0), kStatusOk);
  EXPECT_EQ(IdxCheck(file, kRootClusterAddress, 1, 0, nullptr, nullptr), 0)
      << "the hand-made tree is sound";
  EXPECT_EQ(IndexOpen(file, nullptr, &idx->cursor, 1, 0), kStatusOk);
  return order;
}

// The keys of a full walk.
inline std::vector<std::string> WalkKeys(IndexCursor* c) {
  std::vector<std::string> keys;
  EXPECT_EQ(IdxFirst(c), kStatusOk);
  IndexEntry e{};
  while (IdxNext(c, &e) == kStatusOk) {
    char buf[kEntryMaxSize];
    const int32_t n = IdxGetKey(c, &e, buf, sizeof buf);
    keys.emplace_back(buf, static_cast<size_t>(n));
  }
  return keys;
}

}  // namespace storage_test
}  // namespace korva
