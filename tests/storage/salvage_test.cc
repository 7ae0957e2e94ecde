// Recovering what a damaged storage file holds, and compacting a sound one: every stored file
// that still reads saved byte for byte with its header and its indexes, each kind of damage told
// as the loss it causes, leaked blocks gone after a compact with nothing else changed, a damaged
// file refused, and a crash at any write of a compact leaving the file as it was or compacted.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "platform/endian.h"
#include "platform/platform.h"
#include "storage/blocks.h"
#include "storage/btree.h"
#include "storage/cluster.h"
#include "storage/store_salvage.h"
#include "stored_fixture.h"

namespace korva {
namespace storage_test {
namespace {

// One index entry as a walk reads it: value, key bytes, data bytes.
struct Entry {
  uint32_t value;
  std::string key;
  std::string data;
  bool operator==(const Entry&) const = default;
};
using Entries = std::vector<Entry>;

Entries Walk(IndexCursor* cursor) {
  Entries out;
  IdxFirst(cursor);
  IndexEntry e{};
  for (int n = 0; n < 100000 && IdxNext(cursor, &e) == kStatusOk; ++n) {
    char key[112] = {};
    char data[112] = {};
    const int32_t k = IdxGetKey(cursor, &e, key, sizeof key);
    const int32_t d = IdxGetData(cursor, &e, data);
    out.push_back({IdxGetValue(&e), std::string(key, static_cast<size_t>(k)),
                   std::string(data, static_cast<size_t>(d))});
  }
  return out;
}

// The entries of index `slot` of the stored file `name` (or of the root cluster for "").
Entries IndexOf(StorageFile* file, const std::string& name, int32_t slot) {
  IndexCursor cursor{};
  Entries out;
  if (name.empty()) {
    if (IndexOpen(file, nullptr, &cursor, slot, 0) != kStatusOk) return {{0, "not open", ""}};
    out = Walk(&cursor);
    IndexClose(&cursor, 0);
    return out;
  }
  StoredFile* h = StoreOpenFileInfo(file, name.c_str(), kFAOpenRead);
  if (h != nullptr && StoreFileError(h) == kStatusOk &&
      IndexOpenOnFile(h, &cursor, slot, 0) == kStatusOk) {
    out = Walk(&cursor);
    IndexClose(&cursor, 0);
  } else {
    out = {{0, "not open", ""}};
  }
  if (h != nullptr) StoreCloseFile(h);
  return out;
}

// What a stored file's header says that a copy must keep.
std::string HeaderText(StorageFile* file, const std::string& name) {
  StoredFileHeader h{};
  if (StoreGetFileHeader(file, name.c_str(), &h, nullptr) != kStatusOk) return "missing";
  char text[160];
  std::snprintf(text, sizeof text, "type %08x kind %u length %u created %u/%u modified %u/%u",
                h.file_type, h.kind, h.length, h.created_date, h.created_time, h.modified_date,
                h.modified_time);
  return text;
}

// Everything of a storage file a copy must keep: the stored files' bytes and headers, the
// stored file "keyed"'s index 0 and the root cluster's index 1.
struct Snapshot {
  Contents files;
  std::map<std::string, std::string> headers;
  Entries file_index;
  Entries root_index;
  std::string owner_data;  // the root cluster's, then what "keyed"'s holds behind its header
  bool operator==(const Snapshot&) const = default;
};

std::string OwnerData(StorageFile* file) {
  char root[kClusterOwnerSize] = {}, keyed[kClusterOwnerSize] = {};
  ClusterReadOwnerData(file, nullptr, 0, root, sizeof root);
  uint32_t cluster = 0;
  if (StoreGetFileHeader(file, "keyed", nullptr, &cluster) == kStatusOk) {
    ClusterReadOwnerData(file, nullptr, cluster, keyed, sizeof keyed);
  }
  return std::string(root, sizeof root) +
         std::string(keyed + kStoredHeaderSize, kClusterOwnerSize - kStoredHeaderSize);
}

Snapshot Take(StorageFile* file) {
  Snapshot s;
  StoredFileInfo info;
  int32_t status = StoreFirstFile(file, &info);
  for (int n = 0; status == kStatusOk && n < 1000; ++n) {
    s.headers[info.name] = HeaderText(file, info.name);
    if (info.header.list.root != 0) {  // a header file has no bytes to read
      Bytes bytes;
      EXPECT_EQ(GetFile(file, info.name, &bytes), kStatusOk) << info.name;
      s.files[info.name] = bytes;
    }
    status = StoreNextFile(file, &info);
  }
  EXPECT_EQ(status, kIdxEnd);
  s.file_index = IndexOf(file, "keyed", 0);
  s.root_index = IndexOf(file, "", 1);
  s.owner_data = OwnerData(file);
  return s;
}

const std::vector<std::pair<std::string, size_t>> kFiles = {
    {"alpha", 3000},     // three blocks, the last one in part
    {"beta", 300000},    // 299 blocks: a list tree of two levels
    {"empty", 0},        // no data block
    {"gamma", 1004},     // exactly one block
    {"keyed", 2100},     // with an index of its own
    {"note.txt", 13}};

// Fills the open storage file: the stored files of kFiles, a header file, an index on "keyed" and
// index 1 of the root cluster. 0 or the first failure.
int32_t Fill(StorageFile* file) {
  uint32_t seed = 1;
  for (const auto& [name, size] : kFiles) {
    const int32_t status = PutFile(file, name, Pattern(size, seed++));
    if (status != kStatusOk) return status;
  }
  int32_t status = StoreCreateHeaderFile(file, "header-only", FourCharCode("HDRF"));
  if (status != kStatusOk) return status;
  StoredFile* h = StoreOpenFileInfo(file, "keyed", kFAOpenReadWrite);
  if (h == nullptr) return kStatusOutOfMemory;
  IndexCursor cursor{};
  status = IndexDefineOnFile(h, 0, kIndexDuplicates, 5, 20, 4);
  if (status == kStatusOk) status = IndexOpenOnFile(h, &cursor, 0, 0);
  for (uint32_t i = 0; status == kStatusOk && i < 150; ++i) {
    IndexEntry e{};
    char key[16];
    std::snprintf(key, sizeof key, "k%03u", i % 120);  // some keys twice
    uint8_t data[4];
    StoreBE32(data, i * 7);
    IdxMakeEntry(&cursor, &e, key, i, data);
    status = IdxInsert(&cursor, &e);
  }
  if (cursor.desc.root != 0) IndexClose(&cursor, 0);
  const int32_t closed = StoreCloseFile(h);
  if (status != kStatusOk) return status;
  if (closed != kStatusOk) return closed;
  // Owner data of the root cluster, and of "keyed" behind its header, as an owner may keep them.
  uint8_t owner[kClusterOwnerSize];
  for (size_t i = 0; i < sizeof owner; ++i) owner[i] = static_cast<uint8_t>(i * 7 + 1);
  if (ClusterWriteOwnerData(file, nullptr, 0, owner, sizeof owner) < 0) return kStatusBadArgument;
  uint32_t keyed = 0;
  status = StoreGetFileHeader(file, "keyed", nullptr, &keyed);
  uint8_t header[kClusterOwnerSize];
  if (status == kStatusOk) status = ClusterReadOwnerData(file, nullptr, keyed, header, sizeof header);
  if (status < 0) return status;
  std::memcpy(header + kStoredHeaderSize, owner, kClusterOwnerSize - kStoredHeaderSize);
  if (ClusterWriteOwnerData(file, nullptr, keyed, header, sizeof header) < 0) {
    return kStatusBadArgument;
  }
  status = IndexDefine(file, nullptr, 1, kIndexOrdinals, 0, 4, kNoData);
  if (status == kStatusOk) status = IndexOpen(file, nullptr, &cursor, 1, 0);
  for (uint32_t i = 0; status == kStatusOk && i < 400; ++i) {
    IndexEntry e{};
    const std::string key = Key4(i * 3);
    IdxMakeKey(&cursor, &e, key.data(), i + 1000);
    status = IdxInsert(&cursor, &e);
  }
  if (cursor.desc.root != 0) IndexClose(&cursor, 0);
  return status;
}

// The address of the first block of the file's bytes with `tag` that `also` accepts.
long FindBlock(const std::vector<uint8_t>& bytes, const char* tag,
               const std::function<bool(const uint8_t*)>& also) {
  for (size_t at = 2048; at + kBlockSize <= bytes.size(); at += kBlockSize) {
    if (std::memcmp(bytes.data() + at, tag, 4) == 0 && also(bytes.data() + at)) {
      return static_cast<long>(at);
    }
  }
  return -1;
}

uint32_t ClusterOf(StorageFile* file, const std::string& name) {
  uint32_t cluster = 0;
  StoreGetFileHeader(file, name.c_str(), nullptr, &cluster);
  return cluster;
}

class SalvageTest : public StoredTest {
 public:
  struct Recovered {
    int32_t status;
    SalvageResult result;
    // By the name the directory held (the names in the reports are the call's: see saved_as).
    std::map<std::string, SalvageFileReport> reports;
    std::map<std::string, std::string> saved_as;
  };

