// The journal: rollback of a left-over journal (newest image first), images refused for a wrong
// check value, a torn last image, the journal deleted by an open without journaling, empty
// journals, the stamp, a rollback on request, suspended journaling, images kept across commits,
// and a crash at every write of a journaled commit.
#include "storage/journal.h"

#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "platform/endian.h"
#include "storage/store_internal.h"
#include "stored_fixture.h"
#include "testing/os_seam.h"

namespace korva {
namespace {

using storage_test::Bytes;
using storage_test::CheckLines;
using storage_test::Contents;
using storage_test::Exists;
using storage_test::FileSize;
using storage_test::GetFile;
using storage_test::JournalOf;
using storage_test::PathSpec;
using storage_test::Pattern;
using storage_test::PutFile;
using storage_test::ReadWholeFile;

void WriteWholeFile(const std::string& path, const Bytes& bytes) {
  FILE* f = std::fopen(path.c_str(), "wb");
  ASSERT_NE(f, nullptr);
  if (!bytes.empty()) std::fwrite(bytes.data(), 1, bytes.size(), f);
  std::fclose(f);
}

class JournalTest : public storage_test::StoredTest {
 protected:
  // The stored file "a" of three data blocks of 'A', made in a journaled session (so block 0's
  // committed copy is current); `blocks_` gets its data block addresses, `file_bytes_` the file.
  void MakeThreeBlocks() {
    ASSERT_EQ(Open(kStoreJournal), kStatusOk);
    ASSERT_EQ(PutFile(F(), "a", Bytes(3000, 'A')), kStatusOk);
    StoredFileHeader h{};
    ASSERT_EQ(StoreGetFileHeader(F(), "a", &h, nullptr), kStatusOk);
    ASSERT_EQ(Close(), kStatusOk);
    ASSERT_FALSE(Exists(JournalOf(path_)));
    file_bytes_ = ReadWholeFile(path_);
    const uint8_t* root = file_bytes_.data() + h.list.root;
    ASSERT_EQ(LoadBE16(root + kListCountOffset), 3u);
    for (int i = 0; i < 3; ++i) blocks_.push_back(LoadBE32(root + kListEntriesOffset + 4 * i));
  }

  // The journal image of data block `k` of "a" with its payload set to `fill`.
  Bytes Image(int k, uint8_t fill) {
    Bytes block(file_bytes_.begin() + blocks_[k], file_bytes_.begin() + blocks_[k] + kBlockSize);
    std::memset(block.data() + kDataPayloadOffset, fill, kDataPayloadSize);
    JournalMakeImage(block.data());
    return block;
  }

  // The three blocks of "a" as their first bytes say.
  std::string Firsts() {
    Bytes content;
    EXPECT_EQ(GetFile(F(), "a", &content), kStatusOk);
    if (content.size() != 3000) return "length " + std::to_string(content.size());
    return std::string{static_cast<char>(content[0]), static_cast<char>(content[1004]),
                       static_cast<char>(content[2008])};
  }

