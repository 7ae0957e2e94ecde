// The bytes of a storage file: block size, block header, block types and their tags, block 0 (the
// file header), the cluster header with its index descriptors, B-tree nodes and entries, list and
// data blocks of stored files, free and reserved blocks, and the journal's block images. Reader
// and writer share this header; docs/storage-format.md describes the format in prose.
//
// General rules:
//  - A storage file is cut into blocks of kBlockSize (1024) bytes. A block's address is its byte
//    offset in the file, always a multiple of the block size; block 0 is at 0, the root cluster
//    header at 1024. An address field that names no block holds kNoBlock (0xFFFFFFFF) unless a
//    table says 0.
//  - Every integer field is big-endian, except those marked "little" in block 0 and the index
//    descriptors of the unconverted cluster slots.
//  - Tags are four-character codes stored big-endian, so the file shows them in reading order:
//    '*BTR' is the bytes 2A 42 54 52.
//
// Common block header (the first 20 bytes of every block; block 0 uses only the tag and address):
//
//   OFFSET SIZE DESCRIPTION
//   0x00   4    tag
//   0x04   4    own address: the address of this block
//   0x08   4    per type: link or child address
//   0x0C   4    per type: count
//   0x10   2    per type: bytes used
//   0x12   2    per type (0 in most types); the check value in journal images
#pragma once

#include <cstddef>
#include <cstdint>

#include "platform/endian.h"
#include "platform/fourcc.h"