 protected:
  void SetUp() override {
    StoredTest::SetUp();
    ASSERT_EQ(Open(kStoreJournal), kStatusOk);
    ASSERT_EQ(Fill(F()), kStatusOk);
    original_ = Take(F());
    for (const auto& [name, size] : kFiles) clusters_[name] = ClusterOf(F(), name);
    ASSERT_EQ(Close(), kStatusOk);
    out_ = dir_.Native("out.bjm");
    scratch_ = dir_.Native("~out.bjm.tmp");
  }

  Recovered Recover() {
    Recovered r{};
    r.status = StoreRecoverFile(
        PathSpec(path_), PathSpec(out_), PathSpec(scratch_),
        [](const SalvageFileReport& report, void* arg) {
          Recovered* into = static_cast<Recovered*>(arg);
          into->reports[report.source_name] = report;
          into->reports[report.source_name].source_name = nullptr;
          into->reports[report.source_name].saved_name = nullptr;
          into->saved_as[report.source_name] = report.saved_name;
        },
        &r, &r.result);
    return r;
  }

  // The recovered file's snapshot and its check's lines.
  Snapshot OpenOut(std::string* check) {
    auto out = std::make_unique<StorageFile>();
    EXPECT_EQ(StoreOpen(out.get(), PathSpec(out_), kStoreJournal), kStatusOk);
    Snapshot s = Take(out.get());
    if (check != nullptr) *check = CheckLines(out.get());
    StoreClose(out.get());
    return s;
  }

