// Damaged storage files, each fixture made in code from a sound file and a few bytes changed:
// walks of an index whose keys are out of order end; block 0's fields that do not fit the file
// leave it readable but unwritten; a stored file whose bytes are missing before its length reads
// up to them and answers damage, not the end of the file; the whole-file check tells each damaged
// stored file and goes on with the rest.
#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <functional>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "platform/endian.h"
#include "storage/blocks.h"
#include "storage/btree.h"
#include "stored_fixture.h"

namespace korva {
namespace {

using storage_test::Bytes;
using storage_test::CheckLines;
using storage_test::FileSize;
using storage_test::GetFile;
using storage_test::PathSpec;
using storage_test::Pattern;
using storage_test::PutFile;
using storage_test::ReadWholeFile;
using storage_test::WriteAt;

void Put32(const std::string& path, uint32_t offset, uint32_t value) {
  uint8_t b[4];
  StoreBE32(b, value);
  WriteAt(path, static_cast<long>(offset), b, 4);
}
void Put16(const std::string& path, uint32_t offset, uint16_t value) {
  uint8_t b[2];
  StoreBE16(b, value);
  WriteAt(path, static_cast<long>(offset), b, 2);
}

class DamageTest : public storage_test::StoredTest {
 protected:
  // The stored files `names` (each its name's bytes repeated to 500 bytes), then "a" of 3000
  // bytes in three data blocks, the last blocks of the file. Records the directory's root, the
  // clusters and a's list root and data blocks.
  void Make(const std::vector<std::string>& names = {"b"}) {
    ASSERT_EQ(Open(), kStatusOk);
    for (const std::string& n : names) {
      Bytes bytes(500);
      for (size_t i = 0; i < bytes.size(); ++i) bytes[i] = static_cast<uint8_t>(n[i % n.size()]);
      ASSERT_EQ(PutFile(F(), n, bytes), kStatusOk);
      small_[n] = bytes;
    }
    a_ = Pattern(3000, 7);
    ASSERT_EQ(PutFile(F(), "a", a_), kStatusOk);
    directory_root_ = F()->directory.desc.root;
    StoredFileInfo info;
    for (int32_t s = StoreFirstFile(F(), &info); s == kStatusOk; s = StoreNextFile(F(), &info)) {
      cluster_[info.name] = info.cluster_address;
    }
    StoredFileHeader h{};
    ASSERT_EQ(StoreGetFileHeader(F(), "a", &h, nullptr), kStatusOk);
    list_root_ = h.list.root;
    ASSERT_EQ(Close(), kStatusOk);
    const Bytes bytes = ReadWholeFile(path_);
    ASSERT_EQ(LoadBE16(bytes.data() + list_root_ + kListCountOffset), 3u);
    for (int i = 0; i < 3; ++i) {
      data_.push_back(LoadBE32(bytes.data() + list_root_ + kListEntriesOffset + 4 * i));
    }
    ASSERT_GT(data_[2], data_[1]);
  }

  // The offset in the file of the directory entry whose key is `name` (a string key: a length
  // byte and the characters, no data), found by walking the root node's entries.
  uint32_t DirectoryEntry(const std::string& name) {
    const Bytes bytes = ReadWholeFile(path_);
    const uint8_t* node = bytes.data() + directory_root_;
    EXPECT_EQ(LoadBE32(node + kNodeLeftChildOffset), kNoBlock) << "the directory is one leaf";
    const int used = LoadBE16(node + kNodeUsedOffset);
    for (int off = 0; off < used;) {
      const uint8_t* e = node + kNodeAreaOffset + off;
      const int length = e[kEntryKeyOffset];
      if (std::string(reinterpret_cast<const char*>(e + kEntryKeyOffset + 1),
                      static_cast<size_t>(length)) == name) {
        return directory_root_ + static_cast<uint32_t>(kNodeAreaOffset + off);
      }
      off += kEntryHeadSize + 1 + length;
    }
    ADD_FAILURE() << "no directory entry " << name;
    return 0;
  }

  // The stored files' names by StoreFirstFile / StoreNextFile, at most 100 of them (a walk that
  // would go on for ever stops there); the status that ended the walk.
  int32_t WalkByName(std::vector<std::string>* names) {
    StoredFileInfo info;
    int32_t status = StoreFirstFile(F(), &info);
    for (; status == kStatusOk && names->size() < 100; status = StoreNextFile(F(), &info)) {
      names->push_back(info.name);
    }
    return status;
  }