  std::vector<uint32_t> blocks_;
  Bytes file_bytes_;
};

Bytes Join(std::initializer_list<Bytes> parts) {
  Bytes out;
  for (const Bytes& p : parts) out.insert(out.end(), p.begin(), p.end());
  return out;
}

TEST_F(JournalTest, ALeftOverJournalIsRolledBackNewestFirstAndThenGoes) {
  MakeThreeBlocks();
  // Block 0 twice: the older image (P) must be the one that stays.
  WriteWholeFile(JournalOf(path_), Join({Image(0, 'P'), Image(1, 'Q'), Image(0, 'R')}));
  ASSERT_EQ(Open(kStoreJournal), kStatusOk);
  EXPECT_EQ(g_engine.journal.restored, 3);
  EXPECT_EQ(g_engine.journal.refused, 0);
  EXPECT_EQ(FileSize(JournalOf(path_)), 0);  // the session's journal starts empty
  EXPECT_EQ(Firsts(), "PQA");
  // The data blocks' owner bits came back with them.
  EXPECT_EQ(CheckLines(F()), "");
  ASSERT_EQ(Close(), kStatusOk);
  EXPECT_FALSE(Exists(JournalOf(path_)));
}

TEST_F(JournalTest, AnImageWithAWrongCheckValueIsNeverWrittenBack) {
  MakeThreeBlocks();
  Bytes bad = Image(0, 'R');
  bad[500] ^= 0x01;
  WriteWholeFile(JournalOf(path_), Join({Image(1, 'Q'), bad}));
  ASSERT_EQ(Open(kStoreJournal), kStatusOk);
  EXPECT_EQ(g_engine.journal.restored, 1);
  EXPECT_EQ(g_engine.journal.refused, 1);
  EXPECT_EQ(Firsts(), "AQA");
  EXPECT_EQ(CheckLines(F()), "");
  ASSERT_EQ(Close(), kStatusOk);
}

TEST_F(JournalTest, ATornLastImageIsLeftOutAndTheWholeOnesRolledBack) {
  MakeThreeBlocks();
  Bytes torn = Image(1, 'Q');
  torn.resize(500);
  WriteWholeFile(JournalOf(path_), Join({Image(2, 'Z'), Image(0, 'P'), torn}));
  ASSERT_EQ(Open(kStoreJournal), kStatusOk);
  EXPECT_EQ(g_engine.journal.restored, 2);
  EXPECT_EQ(Firsts(), "PAZ");
  EXPECT_EQ(CheckLines(F()), "");
  ASSERT_EQ(Close(), kStatusOk);
}

// ---- A journal in the plain form, as any writer of the format leaves it
// --------------------------
//
// Made here from the format's description alone: each image is the block as it stood, its field
// at 0x12 the low 16 bits of the CRC-32 of the 1024 bytes as read, its first tag character '%';
// no block-0 image opens the interval, and a data block's owner bits are not kept anywhere.

// The common CRC-32, bit by bit.
uint32_t PlainCrc32(const uint8_t* p, size_t n) {
  uint32_t crc = 0xFFFFFFFFu;
  for (size_t i = 0; i < n; ++i) {
    crc ^= p[i];
    for (int bit = 0; bit < 8; ++bit) crc = (crc >> 1) ^ (0xEDB88320u & (0u - (crc & 1u)));
  }
  return ~crc;
}

Bytes PlainImage(const Bytes& file, uint32_t address) {
  Bytes image(file.begin() + address, file.begin() + address + kBlockSize);
  const uint32_t crc = PlainCrc32(image.data(), image.size());
  image[0x12] = static_cast<uint8_t>(crc >> 8);
  image[0x13] = static_cast<uint8_t>(crc);
  image[0] = '%';
  return image;
}

TEST(PlainCrc, IsTheCommonCrc32) {
  const char* text = "123456789";
  EXPECT_EQ(PlainCrc32(reinterpret_cast<const uint8_t*>(text), 9), 0xCBF43926u);
}

// Each kind of block, imaged in the plain form, comes back exactly as it was read; a damaged image
// does not. The owner bits of a data block, and those a free block kept from its data block, are
// found again from the check value alone.
TEST(PlainImage, EveryKindOfBlockComesBackExactlyAsItWasRead) {
  struct Case {
    const char* tag;
    uint32_t link;    // the field at 0x08
    uint16_t field;   // the field at 0x12 as the block holds it
    bool plain_only;  // comes back only when the journal is taken for the plain form
  };
  const Case cases[] = {
      {"*DAT", 0, 0x0C00, true},      {"*DAT", 0, 0xFC00, true},    {"*DAT", 0, 0x0000, false},
      {"*FRE", 0x5000, 0x1400, true}, {"*FRE", kNoBlock, 0, false}, {"*BTR", kNoBlock, 0, false},
      {"*LSR", 0, 0, false},          {"*CHK", 0, 0, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.tag) + " " + std::to_string(c.field));
    Bytes block(kBlockSize);
    for (size_t i = 0; i < block.size(); ++i) block[i] = static_cast<uint8_t>(i * 13 + 5);
    std::memcpy(block.data(), c.tag, 4);
    StoreBE32(block.data() + 4, 0x7000);
    StoreBE32(block.data() + 8, c.link);
    StoreBE16(block.data() + 0x12, c.field);
    for (const bool plain : {true, false}) {
      Bytes image = PlainImage(block, 0);
      const bool back = JournalRestoreImage(image.data(), plain);
      EXPECT_EQ(back, plain || !c.plain_only) << plain;
      if (back) {
        EXPECT_TRUE(image == block) << plain;
      }
      // One bit of the payload changed: refused (for the plain form, in all but about one case
      // in a thousand; this one is not among them).
      Bytes bad = PlainImage(block, 0);
      bad[700] ^= 0x10;
      EXPECT_FALSE(JournalRestoreImage(bad.data(), plain)) << plain;
    }
  }
}

class PlainJournalTest : public JournalTest {
 protected:
  // "a" of three data blocks as MakeThreeBlocks leaves it, then what an interrupted session of
  // another writer left on the disk: "a" rewritten with 'X' and grown to 5000 bytes (two data
  // blocks appended beyond the committed length, the list root and the header changed), and its
  // journal of the blocks it overwrote, in the order it overwrote them.
  // With `cluster_written` false the session stopped while appending the cluster's image, so the
  // cluster itself was not yet overwritten (no block is written before its image).
  void Interrupt(bool cluster_written = true) {
    MakeThreeBlocks();
    cluster_ = LoadBE32(file_bytes_.data() + kFirstFreeAddress + kNodeAreaOffset +
                        kEntryValueOffset);  // the directory's only entry
    list_root_ = LoadBE32(file_bytes_.data() + cluster_ + kClusterOwnerOffset + 0x1A);
    ASSERT_EQ(LoadBE16(file_bytes_.data() + blocks_[0] + kDataOwnerOffset), cluster_ & 0xFFFF);
    ASSERT_NE(cluster_ & 0xFFFF, 0u) << "the owner bits must be worth restoring";
    images_ = {blocks_[0], blocks_[1], list_root_, blocks_[2], cluster_};
    Bytes damaged = file_bytes_;
    for (uint32_t b : blocks_) std::memset(damaged.data() + b + kDataPayloadOffset, 'X', 1004);
    const uint32_t grown = static_cast<uint32_t>(file_bytes_.size());
    damaged.resize(grown + 2 * kBlockSize, 0);
    for (uint32_t k = 0; k < 2; ++k) {
      uint8_t* d = damaged.data() + grown + k * kBlockSize;
      StoreBE32(d, kTagData);
      StoreBE32(d + 4, grown + k * kBlockSize);
      StoreBE32(d + kDataNumberOffset, 3 + k);
      StoreBE16(d + kDataUsedOffset, k == 0 ? 1004 : 988);
      StoreBE16(d + kDataOwnerOffset, static_cast<uint16_t>(cluster_));
      StoreBE32(damaged.data() + list_root_ + kListEntriesOffset + 4 * (3 + k), grown + k * 1024);
    }
    StoreBE16(damaged.data() + list_root_ + kListCountOffset, 5);
    if (cluster_written) StoreBE32(damaged.data() + cluster_ + kClusterOwnerOffset + 4, 5000);
    WriteWholeFile(path_, damaged);
  }

