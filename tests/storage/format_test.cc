// The block layouts byte for byte, the CRC-32 of journal images and the list-block check.
#include "storage/format.h"

#include <gtest/gtest.h>

#include <cstring>
#include <random>
#include <string>

#include "storage/errors.h"

namespace korva {
namespace {

// Pins down how store blocks look on disk and how list blocks are judged. The layout tests build a
// structure, encode it and compare the bytes with values written out by hand, so an encoder and
// decoder that are wrong in the same way cannot agree unnoticed; the two header layouts are then
// decoded back. Changed cluster headers are held against the full encoder instead. Descriptor and
// ListBlock only build input, and the tests share no state, so they can run in any order.
TEST(BlockTypes, TagsGiveTheirNumbersAndTheBtreeLookupKnowsOnlyTheFirstSeven) {
  struct Case {
    const char* tag;
    int32_t number;
    // A result of -1 means that the lookup does not know the tag: the B-tree lookup stops at 6,
    // although 7 to 9 are block types too.
    int32_t btree_number;
  };
  const Case cases[] = {
      {"*BJM", 0, 0},   {"*CLU", 1, 1},   {"*CHK", 2, 2},   {"*FRE", 3, 3},  {"*NUL", 4, 4},
      {"*BRO", 5, 5},   {"*BTR", 6, 6},   {"*LSR", 7, -1},  {"*LSA", 8, -1}, {"*DAT", 9, -1},
      {"%BTR", -1, -1}, {"*btr", -1, -1}, {"BJFH", -1, -1},
  };
  for (const Case& c : cases) {
    // The first character goes into the top byte, so "*BTR" becomes 0x2A425452. Going through
    // uint8_t first keeps a negative char from spreading sign bits over the other characters.
    const uint32_t tag = (static_cast<uint32_t>(static_cast<uint8_t>(c.tag[0])) << 24) |
                         (static_cast<uint32_t>(static_cast<uint8_t>(c.tag[1])) << 16) |
                         (static_cast<uint32_t>(static_cast<uint8_t>(c.tag[2])) << 8) |
                         static_cast<uint8_t>(c.tag[3]);
    EXPECT_EQ(BlockTypeOf(tag), c.number) << c.tag;
    EXPECT_EQ(BtreeBlockTypeOf(tag), c.btree_number) << c.tag;
  }
}

TEST(BlockTypes, TagsAreStoredInReadingOrder) {
  uint8_t image[8] = {};
  SetBlockTag(image, kTagNode);
  SetBlockAddress(image, 0x00012400);
  // The tag reads "*BTR" in a dump, and the address follows it big-endian, whatever the byte order
  // of the machine.
  const uint8_t want[8] = {0x2A, 0x42, 0x54, 0x52, 0x00, 0x01, 0x24, 0x00};
  EXPECT_EQ(std::memcmp(image, want, 8), 0);
  EXPECT_EQ(BlockTag(image), kTagNode);
  EXPECT_EQ(BlockAddress(image), 0x00012400u);
}

TEST(FileHeaderLayout, FieldsLieAtTheirOffsetsInTheirByteOrders) {
  FileHeader h{};
  h.tag = kTagStoreFile;
  // The bytes within most values differ, so a field written in the wrong order or at another
  // field's place shows up.
  h.live = {1024, 0x11223344, 0x00000800, 0x00008800, 0x55667788, 0x99AABBCC, 0x01020304};
  h.committed = {1024, 0xA1A2A3A4, 0xB1B2B3B4, 0xC1C2C3C4, 0xD1D2D3D4, 0xE1E2E3E4, 0xF1F2F3F4};
  uint8_t bytes[kFileHeaderSize];
  // The fill makes gaps visible: want is zero wherever no field lies, so the encoder must clear
  // those bytes itself, such as 0x04 to 0x13, and not leave 0xEE there.
  std::memset(bytes, 0xEE, sizeof bytes);
  FileHeaderEncode(h, bytes);

  uint8_t want[kFileHeaderSize] = {};
  const uint8_t tag[] = {'*', 'B', 'J', 'M'};
  std::memcpy(want, tag, 4);
  // Both groups share one inner layout, with offsets counted from the group's start. The prefix of
  // each parameter gives its byte order: committed_used and the stamp are little-endian among
  // big-endian neighbours. The live stamp thus lies at 0x14 + 0x24 = 0x38.
  auto group = [&want](size_t at, const uint8_t(&be_size)[4], const uint8_t(&be_free)[4],
                       const uint8_t(&be_used)[4], const uint8_t(&be_reserved)[4],
                       const uint8_t(&le_committed_used)[4], const uint8_t(&be_length)[4],
                       const uint8_t(&le_stamp)[4]) {
    std::memcpy(want + at + 0x00, be_size, 4);
    std::memcpy(want + at + 0x04, be_free, 4);
    std::memcpy(want + at + 0x08, be_used, 4);
    std::memcpy(want + at + 0x0C, be_reserved, 4);
    std::memcpy(want + at + 0x18, le_committed_used, 4);
    std::memcpy(want + at + 0x1C, be_length, 4);
    std::memcpy(want + at + 0x24, le_stamp, 4);
  };
  group(0x14, {0, 0, 4, 0}, {0x11, 0x22, 0x33, 0x44}, {0, 0, 8, 0}, {0, 0, 0x88, 0},
        {0x88, 0x77, 0x66, 0x55}, {0x99, 0xAA, 0xBB, 0xCC}, {0x04, 0x03, 0x02, 0x01});
  group(0x48, {0, 0, 4, 0}, {0xA1, 0xA2, 0xA3, 0xA4}, {0xB1, 0xB2, 0xB3, 0xB4},
        {0xC1, 0xC2, 0xC3, 0xC4}, {0xD4, 0xD3, 0xD2, 0xD1}, {0xE1, 0xE2, 0xE3, 0xE4},
        {0xF4, 0xF3, 0xF2, 0xF1});
  // Comparing byte by byte names the offset of each wrong field, which one memcmp over the header
  // could not.
  for (size_t i = 0; i < kFileHeaderSize; ++i) {
    EXPECT_EQ(bytes[i], want[i]) << "offset 0x" << std::hex << i;
  }

  FileHeader back;
  FileHeaderDecode(bytes, &back);
  EXPECT_EQ(back.tag, h.tag);
  EXPECT_EQ(std::memcmp(&back.live, &h.live, sizeof h.live), 0);
  EXPECT_EQ(std::memcmp(&back.committed, &h.committed, sizeof h.committed), 0);
}

// Fills the multi-byte fields with unequal bytes so that their order can be read off: data_length
// 0x0102 is stored as 01 02 big-endian and as 02 01 little-endian.
IndexDescriptor Descriptor(uint8_t key_length, uint8_t key_type, uint32_t root) {
  IndexDescriptor d{};
  d.key_length = key_length;
  d.key_type = key_type;
  d.flags = kIndexDuplicates | kIndexOrdinals;
  d.work_flags = 0x19;
  d.data_length = 0x0102;
  d.height = 0x0304;
  d.root = root;
  d.count = 0x0A0B0C0D;
  return d;
}

TEST(ClusterHeaderLayout, SlotsBelowTheCountAreBigEndianTheOthersLittleEndian) {
  ClusterHeader h{};
  h.tag = kTagCluster;
  h.address = 0x00000C00;
  // The values 1 to 128 mark both ends of the owner data: 1 must land at 0x14 and 128 at 0x93,
  // right before the index count.
  for (size_t i = 0; i < kClusterOwnerSize; ++i) h.owner_data[i] = static_cast<uint8_t>(i + 1);
  h.index_count = 1;  // one definition counted, although it lies in slot 3
  h.slots[0] = Descriptor(20, 5, 0x00001000);
  h.slots[3] = Descriptor(8, 0, 0x00002400);
  uint8_t bytes[kClusterHeaderSize];
  std::memset(bytes, 0xEE, sizeof bytes);
  ClusterHeaderEncode(h, bytes);

  const uint8_t head[] = {'*', 'C', 'H', 'K', 0, 0, 0x0C, 0};
  EXPECT_EQ(std::memcmp(bytes, head, 8), 0);
  for (size_t i = 8; i < 0x14; ++i) EXPECT_EQ(bytes[i], 0) << i;
  EXPECT_EQ(bytes[0x14], 1);
  EXPECT_EQ(bytes[0x93], 128);
  EXPECT_EQ(bytes[0x94], 0);
  EXPECT_EQ(bytes[0x95], 1);
  // Slot 0 is below the count of 1, so its 16-bit and 32-bit fields are big-endian; the four
  // leading single bytes have no order to convert.
  const uint8_t converted[16] = {20,   5,    0x09, 0x19, 0x01, 0x02, 0x03, 0x04,
                                 0x00, 0x00, 0x10, 0x00, 0x0A, 0x0B, 0x0C, 0x0D};
  EXPECT_EQ(std::memcmp(bytes + 0x96, converted, 16), 0);
  // Slot 3 is not below the count, so it stays little-endian even though it holds a definition:
  // root 0x2400 becomes 00 24 00 00.
  const uint8_t raw[16] = {8,    0,    0x09, 0x19, 0x02, 0x01, 0x04, 0x03,
                           0x00, 0x24, 0x00, 0x00, 0x0D, 0x0C, 0x0B, 0x0A};
  EXPECT_EQ(std::memcmp(bytes + 0x96 + 3 * 16, raw, 16), 0);
  // Unused slots on both sides of slot 3, and the last one, must overwrite the fill with zeros.
  for (int slot : {1, 2, 4, 23}) {
    for (int i = 0; i < 16; ++i) EXPECT_EQ(bytes[0x96 + slot * 16 + i], 0) << slot;
  }

  ClusterHeader back;
  ClusterHeaderDecode(bytes, &back);
  EXPECT_EQ(back.tag, kTagCluster);
  EXPECT_EQ(back.address, 0x00000C00u);
  EXPECT_EQ(back.index_count, 1);
  EXPECT_EQ(std::memcmp(back.owner_data, h.owner_data, kClusterOwnerSize), 0);
  // Decoding has to pick each slot's byte order from the stored count, as encoding did; only
  // fields wider than a byte can reveal a mistake here.
  for (int slot : {0, 3}) {
    EXPECT_EQ(back.slots[slot].root, h.slots[slot].root) << slot;
    EXPECT_EQ(back.slots[slot].count, h.slots[slot].count) << slot;
    EXPECT_EQ(back.slots[slot].height, h.slots[slot].height) << slot;
    EXPECT_EQ(back.slots[slot].data_length, h.slots[slot].data_length) << slot;
  }
}

// The count limits the conversion only up to the 24 slots there are. A loop running to 300 would
// leave the slot array, yet the stored count itself must come back as 300 and not be cut to 24.
TEST(ClusterHeaderLayout, ACountAboveTwentyFourConvertsEverySlotAndNoMore) {
  ClusterHeader h{};
  h.tag = kTagCluster;
  h.address = 1024;
  h.index_count = 300;
  h.slots[23] = Descriptor(4, 0, 0x00000800);
  uint8_t bytes[kClusterHeaderSize];
  ClusterHeaderEncode(h, bytes);
  EXPECT_EQ(bytes[0x96 + 23 * 16 + 10], 0x08);  // big-endian root 00 00 08 00
  ClusterHeader back;
  ClusterHeaderDecode(bytes, &back);
  EXPECT_EQ(back.slots[23].root, 0x800u);
  EXPECT_EQ(back.index_count, 300);
}

// Encoding only the changes into the bytes of the header before them gives the bytes of a full
// encoding, change after change: every field alone, descriptors below and above the count, the
// count crossing slots (which turns their byte order) and going past 24, several at once.
TEST(ClusterHeaderLayout, EncodingTheChangesGivesTheFullEncoding) {
  // The fixed seed repeats the same sequence in each run, so a reported step number can be
  // reproduced.
  std::mt19937 random(534);
  ClusterHeader before{};
  before.tag = kTagCluster;
  before.address = 1024;
  uint8_t bytes[kClusterHeaderSize];
  ClusterHeaderEncode(before, bytes);
  int count_changes = 0;
  for (int step = 0; step < 3000; ++step) {
    ClusterHeader after = before;
    const int changes = 1 + static_cast<int>(random() % 3);
    for (int k = 0; k < changes; ++k) {
      IndexDescriptor& d = after.slots[random() % kClusterSlots];
      switch (random() % 12) {
        case 0: after.tag = static_cast<uint32_t>(random()); break;
        case 1: after.address = static_cast<uint32_t>(random()); break;
        case 2: after.owner_data[random() % kClusterOwnerSize] = static_cast<uint8_t>(random()); break;
        case 3:
          // Draws 0 to 29, so the counts 25 to 29 go past the last slot.
          after.index_count = static_cast<uint16_t>(random() % 30);
          count_changes += after.index_count != before.index_count;
          break;
        case 4: d.key_length = static_cast<uint8_t>(random()); break;
        case 5: d.key_type = static_cast<uint8_t>(random()); break;
        case 6: d.flags = static_cast<uint8_t>(random()); break;
        case 7: d.work_flags = static_cast<uint8_t>(random()); break;
        case 8: d.data_length = static_cast<uint16_t>(random()); break;
        case 9: d.height = static_cast<uint16_t>(random()); break;
        case 10: d.root = static_cast<uint32_t>(random()); break;
        default: d.count = static_cast<uint32_t>(random()); break;
      }
    }
    // On entry this copy must describe what bytes holds, because the changes are found by
    // comparing with it. The bytes are never encoded afresh inside the loop, so a change that was
    // missed stays in them and is caught.
    ClusterHeader kept = before;
    ClusterHeaderEncodeChanges(after, &kept, bytes);
    uint8_t full[kClusterHeaderSize];
    ClusterHeaderEncode(after, full);
    ASSERT_EQ(std::memcmp(bytes, full, kClusterHeaderSize), 0) << "step " << step;
    // The header kept is the new one: the next changes are found against it.
    uint8_t kept_bytes[kClusterHeaderSize];
    ClusterHeaderEncode(kept, kept_bytes);
    ASSERT_EQ(std::memcmp(kept_bytes, full, kClusterHeaderSize), 0) << "step " << step;
    before = kept;
  }
  // Guards the test itself: about 6000 changes, one in twelve of them to the count, should give
  // several hundred, so the byte order of slots really was turned many times.
  EXPECT_GT(count_changes, 100);
}

TEST(Crc32, KnownValues) {
  struct Case {
    std::string data;
    uint32_t crc;
  };
  const Case cases[] = {
      {"", 0x00000000u},
      {"a", 0xE8B7BE43u},
      {"123456789", 0xCBF43926u},
      {"The quick brown fox jumps over the lazy dog", 0x414FA339u},
  };
  for (const Case& c : cases) EXPECT_EQ(Crc32(c.data.data(), c.data.size()), c.crc) << c.data;
  // A block of zeros must not give zero: the CRC register starts with its bits set, so the length
  // of a run of zeros counts.
  uint8_t zeros[kBlockSize] = {};
  EXPECT_EQ(Crc32(zeros, sizeof zeros), 0xEFB5AF2Eu);
}

TEST(JournalImage, CarriesTheCheckOfTheBlockAsReadAndThePercentTag) {
  uint8_t block[kBlockSize] = {};
  SetBlockTag(block, kTagFree);
  SetBlockAddress(block, 0x1400);
  // Filling starts at 0x14, behind the check field, which therefore is zero when the CRC is taken.
  for (size_t i = 20; i < kBlockSize; ++i) block[i] = static_cast<uint8_t>(i * 7);
  // The check covers the block as read, so it is taken before the image gets its '%' and its check
  // field.
  const uint32_t crc = Crc32(block, kBlockSize);
  uint8_t image[kBlockSize];
  std::memcpy(image, block, kBlockSize);
  JournalMakeImage(image);
  EXPECT_EQ(std::memcmp(image, "%FRE", 4), 0);
  // Only the low 16 bits are kept, high byte first: a CRC of 0xCBF43926 would leave 39 26.
  EXPECT_EQ(image[0x12], static_cast<uint8_t>(crc >> 8));
  EXPECT_EQ(image[0x13], static_cast<uint8_t>(crc));
  // Together with the next comparison this covers the whole block except the first tag character
  // and the two check bytes.
  EXPECT_EQ(std::memcmp(image + 1, block + 1, 0x11), 0);
  EXPECT_EQ(std::memcmp(image + 0x14, block + 0x14, kBlockSize - 0x14), 0);
  JournalRestoreImage(image, false);
  EXPECT_EQ(BlockTag(image), kTagFree);
}

TEST(ReservedBlock, HoldsTagAndAddressOnly) {
  uint8_t image[kBlockSize];
  std::memset(image, 0xAB, sizeof image);
  BlockMakeReserved(image, 0x3000);
  EXPECT_EQ(BlockTag(image), kTagReserved);
  EXPECT_EQ(BlockAddress(image), 0x3000u);
  for (size_t i = 8; i < kBlockSize; ++i) ASSERT_EQ(image[i], 0) << i;
}

// A zeroed block with tag and address, whose setters return the block so that fields can be
// chained. A later call overwrites an earlier one, which lets a case spoil one field of a good
// block.
struct ListBlock {
  uint8_t image[kBlockSize] = {};
  ListBlock(uint32_t tag, uint32_t address) {
    SetBlockTag(image, tag);
    SetBlockAddress(image, address);
  }
  ListBlock& Be32(size_t at, uint32_t v) {
    image[at] = static_cast<uint8_t>(v >> 24);
    image[at + 1] = static_cast<uint8_t>(v >> 16);
    image[at + 2] = static_cast<uint8_t>(v >> 8);
    image[at + 3] = static_cast<uint8_t>(v);
    return *this;
  }
  ListBlock& Be16(size_t at, uint16_t v) {
    image[at] = static_cast<uint8_t>(v >> 8);
    image[at + 1] = static_cast<uint8_t>(v);
    return *this;
  }
};

TEST(ListBlockCheck, ReasonsAccumulateAndDataBlocksPassUnchecked) {
  struct Case {
    const char* what;
    ListBlock block;
    int64_t expected;
    uint32_t reasons;
  };
  // The lambda returns by value, so the chained reference is copied before the temporary block it
  // refers to is gone; each case then alters its own copy.
  auto leaf_root = [] {
    return ListBlock(kTagListRoot, 0x1000)
        .Be16(kListFlagsOffset, kListLeaf)
        .Be32(kListSpanOffset, 1);
  };
  // Reasons are bits, and a case expects exactly those given. The limits show in pairs: count 247
  // passes and 248 does not; 0x1000 and 0x1400 pass as addresses, while 0x1002, 12 and 0x1010 are
  // no multiples of 1024. The good inner block starts at 247 * 247 = 61009. A data block that is
  // refused for its tag gets no address reason for 0x1001, whereas a list block of the wrong level
  // is still checked further, as the last case shows.
  const Case cases[] = {
      {"good leaf root", leaf_root(), kTagListRoot, 0},
      {"good inner level",
       ListBlock(kTagList, 0x1400)
           .Be32(kListSpanOffset, 247)
           .Be32(kListFirstOffset, 61009)
           .Be32(kListParentOffset, 0x1000)
           .Be16(kListCountOffset, 247),
       kExpectAnyList, 0},
      {"root where another level was expected", leaf_root(), kTagList, kListReasonTag},
      {"data block where a list was expected", ListBlock(kTagData, 0x1001), kExpectAnyList,
       kListReasonTag},
      {"data block accepted, its odd fields unchecked", ListBlock(kTagData, 0x1001),
       kExpectAnyListOrData, 0},
      {"unaligned own address", ListBlock(kTagList, 0x1002).Be32(kListSpanOffset, 3),
       kExpectAnyList, kListReasonAddress},
      {"unaligned link field", leaf_root().Be32(kBlockLinkOffset, 12), kTagListRoot,
       kListReasonAddress},
      {"unaligned parent", ListBlock(kTagList, 0x1400).Be32(kListParentOffset, 0x1010),
       kExpectAnyList, kListReasonAddress},
      {"unknown flag", leaf_root().Be16(kListFlagsOffset, 0x0003), kTagListRoot, kListReasonFlags},
      {"negative count", leaf_root().Be16(kListCountOffset, 0xFFFF), kTagListRoot,
       kListReasonCount},
      {"count 248", leaf_root().Be16(kListCountOffset, 248), kTagListRoot, kListReasonCount},
      {"leaf with span 2", leaf_root().Be32(kListSpanOffset, 2), kTagListRoot, kListReasonFlags},
      {"root with a first block", leaf_root().Be32(kListFirstOffset, 247), kTagListRoot,
       kListReasonFirstBlock},
      {"several at once",
       ListBlock(kTagListRoot, 0x1003).Be16(kListCountOffset, 300).Be32(kListFirstOffset, 1),
       kTagList, kListReasonTag | kListReasonAddress | kListReasonCount | kListReasonFirstBlock},
  };
  for (const Case& c : cases) {
    ListCheckResult result{};
    const int32_t status = ListBlockCheck(c.block.image, c.expected, &result);
    // One status stands for any mixture of reasons; the result tells them apart, and it reports
    // the expected and found tags for a good block as well.
    EXPECT_EQ(status, c.reasons == 0 ? kStatusOk : kStoreBadListBlock) << c.what;
    EXPECT_EQ(result.reasons, c.reasons) << c.what;
    EXPECT_EQ(result.expected, c.expected) << c.what;
    EXPECT_EQ(result.found, BlockTag(c.block.image)) << c.what;
  }
}

}  // namespace
}  // namespace korva