  // The whole check's lines, which must count problems.
  std::string CheckWithProblems(StoreCheckResult* result) {
    std::string lines;
    EXPECT_GT(
        StoreCheck(
            F(), result,
            [](const char* text, void* arg) { *static_cast<std::string*>(arg) += text; }, &lines),
        0);
    return lines;
  }

  // Reads the whole stored file `name` as its length says: the bytes read and the last error.
  struct Read {
    int32_t bytes;
    int32_t status;
  };
  Read ReadAll(const std::string& name, Bytes* out) {
    StoredFile* h = StoreOpenFile(F(), name.c_str(), kFAOpenRead);
    if (h == nullptr) return {-1, StoreFileError(nullptr)};
    const int32_t length = StoreGetEOF(h);
    out->assign(static_cast<size_t>(length), 0);
    const int32_t n = StoreReadFile(h, out->data(), length, 0, 0);
    const Read r{n, StoreFileError(h)};
    out->resize(static_cast<size_t>(n > 0 ? n : 0));
    EXPECT_EQ(StoreCloseFile(h), kStatusOk);
    return r;
  }

  Bytes a_;
  std::map<std::string, Bytes> small_;
  std::map<std::string, uint32_t> cluster_;
  uint32_t directory_root_ = 0;
  uint32_t list_root_ = 0;
  std::vector<uint32_t> data_;
};

// ---- Walks of an index whose keys are out of order ---------------------------------------------

TEST_F(DamageTest, EveryWalkOfADirectoryWithAKeyOutOfOrderEndsAndSaysSo) {
  Make({"b", "c", "d", "e"});
  // "b" becomes "z": the directory reads a, z, c, d, e. A walk by name from z searches z, lands
  // before c and, without the order check, goes z, c, z, c ... for ever.
  const uint8_t z = 'z';
  WriteAt(path_, static_cast<long>(DirectoryEntry("b") + kEntryKeyOffset + 1), &z, 1);
  ASSERT_EQ(Open(), kStatusOk);

  std::vector<std::string> names;
  int32_t status = WalkByName(&names);
  EXPECT_EQ(status, kIdxOutOfOrder);
  EXPECT_EQ(names, (std::vector<std::string>{"a", "z"}));

  // The cursor's own steps, forwards and backwards, stop at the same place.
  IndexCursor* dir = &F()->directory;
  IndexEntry entry;
  char key[kStoredNameSize];
  auto name_of = [&] {
    const int32_t n = IdxGetKey(dir, &entry, key, kStoredNameSize - 1);
    return std::string(key, static_cast<size_t>(n));
  };
  names.clear();
  ASSERT_EQ(IdxFirst(dir), kStatusOk);
  while ((status = IdxNext(dir, &entry)) == kStatusOk && names.size() < 100) {
    names.push_back(name_of());
  }
  EXPECT_EQ(status, kIdxOutOfOrder);
  EXPECT_EQ(names, (std::vector<std::string>{"a", "z"}));
  names.clear();
  ASSERT_EQ(IdxLast(dir), kStatusOk);
  while ((status = IdxPrev(dir, &entry)) == kStatusOk && names.size() < 100) {
    names.push_back(name_of());
  }
  EXPECT_EQ(status, kIdxOutOfOrder);
  EXPECT_EQ(names, (std::vector<std::string>{"e", "d", "c"}));

  // The check tells it, checks the stored files it met, and counts no space as lost.
  StoreCheckResult result{};
  const std::string lines = CheckWithProblems(&result);
  EXPECT_NE(lines.find("the directory's walk stops after \"z\": its entries are out of key order"),
            std::string::npos)
      << lines;
  EXPECT_EQ(result.files, 2);
  EXPECT_EQ(lines.find("space lost"), std::string::npos) << lines;
  // A sound directory walks as before.
  ASSERT_EQ(Close(), kStatusOk);
}

// A directory key holding a zero byte: read back as text, "note.\0txt" is "note.", which sorts
// before it, so a walk by name found the same entry again for ever. The walk stops there and
// says so; the check tells it and goes on with the rest.
TEST_F(DamageTest, ADirectoryNameHoldingAZeroByteStopsTheWalkByNameAndIsTold) {
  Make({"beta", "note.txt", "zeta"});
  const uint8_t zero = 0;
  WriteAt(path_, static_cast<long>(DirectoryEntry("note.txt") + kEntryKeyOffset + 1 + 5), &zero,
          1);
  ASSERT_EQ(Open(), kStatusOk);
  std::vector<std::string> names;
  int32_t status = WalkByName(&names);
  EXPECT_EQ(status, kStoreDamaged);
  EXPECT_EQ(names, (std::vector<std::string>{"a", "beta"}));

  StoreCheckResult result{};
  const std::string lines = CheckWithProblems(&result);
  EXPECT_NE(lines.find("stored file \"note.\": its name in the directory holds a zero byte"),
            std::string::npos)
      << lines;
  EXPECT_EQ(result.files, 4);  // every entry checked, the damaged one too
  ASSERT_EQ(Close(), kStatusOk);
}

TEST_F(DamageTest, ASoundIndexWalksEveryEntryOnceBothWaysThroughSeveralLevels) {
  // Enough names for a directory of several levels: the order check must never fire on a sound
  // tree, whatever the node boundaries.
  ASSERT_EQ(Open(), kStatusOk);
  std::set<std::string> want;
  for (int i = 0; i < 400; ++i) {
    const std::string name = "file" + std::to_string(i * 7919 % 1000);
    ASSERT_EQ(StoreCreateFile(F(), name.c_str(), 1, FourCharCode("DATA")), kStatusOk);
    want.insert(name);
  }
  ASSERT_GE(F()->directory.desc.height, 2);
  IndexCursor* dir = &F()->directory;
  IndexEntry entry;
  int32_t status;
  int forwards = 0;
  ASSERT_EQ(IdxFirst(dir), kStatusOk);
  while ((status = IdxNext(dir, &entry)) == kStatusOk) ++forwards;
  EXPECT_EQ(status, kIdxEnd);
  int backwards = 0;
  ASSERT_EQ(IdxLast(dir), kStatusOk);
  while ((status = IdxPrev(dir, &entry)) == kStatusOk) ++backwards;
  EXPECT_EQ(status, kIdxEnd);
  EXPECT_EQ(forwards, 400);
  EXPECT_EQ(backwards, 400);
  std::set<std::string> got;
  StoredFileInfo info;
  for (status = StoreFirstFile(F(), &info); status == kStatusOk;
       status = StoreNextFile(F(), &info)) {
    got.insert(info.name);
  }
  EXPECT_EQ(status, kIdxEnd);
  EXPECT_EQ(got, want);
  EXPECT_EQ(CheckLines(F()), "");
  ASSERT_EQ(Close(), kStatusOk);
}

TEST_F(DamageTest, AnIndexWhoseChildLinksMeetAgainIsWalkedAndCheckedWithinTheFile) {
  // A plain block file with index 0 of 4-byte keys holding one key, then made by hand into a tree
  // of 30 levels in which both children of every inner node are the same node: its shape has
  // 2^29 paths, so a walk or a check that follows links without a bound never ends.
  const std::string path = dir_.Native("dag.blk");
  ASSERT_EQ(StoreCreateBlockFile(PathSpec(path), 0, 0, 0), kStatusOk);
  StorageFile file{};
  ASSERT_EQ(StoreOpenBlockFile(&file, PathSpec(path), kStoreNoBuiltinCursor), kStatusOk);
  ASSERT_EQ(IndexDefine(&file, nullptr, 0, 0, 0, 4, kNoData), kStatusOk);
  ASSERT_EQ(StoreCloseBlockFile(&file), kStatusOk);
  Bytes bytes = ReadWholeFile(path);
  const uint32_t slot = kRootClusterAddress + kClusterSlotsOffset;  // slot 0, converted
  const uint32_t root = LoadBE32(bytes.data() + slot + 8);
  ASSERT_NE(root, 0u);
  constexpr int kLevels = 30;
  const uint32_t first = static_cast<uint32_t>(bytes.size());
  bytes.resize(first + (kLevels - 1) * kBlockSize, 0);
  auto node = [&](uint32_t address, uint32_t tag, uint32_t child) {
    uint8_t* n = bytes.data() + address;
    std::memset(n, 0, kBlockSize);
    StoreBE32(n, tag);
    StoreBE32(n + 4, address);
    StoreBE32(n + kNodeLeftChildOffset, child);
    StoreBE16(n + kNodeUsedOffset, kEntryHeadSize + 4);
    uint8_t* e = n + kNodeAreaOffset;
    StoreBE32(e + kEntryChildOffset, child);
    StoreBE32(e + kEntryValueOffset, 1);
    StoreBE32(e + kEntryCountOffset, 1);
    StoreBE32(e + kEntryKeyOffset, 0x41424344);
  };
  for (int level = 0; level < kLevels; ++level) {
    const uint32_t at = level == 0 ? root : first + static_cast<uint32_t>(level - 1) * kBlockSize;
    const uint32_t below =
        level + 1 < kLevels ? first + static_cast<uint32_t>(level) * kBlockSize : kNoBlock;
    node(at, level == 0 ? kTagRoot : kTagNode, below);
  }
  StoreBE16(bytes.data() + slot + 6, kLevels);                          // the height
  StoreBE32(bytes.data() + slot + 12, 2);                               // the entry count
  StoreBE32(bytes.data() + 0x1C, static_cast<uint32_t>(bytes.size()));  // the used area covers it
  StoreBE32(bytes.data() + 0x20, static_cast<uint32_t>(bytes.size()));
  storage_test::WriteAt(path, 0, bytes.data(), bytes.size());
  const uint32_t blocks = static_cast<uint32_t>(bytes.size() / kBlockSize);

  ASSERT_EQ(StoreOpenBlockFile(&file, PathSpec(path), kStoreNoBuiltinCursor), kStatusOk);
  // The check enters at most one node per block and says where it stopped.
  int reports = 0;
  bool bound_told = false;
  struct Seen {
    int* reports;
    bool* bound;
  } seen{&reports, &bound_told};
  const int32_t codes = IdxCheck(
      &file, kRootClusterAddress, 0, kIdxCheckContinue,
      [](uint32_t code, uint32_t, const uint8_t*, int32_t, void* arg) -> int32_t {
        Seen* s = static_cast<Seen*>(arg);
        ++*s->reports;
        if (code == kIdxCheckBound) *s->bound = true;
        return 0;
      },
      &seen);
  EXPECT_GT(codes, 0);
  EXPECT_NE(codes & static_cast<int32_t>(kIdxCheckBound), 0);
  EXPECT_TRUE(bound_told);
  EXPECT_LE(reports, static_cast<int>(blocks) + 1);
  // A walk meets the one key, then the same key again one level up: out of order, it ends.
  IndexCursor cursor{};
  ASSERT_EQ(IndexOpen(&file, nullptr, &cursor, 0, 0), kStatusOk);
  IndexEntry entry;
  int steps = 0;
  int32_t status;
  ASSERT_EQ(IdxFirst(&cursor), kStatusOk);
  while ((status = IdxNext(&cursor, &entry)) == kStatusOk && steps < 1000) ++steps;
  EXPECT_EQ(status, kIdxOutOfOrder);
  EXPECT_EQ(steps, 1);
  ASSERT_EQ(IdxLast(&cursor), kStatusOk);
  steps = 0;
  while ((status = IdxPrev(&cursor, &entry)) == kStatusOk && steps < 1000) ++steps;
  EXPECT_EQ(status, kIdxOutOfOrder);
  EXPECT_EQ(steps, 1);
  IndexClose(&cursor, 0);
  StoreCloseBlockFile(&file);
}

// ---- Block 0 that does not fit the file ---------------------------------------------------------

struct HeaderCase {
  const char* name;
  uint32_t offset;                                   // a field of block 0
  std::function<uint32_t(uint32_t used_end)> value;  // its new value from the end of the used area
  bool damaged;
};

const HeaderCase kHeaderCases[] = {
    {"sound", 0x18, [](uint32_t) { return kNoBlock; }, false},
    {"used end at the directory's root", 0x1C, [](uint32_t) { return 2048u; }, true},
    {"used end beyond the file", 0x1C, [](uint32_t) { return 0x7FFF0000u; }, true},
    {"used end off the block grid", 0x1C, [](uint32_t end) { return end - 0x10; }, true},
    {"free-list head off the block grid", 0x18, [](uint32_t) { return 0x1010u; }, true},
    {"free-list head at the used end", 0x18, [](uint32_t end) { return end; }, true},
    {"free-list head at block 0", 0x18, [](uint32_t) { return 0u; }, true},
};

TEST_F(DamageTest, ABlockZeroThatDoesNotFitTheFileLeavesItReadableButNeverWritten) {
  Make();
  const Bytes sound = ReadWholeFile(path_);
  const uint32_t used_end = LoadBE32(sound.data() + 0x1C);
  for (const HeaderCase& c : kHeaderCases) {
    for (const uint32_t flags : {0u, kStoreJournal}) {
      SCOPED_TRACE(std::string(c.name) + (flags != 0 ? ", journaled" : ""));
      storage_test::WriteAt(path_, 0, sound.data(), sound.size());
      Put32(path_, c.offset, c.value(used_end));
      const Bytes before = ReadWholeFile(path_);
      ASSERT_EQ(Open(flags), kStatusOk);
      EXPECT_EQ(F()->header_damage, c.damaged ? kStoreDamaged : kStatusOk);
      Bytes got;
      EXPECT_EQ(GetFile(F(), "a", &got), kStatusOk);
      EXPECT_EQ(got, a_);
      EXPECT_EQ(GetFile(F(), "b", &got), kStatusOk);
      EXPECT_EQ(got, small_["b"]);
      if (!c.damaged) {
        ASSERT_EQ(Close(), kStatusOk);
        continue;
      }
      // Nothing is handed out, freed or written: a new stored file, a removal, a commit.
      EXPECT_EQ(BlockAllocate(F()), 0u);
      EXPECT_EQ(F()->last_error, kStoreDamaged);
      EXPECT_NE(PutFile(F(), "new", Bytes(2000, 'n')), kStatusOk);
      EXPECT_NE(StoreDeleteFile(F(), "b"), kStatusOk);
      EXPECT_EQ(StoreCommit(F(), 5), kStoreDamaged);
      Close();
      EXPECT_EQ(ReadWholeFile(path_), before) << "the damaged file was written";
    }
  }
}

TEST_F(DamageTest, AReadOnlySessionOnADamagedBlockZeroClosesCleanly) {
  Make();
  Put32(path_, 0x1C, 2048);
  const Bytes before = ReadWholeFile(path_);
  for (const uint32_t flags : {0u, kStoreJournal}) {
    ASSERT_EQ(Open(flags), kStatusOk);
    Bytes got;
    EXPECT_EQ(GetFile(F(), "a", &got), kStatusOk);
    EXPECT_EQ(Close(), kStatusOk);
    EXPECT_EQ(ReadWholeFile(path_), before);
  }
}

// ---- Stored files whose bytes are missing -------------------------------------------------------

class MissingBytesTest : public DamageTest {
 public:
  uint32_t Data(int k) const { return data_[static_cast<size_t>(k)]; }
  uint32_t ClusterOfA() const { return cluster_.at("a"); }
  uint32_t ListRoot() const { return list_root_; }
  uint32_t Entry(const std::string& name) const { return entries_.at(name); }