namespace korva {

// ---- General ------------------------------------------------------------------------------------

constexpr uint32_t kBlockSize = 1024;
// An address field that names no block.
constexpr uint32_t kNoBlock = 0xFFFFFFFFu;

constexpr size_t kBlockTagOffset = 0x00;
constexpr size_t kBlockAddressOffset = 0x04;
constexpr size_t kBlockLinkOffset = 0x08;
constexpr size_t kBlockCountOffset = 0x0C;
constexpr size_t kBlockUsedOffset = 0x10;
constexpr size_t kBlockCheckOffset = 0x12;
constexpr size_t kBlockHeaderSize = 20;

// The tag and own address of a block image (at least 8 bytes). Inline: every cache lookup and
// node fetch reads them.
inline uint32_t BlockTag(const uint8_t* image) {
  return LoadBE32(image + kBlockTagOffset);
}
inline uint32_t BlockAddress(const uint8_t* image) {
  return LoadBE32(image + kBlockAddressOffset);
}
inline void SetBlockTag(uint8_t* image, uint32_t tag) {
  StoreBE32(image + kBlockTagOffset, tag);
}
inline void SetBlockAddress(uint8_t* image, uint32_t address) {
  StoreBE32(image + kBlockAddressOffset, address);
}

// ---- Block types --------------------------------------------------------------------------------

// NUMBER TAG     BLOCK
// 0      '*BJM'  block 0 of a storage file made for stored files
// 1      '*CLU'  block 0 of a plain block file
// 2      '*CHK'  cluster header (the root cluster at 1024, and one per stored file)
// 3      '*FRE'  free block, member of the free list
// 4      '*NUL'  allocated block not yet given content
// 5      '*BRO'  B-tree root node
// 6      '*BTR'  B-tree node other than the root
// 7      '*LSR'  root block of a stored file's block list
// 8      '*LSA'  further block of a stored file's block list
// 9      '*DAT'  data block of a stored file
constexpr uint32_t kTagStoreFile = FourCharCode("*BJM");
constexpr uint32_t kTagBlockFile = FourCharCode("*CLU");
constexpr uint32_t kTagCluster = FourCharCode("*CHK");
constexpr uint32_t kTagFree = FourCharCode("*FRE");
constexpr uint32_t kTagReserved = FourCharCode("*NUL");
constexpr uint32_t kTagRoot = FourCharCode("*BRO");
constexpr uint32_t kTagNode = FourCharCode("*BTR");
constexpr uint32_t kTagListRoot = FourCharCode("*LSR");
constexpr uint32_t kTagList = FourCharCode("*LSA");
constexpr uint32_t kTagData = FourCharCode("*DAT");

enum BlockType : int32_t {
  kBlockTypeStoreFile = 0,
  kBlockTypeBlockFile = 1,
  kBlockTypeCluster = 2,
  kBlockTypeFree = 3,
  kBlockTypeReserved = 4,
  kBlockTypeRoot = 5,
  kBlockTypeNode = 6,
  kBlockTypeListRoot = 7,
  kBlockTypeList = 8,
  kBlockTypeData = 9,
};

// The number of a tag from the table above; any other value gives -1.
int32_t BlockTypeOf(uint32_t tag);
// The lookup used when checking B-tree blocks: it knows only the numbers 0 to 6 and gives -1 for
// every other tag.
int32_t BtreeBlockTypeOf(uint32_t tag);

// ---- Block 0: the file header -------------------------------------------------------------------
//
// Only the first 124 bytes are written after creation; the rest of the block stays zero.
//
//   OFFSET SIZE ORDER  DESCRIPTION
//   0x00   4    big    tag: '*BJM' or '*CLU'
//   0x04   4    big    0 (own address)
//   0x08   12          zero
//   0x14   4    big    block size (1024)
//   0x18   4    big    head of the free list, kNoBlock when empty
//   0x1C   4    big    end of the used area: the address of the next block taken from the end
//                      (2048 in a new file)
//   0x20   4    big    end of the reserved area: the file is extended 32 blocks (or an eighth of
//                      its length, up to 1 MiB) at a time and this is its reserved length (0 in a
//                      new file)
//   0x24   8           zero
//   0x2C   4    little committed end of the used area (blocks at or beyond it need no journal
//                      image)
//   0x30   4    big    committed file length
//   0x34   4    little zero
//   0x38   4    little stamp: a 32-bit value given by the owner at a commit
//   0x3C   12          zero
//   0x48   52          committed copy of the 52 bytes at 0x14, field for field in the same widths
//                      and byte orders
constexpr size_t kFileHeaderSize = 124;
constexpr size_t kHeaderLiveOffset = 0x14;
constexpr size_t kHeaderCommittedOffset = 0x48;
constexpr size_t kHeaderFieldsSize = 52;
// Offsets inside one 52-byte field group (live at 0x14, committed at 0x48).
constexpr size_t kFieldsBlockSize = 0x00;         // big
constexpr size_t kFieldsFreeHead = 0x04;          // big
constexpr size_t kFieldsUsedEnd = 0x08;           // big
constexpr size_t kFieldsReservedEnd = 0x0C;       // big
constexpr size_t kFieldsCommittedUsedEnd = 0x18;  // little
constexpr size_t kFieldsCommittedLength = 0x1C;   // big
constexpr size_t kFieldsStamp = 0x24;             // little

// A new file's end of the used area: block 0 and the root cluster header.
constexpr uint32_t kFirstFreeAddress = 2048;
// The root cluster header's address.
constexpr uint32_t kRootClusterAddress = 1024;
// The file grows by at least this many blocks when the reserved area is used up; a larger file by
// an eighth of its length, up to kExtensionMostBlocks.
constexpr uint32_t kExtensionBlocks = 32;
constexpr uint32_t kExtensionMostBlocks = 1024;

// One group of header fields in host form (the live group and the committed copy share it).
struct HeaderFields {
  uint32_t block_size;
  uint32_t free_head;
  uint32_t used_end;
  uint32_t reserved_end;
  uint32_t committed_used_end;
  uint32_t committed_length;
  uint32_t stamp;
};

// Block 0 in host form.
struct FileHeader {
  uint32_t tag;
  HeaderFields live;
  HeaderFields committed;
};

// Reads the first kFileHeaderSize bytes of block 0 into `out`. Zero fields are not kept.
void FileHeaderDecode(const uint8_t* bytes, FileHeader* out);
// Writes `header` as the first kFileHeaderSize bytes of block 0 (zero fields written as zeros).
void FileHeaderEncode(const FileHeader& header, uint8_t* bytes);

// ---- Cluster header ('*CHK') --------------------------------------------------------------------
//
// A cluster holds up to 24 B-tree index definitions and 128 bytes of owner data. The first 534
// bytes are meaningful; the rest of the block is zero.
//
//   OFFSET SIZE DESCRIPTION
//   0x00   4    tag '*CHK'
//   0x04   4    own address
//   0x08   12   zero
//   0x14   128  owner data: for a stored file its 54-byte file header, rest zero
//   0x94   2    number of index descriptors counted as defined (n)
//   0x96   384  24 index descriptors of 16 bytes, slot i for index number i
//
// The descriptors of slots 0 to n-1 are stored converted: the first 4 bytes as they are, then the
// fields big-endian. Slots n to 23 are stored without conversion, which is little-endian order.
//
// Index descriptor (16 bytes; all zero for an unused slot):
//
//   OFFSET SIZE DESCRIPTION
//   0      1    key length in bytes (for string keys: the maximum number of characters, 0
//               meaning 99)
//   1      1    key type 0 to 8
//   2      1    flags: 0x01 duplicate keys allowed, 0x08 ordinal counts kept
//   3      1    working copy of the flags made at each open (flags plus the open's 0x10
//               write-through bit); ignored when read
//   4      2    data length in bytes per entry; 255 means entries carry no data
//   6      2    height of the tree (1 for a tree that is only a root)
//   8      4    address of the root node; 0 marks the slot as unused
//   12     4    number of entries in the index
constexpr size_t kClusterHeaderSize = 534;
constexpr size_t kClusterOwnerOffset = 0x14;
constexpr size_t kClusterOwnerSize = 128;
constexpr size_t kClusterCountOffset = 0x94;
constexpr size_t kClusterSlotsOffset = 0x96;
constexpr int kClusterSlots = 24;
constexpr size_t kDescriptorSize = 16;

constexpr uint8_t kIndexDuplicates = 0x01;
constexpr uint8_t kIndexOrdinals = 0x08;
constexpr uint8_t kIndexWriteThrough = 0x10;  // in the working flags only
constexpr uint16_t kNoData = 255;
// String keys (types 4 and 5) of key length 0 hold up to this many characters.
constexpr int kDefaultStringChars = 99;

struct IndexDescriptor {
  uint8_t key_length;
  uint8_t key_type;
  uint8_t flags;
  uint8_t work_flags;
  uint16_t data_length;
  uint16_t height;
  uint32_t root;
  uint32_t count;
};

// Cluster header in host form.
struct ClusterHeader {
  uint32_t tag;
  uint32_t address;
  uint8_t owner_data[kClusterOwnerSize];
  uint16_t index_count;
  IndexDescriptor slots[kClusterSlots];
};

// One descriptor from / into 16 bytes, converted (big-endian fields) or raw (little-endian).
void DescriptorDecode(const uint8_t* bytes, bool converted, IndexDescriptor* out);
void DescriptorEncode(const IndexDescriptor& d, bool converted, uint8_t* bytes);
// Reads the first kClusterHeaderSize bytes of a cluster block into `out`. Slots below the count
// (at most 24) are read converted, the others raw.
void ClusterHeaderDecode(const uint8_t* bytes, ClusterHeader* out);
// Writes `header` as the first kClusterHeaderSize bytes of a cluster block (the zero field
// included), with the same conversion rule.
void ClusterHeaderEncode(const ClusterHeader& header, uint8_t* bytes);
// As ClusterHeaderEncode, for `bytes` that hold the encoding of `*before` already: writes again
// only the fields in which `header` differs from `*before` (every descriptor when the count
// differs, since the count says which slots are converted), and copies them into `*before`. The
// bytes are then exactly those ClusterHeaderEncode gives for `header`, and `*before` is `header`.
void ClusterHeaderEncodeChanges(const ClusterHeader& header, ClusterHeader* before,
                                uint8_t* bytes);

// ---- B-tree node ('*BRO' for the root, '*BTR' for every other node) -----------------------------
//
//   OFFSET SIZE DESCRIPTION
//   0x00   4    tag
//   0x04   4    own address
//   0x08   4    address of the leftmost child, kNoBlock in a leaf
//   0x0C   4    number of entries in the leftmost subtree (0 in a leaf and in indexes without
//               ordinal counts)
//   0x10   2    bytes used in the entry area, 0 to 1004
//   0x12   2    0
//   0x14   1004 entry area: entries packed in key order from its start
//
// B-tree entry (at most 112 bytes):
//
//   OFFSET SIZE DESCRIPTION
//   0      4    address of the child whose keys follow this entry's key, kNoBlock in a leaf
//   4      4    value (a 32-bit word chosen by the index's user)
//   8      4    ordinal count: 1 plus the number of entries in the child's subtree (1 in a leaf;
//               kept only in indexes with ordinal counts)
//   12     k    key: key-length bytes; for key types 4 and 5 a length byte and that many
//               characters
//   12+k   d    data: data-length bytes, absent when the data length is 255
//
// The root node of an index never moves: it stays at the address in the descriptor for the life
// of the index.
constexpr size_t kNodeLeftChildOffset = 0x08;
constexpr size_t kNodeLeftCountOffset = 0x0C;
constexpr size_t kNodeUsedOffset = 0x10;
constexpr size_t kNodeAreaOffset = 0x14;
constexpr int kNodeAreaSize = 1004;
// A node below the root that uses fewer bytes than this is rebalanced after a delete.
constexpr int kNodeHalf = 502;

constexpr size_t kEntryChildOffset = 0;
constexpr size_t kEntryValueOffset = 4;
constexpr size_t kEntryCountOffset = 8;
constexpr size_t kEntryKeyOffset = 12;
constexpr int kEntryHeadSize = 12;
constexpr int kEntryMaxSize = 112;

// ---- Stored-file block list ('*LSR' root, '*LSA' other levels) ----------------------------------
//
//   OFFSET SIZE DESCRIPTION
//   0x00   4    tag
//   0x04   4    own address
//   0x08   12   zero
//   0x14   2    flags: 0x0001 marks a leaf level (entries address data blocks)
//   0x16   2    number of entries, at most 247
//   0x18   4    span: data blocks covered by one entry (1 on a leaf level)
//   0x1C   4    number of the first data block covered by this list block (0 in the root)
//   0x20   4    address of the parent list block, 0 for the root
//   0x24   988  247 entries of 4 bytes: block addresses
constexpr size_t kListFlagsOffset = 0x14;
constexpr size_t kListCountOffset = 0x16;
constexpr size_t kListSpanOffset = 0x18;
constexpr size_t kListFirstOffset = 0x1C;
constexpr size_t kListParentOffset = 0x20;
constexpr size_t kListEntriesOffset = 0x24;
constexpr int kListMaxEntries = 247;
constexpr uint16_t kListLeaf = 0x0001;

// ---- Data block ('*DAT') ------------------------------------------------------------------------
//
//   OFFSET SIZE DESCRIPTION
//   0x00   4    tag '*DAT'
//   0x04   4    own address
//   0x08   4    zero
//   0x0C   4    number of this block within the stored file, from 0
//   0x10   2    bytes of the payload in use (1004 for a full block)
//   0x12   2    low 16 bits of the owning stored file's cluster address
//   0x14   1004 payload
constexpr size_t kDataNumberOffset = 0x0C;
constexpr size_t kDataUsedOffset = 0x10;
constexpr size_t kDataOwnerOffset = 0x12;
constexpr size_t kDataPayloadOffset = 0x14;
constexpr int kDataPayloadSize = 1004;

// ---- Free ('*FRE') and reserved ('*NUL') blocks -------------------------------------------------
//
// A free block is a block whose tag has been replaced by '*FRE' and whose field at 0x08 holds the
// address of the next free block (kNoBlock at the end of the list); its field at 0x12 is cleared
// and the rest keeps its former content. A reserved block holds its tag and own address, the
// rest zero.

// Makes `image` (kBlockSize bytes) a reserved block at `address`.
void BlockMakeReserved(uint8_t* image, uint32_t address);

// ---- Journal images -----------------------------------------------------------------------------
//
// The journal lies beside the storage file; its name is the byte 0xFE followed by the storage
// file's name. It is a plain sequence of 1024-byte images, appended in the order in which changed
// blocks were first written back after the last commit. An image is the block as it stood on
// disk, with the first tag character '*' replaced by '%' ('%BTR', '%CHK', ...) and the field at
// 0x12 set to the low 16 bits of the CRC-32 of the 1024 bytes as read (before the tag change).
//
// The field at 0x12 is 0 in every block type but the data block, where it holds the low 16 bits
// of the owner's cluster address (a freed block has it cleared). So that the rollback can restore
// that field and verify the check value, a data block's image carries the owner bits in the low
// half of its field at 0x08 (zero in a data block). A restored image is therefore the block exactly
// as it was read, and its CRC-32 can be computed again and compared with the check value.
//
// A journal whose length is not a multiple of the block size holds a torn last image (an append
// that a crash interrupted); only its whole images are used (journal.h).
constexpr uint8_t kJournalNamePrefix = 0xFE;
constexpr uint8_t kTagFirstChar = '*';
constexpr uint8_t kJournalTagFirstChar = '%';
// In a data block's image: where the owner bits of the field at 0x12 are kept.
constexpr size_t kJournalOwnerKeepOffset = 0x0A;

// The CRC-32 of `n` bytes: reflected polynomial 0xEDB88320, initial value all ones, final
// inversion (the common CRC-32; "123456789" gives 0xCBF43926).
uint32_t Crc32(const void* data, size_t n);
// Turns `image` (a block of kBlockSize bytes as read from disk) into its journal image: the check
// value at 0x12 (a data block's owner bits kept at 0x0A first) and the first tag character '%'.
void JournalMakeImage(uint8_t* image);
// Turns a journal image back into the block as it was read: the first tag character '*', and the
// field at 0x12 restored (a data block's owner bits taken back from 0x0A, else 0). With
// `plain_form` (a journal without a block-0 image, as other writers of the format leave it), an
// image that does not match so is taken for one that kept no owner bits: a data block's (its field
// at 0x08 zero) or a free block's (which keeps its former content, a data block's owner bits
// included) gets the owner bits that give the check value, the low 16 bits of a block address
// (one of 64 values). Returns whether the check value matches the restored block; an image that
// fails it (a torn or damaged append) must not be written back.
bool JournalRestoreImage(uint8_t* image, bool plain_form);

// ---- List block check ---------------------------------------------------------------------------

// Expected tags of ListBlockCheck besides a tag value.
constexpr int64_t kExpectAnyList = -1;        // '*LSR' or '*LSA'
constexpr int64_t kExpectAnyListOrData = -2;  // '*LSR', '*LSA' or '*DAT'

// Reasons of a failing list block (a mask).
constexpr uint32_t kListReasonTag = 0x20;         // tag not as expected
constexpr uint32_t kListReasonAddress = 0x40;     // own address, field 0x08 or parent not aligned
constexpr uint32_t kListReasonFirstBlock = 0x80;  // a root list block with a nonzero first block
constexpr uint32_t kListReasonFlags = 0x200;      // unknown flag bits, or a leaf span other than 1
constexpr uint32_t kListReasonCount = 0x400;      // entry count negative or above 247

struct ListCheckResult {
  uint32_t reasons;  // the mask of reasons, 0 for a good block
  int64_t expected;  // the expected tag (or kExpectAnyList, kExpectAnyListOrData)
  uint32_t found;    // the tag found
};

// Tests one list block image against the list-block invariants, in order: the tag (0x20); a data
// block, when its tag was acceptable or not, passes without further checks; alignment of the own
// address, the field at 0x08 and the parent (0x40); flags (0x200); entry count (0x400); the span
// of a leaf level (0x200); the first block number of a root (0x80). Returns 0 for a good block,
// else kStoreBadListBlock; `out` (optional) gets the reason mask and the two tags either way.
int32_t ListBlockCheck(const uint8_t* image, int64_t expected, ListCheckResult* out);

}  // namespace korva
