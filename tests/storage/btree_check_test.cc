// The index check with its codes and the repair of ordinal counts; tree release and index delete.
#include <gtest/gtest.h>

#include <ostream>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "platform/endian.h"
#include "storage/btree.h"
#include "storage/cluster.h"
#include "storage_fixture.h"

namespace korva {
namespace {

using storage_test::IndexedFile;
using storage_test::Key4;
using storage_test::PathSpec;

struct Reported {
  uint32_t code;
  uint32_t node;
  int32_t budget;
};

struct Recorder {
  std::vector<Reported> reports;
  size_t stop_after = 0;  // answer nonzero at this report (1-based); 0 never
};

int32_t Record(uint32_t code, uint32_t node, const uint8_t* image, int32_t budget, void* arg) {
  Recorder* r = static_cast<Recorder*>(arg);
  EXPECT_NE(image, nullptr);
  r->reports.push_back({code, node, budget});
  return r->stop_after != 0 && r->reports.size() >= r->stop_after ? 1 : 0;
}

class IndexCheckTest : public storage_test::EngineTest {
 protected:
  // A tree of 112-byte entries with ordinal counts (three levels for the default size), written
  // to disk and reopened (cold cache); the cursor is closed.
  void Build(uint32_t entries = 120, int height = 3) {
    path_ = dir_.Native("check.blk");
    ASSERT_EQ(idx_.Create(path_, kIndexOrdinals, 0, 4, 96, kStoreNoBuiltinCursor | kStoreDeferred),
              kStatusOk);
    for (uint32_t i = 0; i < entries; ++i) {
      IndexEntry e{};
      IdxMakeEntry(&idx_.cursor, &e, Key4(i * 2).data(), i, nullptr);
      ASSERT_EQ(IdxInsert(&idx_.cursor, &e), kStatusOk);
    }
    ASSERT_EQ(idx_.cursor.desc.height, height);
    root_ = idx_.cursor.desc.root;
    Reopen();
  }
  void Reopen() {
    ASSERT_EQ(idx_.Close(), kStatusOk);
    ASSERT_EQ(StoreOpenBlockFile(idx_.file.get(), PathSpec(path_), kStoreNoBuiltinCursor),
              kStatusOk);
  }
  int32_t Check(uint32_t flags, Recorder* recorder = nullptr) {
    return IdxCheck(idx_.file.get(), kRootClusterAddress, 1, flags,
                    recorder != nullptr ? Record : nullptr, recorder);
  }
  uint32_t DiskWord(uint32_t offset) {
    uint8_t b[4];
    EXPECT_EQ(BlockFileReadAt(&idx_.file->disk, offset, b, 4), kStatusOk);
    return LoadBE32(b);
  }
  void PokeWord(uint32_t offset, uint32_t v) {
    ASSERT_EQ(idx_.Close(), kStatusOk);
    uint8_t b[4];
    StoreBE32(b, v);
    storage_test::WriteAt(path_, static_cast<long>(offset), b, 4);
    ASSERT_EQ(StoreOpenBlockFile(idx_.file.get(), PathSpec(path_), kStoreNoBuiltinCursor),
              kStatusOk);
  }
  void PokeHalf(uint32_t offset, uint16_t v) {
    ASSERT_EQ(idx_.Close(), kStatusOk);
    uint8_t b[2];
    StoreBE16(b, v);
    storage_test::WriteAt(path_, static_cast<long>(offset), b, 2);
    ASSERT_EQ(StoreOpenBlockFile(idx_.file.get(), PathSpec(path_), kStoreNoBuiltinCursor),
              kStatusOk);
  }
  // The root's leftmost child, the child of its first entry, and a leaf below the first.
  uint32_t LeftChild() { return DiskWord(root_ + kNodeLeftChildOffset); }
  uint32_t SecondChild() { return DiskWord(root_ + kNodeAreaOffset); }
  uint32_t ALeaf() { return DiskWord(LeftChild() + kNodeLeftChildOffset); }

