// Encoding and decoding of the fixed block layouts, the CRC-32 of journal images and the
// list-block check.
#include "storage/format.h"

#include <cstring>

#include "platform/endian.h"
#include "storage/errors.h"

namespace korva {

int32_t BlockTypeOf(uint32_t tag) {
  // The position in this table is the returned number, so the order must stay that of BlockType:
  // kTagNode at position 6 is kBlockTypeNode.
  static const uint32_t kTags[] = {kTagStoreFile, kTagBlockFile, kTagCluster, kTagFree,
                                   kTagReserved,  kTagRoot,      kTagNode,    kTagListRoot,
                                   kTagList,      kTagData};
  for (int32_t i = 0; i < static_cast<int32_t>(sizeof kTags / sizeof kTags[0]); ++i) {
    if (kTags[i] == tag) return i;
  }
  return -1;
}

int32_t BtreeBlockTypeOf(uint32_t tag) {
  int32_t type = BlockTypeOf(tag);
  // The range test relies on the B-tree related types being numbered first: a list root (7) or a
  // data block (9) is known to BlockTypeOf but becomes -1 here.
  return type >= 0 && type <= kBlockTypeNode ? type : -1;
}

// ---- Block 0 ------------------------------------------------------------------------------------

namespace {

void FieldsDecode(const uint8_t* p, HeaderFields* f) {
  // The byte order is mixed: committed_used_end and stamp are little-endian, the others
  // big-endian. FieldsEncode must use the same order field by field, or a header would change when
  // read and written back.
  f->block_size = LoadBE32(p + kFieldsBlockSize);
  f->free_head = LoadBE32(p + kFieldsFreeHead);
  f->used_end = LoadBE32(p + kFieldsUsedEnd);
  f->reserved_end = LoadBE32(p + kFieldsReservedEnd);
  f->committed_used_end = LoadLE32(p + kFieldsCommittedUsedEnd);
  f->committed_length = LoadBE32(p + kFieldsCommittedLength);
  f->stamp = LoadLE32(p + kFieldsStamp);
}

void FieldsEncode(const HeaderFields& f, uint8_t* p) {
  // Clears the gaps between the stored fields, which HeaderFields does not carry; the stores must
  // follow it.
  std::memset(p, 0, kHeaderFieldsSize);
  StoreBE32(p + kFieldsBlockSize, f.block_size);
  StoreBE32(p + kFieldsFreeHead, f.free_head);
  StoreBE32(p + kFieldsUsedEnd, f.used_end);
  StoreBE32(p + kFieldsReservedEnd, f.reserved_end);
  StoreLE32(p + kFieldsCommittedUsedEnd, f.committed_used_end);
  StoreBE32(p + kFieldsCommittedLength, f.committed_length);
  StoreLE32(p + kFieldsStamp, f.stamp);
}

}  // namespace

void FileHeaderDecode(const uint8_t* bytes, FileHeader* out) {
  out->tag = LoadBE32(bytes + kBlockTagOffset);
  FieldsDecode(bytes + kHeaderLiveOffset, &out->live);
  FieldsDecode(bytes + kHeaderCommittedOffset, &out->committed);
}

void FileHeaderEncode(const FileHeader& header, uint8_t* bytes) {
  std::memset(bytes, 0, kFileHeaderSize);
  StoreBE32(bytes + kBlockTagOffset, header.tag);
  StoreBE32(bytes + kBlockAddressOffset, 0);
  FieldsEncode(header.live, bytes + kHeaderLiveOffset);
  FieldsEncode(header.committed, bytes + kHeaderCommittedOffset);
}

// ---- Cluster header -----------------------------------------------------------------------------

void DescriptorDecode(const uint8_t* b, bool converted, IndexDescriptor* out) {
  // Single bytes have no byte order, so these four are read alike in both forms; only the wider
  // fields depend on `converted`. A data length of 255 is the bytes 00 FF when converted and FF 00
  // when raw.
  out->key_length = b[0];
  out->key_type = b[1];
  out->flags = b[2];
  out->work_flags = b[3];
  if (converted) {
    out->data_length = LoadBE16(b + 4);
    out->height = LoadBE16(b + 6);
    out->root = LoadBE32(b + 8);
    out->count = LoadBE32(b + 12);
  } else {
    out->data_length = LoadLE16(b + 4);
    out->height = LoadLE16(b + 6);
    out->root = LoadLE32(b + 8);
    out->count = LoadLE32(b + 12);
  }
}

void DescriptorEncode(const IndexDescriptor& d, bool converted, uint8_t* b) {
  b[0] = d.key_length;
  b[1] = d.key_type;
  b[2] = d.flags;
  b[3] = d.work_flags;
  if (converted) {
    StoreBE16(b + 4, d.data_length);
    StoreBE16(b + 6, d.height);
    StoreBE32(b + 8, d.root);
    StoreBE32(b + 12, d.count);
  } else {
    StoreLE16(b + 4, d.data_length);
    StoreLE16(b + 6, d.height);
    StoreLE32(b + 8, d.root);
    StoreLE32(b + 12, d.count);
  }
}

void ClusterHeaderDecode(const uint8_t* bytes, ClusterHeader* out) {
  out->tag = LoadBE32(bytes + kBlockTagOffset);
  out->address = LoadBE32(bytes + kBlockAddressOffset);
  std::memcpy(out->owner_data, bytes + kClusterOwnerOffset, kClusterOwnerSize);
  // Must be read before the loop, which picks each slot's byte order from it. With a count of 3,
  // slots 0 to 2 are read big-endian and 3 to 23 little-endian; a count above 24 simply makes all
  // 24 converted.
  out->index_count = LoadBE16(bytes + kClusterCountOffset);
  for (int i = 0; i < kClusterSlots; ++i) {
    DescriptorDecode(bytes + kClusterSlotsOffset + i * kDescriptorSize, i < out->index_count,
                     &out->slots[i]);
  }
}

void ClusterHeaderEncode(const ClusterHeader& header, uint8_t* bytes) {
  std::memset(bytes, 0, kClusterHeaderSize);
  StoreBE32(bytes + kBlockTagOffset, header.tag);
  StoreBE32(bytes + kBlockAddressOffset, header.address);
  std::memcpy(bytes + kClusterOwnerOffset, header.owner_data, kClusterOwnerSize);
  StoreBE16(bytes + kClusterCountOffset, header.index_count);
  for (int i = 0; i < kClusterSlots; ++i) {
    DescriptorEncode(header.slots[i], i < header.index_count,
                     bytes + kClusterSlotsOffset + i * kDescriptorSize);
  }
}

// A descriptor's fields fill its 16 bytes without padding: two are the same descriptor exactly
// when their bytes are the same.
static_assert(sizeof(IndexDescriptor) == 16, "IndexDescriptor has no padding");

void ClusterHeaderEncodeChanges(const ClusterHeader& header, ClusterHeader* before,
                                uint8_t* bytes) {
  // Each step updates `before` together with the bytes, so the two stay in agreement and the next
  // call can compare against it again.
  if (header.tag != before->tag) {
    StoreBE32(bytes + kBlockTagOffset, header.tag);
    before->tag = header.tag;
  }
  if (header.address != before->address) {
    StoreBE32(bytes + kBlockAddressOffset, header.address);
    before->address = header.address;
  }
  if (std::memcmp(header.owner_data, before->owner_data, kClusterOwnerSize) != 0) {
    std::memcpy(bytes + kClusterOwnerOffset, header.owner_data, kClusterOwnerSize);
    std::memcpy(before->owner_data, header.owner_data, kClusterOwnerSize);
  }
  // A new count moves the border between converted and raw slots, so an unchanged descriptor can
  // still need other bytes: from count 3 to 4, slot 3 goes from little-endian to big-endian. The
  // result is kept in a flag because `before->index_count` is overwritten before the loop.
  const bool recount = header.index_count != before->index_count;
  if (recount) {
    StoreBE16(bytes + kClusterCountOffset, header.index_count);
    before->index_count = header.index_count;
  }
  for (int i = 0; i < kClusterSlots; ++i) {
    if (recount || std::memcmp(&header.slots[i], &before->slots[i], sizeof header.slots[i]) != 0) {
      DescriptorEncode(header.slots[i], i < header.index_count,
                       bytes + kClusterSlotsOffset + i * kDescriptorSize);
      before->slots[i] = header.slots[i];
    }
  }
}

// ---- Reserved blocks ----------------------------------------------------------------------------

void BlockMakeReserved(uint8_t* image, uint32_t address) {
  // Must come first, since it would wipe the tag and address set below.
  std::memset(image, 0, kBlockSize);
  SetBlockTag(image, kTagReserved);
  SetBlockAddress(image, address);
}

// ---- CRC-32 and journal images ------------------------------------------------------------------

namespace {

// Built at compile time. Entry i is what the byte i leaves after eight shift steps, each applying
// the polynomial when a 1 bit drops out: 128 takes seven plain shifts to become 1, and the eighth
// gives 0xEDB88320.
struct CrcTable {
  uint32_t entries[256];
  constexpr CrcTable() : entries() {
    for (uint32_t i = 0; i < 256; ++i) {
      uint32_t c = i;
      for (int k = 0; k < 8; ++k) c = (c & 1) ? 0xEDB88320u ^ (c >> 1) : c >> 1;
      entries[i] = c;
    }
  }
};

constexpr CrcTable kCrcTable;

}  // namespace

uint32_t Crc32(const void* data, size_t n) {
  const uint8_t* p = static_cast<const uint8_t*>(data);
  uint32_t crc = 0xFFFFFFFFu;
  // Takes one byte a step: the low byte of the running value, combined with the next input byte,
  // picks the entry that replaces eight single-bit steps. With `n` 0 the loop is skipped and the
  // result is 0.
  for (size_t i = 0; i < n; ++i) crc = kCrcTable.entries[(crc ^ p[i]) & 0xFF] ^ (crc >> 8);
  return crc ^ 0xFFFFFFFFu;
}

void JournalMakeImage(uint8_t* image) {
  // Computed before anything is changed, so it covers the '*' tag and the original field at 0x12;
  // JournalRestoreImage has to rebuild both before it can compare.
  const uint32_t crc = Crc32(image, kBlockSize);
  if (BlockTag(image) == kTagData) {
    // Saves the owner bits before the check value overwrites them. For an owner at 5120, the bytes
    // 14 00 move from 0x12 to 0x0A.
    StoreBE16(image + kJournalOwnerKeepOffset, LoadBE16(image + kBlockCheckOffset));
  }
  StoreBE16(image + kBlockCheckOffset, static_cast<uint16_t>(crc & 0xFFFF));
  // Comes last because the test for kTagData above needs the tag still starting with '*'.
  image[0] = kJournalTagFirstChar;
}

namespace {

// Gives the field at 0x12 of a restored image (`check` taken from it) the owner bits, other than 0,
// that make its CRC-32 give `check`: the low 16 bits of a block address, one of 63 values. Whether
// one does (else the field is left 0).
bool RestorePlainOwner(uint8_t* image, uint16_t check) {
  // Tries 1024, 2048 and so on up to 64512. The counter is wider than the field on purpose: in 16
  // bits, 64512 + 1024 would wrap to 0 and the loop would not end.
  for (uint32_t owner = kBlockSize; owner <= 0xFFFF; owner += kBlockSize) {
    StoreBE16(image + kBlockCheckOffset, static_cast<uint16_t>(owner));
    // The image holds only the low half of the CRC-32, so only that half can be compared.
    if ((Crc32(image, kBlockSize) & 0xFFFF) == check) return true;
  }
  StoreBE16(image + kBlockCheckOffset, 0);
  return false;
}

}  // namespace

bool JournalRestoreImage(uint8_t* image, bool plain_form) {
  // Remembered before the character is replaced. An image without the mark still gets its tag and
  // field rewritten below, but the result is false whatever its check value.
  const bool marked = image[0] == kJournalTagFirstChar;
  image[0] = kTagFirstChar;
  // Must be read before either branch overwrites the field; it is the only copy of the check
  // value.
  const uint16_t check = LoadBE16(image + kBlockCheckOffset);
  if (BlockTag(image) != kTagData) {
    StoreBE16(image + kBlockCheckOffset, 0);
    if (!marked) return false;
    if ((Crc32(image, kBlockSize) & 0xFFFF) == check) return true;
    // A free block keeps the rest of its former content, a former data block's owner bits too
    // where another writer of the format freed it (ours clears them).
    return plain_form && BlockTag(image) == kTagFree && RestorePlainOwner(image, check);
  }
  // Undoes JournalMakeImage in reverse: the owner bits go back to 0x12 first, and only then is
  // their keeping place cleared. The CRC-32 below matches only when both fields are as they were.
  StoreBE16(image + kBlockCheckOffset, LoadBE16(image + kJournalOwnerKeepOffset));
  StoreBE16(image + kJournalOwnerKeepOffset, 0);
  if (!marked) return false;
  if ((Crc32(image, kBlockSize) & 0xFFFF) == check) return true;
  // The plain image form keeps no owner bits (its field at 0x08 is the data block's, zero): the
  // check value at 0x12 replaced them. They are the low 16 bits of a cluster address, a multiple
  // of the block size, so one of 64 values; the one whose block gives the check value is the block
  // as it was read.
  if (!plain_form || LoadBE32(image + kBlockLinkOffset) != 0) return false;
  return RestorePlainOwner(image, check);
}

// ---- List block check ---------------------------------------------------------------------------

int32_t ListBlockCheck(const uint8_t* image, int64_t expected, ListCheckResult* out) {
  const uint32_t tag = BlockTag(image);
  uint32_t reasons = 0;
  bool tag_ok;
  if (expected == kExpectAnyList) {
    tag_ok = tag == kTagListRoot || tag == kTagList;
  } else if (expected == kExpectAnyListOrData) {
    tag_ok = tag == kTagListRoot || tag == kTagList || tag == kTagData;
  } else {
    // The comparison is made in 64 bits, so the negative selectors can never equal a tag, not even
    // one with its top bit set.
    tag_ok = static_cast<int64_t>(tag) == expected;
  }
  // Reasons are collected instead of returning at the first, so one call can report several: a
  // wrong tag and a bad count give 0x20 | 0x400 = 0x420.
  if (!tag_ok) reasons |= kListReasonTag;
  // In a data block the offsets from 0x14 on are payload, so testing them as list fields would
  // reject good blocks.
  if (tag != kTagData) {
    const uint32_t own = BlockAddress(image);
    const uint32_t link = LoadBE32(image + kBlockLinkOffset);
    const uint32_t parent = LoadBE32(image + kListParentOffset);
    // Zero counts as aligned, which lets a root's parent of 0 pass; kNoBlock does not, as it
    // leaves 1023.
    if (own % kBlockSize != 0 || link % kBlockSize != 0 || parent % kBlockSize != 0) {
      reasons |= kListReasonAddress;
    }
    const uint16_t flags = LoadBE16(image + kListFlagsOffset);
    if ((flags & ~kListLeaf) != 0) reasons |= kListReasonFlags;
    // Read as signed, so 0xFFFF is -1 and fails as negative; 247 passes and 248 fails.
    const int16_t count = static_cast<int16_t>(LoadBE16(image + kListCountOffset));
    if (count < 0 || count > kListMaxEntries) reasons |= kListReasonCount;
    if ((flags & kListLeaf) != 0 && LoadBE32(image + kListSpanOffset) != 1) {
      reasons |= kListReasonFlags;
    }
    if (tag == kTagListRoot && LoadBE32(image + kListFirstOffset) != 0) {
      reasons |= kListReasonFirstBlock;
    }
  }
  // Filled for good blocks as well, with a reason mask of 0.
  if (out != nullptr) {
    out->reasons = reasons;
    out->expected = expected;
    out->found = tag;
  }
  return reasons == 0 ? kStatusOk : kStoreBadListBlock;
}

}  // namespace korva