  uint32_t cluster_ = 0;
  uint32_t list_root_ = 0;
  std::vector<uint32_t> images_;  // the blocks the interrupted session overwrote, in order
};

TEST_F(PlainJournalTest, IsRolledBackToTheLastCommitByteForByte) {
  Interrupt();
  Bytes journal;
  for (uint32_t b : images_) {
    const Bytes image = PlainImage(file_bytes_, b);
    journal.insert(journal.end(), image.begin(), image.end());
  }
  WriteWholeFile(JournalOf(path_), journal);
  ASSERT_EQ(Open(kStoreJournal), kStatusOk);
  EXPECT_EQ(g_engine.journal.restored, 5);
  EXPECT_EQ(g_engine.journal.refused, 0);
  EXPECT_EQ(Firsts(), "AAA");
  EXPECT_EQ(CheckLines(F()), "");
  ASSERT_EQ(Close(), kStatusOk);
  EXPECT_FALSE(Exists(JournalOf(path_)));
  // Every block as it stood at the commit, the data blocks' owner bits too, and the blocks taken
  // since cut away.
  const Bytes after = ReadWholeFile(path_);
  ASSERT_EQ(after.size(), file_bytes_.size());
  for (uint32_t b : images_) {
    EXPECT_EQ(std::memcmp(after.data() + b, file_bytes_.data() + b, kBlockSize), 0) << b;
  }
}

TEST_F(PlainJournalTest, ADamagedOrTornImageIsLeftOutAndTheRestRolledBack) {
  struct Case {
    const char* name;
    size_t bad;  // the image damaged (its payload) or, for `torn`, cut short at the end
    bool torn;
    int restored;
    std::string firsts;  // what "a" reads after the rollback (its length back at 3000)
  };
  const Case cases[] = {
      {"a data image with a flipped payload byte", 1, false, 4, "AXA"},
      {"a data image whose check value is off by one", 3, false, 4, "AAX"},
      {"a torn last image", 4, true, 4, "AAA"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    blocks_.clear();
    Interrupt(!c.torn);
    Bytes journal;
    for (size_t i = 0; i < images_.size(); ++i) {
      Bytes image = PlainImage(file_bytes_, images_[i]);
      if (i == c.bad && !c.torn) {
        if (c.bad == 1) image[500] ^= 0x01;
        if (c.bad == 3) image[0x13] = static_cast<uint8_t>(image[0x13] + 1);
      }
      if (i == c.bad && c.torn) image.resize(600);
      journal.insert(journal.end(), image.begin(), image.end());
    }
    WriteWholeFile(JournalOf(path_), journal);
    ASSERT_EQ(Open(kStoreJournal), kStatusOk);
    EXPECT_EQ(g_engine.journal.restored, c.restored);
    EXPECT_EQ(g_engine.journal.refused, c.torn ? 0 : 1);
    EXPECT_EQ(Firsts(), c.firsts);
    if (c.torn) {
      EXPECT_EQ(CheckLines(F()), "");
    }
    ASSERT_EQ(Close(), kStatusOk);
  }
}

TEST_F(JournalTest, AnOpenWithoutJournalingDeletesALeftOverJournalUnlessKept) {
  struct Case {
    uint32_t options;
    bool kept;
  };
  for (const Case c : {Case{0, false}, Case{kJournalKeepFile, true}}) {
    MakeThreeBlocks();
    WriteWholeFile(JournalOf(path_), Image(0, 'P'));
    StoreSetJournalOptions(c.options);
    ASSERT_EQ(Open(0), kStatusOk);
    EXPECT_EQ(Exists(JournalOf(path_)), c.kept) << c.options;
    EXPECT_EQ(Firsts(), "AAA");  // not used
    ASSERT_EQ(Close(), kStatusOk);
    StoreSetJournalOptions(0);
    std::filesystem::remove(JournalOf(path_));
    blocks_.clear();
  }
}

TEST_F(JournalTest, AJournalKeptFromAnOlderSessionNoLongerMatchesAndIsNotRolledBack) {
  MakeThreeBlocks();
  ASSERT_EQ(Open(kStoreJournal), kStatusOk);
  ASSERT_EQ(PutFile(F(), "a", Bytes(3000, 'B')), kStatusOk);
  ASSERT_EQ(StoreFlush(F()), kStatusOk);
  const Bytes journal = ReadWholeFile(JournalOf(path_));
  ASSERT_GE(journal.size(), 2 * kBlockSize);
  ASSERT_EQ(Close(), kStatusOk);
  // The images of that session come back after its commit: they name an older commit.
  WriteWholeFile(JournalOf(path_), journal);
  ASSERT_EQ(Open(kStoreJournal), kStatusOk);
  EXPECT_EQ(g_engine.journal.restored, 0);
  EXPECT_EQ(Firsts(), "BBB");
  EXPECT_EQ(CheckLines(F()), "");
  ASSERT_EQ(Close(), kStatusOk);
}

TEST_F(JournalTest, AnEmptyLeftOverJournalIsUsedForTheSession) {
  MakeThreeBlocks();
  WriteWholeFile(JournalOf(path_), Bytes());
  ASSERT_EQ(Open(kStoreJournal), kStatusOk);
  ASSERT_EQ(PutFile(F(), "a", Bytes(3000, 'C')), kStatusOk);
  ASSERT_EQ(StoreFlush(F()), kStatusOk);
  // Before-images went into it: block 0 first, then the blocks overwritten.
  const Bytes journal = ReadWholeFile(JournalOf(path_));
  ASSERT_GE(journal.size(), 2 * kBlockSize);
  EXPECT_EQ(std::memcmp(journal.data(), "%BJM", 4), 0);
  ASSERT_EQ(Close(), kStatusOk);
}

TEST_F(JournalTest, TheStampIsKeptByMinusOneAndSetOtherwise) {
  ASSERT_EQ(Open(kStoreJournal), kStatusOk);
  ASSERT_EQ(StoreCommit(F(), 7), kStatusOk);
  uint32_t stamp = 0;
  ASSERT_EQ(StoreGetStamp(F(), &stamp), kStatusOk);
  EXPECT_EQ(stamp, 7u);
  ASSERT_EQ(StoreCommit(F(), -1), kStatusOk);
  ASSERT_EQ(StoreGetStamp(F(), &stamp), kStatusOk);
  EXPECT_EQ(stamp, 7u);
  ASSERT_EQ(Close(), kStatusOk);
  ASSERT_EQ(Open(0), kStatusOk);
  ASSERT_EQ(StoreGetStamp(F(), &stamp), kStatusOk);
  EXPECT_EQ(stamp, 7u);
  const Bytes bytes = ReadWholeFile(path_);
  EXPECT_EQ(LoadLE32(bytes.data() + 0x38), 7u);
  EXPECT_EQ(LoadLE32(bytes.data() + 0x48 + 0x24), 7u);  // and its committed copy
  ASSERT_EQ(Close(), kStatusOk);
}

TEST_F(JournalTest, OneStorageFileIsJournaledAtATime) {
  const std::string other = dir_.Native("other.bjm");
  ASSERT_EQ(StoreCreate(nullptr, PathSpec(other), 0, 0), kStatusOk);
  ASSERT_EQ(Open(kStoreJournal), kStatusOk);
  EXPECT_TRUE(StoreIsJournaled(F()));
  EXPECT_FALSE(StoreIsJournaled(nullptr));
  auto second = std::make_unique<StorageFile>();
  EXPECT_EQ(StoreOpen(second.get(), PathSpec(other), kStoreJournal), kStatusBadArgument);
  ASSERT_EQ(StoreOpen(second.get(), PathSpec(other), 0), kStatusOk);
  EXPECT_FALSE(StoreIsJournaled(second.get()));
  ASSERT_EQ(StoreClose(second.get()), kStatusOk);
  ASSERT_EQ(Close(), kStatusOk);
  EXPECT_FALSE(StoreIsJournaled(F()));
  ASSERT_EQ(StoreOpen(second.get(), PathSpec(other), kStoreJournal), kStatusOk);
  EXPECT_TRUE(StoreIsJournaled(second.get()));
  EXPECT_FALSE(StoreIsJournaled(F()));
  ASSERT_EQ(StoreClose(second.get()), kStatusOk);
}

TEST_F(JournalTest, ARollbackOnRequestReturnsToTheLastCommit) {
  ASSERT_EQ(Open(kStoreJournal), kStatusOk);
  ASSERT_EQ(PutFile(F(), "kept", Pattern(2500, 1)), kStatusOk);
  ASSERT_EQ(StoreCommit(F(), -1), kStatusOk);
  StoredFile* kept = StoreOpenFile(F(), "kept", kFAOpenReadWrite);
  ASSERT_NE(kept, nullptr);
  const Bytes later = Pattern(5000, 2);
  ASSERT_EQ(StoreWriteFile(kept, later.data(), 5000, 0, 0), 5000);
  ASSERT_EQ(PutFile(F(), "new", Pattern(100, 3)), kStatusOk);
  StoredFile* fresh = StoreOpenFile(F(), "new", kFAOpenReadWrite);
  ASSERT_NE(fresh, nullptr);
  ASSERT_EQ(StoreFlush(F()), kStatusOk);  // some of it even reached the disk
  ASSERT_EQ(StoreRollback(), kStatusOk);
  EXPECT_EQ(StoreHasChanges(F()), 0);
  EXPECT_EQ(StoreGetEOF(kept), 2500);
  Bytes back(2500);
  EXPECT_EQ(StoreReadFile(kept, back.data(), 2500, 0, 0), 2500);
  EXPECT_TRUE(back == Pattern(2500, 1));
  uint8_t byte;
  EXPECT_EQ(StoreReadFile(fresh, &byte, 1, 0, 0), 0);
  EXPECT_EQ(StoreFileError(fresh), kStatusBadArgument);
  EXPECT_EQ(StoreCloseFile(fresh), kStatusOk);
  EXPECT_EQ(StoreCloseFile(kept), kStatusOk);
  EXPECT_EQ(StoreOpenFile(F(), "new", 0), nullptr);
  EXPECT_EQ(CheckLines(F()), "");
  ASSERT_EQ(Close(), kStatusOk);
  ASSERT_EQ(Open(kStoreJournal), kStatusOk);
  ASSERT_EQ(GetFile(F(), "kept", &back), kStatusOk);
  EXPECT_TRUE(back == Pattern(2500, 1));
  EXPECT_EQ(CheckLines(F()), "");
  ASSERT_EQ(Close(), kStatusOk);
  EXPECT_EQ(StoreRollback(), kStatusBadArgument);  // nothing is journaled
}

TEST_F(JournalTest, SuspendedJournalingSavesNoImagesUntilRestored) {
  ASSERT_EQ(Open(kStoreJournal), kStatusOk);
  ASSERT_EQ(PutFile(F(), "a", Bytes(3000, 'A')), kStatusOk);
  ASSERT_EQ(StoreCommit(F(), -1), kStatusOk);
  const int32_t saved = StoreSuspendMode(F(), false);
  EXPECT_EQ(saved, kStoreModeJournaling | kWriteModeJournal);
  ASSERT_EQ(PutFile(F(), "a", Bytes(3000, 'B')), kStatusOk);
  ASSERT_EQ(StoreFlush(F()), kStatusOk);
  EXPECT_EQ(FileSize(JournalOf(path_)), 0);
  EXPECT_EQ(StoreSuspendMode(F(), true), kWriteModeJournal);  // off already
  ASSERT_EQ(StoreRestoreMode(F(), saved), kStatusOk);
  ASSERT_EQ(StoreCommit(F(), -1), kStatusOk);
  ASSERT_EQ(PutFile(F(), "a", Bytes(3000, 'C')), kStatusOk);
  ASSERT_EQ(StoreFlush(F()), kStatusOk);
  EXPECT_GT(FileSize(JournalOf(path_)), 0);
  ASSERT_EQ(Close(), kStatusOk);
}

TEST_F(JournalTest, DeferredChangesShowUntilFlushed) {
  ASSERT_EQ(Open(kStoreDeferred), kStatusOk);
  EXPECT_EQ(StoreHasChanges(F()), 0);
  ASSERT_EQ(StoreCreateFile(F(), "d", 1, 0), kStatusOk);
  StoredFile* h = StoreOpenFile(F(), "d", 0);
  ASSERT_NE(h, nullptr);
  const uint8_t byte = 9;
  ASSERT_EQ(StoreWriteFile(h, &byte, 1, 0, 0), 1);
  EXPECT_EQ(StoreHasChanges(F()), 1);
  ASSERT_EQ(StoreFlush(F()), kStatusOk);
  EXPECT_EQ(StoreHasChanges(F()), 0);
  ASSERT_EQ(StoreCloseFile(h), kStatusOk);
  ASSERT_EQ(Close(), kStatusOk);
}

// A crash: what is on disk stays, what was not written is lost. With kJournalKeepFile and every
// write dropped, closing the storage file leaves it as a crash would.
void CrashClose(StorageFile* file) {
  OsFaultDropWritesAfter(0);
  const uint32_t options = StoreSetJournalOptions(kJournalKeepFile);
  StoreClose(file);
  StoreSetJournalOptions(options);
  OsFaultResetIo();
}

TEST_F(JournalTest, KeptImagesSpanCommitsButARollbackReturnsOnlyToTheLastOne) {
  StoreSetJournalOptions(kJournalKeepImages);
  ASSERT_EQ(Open(kStoreJournal), kStatusOk);
  ASSERT_EQ(PutFile(F(), "a", Bytes(3000, '1')), kStatusOk);
  ASSERT_EQ(StoreCommit(F(), -1), kStatusOk);
  ASSERT_EQ(PutFile(F(), "a", Bytes(3000, '2')), kStatusOk);
  ASSERT_EQ(StoreCommit(F(), -1), kStatusOk);
  ASSERT_EQ(PutFile(F(), "a", Bytes(3000, '3')), kStatusOk);
  ASSERT_EQ(StoreFlush(F()), kStatusOk);
  CrashClose(F());
  open_ = false;
  StoreSetJournalOptions(0);
  ASSERT_EQ(Open(kStoreJournal), kStatusOk);
  Bytes back;
  ASSERT_EQ(GetFile(F(), "a", &back), kStatusOk);
  EXPECT_TRUE(back == Bytes(3000, '2'));
  EXPECT_EQ(CheckLines(F()), "");
  ASSERT_EQ(Close(), kStatusOk);
}

// A commit that takes and frees no block leaves block 0's committed fields as they were; with kept
// images, a crash after it answered must still not take the images of its interval for the
// interrupted interval of the next commit.
TEST_F(JournalTest, KeptImagesNeverUndoACommitThatChangedNoHeaderField) {
  ASSERT_EQ(Open(kStoreJournal), kStatusOk);
  ASSERT_EQ(PutFile(F(), "a", Bytes(3000, '1')), kStatusOk);
  ASSERT_EQ(Close(), kStatusOk);
  StoreSetJournalOptions(kJournalKeepImages);
  ASSERT_EQ(Open(kStoreJournal), kStatusOk);
  for (const char fill : {'2', '3'}) {
    StoredFile* h = StoreOpenFile(F(), "a", kFAOpenReadWrite);
    ASSERT_NE(h, nullptr);
    const Bytes in_place(3000, fill);
    ASSERT_EQ(StoreWriteFile(h, in_place.data(), 3000, 0, 0), 3000);
    ASSERT_EQ(StoreCloseFile(h), kStatusOk);
    ASSERT_EQ(StoreCommit(F(), -1), kStatusOk);
  }
  CrashClose(F());
  open_ = false;
  StoreSetJournalOptions(0);
  ASSERT_EQ(Open(kStoreJournal), kStatusOk);
  Bytes back;
  ASSERT_EQ(GetFile(F(), "a", &back), kStatusOk);
  EXPECT_TRUE(back == Bytes(3000, '3')) << "the last commit was undone";
  EXPECT_EQ(CheckLines(F()), "");
  ASSERT_EQ(Close(), kStatusOk);
}

// The crash test: for each write of one journaled session (its changes, its commit, its close),
// a crash right after it; the next journaled open gives the last commit or the new one, never
// anything else, checks clean, and once the new commit was reached it stays.
TEST_F(JournalTest, ACrashAtAnyWriteOfACommitLeavesTheLastCommitOrTheNewOne) {
  ASSERT_EQ(Open(kStoreJournal), kStatusOk);
  ASSERT_EQ(PutFile(F(), "a", Pattern(3000, 1)), kStatusOk);
  ASSERT_EQ(PutFile(F(), "b", Pattern(250, 2)), kStatusOk);
  ASSERT_EQ(PutFile(F(), "c", Pattern(10, 3)), kStatusOk);
  ASSERT_EQ(Close(), kStatusOk);
  const Bytes snapshot = ReadWholeFile(path_);
  Contents before;
  ASSERT_EQ(Open(0), kStatusOk);
  ASSERT_EQ(storage_test::AllFiles(F(), &before), kStatusOk);
  ASSERT_EQ(Close(), kStatusOk);

  // The session: an overwrite in place, an append, a delete, a create, the commit, the close.
  auto session = [&](StorageFile* file) {
    StoredFile* a = StoreOpenFile(file, "a", 0);
    if (a != nullptr) {
      const Bytes patch = Pattern(500, 4);
      StoreWriteFile(a, patch.data(), 500, 0, 100);
      StoreCloseFile(a);
    }
    StoredFile* b = StoreOpenFile(file, "b", 0);
    if (b != nullptr) {
      const Bytes more = Pattern(2000, 5);
      StoreWriteFile(b, more.data(), 2000, 2, 0);
      StoreCloseFile(b);
    }
    StoreDeleteFile(file, "c");
    PutFile(file, "d", Pattern(1500, 6));
    StoreCommit(file, 9);
  };
  Contents after = before;
  {
    Bytes& a = after["a"];
    const Bytes patch = Pattern(500, 4);
    std::copy(patch.begin(), patch.end(), a.begin() + 100);
    const Bytes more = Pattern(2000, 5);
    after["b"].insert(after["b"].end(), more.begin(), more.end());
    after.erase("c");
    after["d"] = Pattern(1500, 6);
  }
  // The writes of the whole session without a crash.
  WriteWholeFile(path_, snapshot);
  ASSERT_EQ(Open(kStoreJournal), kStatusOk);
  OsFaultResetIo();
  session(F());
  ASSERT_EQ(Close(), kStatusOk);
  const long writes = OsFaultIoCount(kOsIoWrite);
  ASSERT_GT(writes, 20);
  Contents got;
  ASSERT_EQ(Open(0), kStatusOk);
  ASSERT_EQ(storage_test::AllFiles(F(), &got), kStatusOk);
  ASSERT_TRUE(got == after);
  ASSERT_EQ(Close(), kStatusOk);

  bool reached = false;
  int old_states = 0;
  for (long k = 0; k <= writes; ++k) {
    SCOPED_TRACE("crash after write " + std::to_string(k));
    std::filesystem::remove(JournalOf(path_));
    WriteWholeFile(path_, snapshot);
    ASSERT_EQ(Open(kStoreJournal), kStatusOk);
    OsFaultResetIo();
    OsFaultDropWritesAfter(k);
    session(F());
    CrashClose(F());
    open_ = false;
    ASSERT_EQ(Open(kStoreJournal), kStatusOk);
    ASSERT_EQ(storage_test::AllFiles(F(), &got), kStatusOk);
    const bool is_new = got == after;
    EXPECT_TRUE(is_new || got == before);
    EXPECT_FALSE(reached && !is_new) << "the new commit was lost again";
    reached = reached || is_new;
    if (!is_new) ++old_states;
    ASSERT_EQ(CheckLines(F()), "");
    ASSERT_EQ(Close(), kStatusOk);
  }
  EXPECT_TRUE(reached);
  EXPECT_GT(old_states, 10);
}

// More blocks changed in place in one commit than the cache holds: the cache writes changed blocks
// out as it needs their slots, before-images first. The journal is flushed once for a cache full
// of them, not once for every block leaving the cache; and a crash at any write of the session,
// in each of the three ways, leaves the last commit or the new one.
TEST_F(JournalTest, ChangesBeyondTheCacheFlushTheJournalOnceACacheFullAndSurviveACrash) {
  constexpr int kChanged = 100;  // data blocks, well over the cache's 64 slots
  ASSERT_EQ(Open(kStoreJournal), kStatusOk);
  ASSERT_EQ(PutFile(F(), "a", Pattern(kChanged * kDataPayloadSize, 1)), kStatusOk);
  ASSERT_EQ(Close(), kStatusOk);
  const Bytes snapshot = ReadWholeFile(path_);
  Contents before;
  ASSERT_EQ(Open(0), kStatusOk);
  ASSERT_EQ(storage_test::AllFiles(F(), &before), kStatusOk);
  ASSERT_EQ(Close(), kStatusOk);

  const Bytes patch = Pattern(8, 7);
  auto session = [&](StorageFile* file) {
    StoredFile* a = StoreOpenFile(file, "a", 0);
    if (a == nullptr) return;
    for (int b = 0; b < kChanged; ++b) {
      StoreWriteFile(a, patch.data(), 8, 0, b * kDataPayloadSize + 500);
    }
    StoreCloseFile(a);
    StoreCommit(file, 5);
  };
  Contents after = before;
  for (int b = 0; b < kChanged; ++b) {
    std::copy(patch.begin(), patch.end(), after["a"].begin() + b * kDataPayloadSize + 500);
  }

  WriteWholeFile(path_, snapshot);
  ASSERT_EQ(Open(kStoreJournal), kStatusOk);
  OsFaultResetIo();
  session(F());
  const long flushes = OsFaultIoCount(kOsIoFlush);
  const long writes = OsFaultIoCount(kOsIoWrite);
  ASSERT_EQ(Close(), kStatusOk);
  // A flush or two for each cache full of changed blocks, and those of the commit.
  EXPECT_LE(flushes, 10);
  ASSERT_GT(writes, 2 * kChanged);
  Contents got;
  ASSERT_EQ(Open(0), kStatusOk);
  ASSERT_EQ(storage_test::AllFiles(F(), &got), kStatusOk);
  ASSERT_TRUE(got == after);
  ASSERT_EQ(Close(), kStatusOk);

  // Every commit flushes for real: 16 crash points a way, spread over the session, keep the
  // sweep to seconds.
  const OsCrashMode modes[] = {kOsCrashLoseLater, kOsCrashTornWrite, kOsCrashLoseUnflushed};
  for (OsCrashMode mode : modes) {
    bool reached = false;
    for (long k = 1; k <= writes; k += writes / 16) {
      SCOPED_TRACE("crash mode " + std::to_string(mode) + " at write " + std::to_string(k));
      std::filesystem::remove(JournalOf(path_));
      WriteWholeFile(path_, snapshot);
      ASSERT_EQ(Open(kStoreJournal), kStatusOk);
      OsFaultResetIo();
      ASSERT_TRUE(OsFaultCrashAt(k, mode));
      session(F());
      CrashClose(F());
      open_ = false;
      ASSERT_EQ(Open(kStoreJournal), kStatusOk);
      ASSERT_EQ(storage_test::AllFiles(F(), &got), kStatusOk);
      const bool is_new = got == after;
      EXPECT_TRUE(is_new || got == before);
      EXPECT_FALSE(reached && !is_new) << "the new commit was lost again";
      reached = reached || is_new;
      ASSERT_EQ(CheckLines(F()), "");
      ASSERT_EQ(Close(), kStatusOk);
    }
  }
}

// The rollback of a journaled open reaches the disk before the journal is emptied: a power cut
// at any write of that open, losing whatever was not flushed yet, leaves either the journal to
// roll back again or the rolled-back file, never the interrupted changes without their journal.
TEST_F(JournalTest, ARollbackIsOnTheDiskBeforeItsJournalGoes) {
  ASSERT_EQ(Open(kStoreJournal), kStatusOk);
  ASSERT_EQ(PutFile(F(), "a", Pattern(5000, 1)), kStatusOk);
  ASSERT_EQ(Close(), kStatusOk);
  Contents committed;
  ASSERT_EQ(Open(0), kStatusOk);
  ASSERT_EQ(storage_test::AllFiles(F(), &committed), kStatusOk);
  ASSERT_EQ(Close(), kStatusOk);
  // Changes written but never committed: a crash leaves them with their journal.
  ASSERT_EQ(Open(kStoreJournal), kStatusOk);
  ASSERT_EQ(PutFile(F(), "a", Pattern(5000, 2)), kStatusOk);
  ASSERT_EQ(StoreFlush(F()), kStatusOk);
  CrashClose(F());
  open_ = false;
  const Bytes store = ReadWholeFile(path_);
  const Bytes journal = ReadWholeFile(JournalOf(path_));
  ASSERT_FALSE(journal.empty());
  if (!OsFaultCrashAt(0, kOsCrashLoseUnflushed)) {
    // Only the POSIX implementation of the platform layer is bound to lose unflushed writes.
#ifndef _WIN32
    FAIL() << "this platform cannot lose unflushed writes";
#endif
    GTEST_SKIP() << "this platform cannot lose unflushed writes";
  }
  // The writes of the open that rolls back.
  OsFaultResetIo();
  ASSERT_EQ(Open(kStoreJournal), kStatusOk);
  const long writes = OsFaultIoCount(kOsIoWrite);
  ASSERT_EQ(Close(), kStatusOk);
  ASSERT_GT(writes, 1);
  for (long k = 1; k <= writes; ++k) {
    SCOPED_TRACE("power cut at write " + std::to_string(k) + " of the rollback");
    WriteWholeFile(path_, store);
    WriteWholeFile(JournalOf(path_), journal);
    OsFaultResetIo();
    ASSERT_TRUE(OsFaultCrashAt(k, kOsCrashLoseUnflushed));
    if (Open(kStoreJournal) == kStatusOk) CrashClose(F());
    open_ = false;
    OsFaultResetIo();
    ASSERT_EQ(Open(kStoreJournal), kStatusOk);
    Contents got;
    ASSERT_EQ(storage_test::AllFiles(F(), &got), kStatusOk);
    EXPECT_TRUE(got == committed);
    EXPECT_EQ(CheckLines(F()), "");
    ASSERT_EQ(Close(), kStatusOk);
  }
}

// The write of block 0 that makes a commit comes back short, its header half new and half old:
// that commit was not made. A rollback on request, and the journaled open after a crash there,
// both return to the commit before it, and the file checks sound.
TEST_F(JournalTest, AHeaderWrittenOnlyInPartMakesNoCommit) {
  ASSERT_EQ(Open(kStoreJournal), kStatusOk);
  ASSERT_EQ(PutFile(F(), "a", Pattern(3000, 1)), kStatusOk);
  ASSERT_EQ(Close(), kStatusOk);
  Contents committed;
  ASSERT_EQ(Open(0), kStatusOk);
  ASSERT_EQ(storage_test::AllFiles(F(), &committed), kStatusOk);
  ASSERT_EQ(Close(), kStatusOk);
  const Bytes store = ReadWholeFile(path_);
  // The writes of a commit of new blocks; the last one is block 0's.
  ASSERT_EQ(Open(kStoreJournal), kStatusOk);
  ASSERT_EQ(PutFile(F(), "a", Pattern(30000, 2)), kStatusOk);
  OsFaultResetIo();
  ASSERT_EQ(StoreCommit(F(), -1), kStatusOk);
  const long commit_writes = OsFaultIoCount(kOsIoWrite);
  ASSERT_EQ(Close(), kStatusOk);
  for (const bool crash : {false, true}) {
    SCOPED_TRACE(crash ? "a crash after it" : "a rollback on request");
    WriteWholeFile(path_, store);
    std::filesystem::remove(JournalOf(path_));
    ASSERT_EQ(Open(kStoreJournal), kStatusOk);
    ASSERT_EQ(PutFile(F(), "a", Pattern(30000, 2)), kStatusOk);
    OsFaultResetIo();
    OsFaultArmIo(kOsIoWrite, {commit_writes, false, 0, 100});  // 100 of its 124 bytes
    EXPECT_NE(StoreCommit(F(), -1), kStatusOk);
    OsFaultResetIo();
    if (crash) {
      CrashClose(F());
      open_ = false;
      ASSERT_EQ(Open(kStoreJournal), kStatusOk);
    } else {
      ASSERT_EQ(StoreRollback(), kStatusOk);
    }
    Contents got;
    ASSERT_EQ(storage_test::AllFiles(F(), &got), kStatusOk);
    EXPECT_TRUE(got == committed);
    EXPECT_EQ(CheckLines(F()), "");
    ASSERT_EQ(Close(), kStatusOk);
  }
}

// A failing write anywhere in a journaled session: the failure is told (by the operation, or by the
// next flush, commit or close when the write was one nobody could be told of), and the next
// journaled open shows every stored file either as it was or as the session made it, never a
// part of a change, with the file free of damage (a free that failed may leave lost space).
TEST_F(JournalTest, AFailedWriteAnywhereInASessionLeavesEveryChangeWholeOrUndone) {
  ASSERT_EQ(Open(kStoreJournal), kStatusOk);
  ASSERT_EQ(PutFile(F(), "a", Pattern(3000, 1)), kStatusOk);
  ASSERT_EQ(PutFile(F(), "b", Pattern(40, 2)), kStatusOk);
  ASSERT_EQ(Close(), kStatusOk);
  const Bytes snapshot = ReadWholeFile(path_);
  Contents before;
  ASSERT_EQ(Open(0), kStatusOk);
  ASSERT_EQ(storage_test::AllFiles(F(), &before), kStatusOk);
  ASSERT_EQ(Close(), kStatusOk);
  Contents after = before;
  after["a"] = Pattern(5000, 3);
  after.erase("b");
  after["c"] = Pattern(700, 4);
  auto session = [&](StorageFile* file) {
    int32_t worst = kStatusOk;
    for (int32_t s : {PutFile(file, "a", Pattern(5000, 3)), StoreDeleteFile(file, "b"),
                      PutFile(file, "c", Pattern(700, 4)), StoreCommit(file, -1)}) {
      if (worst == kStatusOk) worst = s;
    }
    return worst;
  };
  bool fired = true;
  long nth = 1;
  int whole = 0;
  for (; fired; ++nth) {
    SCOPED_TRACE("write " + std::to_string(nth) + " fails");
    std::filesystem::remove(JournalOf(path_));
    WriteWholeFile(path_, snapshot);
    ASSERT_EQ(Open(kStoreJournal), kStatusOk);
    OsFaultResetIo();
    OsFaultArmIo(kOsIoWrite, OsIoFault{nth, false, kOsErrDiskFull, 0});
    const int32_t result = session(F());
    const int32_t closed = Close();
    fired = OsFaultIoFired() != 0;
    OsFaultResetIo();
    EXPECT_TRUE(!fired || result != kStatusOk || closed != kStatusOk) << "a failure went untold";
    ASSERT_EQ(Open(kStoreJournal), kStatusOk);
    Contents got;
    ASSERT_EQ(storage_test::AllFiles(F(), &got), kStatusOk);
    for (const char* name : {"a", "b", "c"}) {
      const auto g = got.find(name), b = before.find(name), a = after.find(name);
      const bool as_before =
          (g == got.end()) == (b == before.end()) && (g == got.end() || g->second == b->second);
      const bool as_after =
          (g == got.end()) == (a == after.end()) && (g == got.end() || g->second == a->second);
      EXPECT_TRUE(as_before || as_after) << name;
    }
    if (got == after) ++whole;
    EXPECT_TRUE(fired || got == after);
    std::string problems;
    std::istringstream lines(CheckLines(F()));
    for (std::string line; std::getline(lines, line);) {
      if (line.find("(space lost)") == std::string::npos) problems += line + "\n";
    }
    ASSERT_EQ(problems, "");
    ASSERT_EQ(Close(), kStatusOk);
    ASSERT_LT(nth, 400) << "the sweep does not end";
  }
  EXPECT_GT(nth, 20);
  EXPECT_GT(whole, 1);
}

// Every allocation of a journaled session failing in turn: each operation fails cleanly or works,
// nothing leaks, and the file opens and checks clean afterwards.
// Blocks from kJournalBitmapBlocks on have no bit to say their image is saved: each write-back
// saves one. A block written back to make room in the cache saves the images of every changed
// block with its own, and its own must be among them once, not twice.
TEST_F(JournalTest, ABlockPastTheBitmapGetsOneImageAtEachWriteBack) {
  constexpr uint32_t kBlocks = kJournalBitmapBlocks + 200;  // data blocks, the last 200+ past it
  ASSERT_EQ(Open(kStoreJournal), kStatusOk);
  ASSERT_EQ(PutFile(F(), "big", Pattern(size_t{kBlocks} * kDataPayloadSize, 3)), kStatusOk);
  ASSERT_EQ(Close(), kStatusOk);

  ASSERT_EQ(Open(kStoreJournal), kStatusOk);
  StoredFile* big = StoreOpenFile(F(), "big", 0);
  ASSERT_NE(big, nullptr);
  // The last 150 data blocks, more than the cache holds: most leave it as write-backs that save
  // before-images, outside any full flush.
  constexpr int kChanged = 150;
  const Bytes patch = Pattern(8, 9);
  for (uint32_t b = kBlocks - kChanged; b < kBlocks; ++b) {
    ASSERT_EQ(StoreWriteFile(big, patch.data(), 8, 0, b * kDataPayloadSize + 100), 8);
  }
  const Bytes journal = ReadWholeFile(JournalOf(path_));
  ASSERT_EQ(journal.size() % kBlockSize, 0u);
  std::set<Bytes> seen;
  size_t past_bitmap = 0;
  for (size_t at = 0; at < journal.size(); at += kBlockSize) {
    const Bytes image(journal.begin() + at, journal.begin() + at + kBlockSize);
    EXPECT_TRUE(seen.insert(image).second)
        << "the image at " << at << " (block "
        << LoadBE32(image.data() + kBlockAddressOffset) / kBlockSize << ") is in the journal twice";
    if (LoadBE32(image.data() + kBlockAddressOffset) / kBlockSize >= kJournalBitmapBlocks)
      ++past_bitmap;
  }
  // Every changed block that left the cache has its image, and no more than one.
  EXPECT_GT(past_bitmap, static_cast<size_t>(kChanged - kCacheSlots - 1));
  EXPECT_LE(past_bitmap, static_cast<size_t>(kChanged));
  StoreCloseFile(big);
  ASSERT_EQ(StoreCommit(F(), 5), kStatusOk);
  ASSERT_EQ(CheckLines(F()), "");
}

TEST_F(JournalTest, EveryAllocationFailureOfASessionFailsCleanly) {
  bool fired = true;
  long nth = 1;
  for (; fired; ++nth) {
    SCOPED_TRACE("allocation " + std::to_string(nth) + " fails");
    OsFaultArmAlloc(nth, false);
    auto file = std::make_unique<StorageFile>();
    const int32_t opened = StoreOpen(file.get(), PathSpec(path_), kStoreJournal);
    if (opened == kStatusOk) {
      PutFile(file.get(), "x", Pattern(2500, static_cast<uint32_t>(nth)));
      StoredFile* h = StoreOpenFile(file.get(), "x", kFAOpenRead);
      if (h != nullptr) StoreCloseFile(h);
      StoreCommit(file.get(), -1);
      StoreClose(file.get());
    }
    fired = OsFaultAllocFired();
    OsFaultArmAlloc(0, false);
    ASSERT_EQ(Open(kStoreJournal), kStatusOk);
    ASSERT_EQ(CheckLines(F()), "");
    ASSERT_EQ(Close(), kStatusOk);
    ASSERT_LT(nth, 400) << "the sweep does not end";
  }
  EXPECT_GT(nth, 3);
}

TEST_F(JournalTest, EveryOperationAnswersNotInitialisedBeforeTheEngineStarts) {
  ASSERT_EQ(StoreShutdown(), 1);
  auto file = std::make_unique<StorageFile>();
  EXPECT_EQ(StoreCreate(nullptr, PathSpec(path_), 0, 0), kStoreNotInitialised);
  EXPECT_EQ(StoreOpen(file.get(), PathSpec(path_), 0), kStoreNotInitialised);
  EXPECT_EQ(StoreFlush(file.get()), kStoreNotInitialised);
  EXPECT_EQ(StoreCommit(file.get(), -1), kStoreNotInitialised);
  EXPECT_EQ(StoreRollback(), kStoreNotInitialised);
  EXPECT_EQ(StoreHasChanges(file.get()), kStoreNotInitialised);
  EXPECT_EQ(StoreCreateFile(file.get(), "x", 1, 0), kStoreNotInitialised);
  EXPECT_EQ(StoreDeleteFile(file.get(), "x"), kStoreNotInitialised);
  EXPECT_EQ(StoreOpenFile(file.get(), "x", 0), nullptr);
  EXPECT_EQ(StoreFileError(nullptr), kStoreNotInitialised);
  EXPECT_EQ(StoreClose(file.get()), kStoreNotInitialised);
  EXPECT_EQ(StoreInit(), 1);
  EXPECT_EQ(StoreInit(), 0);
}

}  // namespace
}  // namespace korva