 protected:
  std::map<std::string, uint32_t> entries_;  // directory entries' offsets in the file
};

// A change of a few bytes of the file, made from what the sound file's walk recorded.
using Damage = std::function<void(const std::string& path, const MissingBytesTest& t)>;

struct MissingCase {
  const char* name;
  Damage damage;
  int32_t readable;  // bytes of "a" that still read
};

struct CheckCase {
  const char* name;
  Damage damage;
};

TEST_F(MissingBytesTest, AReadAnswersTheEndOnlyAtTheLengthAndDamageBeforeIt) {
  const MissingCase cases[] = {
      {"the storage file cut inside the last data block",
       [](const std::string& path, const MissingBytesTest& t) {
         std::filesystem::resize_file(path, t.Data(2) + 500);
       },
       2008},
      {"the storage file cut before the second data block",
       [](const std::string& path, const MissingBytesTest& t) {
         std::filesystem::resize_file(path, t.Data(1));
       },
       1004},
      {"a header length beyond the blocks",
       [](const std::string& path, const MissingBytesTest& t) {
         // The length is the header's second field, in the cluster's owner data.
         Put32(path, t.ClusterOfA() + kClusterOwnerOffset + 4, 5000);
       },
       3000},
      {"the last block with fewer bytes in use",
       [](const std::string& path, const MissingBytesTest& t) {
         Put16(path, t.Data(2) + kDataUsedOffset, 100);
       },
       2108},
      {"a data block numbered for another place",
       [](const std::string& path, const MissingBytesTest& t) {
         Put32(path, t.Data(1) + kDataNumberOffset, 7);
       },
       1004},
      {"a data block of another stored file (its owner bits another cluster's)",
       [](const std::string& path, const MissingBytesTest& t) {
         Put16(path, t.Data(1) + kDataOwnerOffset,
               static_cast<uint16_t>((t.ClusterOfA() ^ 0x0400) & 0xFFFF));
       },
       1004},
  };
  Make();
  const Bytes sound = ReadWholeFile(path_);
  for (const MissingCase& c : cases) {
    SCOPED_TRACE(c.name);
    std::filesystem::resize_file(path_, 0);
    storage_test::WriteAt(path_, 0, sound.data(), sound.size());
    c.damage(path_, *this);
    ASSERT_EQ(Open(), kStatusOk);
    Bytes got;
    const Read r = ReadAll("a", &got);
    EXPECT_EQ(r.bytes, c.readable);
    EXPECT_EQ(r.status, kStoreDamaged);
    EXPECT_TRUE(std::equal(got.begin(), got.end(), a_.begin()));
    // The other stored file, whose blocks are all there, reads whole.
    EXPECT_EQ(GetFile(F(), "b", &got), kStatusOk);
    EXPECT_EQ(got, small_["b"]);
    Close();
  }
  // A sound stored file answers the end of the file at its length, and only there.
  std::filesystem::resize_file(path_, 0);
  storage_test::WriteAt(path_, 0, sound.data(), sound.size());
  ASSERT_EQ(Open(), kStatusOk);
  Bytes got;
  const Read whole = ReadAll("a", &got);
  EXPECT_EQ(whole.bytes, 3000);
  EXPECT_EQ(whole.status, kStatusOk);
  StoredFile* h = StoreOpenFile(F(), "a", kFAOpenRead);
  ASSERT_NE(h, nullptr);
  uint8_t byte;
  EXPECT_EQ(StoreReadFile(h, &byte, 1, 0, 3000), 0);
  EXPECT_EQ(StoreFileError(h), kStatusEndOfFile);
  EXPECT_EQ(StoreReadFile(h, &byte, 1, 0, 2999), 1);
  EXPECT_EQ(StoreCloseFile(h), kStatusOk);
  ASSERT_EQ(Close(), kStatusOk);
}

// ---- The whole-file check goes on past a damaged stored file -----------------------------------

TEST_F(MissingBytesTest, TheCheckTellsEachDamagedStoredFileByNameAndGoesOn) {
  const CheckCase cases[] = {
      {"a directory entry past the end",
       [](const std::string& path, const MissingBytesTest& t) {
         Put32(path, t.Entry("a") + kEntryValueOffset, 0x7FFFFC00u);
       }},
      {"a directory entry off the block grid",
       [](const std::string& path, const MissingBytesTest& t) {
         Put32(path, t.Entry("a") + kEntryValueOffset, t.ClusterOfA() + 0x10);
       }},
      {"a list entry past the end",
       [](const std::string& path, const MissingBytesTest& t) {
         Put32(path, t.ListRoot() + kListEntriesOffset + 4, 0x7FFFFC00u);
       }},
      {"a list entry off the block grid",
       [](const std::string& path, const MissingBytesTest& t) {
         Put32(path, t.ListRoot() + kListEntriesOffset + 4, t.Data(1) + 4);
       }},
      {"a list entry beyond the 2 GiB a file can hold",
       [](const std::string& path, const MissingBytesTest& t) {
         Put32(path, t.ListRoot() + kListEntriesOffset + 4, 0xFFFFFC00u);
       }},
  };
  Make({"b", "c"});
  for (const char* n : {"a", "b", "c"}) entries_[n] = DirectoryEntry(n);
  const Bytes sound = ReadWholeFile(path_);
  for (const CheckCase& c : cases) {
    SCOPED_TRACE(c.name);
    storage_test::WriteAt(path_, 0, sound.data(), sound.size());
    c.damage(path_, *this);
    ASSERT_EQ(Open(), kStatusOk);
    std::vector<std::string> lines;
    StoreCheckResult result{};
    const int32_t problems = StoreCheck(
        F(), &result,
        [](const char* text, void* arg) {
          static_cast<std::vector<std::string>*>(arg)->push_back(text);
        },
        &lines);
    EXPECT_GT(problems, 0);
    EXPECT_EQ(result.files, 3);
    int naming_a = 0;
    for (const std::string& line : lines) {
      if (line.find("space lost") != std::string::npos) continue;
      EXPECT_EQ(line.find("\"b\""), std::string::npos) << line;
      EXPECT_EQ(line.find("\"c\""), std::string::npos) << line;
      if (line.rfind("stored file \"a\": ", 0) == 0) ++naming_a;
    }
    EXPECT_GT(naming_a, 0) << ::testing::PrintToString(lines);
    // The sound stored files read whole.
    Bytes got;
    EXPECT_EQ(GetFile(F(), "b", &got), kStatusOk);
    EXPECT_EQ(got, small_["b"]);
    EXPECT_EQ(GetFile(F(), "c", &got), kStatusOk);
    EXPECT_EQ(got, small_["c"]);
    Close();
  }
}

}  // namespace
}  // namespace korva