  Snapshot original_;
  std::map<std::string, uint32_t> clusters_;
  std::string out_, scratch_;
};

TEST_F(SalvageTest, ASoundFileIsRecoveredWholeWithHeadersAndIndexes) {
  const std::vector<uint8_t> before = ReadWholeFile(path_);
  const Recovered r = Recover();
  ASSERT_EQ(r.status, kStatusOk);
  EXPECT_FALSE(SalvageLostAnything(r.result));
  EXPECT_EQ(r.result.files, static_cast<int32_t>(kFiles.size()) + 1);
  EXPECT_EQ(r.result.files_whole, r.result.files);
  EXPECT_EQ(r.result.indexes, 1);
  EXPECT_EQ(r.result.files_unnamed, 0);
  std::string check;
  const Snapshot got = OpenOut(&check);
  EXPECT_EQ(check, "");
  EXPECT_TRUE(got == original_);
  EXPECT_EQ(got.file_index.size(), 150u);
  EXPECT_EQ(got.root_index.size(), 400u);
  EXPECT_EQ(got.owner_data[1], static_cast<char>(8));  // the owner data is there to compare
  EXPECT_EQ(got.headers.at("header-only"), original_.headers.at("header-only"));
  // The source is read, never changed; the scratch file is gone; a second recover refuses the
  // existing copy.
  EXPECT_TRUE(ReadWholeFile(path_) == before);
  EXPECT_FALSE(Exists(scratch_));
  EXPECT_EQ(Recover().status, kStatusFileExists);
}

// Each kind of damage, made on the file's bytes, and the loss it must be told as.
struct DamageCase {
  const char* name;
  // Damages the bytes; the clusters of the stored files are given.
  std::function<void(std::vector<uint8_t>*, const std::map<std::string, uint32_t>&)> damage;
  // The stored files that must come back byte for byte (under their own names).
  std::vector<std::string> whole;
  // Checks the reports and the copy for the rest.
  std::function<void(const SalvageTest::Recovered&, const Snapshot& original, const Snapshot& got)>
      expect;
};

TEST_F(SalvageTest, EachKindOfDamageSavesWhatStillReadsAndTellsTheLoss) {
  const std::vector<uint8_t> sound = ReadWholeFile(path_);
  const auto data_block_of = [](uint32_t cluster, uint32_t k) {
    return [cluster, k](const uint8_t* b) {
      return LoadBE32(b + kDataNumberOffset) == k && LoadBE16(b + kDataOwnerOffset) == (cluster & 0xFFFF);
    };
  };
  const std::vector<DamageCase> cases = {
      {"cut short inside beta's data",
       [&](std::vector<uint8_t>* b, const std::map<std::string, uint32_t>& c) {
         const long at = FindBlock(*b, "*DAT", data_block_of(c.at("beta"), 150));
         ASSERT_GT(at, 0);
         b->resize(static_cast<size_t>(at));
       },
       {"alpha"},
       [](const SalvageTest::Recovered& r, const Snapshot& original, const Snapshot& got) {
         EXPECT_GT(r.result.files_partly + r.result.files_lost, 0);
         // Every stored file that comes back is a prefix of what it was, its loss told.
         for (const auto& [name, bytes] : got.files) {
           const Bytes& was = original.files.at(name);
           ASSERT_LE(bytes.size(), was.size()) << name;
           const SalvageFileReport& report = r.reports.at(name);
           EXPECT_EQ(report.saved_bytes, bytes.size()) << name;
           EXPECT_EQ(report.length, was.size()) << name;
           if (report.lost_bytes == 0) {
             EXPECT_TRUE(bytes == was) << name;
           } else {
             EXPECT_LE(report.first_lost, report.last_lost) << name;
           }
         }
         // beta's blocks before the cut come back (its list tree's root, added late, lies past
         // the cut: they are found by their marks), the rest is told lost.
         const SalvageFileReport& beta = r.reports.at("beta");
         EXPECT_EQ(beta.first_lost, 150u);
         EXPECT_EQ(beta.last_lost, 298u);
         EXPECT_EQ(beta.lost_blocks, 149u);
         EXPECT_EQ(beta.lost_bytes, 300000u - 150u * 1004u);
         EXPECT_EQ(beta.found_by_scan, 150u);
         const Bytes& was = original.files.at("beta");
         EXPECT_TRUE(got.files.at("beta") == Bytes(was.begin(), was.begin() + 150 * 1004));
         // Stored files made after beta lie past the cut: not saved.
         EXPECT_EQ(r.saved_as.at("note.txt"), "");
       }},
      {"beta's first leaf list block overwritten",
       [&](std::vector<uint8_t>* b, const std::map<std::string, uint32_t>&) {
         const long at = FindBlock(*b, "*LSA", [](const uint8_t* l) {
           return LoadBE32(l + kListFirstOffset) == 0;
         });
         ASSERT_GT(at, 0);
         std::memset(b->data() + at, 0x33, kBlockSize);
       },
       {"alpha", "beta", "empty", "gamma", "keyed", "note.txt"},
       [](const SalvageTest::Recovered& r, const Snapshot&, const Snapshot&) {
         EXPECT_FALSE(SalvageLostAnything(r.result));
         EXPECT_EQ(r.reports.at("beta").found_by_scan, 247u);
         EXPECT_EQ(r.reports.at("beta").lost_blocks, 0u);
       }},
      {"a directory key flipped out of order",
       [&](std::vector<uint8_t>* b, const std::map<std::string, uint32_t>&) {
         // The directory's root at 2048: the first entry's name "alpha" becomes "zlpha".
         ASSERT_EQ(std::memcmp(b->data() + 2048 + 0x14 + 13, "alpha", 5), 0);
         (*b)[2048 + 0x14 + 13] = 'z';
       },
       {"beta", "empty", "gamma", "keyed", "note.txt"},
       [](const SalvageTest::Recovered& r, const Snapshot& original, const Snapshot& got) {
         EXPECT_FALSE(SalvageLostAnything(r.result));
         ASSERT_EQ(got.files.count("zlpha"), 1u);
         EXPECT_TRUE(got.files.at("zlpha") == original.files.at("alpha"));
         EXPECT_TRUE(got.file_index == original.file_index);
         EXPECT_TRUE(got.root_index == original.root_index);
       }},
      {"the directory node's bytes used beyond its block",
       [&](std::vector<uint8_t>* b, const std::map<std::string, uint32_t>&) {
         StoreBE16(b->data() + 2048 + kNodeUsedOffset, 0x7FFF);
       },
       {},
       [&](const SalvageTest::Recovered& r, const Snapshot& original, const Snapshot& got) {
         EXPECT_EQ(r.result.directory_nodes_lost, 1);
         EXPECT_TRUE(SalvageLostAnything(r.result));
         // The names are lost with the node; the stored files are found by their clusters.
         EXPECT_EQ(r.result.files_unnamed, static_cast<int32_t>(kFiles.size()) + 1);
         EXPECT_EQ(r.result.files_whole, r.result.files);
         for (const auto& [name, cluster] : clusters_) {
           char lost[32];
           std::snprintf(lost, sizeof lost, "lost-cluster-%x", cluster);
           ASSERT_EQ(got.files.count(lost), 1u) << name;
           EXPECT_TRUE(got.files.at(lost) == original.files.at(name)) << name;
           EXPECT_EQ(got.headers.at(lost), original.headers.at(name)) << name;
         }
       }},
      {"one data block of alpha gone",
       [&](std::vector<uint8_t>* b, const std::map<std::string, uint32_t>& c) {
         const long at = FindBlock(*b, "*DAT", data_block_of(c.at("alpha"), 1));
         ASSERT_GT(at, 0);
         std::memset(b->data() + at, 0, kBlockSize);
       },
       {"beta", "empty", "gamma", "keyed", "note.txt"},
       [](const SalvageTest::Recovered& r, const Snapshot& original, const Snapshot& got) {
         const SalvageFileReport& alpha = r.reports.at("alpha");
         EXPECT_EQ(alpha.lost_blocks, 1u);
         EXPECT_EQ(alpha.first_lost, 1u);
         EXPECT_EQ(alpha.last_lost, 1u);
         EXPECT_EQ(alpha.lost_bytes, 1004u);
         EXPECT_EQ(alpha.saved_bytes, 3000u);
         // The lost block is saved as zero bytes; every other byte where it was.
         Bytes expected = original.files.at("alpha");
         std::fill(expected.begin() + 1004, expected.begin() + 2008, 0);
         EXPECT_TRUE(got.files.at("alpha") == expected);
         EXPECT_EQ(r.result.files_partly, 1);
       }},
      {"gamma's cluster overwritten",
       [&](std::vector<uint8_t>* b, const std::map<std::string, uint32_t>& c) {
         std::memset(b->data() + c.at("gamma"), 0x5A, 64);
       },
       {"alpha", "beta", "empty", "keyed", "note.txt"},
       [](const SalvageTest::Recovered& r, const Snapshot&, const Snapshot& got) {
         EXPECT_EQ(r.result.files_lost, 1);
         EXPECT_EQ(r.saved_as.at("gamma"), "");
         EXPECT_NE(r.reports.at("gamma").status, kStatusOk);
         EXPECT_EQ(got.files.count("gamma"), 0u);
       }},
  };
  for (const DamageCase& c : cases) {
    SCOPED_TRACE(c.name);
    std::vector<uint8_t> bytes = sound;
    c.damage(&bytes, clusters_);
    {
      FILE* f = std::fopen(path_.c_str(), "wb");
      ASSERT_NE(f, nullptr);
      std::fwrite(bytes.data(), 1, bytes.size(), f);
      std::fclose(f);
    }
    std::error_code ignored;
    std::filesystem::remove(out_, ignored);
    const Recovered r = Recover();
    ASSERT_EQ(r.status, kStatusOk);
    std::string check;
    const Snapshot got = OpenOut(&check);
    EXPECT_EQ(check, "");  // the copy itself is sound
    for (const std::string& name : c.whole) {
      ASSERT_EQ(got.files.count(name), 1u) << name;
      EXPECT_TRUE(got.files.at(name) == original_.files.at(name)) << name;
      EXPECT_EQ(got.headers.at(name), original_.headers.at(name)) << name;
      EXPECT_EQ(r.saved_as.at(name), name);
    }
    c.expect(r, original_, got);
  }
}

// Leaks `n` blocks of the open file: taken from the end and named by nothing.
void Leak(StorageFile* file, int n) {
  for (int i = 0; i < n; ++i) {
    uint32_t address = 0;
    ASSERT_EQ(BlockReserve(file, true, true, &address), kStatusOk);
  }
}

TEST_F(SalvageTest, CompactDropsLeakedBlocksAndKeepsEverythingElse) {
  ASSERT_EQ(Open(kStoreJournal), kStatusOk);
  Leak(F(), 70);
  StoreCheckResult check{};
  ASSERT_EQ(StoreCheck(F(), &check, nullptr, nullptr), 0);
  EXPECT_EQ(check.unreachable, 70);
  ASSERT_EQ(Close(), kStatusOk);
  const int64_t leaky = FileSize(path_);

  uint32_t before = 0, after = 0;
  ASSERT_EQ(StoreCompactFile(PathSpec(path_), PathSpec(scratch_), &before, &after), kStatusOk);
  EXPECT_EQ(before, static_cast<uint32_t>(leaky));
  EXPECT_EQ(after, static_cast<uint32_t>(FileSize(path_)));
  // The file's length moves 32 blocks at a time: 70 blocks less make it at least 64 blocks shorter.
  EXPECT_LE(after + 64 * kBlockSize, before);
  EXPECT_FALSE(Exists(scratch_));
  EXPECT_FALSE(Exists(JournalOf(path_)));

  ASSERT_EQ(Open(kStoreJournal), kStatusOk);
  EXPECT_EQ(CheckLines(F()), "");
  EXPECT_TRUE(Take(F()) == original_);
  // Writing goes on as before in the compacted file.
  ASSERT_EQ(PutFile(F(), "after", Pattern(5000, 99)), kStatusOk);
  Bytes back;
  ASSERT_EQ(GetFile(F(), "after", &back), kStatusOk);
  EXPECT_TRUE(back == Pattern(5000, 99));
  EXPECT_EQ(CheckLines(F()), "");
  ASSERT_EQ(Close(), kStatusOk);

  // Compact again: nothing to gain, nothing changed.
  const std::vector<uint8_t> compact = ReadWholeFile(path_);
  EXPECT_EQ(StoreCompactFile(PathSpec(path_), PathSpec(scratch_), nullptr, nullptr),
            kCompactNothingToGain);
  EXPECT_TRUE(ReadWholeFile(path_) == compact);
}

TEST_F(SalvageTest, CompactRefusesADamagedFileAndLeavesItAsItWas) {
  std::vector<uint8_t> bytes = ReadWholeFile(path_);
  const long at = FindBlock(bytes, "*DAT", [](const uint8_t* b) {
    return LoadBE32(b + kDataNumberOffset) == 2;
  });
  ASSERT_GT(at, 0);
  bytes[static_cast<size_t>(at) + kDataNumberOffset + 3] ^= 0x11;  // its number no longer fits
  {
    FILE* f = std::fopen(path_.c_str(), "wb");
    ASSERT_NE(f, nullptr);
    std::fwrite(bytes.data(), 1, bytes.size(), f);
    std::fclose(f);
  }
  const std::vector<uint8_t> damaged = ReadWholeFile(path_);
  EXPECT_EQ(StoreCompactFile(PathSpec(path_), PathSpec(scratch_), nullptr, nullptr),
            kCompactDamaged);
  EXPECT_TRUE(ReadWholeFile(path_) == damaged);
  EXPECT_FALSE(Exists(scratch_));
  const std::string missing = dir_.Native("missing.bjm");
  EXPECT_EQ(StoreCompactFile(PathSpec(missing), PathSpec(scratch_), nullptr, nullptr),
            kStatusFileNotFound);
}

TEST_F(SalvageTest, ACrashAtAnyWriteOfACompactLeavesTheFileWholeOrCompacted) {
  ASSERT_EQ(Open(kStoreJournal), kStatusOk);
  Leak(F(), 40);
  ASSERT_EQ(Close(), kStatusOk);
  const std::vector<uint8_t> leaky = ReadWholeFile(path_);
  const auto restore = [&] {
    FILE* f = std::fopen(path_.c_str(), "wb");
    ASSERT_NE(f, nullptr);
    std::fwrite(leaky.data(), 1, leaky.size(), f);
    std::fclose(f);
    std::error_code ignored;  // the journal's name has the byte 0xFE: the same call as its maker
    std::filesystem::remove(JournalOf(path_), ignored);
    std::filesystem::remove(scratch_, ignored);
  };
  // The writes of a whole compact, counted.
  OsFaultResetIo();
  ASSERT_EQ(StoreCompactFile(PathSpec(path_), PathSpec(scratch_), nullptr, nullptr), kStatusOk);
  const long writes = OsFaultIoCount(kOsIoWrite);
  OsFaultResetIo();
  ASSERT_GT(writes, 10);
  // At most about 120 crash points per way of crashing, the last writes always among them.
  const long stride = writes / 120 + 1;
#ifdef _WIN32
  // Under Wine, after the crash that undoes unflushed writes has struck the copy's first write,
  // the copy's file stays in use (-32) for the next compact's replacement of it; the other two
  // ways of crashing are swept there.
  const OsCrashMode modes[] = {kOsCrashLoseLater, kOsCrashTornWrite};
#else
  const OsCrashMode modes[] = {kOsCrashLoseLater, kOsCrashTornWrite, kOsCrashLoseUnflushed};
#endif
  int rolled_back = 0, compacted = 0;
  for (OsCrashMode mode : modes) {
    if (!OsFaultCrashAt(0, mode)) {
      // Only the POSIX implementation is bound to carry out every way of crashing.
#ifndef _WIN32
      ADD_FAILURE() << "crash mode " << mode << ": this platform cannot crash this way";
#endif
      continue;
    }
    // Every one of the last eight writes: the stride steps by one once its next step would pass
    // the first of them.
    for (long k = 1; k <= writes; k += (k + stride + 8 > writes ? 1 : stride)) {
      const std::string where = "crash mode " + std::to_string(mode) + " at write " +
                                std::to_string(k) + " of " + std::to_string(writes);
      SCOPED_TRACE(where);
      restore();
      // The process goes on after the simulated crash; what it does then never reaches the disk,
      // and its journal must not be deleted either (a crashed process deletes nothing).
      StoreSetJournalOptions(kJournalKeepFile);
      OsFaultResetIo();
      ASSERT_TRUE(OsFaultCrashAt(k, mode));
      StoreCompactFile(PathSpec(path_), PathSpec(scratch_), nullptr, nullptr);
      const bool crashed = OsFaultCrashed();
      OsFaultResetIo();
      StoreSetJournalOptions(0);
      ASSERT_TRUE(crashed);
      // The next journaled open finds the file as it was or compacted, never in between.
      ASSERT_EQ(Open(kStoreJournal), kStatusOk);
      StoreCheckResult check{};
      EXPECT_EQ(StoreCheck(F(), &check, nullptr, nullptr), 0);
      EXPECT_TRUE(check.unreachable == 40 || check.unreachable == 0) << check.unreachable;
      (check.unreachable == 0 ? compacted : rolled_back) += 1;
      EXPECT_TRUE(Take(F()) == original_);
      ASSERT_EQ(Close(), kStatusOk);
    }
  }
  EXPECT_GT(rolled_back, 0);
  EXPECT_GT(compacted, 0);
}

}  // namespace
}  // namespace storage_test
}  // namespace korva