  std::string path_;
  IndexedFile idx_;
  uint32_t root_ = 0;
};

TEST_F(IndexCheckTest, ASoundTreeReportsEveryNodeOnceWithCodeZero) {
  Build();
  Recorder r;
  ASSERT_EQ(Check(0, &r), 0);
  std::set<uint32_t> nodes;
  for (const Reported& rep : r.reports) {
    EXPECT_EQ(rep.code, 0u);
    EXPECT_TRUE(nodes.insert(rep.node).second) << "node reported twice";
  }
  EXPECT_GT(nodes.size(), 10u);
  // After its subtree: the root comes last, with the full budget.
  EXPECT_EQ(r.reports.back().node, root_);
  EXPECT_EQ(r.reports.back().budget, kIdxCheckDepthBudget);
  EXPECT_EQ(r.reports.front().budget, kIdxCheckDepthBudget - 2);
}

struct FaultCase {
  const char* what;
  int target;  // 0 root, 1 leftmost child, 2 a leaf below it
  uint32_t offset;
  uint32_t word;  // a 32-bit value, or a 16-bit one for the bytes-used field; the count: + 1
  uint32_t code;
};

void PrintTo(const FaultCase& c, std::ostream* os) {
  *os << c.what;
}

class IndexCheckFaultTest : public IndexCheckTest,
                            public ::testing::WithParamInterface<FaultCase> {};

TEST_P(IndexCheckFaultTest, EachFaultGivesItsCodeOnItsNode) {
  const FaultCase& c = GetParam();
  Build();
  const uint32_t node = c.target == 0 ? root_ : (c.target == 1 ? LeftChild() : ALeaf());
  if (c.offset == kNodeUsedOffset) {
    PokeHalf(node + c.offset, static_cast<uint16_t>(c.word));
  } else if (c.offset == kNodeLeftCountOffset) {
    PokeWord(node + c.offset, DiskWord(node + c.offset) + 1);
  } else {
    PokeWord(node + c.offset, c.word);
  }
  Recorder r;
  EXPECT_EQ(Check(kIdxCheckContinue, &r), static_cast<int32_t>(c.code));
  int bad = 0;
  for (const Reported& rep : r.reports) {
    if (rep.code == 0) continue;
    EXPECT_EQ(rep.node, node);
    EXPECT_EQ(rep.code, c.code);
    ++bad;
  }
  EXPECT_EQ(bad, 1);
}

const FaultCase kFaults[] = {
    {"root tagged as a lower node", 0, kBlockTagOffset, kTagNode, kIdxCheckTag},
    {"lower node tagged as a root", 1, kBlockTagOffset, kTagRoot, kIdxCheckTag},
    {"a child address off the block grid", 1, kNodeLeftChildOffset, 0x1234, kIdxCheckAddress},
    {"a leaf with a child", 2, kNodeLeftChildOffset, 1024, kIdxCheckAddress},
    {"bytes used above the entry area", 2, kNodeUsedOffset, 1010, kIdxCheckUsed},
    {"entries not tiling the bytes used", 2, kNodeUsedOffset, 113, kIdxCheckEntry},
    {"a leftmost count off by one", 0, kNodeLeftCountOffset, 0, kIdxCheckOrdinal},
};

INSTANTIATE_TEST_SUITE_P(Faults, IndexCheckFaultTest, ::testing::ValuesIn(kFaults));

TEST_F(IndexCheckTest, AWrongOwnAddressIsReportedWithTheBlockAsItIs) {
  Build();
  const uint32_t leaf = ALeaf();
  PokeWord(leaf + kBlockAddressOffset, leaf + kBlockSize);
  Recorder r;
  EXPECT_EQ(Check(kIdxCheckContinue, &r), static_cast<int32_t>(kIdxCheckAddress));
}

TEST_F(IndexCheckTest, WithoutContinueTheWalkStopsAtTheFirstBadNode) {
  Build();
  PokeWord(LeftChild() + kBlockTagOffset, kTagRoot);
  PokeWord(SecondChild() + kBlockTagOffset, kTagRoot);
  Recorder stop;
  EXPECT_EQ(Check(0, &stop), static_cast<int32_t>(kIdxCheckTag));
  int bad = 0;
  for (const Reported& rep : stop.reports) bad += rep.code != 0;
  EXPECT_EQ(bad, 1);
  EXPECT_NE(stop.reports.back().node, root_);
  Recorder on;
  EXPECT_EQ(Check(kIdxCheckContinue, &on), static_cast<int32_t>(kIdxCheckTag));
  bad = 0;
  for (const Reported& rep : on.reports) bad += rep.code != 0;
  EXPECT_EQ(bad, 2);
}

TEST_F(IndexCheckTest, ACallbackStopsTheCheck) {
  Build();
  Recorder r;
  r.stop_after = 3;
  EXPECT_EQ(Check(0, &r), kStatusStopped);
  EXPECT_EQ(r.reports.size(), 3u);
}

TEST_F(IndexCheckTest, RepairRewritesOrdinalCountsAndTheEntryCount) {
  Build();
  const uint32_t leaf = ALeaf();
  const uint32_t child = LeftChild();
  PokeWord(child + kNodeLeftCountOffset, 77);
  PokeWord(leaf + kNodeAreaOffset + kEntryCountOffset, 5);  // a leaf entry counts 1
  ClusterContext* root_cluster = &idx_.file->root_cluster;
  root_cluster->header.slots[1].count = 3;  // a wrong entry count in the descriptor
  EXPECT_EQ(Check(kIdxCheckContinue), static_cast<int32_t>(kIdxCheckOrdinal));
  EXPECT_EQ(Check(kIdxCheckContinue | kIdxCheckRepair), static_cast<int32_t>(kIdxCheckOrdinal));
  EXPECT_EQ(Check(0), 0);
  EXPECT_EQ(root_cluster->header.slots[1].count, 120u);
  // Written back at once: on disk already.
  EXPECT_EQ(DiskWord(leaf + kNodeAreaOffset + kEntryCountOffset), 1u);
  ASSERT_EQ(IndexOpen(idx_.file.get(), nullptr, &idx_.cursor, 1, 0), kStatusOk);
  IndexEntry e{};
  for (int64_t n = 1; n <= 120; n += 17) {
    ASSERT_EQ(IdxSeekOrdinal(&idx_.cursor, n, &e), kStatusOk);
    EXPECT_EQ(e.value, static_cast<uint32_t>(n - 1));
  }
}

TEST_F(IndexCheckTest, ACheckIsRefusedWhileACursorIsOpenOnTheIndex) {
  Build();
  ASSERT_EQ(IndexOpen(idx_.file.get(), nullptr, &idx_.cursor, 1, 0), kStatusOk);
  EXPECT_EQ(Check(0), kStoreIndexInUse);
  EXPECT_EQ(IdxCheck(idx_.file.get(), kRootClusterAddress, 2, 0, nullptr, nullptr), kIdxNotDefined);
  EXPECT_EQ(IdxCheck(idx_.file.get(), kRootClusterAddress, 24, 0, nullptr, nullptr),
            kStatusOutOfRange);
  ASSERT_EQ(IndexClose(&idx_.cursor, 0), kStatusOk);
  EXPECT_EQ(Check(0), 0);
}

// ---- Release ------------------------------------------------------------------------------------

// The blocks on the free list.
std::set<uint32_t> FreeList(StorageFile* file) {
  std::set<uint32_t> blocks;
  for (uint32_t a = file->header.live.free_head; a != kNoBlock && blocks.size() < 100000;) {
    uint8_t head[kBlockHeaderSize];
    if (BlockFileReadAt(&file->disk, a, head, sizeof head) != kStatusOk) break;
    if (BlockTag(head) != kTagFree) break;
    blocks.insert(a);
    a = LoadBE32(head + kBlockLinkOffset);
  }
  return blocks;
}

struct Veto {
  uint32_t keep;
  std::vector<uint32_t> asked;
};

int32_t VetoOne(uint32_t node, void* arg) {
  Veto* v = static_cast<Veto*>(arg);
  v->asked.push_back(node);
  return node == v->keep ? 1 : 0;
}

TEST_F(IndexCheckTest, DeletingAnIndexFreesEveryNodeButTheVetoedSubtree) {
  Build();
  Recorder r;
  ASSERT_EQ(Check(0, &r), 0);
  std::set<uint32_t> nodes;
  for (const Reported& rep : r.reports) nodes.insert(rep.node);
  // Keep the leftmost inner node and the leaves below it.
  const uint32_t keep = LeftChild();
  std::set<uint32_t> kept = {keep};
  uint8_t image[kBlockSize];
  ASSERT_EQ(BlockFileReadAt(&idx_.file->disk, keep, image, kBlockSize), kStatusOk);
  kept.insert(LoadBE32(image + kNodeLeftChildOffset));
  for (int off = 0; off < LoadBE16(image + kNodeUsedOffset); off += 112) {
    kept.insert(LoadBE32(image + kNodeAreaOffset + off));
  }
  const uint16_t count_before = idx_.file->root_cluster.header.index_count;
  Veto veto{keep, {}};
  ASSERT_EQ(IndexDelete(idx_.file.get(), nullptr, 1, VetoOne, &veto), kStatusOk);
  // Asked about every node but those below the kept one.
  EXPECT_EQ(veto.asked.size(), nodes.size() - (kept.size() - 1));
  std::set<uint32_t> freed = FreeList(idx_.file.get());
  std::set<uint32_t> want;
  for (uint32_t n : nodes) {
    if (kept.count(n) == 0) want.insert(n);
  }
  EXPECT_EQ(freed, want);
  IndexDescriptor d{};
  EXPECT_EQ(ClusterGetIndex(idx_.file.get(), nullptr, 1, &d), kIdxNotDefined);
  EXPECT_EQ(idx_.file->root_cluster.header.index_count, count_before - 1);
  EXPECT_EQ(IndexDelete(idx_.file.get(), nullptr, 1, nullptr, nullptr), kIdxNotDefined);
}

TEST_F(IndexCheckTest, AnIndexWithAnOpenCursorIsNotDeleted) {
  Build(20, 2);
  ASSERT_EQ(IndexOpen(idx_.file.get(), nullptr, &idx_.cursor, 1, 0), kStatusOk);
  EXPECT_EQ(IndexDelete(idx_.file.get(), nullptr, 1, nullptr, nullptr), kStoreIndexInUse);
  EXPECT_EQ(IndexGetCount(&idx_.cursor), 20);
}

}  // namespace
}  // namespace korva
