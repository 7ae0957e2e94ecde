/*
 * Checks the resource file layer through its public calls and through the raw bytes it leaves
 * behind. The fixture opens, creates and reads files by way of a storage place, and the suite is
 * repeated for each place in the list. A typical test creates a file, adds resources, closes it so
 * that the map is written, then compares offsets in the bytes and reopens the file to load the
 * data back. Later tests feed in files cut short, altered or in the other byte order, and make
 * allocations, writes and reads fail one at a time.
 */
#include "resources/resfile.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <set>
#include <string>
#include <tuple>
#include <vector>

#include "platform/fourcc.h"
#include "resources/resfile_testing.h"
#include "testing/os_seam.h"

namespace korva {
namespace {

using testing::Pattern;
using testing::PutHeader;
using testing::PutU32;
using testing::U32;

constexpr uint32_t kFdic = FourCharCode("fdic");
// Serves as a resource id in these tests, not as a type.
constexpr uint32_t kDbsk = FourCharCode("DBSK");
constexpr uint32_t kOzrc = FourCharCode("ozrc");
constexpr uint32_t kDbn = FourCharCode("DB_N");

// One body of tests, run in every place of testing::kPlaces.
class ResFile : public testing::FATest, public ::testing::WithParamInterface<testing::PlaceConfig> {
 protected:
  void SetUp() override {
    // The base set-up has to run first, because the place is built from the base fixture's
    // directory.
    testing::FATest::SetUp();
    place_ = GetParam().make(dir_);
  }

  const StoreLocation* Loc() const { return place_->Location(); }
  FAFileSpec At(const std::string& name) const { return place_->Spec(name); }

  // The default of -1 entries gives the standard map with room for 64 entries.
  int32_t Create(const std::string& name, uint32_t flags = kSRCreateReplace, int32_t entries = -1) {
    FAFileSpec spec = At(name);
    return SRCreateResFile(Loc(), &spec, 1, 2, flags, entries);
  }
  int32_t Open(SRFile* file, const std::string& name, uint32_t flags = kSROpenReadWrite) {
    FAFileSpec spec = At(name);
    return SROpenResFile(Loc(), file, &spec, flags);
  }

  // The whole file, read through the store interface.
  std::string Bytes(const std::string& name) {
    FAFileSpec spec = At(name);
    SFHandle* h = SFOpen(Loc(), &spec, kFAOpenRead);
    EXPECT_NE(h, nullptr) << name;
    if (h == nullptr) return "";
    // A failed size query may give a negative status; clamping it to 0 keeps the conversion to
    // size_t from asking for an enormous string.
    std::string bytes(static_cast<size_t>(std::max(SFGetEOF(h), 0)), '\0');
    EXPECT_EQ(SFReadAll(h, bytes.data(), static_cast<int32_t>(bytes.size()), kSFFromStart, 0), 0);
    EXPECT_EQ(SFClose(h), 0);
    return bytes;
  }
  // Makes the file hold exactly `bytes`.
  void PutBytes(const std::string& name, const std::string& bytes) {
    FAFileSpec spec = At(name);
    // Deleting first keeps the tail of a longer old file from surviving behind the new bytes. A
    // file that was not there is fine.
    const int32_t deleted = SFDelete(Loc(), &spec);
    ASSERT_TRUE(deleted == 0 || deleted == kStatusFileNotFound) << deleted;
    ASSERT_EQ(SFCreate(Loc(), &spec, 0, 0), 0);
    SFHandle* h = SFOpen(Loc(), &spec, kFAOpenReadWrite);
    // A failing ASSERT leaves this helper only, not the test that called it, so the test carries
    // on after the failure is recorded.
    ASSERT_NE(h, nullptr);
    ASSERT_EQ(SFWriteAll(h, bytes.data(), static_cast<int32_t>(bytes.size()), kSFFromStart, 0), 0);
    ASSERT_EQ(SFClose(h), 0);
  }

  static int32_t Add(SRFile* file, uint32_t type, uint32_t id, const std::string& data) {
    return SRAddResourceBytes(file, type, id, data.data(), static_cast<int32_t>(data.size()));
  }
  // The data of (type, id) found through the map, or "" with the status in `*status`.
  static std::string Load(SRFile* file, uint32_t type, uint32_t id, int32_t* status = nullptr) {
    MBHandle block = nullptr;
    int32_t length = -1;
    int32_t s = SRLoadResource(file, type, id, &block, &length);
    if (status != nullptr) *status = s;
    if (s < 0) {
      // A failed load must hand out no block and a length of 0, even though the length went in as
      // -1. Checking it here covers each failing load made through this helper.
      EXPECT_EQ(block, nullptr);
      EXPECT_EQ(length, 0);
      return "";
    }
    EXPECT_EQ(static_cast<size_t>(length), MBGetSize(block));
    std::string data(static_cast<const char*>(MBLock(block)), MBGetSize(block));
    MBDispose(block);
    return data;
  }

  // Made anew for each test from the suite's parameter; it decides where the files live.
  std::unique_ptr<testing::Place> place_;
};

INSTANTIATE_TEST_SUITE_P(Places, ResFile, ::testing::ValuesIn(testing::kPlaces),
                         [](const auto& info) { return std::string(info.param.name); });

// ---- The layout of new files --------------------------------------------------------------------

TEST_P(ResFile, ANewFileIs1056BytesAndOpensWithAnEmptyMap) {
  ASSERT_EQ(Create("new.res"), 0);
  const std::string bytes = Bytes("new.res");
  // 16 bytes of 'mapl', 16 of the 'rmap' header and 64 entries of 16 bytes: 16 + 16 + 1024 = 1056.
  ASSERT_EQ(bytes.size(), 1056u);
  // 'mapl' naming 16, then 'rmap' with 0 entries and 1024 bytes of room, all zeros.
  EXPECT_EQ(U32(bytes, 0), kSRTypeMapLink);
  // Bookkeeping records carry an id of all ones.
  EXPECT_EQ(U32(bytes, 4), 0xffffffffu);
  EXPECT_EQ(U32(bytes, 8), 16u);
  EXPECT_EQ(U32(bytes, 12), 0u);
  EXPECT_EQ(U32(bytes, 16), kSRTypeMap);
  EXPECT_EQ(U32(bytes, 20), 0xffffffffu);
  EXPECT_EQ(U32(bytes, 24), 0u);
  EXPECT_EQ(U32(bytes, 28), 1024u);
  EXPECT_EQ(bytes.find_first_not_of('\0', 32), std::string::npos);

  SRFile file{};
  ASSERT_EQ(Open(&file, "new.res", kSROpenRead), 0);
  EXPECT_EQ(file.tag, kSRFileTag);
  EXPECT_EQ(file.count, 0);
  // The slot is the room the map has in the file, in bytes, without its header. It depends on the
  // file and not on how many entries are in use.
  EXPECT_EQ(file.map_slot, 1024);
  EXPECT_EQ(file.map_offset, 16);
  EXPECT_EQ(SFGetPos(file.file), 0);
  SRPos pos;
  SRInitPos(&pos, kFdic, kSRAnyId);
  EXPECT_EQ(SRNextResource(&file, &pos), 1);
  // At the end the offset becomes -1, and asking again gives 1 again instead of starting over.
  EXPECT_EQ(pos.offset, -1);
  EXPECT_EQ(SRNextResource(&file, &pos), 1);
  EXPECT_EQ(SRCloseResFile(&file), 0);
  EXPECT_EQ(file.tag, 0u);
  // Opening for reading and closing must leave the file byte for byte as it was.
  EXPECT_EQ(Bytes("new.res"), bytes);
}

TEST_P(ResFile, MapSizesAndTheFileWithoutAMap) {
  struct Case {
    uint32_t flags;
    int32_t entries;
    size_t size;  // of the new file
    uint32_t map_offset;
  };
  // The size is 32 bytes of headers plus 16 per entry: 1 entry gives 48 and 100 give 1632. A count
  // of 0 falls back to 64 entries. Without a map just the 16-byte 'mapl' remains, with 0 as the
  // map's offset.
  const Case cases[] = {
      {kSRCreateReplace, 0, 1056, 16},
      {kSRCreateReplace, 64, 1056, 16},
      {kSRCreateReplace, 1, 48, 16},
      {kSRCreateReplace, 100, 1632, 16},
      {kSRCreateReplace | kSRCreateNoMap, -1, 16, 0},
  };
  for (const Case& c : cases) {
    ASSERT_EQ(Create("sizes.res", c.flags, c.entries), 0) << c.entries;
    const std::string bytes = Bytes("sizes.res");
    EXPECT_EQ(bytes.size(), c.size) << c.entries;
    EXPECT_EQ(U32(bytes, 8), c.map_offset) << c.entries;
  }
  // Without the replace flag an existing file stays as it is.
  EXPECT_EQ(Create("sizes.res", 0, -1), place_->ExistsStatus());
  // The last case left the 16-byte file without a map, and the refused creation must not have
  // touched it.
  EXPECT_EQ(Bytes("sizes.res").size(), 16u);
  // INT32_MAX / 8 is 268435455 entries; at 16 bytes each that makes 4294967280, more than a signed
  // 32-bit size can hold, so the count is refused.
  EXPECT_EQ(Create("toolarge.res", kSRCreateReplace, INT32_MAX / 8), kStatusBadArgument);

  // The file without a map: every record is appended, found by scanning, and closing writes no map.
  SRFile file{};
  ASSERT_EQ(Open(&file, "sizes.res"), 0);
  EXPECT_FALSE(BFIsValid(&file.map));
  ASSERT_EQ(Add(&file, kFdic, 7, "seven"), 0);
  ASSERT_EQ(Add(&file, kFdic, 7, "SEVEN"), 0);  // no map: no replacement either
  // The scan runs from the front and stops at the first match, so the older of the two equal
  // records wins.
  EXPECT_EQ(Load(&file, kFdic, 7), "seven");
  SRMapEntry entry;
  EXPECT_EQ(SRGetMapEntry(&file, 0, &entry), kStatusNotFound);
  EXPECT_EQ(SRRemoveResource(&file, kFdic, 7), kStatusNotFound);
  EXPECT_EQ(SRWriteMap(&file), kStatusNotFound);
  EXPECT_EQ(SRCloseResFile(&file), 0);
  const std::string bytes = Bytes("sizes.res");
  // Each record is a 16-byte header and 5 bytes of data, so the data start at 32 and at 16 + 21 +
  // 16 = 53.
  ASSERT_EQ(bytes.size(), 16u + 2 * (16 + 5));
  EXPECT_EQ(U32(bytes, 8), 0u);
  EXPECT_EQ(U32(bytes, 16), kFdic);
  EXPECT_EQ(bytes.substr(32, 5), "seven");
  EXPECT_EQ(bytes.substr(53, 5), "SEVEN");
}

TEST_P(ResFile, OneResourceLiesAt1056AndTheMapListsIt) {
  ASSERT_EQ(Create("one.res"), 0);
  SRFile file{};
  ASSERT_EQ(Open(&file, "one.res"), 0);
  const std::string data = Pattern(100, 1);
  ASSERT_EQ(Add(&file, kFdic, kDbsk, data), 0);
  // Adding changes the map in memory and sets this flag; the entry is checked in the file's bytes
  // after the close.
  EXPECT_NE(file.flags & kSRMapChanged, 0u);
  ASSERT_EQ(SRCloseResFile(&file), 0);

  const std::string bytes = Bytes("one.res");
  // 1056 + 16 + 100 = 1172: the record comes right after the map's full room, not after its last
  // used entry.
  ASSERT_EQ(bytes.size(), 1172u);
  EXPECT_EQ(U32(bytes, 1056), kFdic);
  EXPECT_EQ(U32(bytes, 1060), kDbsk);
  EXPECT_EQ(U32(bytes, 1064), 0u);
  EXPECT_EQ(U32(bytes, 1068), 100u);
  EXPECT_EQ(bytes.substr(1072), data);
  EXPECT_EQ(U32(bytes, 16), kSRTypeMap);
  EXPECT_EQ(U32(bytes, 24), 1u);
  EXPECT_EQ(U32(bytes, 28), 1024u);
  // A map entry is four words: type, id, offset of the record's header, and length of its data
  // without the header.
  EXPECT_EQ(U32(bytes, 32), kFdic);
  EXPECT_EQ(U32(bytes, 36), kDbsk);
  EXPECT_EQ(U32(bytes, 40), 1056u);
  EXPECT_EQ(U32(bytes, 44), 100u);
  // The unused entries stay zero, so the first nonzero byte after entry 0 belongs to the record's
  // header at 1056.
  EXPECT_EQ(bytes.find_first_not_of('\0', 48), 1056u);

  ASSERT_EQ(Open(&file, "one.res", kSROpenRead), 0);
  int32_t status = 0;
  EXPECT_EQ(Load(&file, kFdic, kDbsk, &status), data);
  EXPECT_EQ(status, 0);
  SRMapEntry entry;
  ASSERT_EQ(SRGetMapEntry(&file, 0, &entry), 0);
  EXPECT_EQ(std::tie(entry.type, entry.id, entry.offset, entry.length),
            std::make_tuple(kFdic, kDbsk, 1056u, 100u));
  EXPECT_EQ(SRGetMapEntry(&file, 1, &entry), kStatusBadArgument);
  EXPECT_EQ(SRGetMapEntry(&file, -1, &entry), kStatusBadArgument);
  // The find leaves the file on the data and returns the stored header.
  SRHeader key{kFdic, kSRAnyId, 0, 0};
  ASSERT_EQ(SRFindResource(&file, &key, kSRFindInMap), 0);
  EXPECT_EQ(std::tie(key.type, key.id, key.reserved, key.length),
            std::make_tuple(kFdic, kDbsk, 0u, 100u));
  char first[10];
  // Works without a seek because the find stopped just behind the header.
  ASSERT_EQ(SRReadData(&file, first, sizeof first), 0);
  EXPECT_EQ(std::string(first, sizeof first), data.substr(0, 10));
  EXPECT_EQ(Load(&file, kFdic, 1, &status), "");
  EXPECT_EQ(status, kStatusNotFound);
  EXPECT_EQ(Load(&file, kOzrc, kDbsk, &status), "");
  EXPECT_EQ(status, kStatusNotFound);
  // Read only: nothing can be added, and the map stays as it was.
  EXPECT_LT(Add(&file, kOzrc, 1, "x"), 0);
  EXPECT_EQ(file.count, 1);
  EXPECT_EQ(SRCloseResFile(&file), 0);
  EXPECT_EQ(Bytes("one.res"), bytes);
}

TEST_P(ResFile, SixtyFiveResourcesMoveTheMapToTheEndOfTheFile) {
  ASSERT_EQ(Create("many.res"), 0);
  SRFile file{};
  ASSERT_EQ(Open(&file, "many.res"), 0);
  // Tracks where the next record goes: 16 bytes of header and 10 + i of data each, so the 65
  // records end at 1056 + 3770 = 4826.
  int64_t end = 1056;
  for (int i = 0; i < 65; ++i) {
    ASSERT_EQ(Add(&file, kFdic, static_cast<uint32_t>(i), Pattern(10 + i, i)), 0) << i;
    end += 16 + 10 + i;
  }
  EXPECT_EQ(file.count, 65);
  // 64 entries fill 1024 bytes and the 65th needs 1040, so the buffer in memory grows to 2048. The
  // slot stays at 1024 because the map has not yet moved in the file.
  EXPECT_EQ(BFCapacity(&file.map), 2048);
  EXPECT_EQ(file.map_slot, 1024);
  ASSERT_EQ(SRCloseResFile(&file), 0);

  const std::string bytes = Bytes("many.res");
  // The close appends a new map behind the last record: 4826 + 16 + 2048 = 6890 bytes.
  ASSERT_EQ(static_cast<int64_t>(bytes.size()), end + 16 + 2048);
  // The link at the front has to follow the map, or the next open would look for it at 16.
  EXPECT_EQ(U32(bytes, 8), static_cast<uint32_t>(end));
  // The old map is a deleted record that remembers its type.
  EXPECT_EQ(U32(bytes, 16), kSRTypeDeleted);
  EXPECT_EQ(U32(bytes, 20), 0xffffffffu);
  EXPECT_EQ(U32(bytes, 24), kSRTypeMap);
  EXPECT_EQ(U32(bytes, 28), 1024u);
  const size_t map = static_cast<size_t>(end);
  EXPECT_EQ(U32(bytes, map), kSRTypeMap);
  EXPECT_EQ(U32(bytes, map + 8), 65u);
  EXPECT_EQ(U32(bytes, map + 12), 2048u);
  // Behind the 65 used entries the larger room is zero filled, just as in a new file.
  EXPECT_EQ(bytes.find_first_not_of('\0', map + 16 + 65 * 16), std::string::npos);

  ASSERT_EQ(Open(&file, "many.res", kSROpenRead), 0);
  EXPECT_EQ(file.map_offset, end);
  EXPECT_EQ(file.map_slot, 2048);
  for (int i = 0; i < 65; ++i) {
    EXPECT_EQ(Load(&file, kFdic, static_cast<uint32_t>(i)), Pattern(10 + i, i)) << i;
  }
  // A walk over deleted records finds the old map.
  SRPos pos;
  SRInitPos(&pos, kSRTypeDeleted, kSRAnyId);
  ASSERT_EQ(SRNextResource(&file, &pos), 0);
  EXPECT_EQ(pos.offset, 16);
  EXPECT_EQ(pos.header.reserved, kSRTypeMap);
  // There is one deleted record so far, the old map, so the second step reaches the end.
  EXPECT_EQ(SRNextResource(&file, &pos), 1);
  EXPECT_EQ(SRCloseResFile(&file), 0);

  // The next growth moves it again, from the end; nothing else moves.
  ASSERT_EQ(Open(&file, "many.res"), 0);
  // 64 more entries make 129, which need 2064 bytes; the 2048 of the second map are too few, and
  // the room grows by another 1024 to 3072.
  for (int i = 65; i < 129; ++i) ASSERT_EQ(Add(&file, kOzrc, static_cast<uint32_t>(i), "x"), 0);
  ASSERT_EQ(SRCloseResFile(&file), 0);
  ASSERT_EQ(Open(&file, "many.res", kSROpenRead), 0);
  EXPECT_EQ(file.count, 129);
  EXPECT_EQ(file.map_slot, 3072);
  EXPECT_EQ(Load(&file, kFdic, 64), Pattern(74, 64));
  EXPECT_EQ(Load(&file, kOzrc, 128), "x");
  EXPECT_EQ(SRCloseResFile(&file), 0);
}

TEST_P(ResFile, AFileKeptInMemoryIsWrittenBackWithItsMovedMap) {
  ASSERT_EQ(Create("memory.res"), 0);
  SRFile file{};
  ASSERT_EQ(Open(&file, "memory.res", kSROpenReadWrite | kSROpenInMemory), 0);
  for (int i = 0; i < 65; ++i) {
    ASSERT_EQ(Add(&file, kOzrc, static_cast<uint32_t>(i), Pattern(5, i)), 0) << i;
  }
  // The length goes from 5 to 9, so the old entry stays as a deleted one and the count reaches 66.
  ASSERT_EQ(Add(&file, kOzrc, 3, Pattern(9, 99)), 0);  // deleted and appended
  // Nothing reaches the file before it is closed.
  if (place_->HoldsInMemory()) {
    // Still just the link and the empty map.
    EXPECT_EQ(Bytes("memory.res").size(), 1056u);
  }
  ASSERT_EQ(SRCloseResFile(&file), 0);
  // 65 records of 21 bytes and the replacement of 25 make 1390, so the map lands at 2446 and the
  // file is 4510 bytes long.
  const size_t records = 65 * (16 + 5) + 16 + 9;
  EXPECT_EQ(Bytes("memory.res").size(), 1056 + records + 16 + 2048);
  ASSERT_EQ(Open(&file, "memory.res", kSROpenRead), 0);
  EXPECT_EQ(file.count, 66);
  EXPECT_EQ(file.map_offset, static_cast<int32_t>(1056 + records));
  EXPECT_EQ(Load(&file, kOzrc, 64), Pattern(5, 64));
  EXPECT_EQ(Load(&file, kOzrc, 3), Pattern(9, 99));
  EXPECT_EQ(SRCloseResFile(&file), 0);
}

// ---- The placement rule -------------------------------------------------------------------------

TEST_P(ResFile, AReplacementOfTheSameLengthStaysInPlaceAnotherLengthDeletesAndAppends) {
  struct Case {
    size_t new_length;
    bool in_place;
  };
  // The 60 matters as much as the 140: a shorter replacement would fit into the old space but is
  // not put there.
  for (const Case& c : {Case{100, true}, Case{60, false}, Case{140, false}}) {
    ASSERT_EQ(Create("replace.res"), 0);
    SRFile file{};
    ASSERT_EQ(Open(&file, "replace.res"), 0);
    ASSERT_EQ(Add(&file, kFdic, kDbsk, Pattern(100, 1)), 0);
    ASSERT_EQ(Add(&file, kOzrc, 2, Pattern(30, 2)), 0);
    ASSERT_EQ(SRCloseResFile(&file), 0);
    // Two records of 116 and 46 bytes behind the map: 1056 + 162 = 1218.
    const size_t before = Bytes("replace.res").size();

    ASSERT_EQ(Open(&file, "replace.res"), 0);
    const std::string data = Pattern(c.new_length, 9);
    ASSERT_EQ(Add(&file, kFdic, kDbsk, data), 0) << c.new_length;
    ASSERT_EQ(SRCloseResFile(&file), 0);
    const std::string bytes = Bytes("replace.res");
    ASSERT_EQ(Open(&file, "replace.res", kSROpenRead), 0);
    EXPECT_EQ(Load(&file, kFdic, kDbsk), data);
    EXPECT_EQ(Load(&file, kOzrc, 2), Pattern(30, 2));
    SRMapEntry first;
    ASSERT_EQ(SRGetMapEntry(&file, 0, &first), 0);
    if (c.in_place) {
      EXPECT_EQ(bytes.size(), before);
      EXPECT_EQ(file.count, 2);
      EXPECT_EQ(first.type, kFdic);
      EXPECT_EQ(bytes.substr(1072, 100), data);
    } else {
      // Growth is a whole new record, header included: 1218 + 76 = 1294 for 60 bytes and 1218 +
      // 156 = 1374 for 140. The space of the old record is not given back.
      EXPECT_EQ(bytes.size(), before + 16 + c.new_length);
      // A deleted entry keeps its place in the map and still counts, so the two live resources
      // come with three entries.
      EXPECT_EQ(file.count, 3);
      // The old record and its entry are deleted; the new one is the last entry, at the old end.
      EXPECT_EQ(std::tie(first.type, first.offset, first.length),
                std::make_tuple(kSRTypeDeleted, 1056u, 100u));
      EXPECT_EQ(U32(bytes, 1056), kSRTypeDeleted);
      EXPECT_EQ(U32(bytes, 1060), kDbsk);
      // Deletion overwrites the type and keeps the old one in the reserved word; id and length
      // stay, so a walk can still step over the record.
      EXPECT_EQ(U32(bytes, 1064), kFdic);
      EXPECT_EQ(U32(bytes, 1068), 100u);
      SRMapEntry last;
      ASSERT_EQ(SRGetMapEntry(&file, 2, &last), 0);
      EXPECT_EQ(std::tie(last.type, last.id, last.offset, last.length),
                std::make_tuple(kFdic, kDbsk, static_cast<uint32_t>(before),
                                static_cast<uint32_t>(c.new_length)));
    }
    EXPECT_EQ(SRCloseResFile(&file), 0);
  }
}

TEST_P(ResFile, ADeletedRecordOfExactlyTheSameLengthIsReused) {
  ASSERT_EQ(Create("reuse.res"), 0);
  SRFile file{};
  ASSERT_EQ(Open(&file, "reuse.res"), 0);
  ASSERT_EQ(Add(&file, kFdic, 1, Pattern(50, 1)), 0);
  ASSERT_EQ(Add(&file, kFdic, 2, Pattern(30, 2)), 0);
  ASSERT_EQ(SRRemoveResource(&file, kFdic, 1), 0);
  int32_t status = 0;
  EXPECT_EQ(Load(&file, kFdic, 1, &status), "");
  EXPECT_EQ(status, kStatusNotFound);
  // Removing twice fails the second time, because the entry no longer carries the type that is
  // looked for.
  EXPECT_EQ(SRRemoveResource(&file, kFdic, 1), kStatusNotFound);
  // 1056 + 66 + 46 = 1168. Removing the first record did not shorten the file.
  const int32_t end = SFGetEOF(file.file);

  // Another length does not fit the hole: appended.
  ASSERT_EQ(Add(&file, kOzrc, 3, Pattern(49, 3)), 0);
  EXPECT_EQ(SFGetEOF(file.file), end + 16 + 49);
  // Exactly its length: the deleted record's place and map entry.
  ASSERT_EQ(Add(&file, kDbn, 4, Pattern(50, 4)), 0);
  EXPECT_EQ(SFGetEOF(file.file), end + 16 + 49);
  // Taking over the deleted entry keeps the count at 3 where an append would have made it 4.
  EXPECT_EQ(file.count, 3);
  SRMapEntry entry;
  ASSERT_EQ(SRGetMapEntry(&file, 0, &entry), 0);
  EXPECT_EQ(std::tie(entry.type, entry.id, entry.offset, entry.length),
            std::make_tuple(kDbn, 4u, 1056u, 50u));
  ASSERT_EQ(SRCloseResFile(&file), 0);

  ASSERT_EQ(Open(&file, "reuse.res", kSROpenRead), 0);
  EXPECT_EQ(Load(&file, kDbn, 4), Pattern(50, 4));
  EXPECT_EQ(Load(&file, kFdic, 2), Pattern(30, 2));
  EXPECT_EQ(Load(&file, kOzrc, 3), Pattern(49, 3));
  EXPECT_EQ(SRCloseResFile(&file), 0);
  const std::string bytes = Bytes("reuse.res");
  EXPECT_EQ(U32(bytes, 1056), kDbn);
  // This word held the old type while the record was deleted; reuse must clear it again.
  EXPECT_EQ(U32(bytes, 1064), 0u);
}

TEST_P(ResFile, RemovalRefusesBookkeepingTypesAndNeedsTheRecordToMatchItsEntry) {
  ASSERT_EQ(Create("remove.res"), 0);
  SRFile file{};
  ASSERT_EQ(Open(&file, "remove.res"), 0);
  ASSERT_EQ(Add(&file, kFdic, 1, "one"), 0);
  // The map and its link are kept up by the layer itself, so callers may neither add nor remove
  // records of these types.
  for (uint32_t type : {kSRTypeMapLink, kSRTypeMap, kSRTypeDeleted}) {
    EXPECT_EQ(SRRemoveResource(&file, type, kSRAnyId), kStatusBadArgument);
    EXPECT_EQ(Add(&file, type, 1, "bookkeeping"), kStatusBadArgument);
  }
  EXPECT_EQ(SRRemoveResource(&file, kOzrc, 1), kStatusNotFound);
  // A record that does not carry the type its entry names is not deleted.
  const char other[4] = {'x', 'x', 'x', 'x'};
  // Overwrites the record's type in the file behind the layer's back, while the map in memory
  // still says 'fdic' at 1056.
  ASSERT_EQ(SFWriteAll(file.file, other, 4, kSFFromStart, 1056), 0);
  EXPECT_EQ(SRRemoveResource(&file, kFdic, 1), kStatusBadArgument);
  SRMapEntry entry;
  ASSERT_EQ(SRGetMapEntry(&file, 0, &entry), 0);
  // The refused removal must leave the entry as it was, so that map and file are not driven
  // further apart.
  EXPECT_EQ(entry.type, kFdic);
  // Nor is it written over in place, nor found by the map.
  EXPECT_EQ(Add(&file, kFdic, 1, "ONE"), kSRStatusDamaged);
  int32_t status = 0;
  EXPECT_EQ(Load(&file, kFdic, 1, &status), "");
  // A listed entry whose record disagrees counts as damage and is told apart from a resource that
  // does not exist.
  EXPECT_EQ(status, kSRStatusDamaged);
  EXPECT_EQ(SRCloseResFile(&file), 0);
}

TEST_P(ResFile, UpdatesHalvesAndBytesWriteWhereThePlacementRuleSays) {
  ASSERT_EQ(Create("write.res"), 0);
  SRFile file{};
  ASSERT_EQ(Open(&file, "write.res"), 0);
  // The halves: the header placed, the data written after it.
  const SRHeader header{kFdic, 5, 0, 8};
  // The header's length of 8 settles the placement before any data is seen. The data is then
  // written where the header left the file, so nothing may move the position between the two
  // calls.
  ASSERT_EQ(SRWriteResourceHeader(&file, &header), 0);
  ASSERT_EQ(SRWriteResourceData(&file, "12345678", 8), 0);
  ASSERT_EQ(SRWriteResource(&file, kOzrc, 6, 0, "abc", 3), 0);
  EXPECT_EQ(Load(&file, kFdic, 5), "12345678");
  EXPECT_EQ(Load(&file, kOzrc, 6), "abc");
  // Update in place keeps the stored length.
  SRHeader key{kFdic, 5, 0, 0};
  const int32_t end = SFGetEOF(file.file);
  ASSERT_EQ(SRUpdateResource(&file, &key, "ABCDEFGH"), 0);
  // The update takes no length and writes as many bytes as the stored record has, so the caller's
  // buffer must hold at least that many. The key went in with 0 and comes back with 8.
  EXPECT_EQ(key.length, 8u);
  EXPECT_EQ(SFGetEOF(file.file), end);
  EXPECT_EQ(Load(&file, kFdic, 5), "ABCDEFGH");
  SRHeader missing{kFdic, 99, 0, 0};
  // An update never turns into an add: the missing resource is reported and nothing is written.
  EXPECT_EQ(SRUpdateResource(&file, &missing, "x"), kStatusNotFound);
  // A resource of no bytes.
  ASSERT_EQ(Add(&file, kDbn, 0, ""), 0);
  int32_t status = -1;
  // The text is empty for success and failure alike; the status, preset to -1, is what shows that
  // the load worked.
  EXPECT_EQ(Load(&file, kDbn, 0, &status), "");
  EXPECT_EQ(status, 0);
  ASSERT_EQ(SRCloseResFile(&file), 0);
  // A resource of no bytes still takes a 16-byte header.
  EXPECT_EQ(Bytes("write.res").size(), static_cast<size_t>(end + 16));
}

TEST_P(ResFile, ReadingIntoBuffersAndAppending) {
  ASSERT_EQ(Create("read.res"), 0);
  SRFile file{};
  ASSERT_EQ(Open(&file, "read.res"), 0);
  ASSERT_EQ(Add(&file, kFdic, 1, "0123456789"), 0);
  ASSERT_EQ(Add(&file, kFdic, 2, "abc"), 0);

  char buf[16];
  std::memset(buf, '.', sizeof buf);
  // The buffer's size limits the copy, and the result is the number of bytes copied, not the 10
  // that are stored.
  EXPECT_EQ(SRReadResourceInto(&file, kFdic, 1, buf, 4), 4);
  EXPECT_EQ(std::string(buf, 5), "0123.");
  EXPECT_EQ(SRReadResourceInto(&file, kFdic, 2, buf, sizeof buf), 3);
  // Nothing is written behind the data, not even a terminator: the fourth character is the '3'
  // left by the call before.
  EXPECT_EQ(std::string(buf, 4), "abc3");
  EXPECT_EQ(SRReadResourceInto(&file, kFdic, 3, buf, sizeof buf), kStatusNotFound);

  BFBuffer buffer{};
  ASSERT_EQ(BFNew(&buffer, 0, 4), 0);
  int32_t length = -1;
  SRHeader key{kFdic, 2, 0, 0};
  // The flag chooses between replacing the buffer's content (false) and adding to it (true). The
  // length reported is that of the resource alone: 3, then 10, while the buffer holds 13.
  ASSERT_EQ(SRAppendResource(&file, &key, kSRFindInMap, &buffer, false, &length), 0);
  EXPECT_EQ(length, 3);
  // The key is rebuilt before each call instead of being reused, since a find writes the stored
  // header into it.
  key = SRHeader{kFdic, 1, 0, 0};
  ASSERT_EQ(SRAppendResource(&file, &key, kSRFindInMap, &buffer, true, &length), 0);
  EXPECT_EQ(length, 10);
  ASSERT_EQ(BFLength(&buffer), 13);
  EXPECT_EQ(std::string(static_cast<const char*>(BFLock(&buffer, 0)), 13), "abc0123456789");
  BFUnlock(&buffer);
  key = SRHeader{kFdic, 2, 0, 0};
  ASSERT_EQ(SRAppendResource(&file, &key, kSRFindInMap, &buffer, false, &length), 0);
  EXPECT_EQ(BFLength(&buffer), 3);
  key = SRHeader{kFdic, 7, 0, 0};
  EXPECT_EQ(SRAppendResource(&file, &key, kSRFindInMap, &buffer, true, &length), kStatusNotFound);
  // A search that finds nothing must leave the buffer's earlier content alone.
  EXPECT_EQ(BFLength(&buffer), 3);
  BFDispose(&buffer);
  EXPECT_EQ(SRCloseResFile(&file), 0);
}

// ---- Finding by scanning ------------------------------------------------------------------------

TEST_P(ResFile, TheScanFindsWhatTheMapLacks) {
  ASSERT_EQ(Create("scan.res"), 0);
  SRFile file{};
  ASSERT_EQ(Open(&file, "scan.res"), 0);
  ASSERT_EQ(Add(&file, kFdic, 1, "listed"), 0);
  ASSERT_EQ(SRCloseResFile(&file), 0);
  // A record after the map that the map does not list.
  std::string bytes = Bytes("scan.res");
  // The listed record takes 16 + 6 bytes from 1056, so the hidden one starts at 1078 with its data
  // at 1094.
  const size_t hidden = bytes.size();
  PutHeader(&bytes, kOzrc, 9, 0, 6);
  bytes += "hidden";
  PutBytes("scan.res", bytes);

  ASSERT_EQ(Open(&file, "scan.res", kSROpenRead), 0);
  EXPECT_EQ(file.count, 1);
  // The load looks in the map first and, finding no entry, goes on to scan the file.
  EXPECT_EQ(Load(&file, kOzrc, 9), "hidden");
  EXPECT_EQ(static_cast<size_t>(SFGetPos(file.file)), hidden + 16 + 6);

  struct Case {
    int32_t from;  // position before the find
    uint32_t flags;
    SRHeader key;
    int32_t status;
    int32_t after;  // position after a successful find
  };
  const int32_t h = static_cast<int32_t>(hidden);
  // A scan goes forward from the current position and does not wrap round, so 'fdic' 1 at 1056 is
  // not found from 1078. With wildcards a scan from 0 stops at once on 'mapl' and leaves the file
  // at 16.
  const Case cases[] = {
      // The scan from the start meets the bookkeeping records too.
      {0, kSRFindScan, {kSRAnyType, kSRAnyId, 0, 0}, 0, 16},
      {0, kSRFindScan, {kOzrc, 9, 0, 0}, 0, h + 16},
      {1056, kSRFindScan, {kOzrc, kSRAnyId, 0, 0}, 0, h + 16},
      {h, kSRFindScan, {kFdic, 1, 0, 0}, kStatusNotFound, 0},
      // Flags 0: the record at the position only.
      {0, kSRFindHere, {kOzrc, 9, 0, 0}, kStatusNotFound, 0},
      {h, kSRFindHere, {kOzrc, 9, 0, 0}, 0, h + 16},
      {1056, kSRFindHere, {kFdic, kSRAnyId, 0, 0}, 0, 1072},
      // The map first, wherever the position is.
      {h, kSRFindInMap, {kFdic, 1, 0, 0}, 0, 1072},
      {h, kSRFindInMap, {kOzrc, 8, 0, 0}, kStatusNotFound, 0},
  };
  for (const Case& c : cases) {
    // Each find moves the file, so the position is set again for each case.
    ASSERT_EQ(SFSetPos(file.file, kSFFromStart, c.from), 0);
    SRHeader key = c.key;
    EXPECT_EQ(SRFindResource(&file, &key, c.flags), c.status) << c.from << " " << c.flags;
    // The position after a failed find is left open; callers must not count on it.
    if (c.status == 0) {
      EXPECT_EQ(SFGetPos(file.file), c.after) << c.from << " " << c.flags;
    }
  }
  EXPECT_EQ(SRCloseResFile(&file), 0);
}

// ---- Walking ------------------------------------------------------------------------------------

TEST_P(ResFile, AWalkVisitsEveryRecordInFileOrderThroughItsFilters) {
  ASSERT_EQ(Create("walk.res"), 0);
  SRFile file{};
  ASSERT_EQ(Open(&file, "walk.res"), 0);
  ASSERT_EQ(Add(&file, kFdic, 1, "a"), 0);
  ASSERT_EQ(Add(&file, kOzrc, 1, "bb"), 0);
  ASSERT_EQ(Add(&file, kFdic, 2, "ccc"), 0);
  ASSERT_EQ(Add(&file, kFdic, 1, "dddd"), 0);  // the first 'fdic' 1 becomes 'rdel'

  struct Case {
    uint32_t type, id;
    std::vector<std::pair<int32_t, uint32_t>> visits;  // offset, type
  };
  // The records take 17, 18, 19 and 20 bytes from 1056 on, hence 1073, 1091 and 1110. A deleted
  // record keeps its id, so a search for id 1 with any type still meets it at 1056, while a search
  // for 'fdic' passes it by.
  const Case cases[] = {
      {kSRAnyType,
       kSRAnyId,
       {{0, kSRTypeMapLink},
        {16, kSRTypeMap},
        {1056, kSRTypeDeleted},
        {1073, kOzrc},
        {1091, kFdic},
        {1110, kFdic}}},
      {kFdic, kSRAnyId, {{1091, kFdic}, {1110, kFdic}}},
      {kSRAnyType, 1, {{1056, kSRTypeDeleted}, {1073, kOzrc}, {1110, kFdic}}},
      {kDbn, kSRAnyId, {}},
  };
  for (const Case& c : cases) {
    SRPos pos;
    SRInitPos(&pos, c.type, c.id);
    std::vector<std::pair<int32_t, uint32_t>> visits;
    int32_t status;
    // 0 means a record was found, 1 the end of the file, and a negative value a failure.
    while ((status = SRNextResource(&file, &pos)) == 0) {
      visits.emplace_back(pos.offset, pos.header.type);
      // The file is on the record's data.
      EXPECT_EQ(SFGetPos(file.file), pos.offset + 16);
    }
    EXPECT_EQ(status, 1);
    EXPECT_EQ(visits, c.visits) << FourCharCodeText(c.type);
  }

  // For-each: the same visits, a negative answer stopping the walk.
  struct Seen {
    std::vector<std::pair<int32_t, std::string>> items;
    // The list's size never equals -1, so by default the walk runs to the end.
    int stop_after = -1;
  };
  // Reading the data moves the file's position inside the callback, and the walk must still reach
  // the next record. The -7 is an arbitrary negative value that has to come back to the caller
  // unchanged.
  auto collect = [](SRFile* f, const SRHeader* h, int32_t offset, void* context) -> int32_t {
    Seen* seen = static_cast<Seen*>(context);
    std::string data(h->length, '\0');
    EXPECT_EQ(SRReadData(f, data.data(), static_cast<int32_t>(h->length)), 0);
    seen->items.emplace_back(offset, data);
    return static_cast<int>(seen->items.size()) == seen->stop_after ? -7 : 0;
  };
  Seen seen;
  const SRHeader key{kFdic, kSRAnyId, 0, 0};
  EXPECT_EQ(SRForEachResource(&file, &key, collect, &seen), 0);
  EXPECT_EQ(seen.items,
            (std::vector<std::pair<int32_t, std::string>>{{1091, "ccc"}, {1110, "dddd"}}));
  seen = Seen{};
  seen.stop_after = 1;
  // A null key visits all records, so the single visit before the stop is 'mapl', which has no
  // data.
  EXPECT_EQ(SRForEachResource(&file, nullptr, collect, &seen), -7);
  EXPECT_EQ(seen.items.size(), 1u);
  EXPECT_EQ(SRCloseResFile(&file), 0);
}

// ---- Byte order ---------------------------------------------------------------------------------

TEST_P(ResFile, FilesThatAreNoResourceFilesOrInTheWrongOrderAreRefused) {
  ASSERT_EQ(Create("native.res"), 0);
  std::string wrong_order;
  // A complete file in its smallest form: one 'mapl' in the other byte order that names no map. It
  // can be opened, provided the caller asks for that order.
  PutHeader(&wrong_order, kSRTypeMapLink, kSRBookkeepingId, 0, 0, true);
  // One byte less than the header each resource file starts with.
  std::string short_one = Bytes("native.res").substr(0, 15);
  std::string other_type;
  // A well-formed header, but a file has to begin with 'mapl'.
  PutHeader(&other_type, kSRTypeMap, kSRBookkeepingId, 0, 0);

  struct Case {
    const char* name;
    uint32_t flags;
    int32_t status;
  };
  PutBytes("wrong.res", wrong_order);
  PutBytes("short.res", short_one);
  PutBytes("other.res", other_type);
  PutBytes("empty.res", "");
  const Case cases[] = {
      {"native.res", kSROpenRead | kSROtherByteOrder, kStatusBadArgument},  // reads 'lpam'
      {"wrong.res", kSROpenRead, kStatusBadArgument},
      {"wrong.res", kSROpenRead | kSROtherByteOrder, 0},
      {"short.res", kSROpenRead, kStatusBadArgument},
      {"other.res", kSROpenRead, kStatusBadArgument},
      {"empty.res", kSROpenRead, kStatusBadArgument},
      {"missing.res", kSROpenRead, kStatusFileNotFound},
  };
  for (const Case& c : cases) {
    SRFile file{};
    EXPECT_EQ(Open(&file, c.name, c.flags), c.status) << c.name;
    if (c.status == 0) {
      EXPECT_EQ(SRCloseResFile(&file), 0);
    } else {
      // A failed open leaves the record closed and without a handle, so the caller has nothing to
      // clean up.
      EXPECT_EQ(file.tag, 0u);
      EXPECT_EQ(file.file, nullptr);
    }
  }
  // Also catches a handle that was opened for the header check and not released on refusal.
  EXPECT_EQ(FAOpenCount(), open_before_);
}

TEST_P(ResFile, FilesInTheOtherByteOrderConvertHeadersAndMapButNotData) {
  // Made by the layer...
  ASSERT_EQ(Create("other.res", kSRCreateReplace | kSROtherByteOrder), 0);
  SRFile file{};
  ASSERT_EQ(Open(&file, "other.res", kSROpenReadWrite | kSROtherByteOrder), 0);
  ASSERT_EQ(Add(&file, kFdic, kDbsk, "\x01\x02\x03\x04"), 0);
  ASSERT_EQ(Add(&file, kOzrc, 1, "abc"), 0);
  ASSERT_EQ(Add(&file, kOzrc, 1, "xyz"), 0);        // in place
  ASSERT_EQ(Add(&file, kFdic, kDbsk, "12345"), 0);  // deleted and appended
  ASSERT_EQ(SRCloseResFile(&file), 0);
  const std::string bytes = Bytes("other.res");
  EXPECT_EQ(U32(bytes, 0, true), kSRTypeMapLink);
  EXPECT_EQ(U32(bytes, 8, true), 16u);
  // The in-place replacement added no entry: the deleted 'fdic', the 'ozrc' and the appended
  // 'fdic' make three.
  EXPECT_EQ(U32(bytes, 24, true), 3u);
  EXPECT_EQ(U32(bytes, 28, true), 1024u);
  EXPECT_EQ(U32(bytes, 32, true), kSRTypeDeleted);
  EXPECT_EQ(U32(bytes, 40, true), 1056u);
  EXPECT_EQ(U32(bytes, 1056, true), kSRTypeDeleted);
  EXPECT_EQ(U32(bytes, 1064, true), kFdic);
  // The data bytes stay in the order they were given; just the words of headers and map are turned
  // round.
  EXPECT_EQ(bytes.substr(1072, 4), "\x01\x02\x03\x04");
  // The first record ends at 1056 + 16 + 4 = 1076, which puts this data at 1092.
  EXPECT_EQ(bytes.substr(1076 + 16, 3), "xyz");

  // ...and by hand: 'mapl', a map of two entries, two records.
  std::string hand;
  // The map's room of 64 bytes holds two entries and 32 zero bytes, so the first record starts at
  // 32 + 64 = 96 and the second at 96 + 16 + 3 = 115. Map entries have the same four words as a
  // header, which lets the same helper write them with the offset in the third place.
  PutHeader(&hand, kSRTypeMapLink, kSRBookkeepingId, 16, 0, true);
  PutHeader(&hand, kSRTypeMap, kSRBookkeepingId, 2, 64, true);
  PutHeader(&hand, kFdic, 7, 96, 3, true);
  PutHeader(&hand, kOzrc, 8, 115, 0, true);
  hand += std::string(32, '\0');
  PutHeader(&hand, kFdic, 7, 0, 3, true);
  hand += "BIG";
  PutHeader(&hand, kOzrc, 8, 0, 0, true);
  PutBytes("hand.res", hand);

  for (const char* name : {"other.res", "hand.res"}) {
    EXPECT_EQ(Open(&file, name, kSROpenRead), kStatusBadArgument) << name;
    ASSERT_EQ(Open(&file, name, kSROpenRead | kSROtherByteOrder), 0) << name;
    SRMapEntry entry;
    // Entry 1 is the 'ozrc' in both files, although entry 0 is a deleted record in one and a live
    // one in the other.
    ASSERT_EQ(SRGetMapEntry(&file, 1, &entry), 0);
    EXPECT_EQ(entry.type, kOzrc);
    if (std::string(name) == "other.res") {
      EXPECT_EQ(Load(&file, kFdic, kDbsk), "12345");
      EXPECT_EQ(Load(&file, kOzrc, 1), "xyz");
    } else {
      EXPECT_EQ(Load(&file, kFdic, 7), "BIG");
      int32_t status = -1;
      EXPECT_EQ(Load(&file, kOzrc, 8, &status), "");
      // The second record has no data, so the file ends with its header at 131.
      EXPECT_EQ(status, 0);
      SRPos pos;
      SRInitPos(&pos, kOzrc, kSRAnyId);
      ASSERT_EQ(SRNextResource(&file, &pos), 0);
      EXPECT_EQ(pos.offset, 115);
      EXPECT_EQ(pos.header.id, 8u);
    }
    EXPECT_EQ(SRCloseResFile(&file), 0);
  }
}

// ---- Closed records -----------------------------------------------------------------------------

TEST_P(ResFile, EveryOperationRefusesARecordThatIsNotOpen) {
  // A zeroed record has no valid tag and counts as closed.
  SRFile closed{};
  SRHeader key{kFdic, 1, 0, 0};
  MBHandle block = nullptr;
  int32_t length = 0;
  char buf[4];
  BFBuffer buffer{};
  ASSERT_EQ(BFNew(&buffer, 0, 0), 0);
  SRPos pos;
  SRInitPos(&pos, kSRAnyType, kSRAnyId);
  SRMapEntry entry;
  unsigned char record[20] = {};
  auto nothing = [](SRFile*, const SRHeader*, int32_t, void*) -> int32_t { return 0; };
  // The calls run in the order written, so the number in a failure message is the position in this
  // list, from 0.
  const int32_t results[] = {
      SRCloseResFile(&closed),
      SRFindResource(&closed, &key, kSRFindInMap),
      SRGetResource(&closed, &key, kSRFindInMap, &block),
      SRLoadResource(&closed, kFdic, 1, &block, &length),
      SRReadResourceInto(&closed, kFdic, 1, buf, sizeof buf),
      SRAppendResource(&closed, &key, kSRFindInMap, &buffer, false, &length),
      SRReadData(&closed, buf, 1),
      SRGetMapEntry(&closed, 0, &entry),
      SRNextResource(&closed, &pos),
      SRForEachResource(&closed, nullptr, nothing, nullptr),
      SRAddResource(&closed, record, 0),
      SRWriteResourceHeader(&closed, &key),
      SRWriteResourceData(&closed, buf, 1),
      SRWriteResource(&closed, kFdic, 1, 0, buf, 1),
      SRAddResourceBytes(&closed, kFdic, 1, buf, 1),
      SRUpdateResource(&closed, &key, buf),
      SRRemoveResource(&closed, kFdic, 1),
      SRWriteMap(&closed),
      SRCloseResFile(nullptr),
  };
  for (size_t i = 0; i < std::size(results); ++i) {
    EXPECT_EQ(results[i], kStatusBadArgument) << "operation " << i;
  }
  // Neither of the two loading calls may hand out a block when it refuses.
  EXPECT_EQ(block, nullptr);
  BFDispose(&buffer);

  // A record closed once is refused the second time.
  ASSERT_EQ(Create("twice.res"), 0);
  SRFile file{};
  ASSERT_EQ(Open(&file, "twice.res"), 0);
  EXPECT_EQ(SRCloseResFile(&file), 0);
  // Closing clears the tag, so the second call is refused before it can use the old handle.
  EXPECT_EQ(SRCloseResFile(&file), kStatusBadArgument);
}

// ---- Damaged files ------------------------------------------------------------------------------

// A record of the fixture file: (type, id) with its data, at `offset`.
struct Record {
  uint32_t type, id;
  std::string data;
  size_t offset;
};

// Builds the fixture: three resources, one replaced by another length (a deleted record).
std::vector<Record> MakeFixture(SRFile* file) {
  // The second 'ozrc' 1 is 50 bytes where the first was 40, so the first stays at 1172 as a
  // deleted record of 56 bytes. The list returned leaves it out and follows file order; the
  // cutting test takes the end of the file from its last element.
  EXPECT_EQ(SRAddResourceBytes(file, kFdic, kDbsk, Pattern(100, 1).data(), 100), 0);
  EXPECT_EQ(SRAddResourceBytes(file, kOzrc, 1, Pattern(40, 2).data(), 40), 0);
  EXPECT_EQ(SRAddResourceBytes(file, kDbn, 1, Pattern(6, 3).data(), 6), 0);
  EXPECT_EQ(SRAddResourceBytes(file, kOzrc, 1, Pattern(50, 4).data(), 50), 0);
  return {{kFdic, kDbsk, Pattern(100, 1), 1056},
          {kDbn, 1, Pattern(6, 3), 1056 + 116 + 56},
          {kOzrc, 1, Pattern(50, 4), 1056 + 116 + 56 + 22}};
}

// Statuses a damaged file may give: success, the end of a walk, and the named failures. Above all
// never kStatusOutOfMemory: no length from the file is ever allocated without being checked.
bool Allowed(int32_t status) {
  // The 1 is the walk's answer at its end, not a failure.
  static const std::set<int32_t> allowed = {
      0, 1, kStatusNotFound, kStatusBadArgument, kStatusEndOfFile, kSRStatusDamaged};
  return allowed.count(status) != 0;
}

// Uses every reading operation on an open damaged file; the walk must end within the file.
void ReadEverything(SRFile* file, const std::vector<Record>& records, size_t file_size) {
  for (const Record& r : records) {
    MBHandle block = nullptr;
    int32_t length = 0;
    int32_t status = SRLoadResource(file, r.type, r.id, &block, &length);
    EXPECT_TRUE(Allowed(status)) << status;
    if (status == 0) {
      // Data read out of a file cannot be longer than the file, so a larger block means a damaged
      // length was believed.
      EXPECT_LE(MBGetSize(block), file_size);
    }
    MBDispose(block);
    SRHeader key{r.type, r.id, 0, 0};
    // The scan starts at the current position, which the load above has moved, so it is set back
    // to the front.
    ASSERT_EQ(SFSetPos(file->file, kSFFromStart, 0), 0);
    EXPECT_TRUE(Allowed(SRFindResource(file, &key, kSRFindScan)));
  }
  SRPos pos;
  SRInitPos(&pos, kSRAnyType, kSRAnyId);
  int32_t status = 0;
  size_t steps = 0;
  while ((status = SRNextResource(file, &pos)) == 0) {
    // A record takes at least its 16-byte header, so a file of N bytes holds at most N / 16 of
    // them. More steps mean that a damaged length sent the walk back or left it standing still.
    ASSERT_LE(++steps, file_size / 16 + 1) << "the walk does not end";
  }
  EXPECT_TRUE(Allowed(status)) << status;
}

TEST_P(ResFile, AFileCutShortAtAnyOffsetOpensOrFailsCleanly) {
  ASSERT_EQ(Create("whole.res"), 0);
  SRFile file{};
  ASSERT_EQ(Open(&file, "whole.res"), 0);
  const std::vector<Record> records = MakeFixture(&file);
  ASSERT_EQ(SRCloseResFile(&file), 0);
  const std::string whole = Bytes("whole.res");
  // 1250 + 16 + 50 = 1316: the last listed record ends the file, so the sweep below also cuts into
  // its data.
  ASSERT_EQ(whole.size(), records.back().offset + 16 + 50);

  // Each length read from the file, and from a whole image of it in memory.
  for (const uint32_t mode : {kSROpenRead, kSROpenRead | kSROpenInMemory}) {
    for (size_t cut = 0; cut < whole.size(); ++cut) {
      PutBytes("cut.res", whole.substr(0, cut));
      int32_t status = Open(&file, "cut.res", mode);
      // Without a whole first header the file cannot be told to be a resource file at all.
      if (cut < 16) {
        EXPECT_EQ(status, kStatusBadArgument) << cut;
        // Nothing was opened, so there is nothing to close.
        continue;
      }
      // 'mapl' is whole and names a map at 16 whose room runs to 1056; at 1055 bytes its last byte
      // is still missing.
      if (cut < 1056) {
        // The map cannot be read in full.
        EXPECT_EQ(status, kStatusEndOfFile) << cut;
        continue;
      }
      ASSERT_EQ(status, 0) << cut;
      for (const Record& r : records) {
        int32_t loaded = 0;
        std::string data = Load(&file, r.type, r.id, &loaded);
        // A resource loads only if its last byte is there: 'DB_N' 1 at 1228 needs a cut of 1228 +
        // 16 + 6 = 1250 or more. Below that the map still lists it, so the answer is the end of
        // the file and not that it was not found.
        if (r.offset + 16 + r.data.size() <= cut) {
          EXPECT_EQ(loaded, 0) << cut;
          EXPECT_EQ(data, r.data) << cut;
        } else {
          EXPECT_EQ(loaded, kStatusEndOfFile) << cut;
        }
      }
      // The walk ends at the first record whose header is not whole.
      SRPos pos;
      SRInitPos(&pos, kSRAnyType, kSRAnyId);
      size_t last = 0;
      while ((status = SRNextResource(&file, &pos)) == 0) last = static_cast<size_t>(pos.offset);
      EXPECT_EQ(status, 1) << cut;
      // The last record visited must have its whole header inside the cut; its data may be
      // incomplete.
      EXPECT_LE(last + 16, cut);
      EXPECT_EQ(SRCloseResFile(&file), 0);
    }
  }
}

TEST_P(ResFile, AFileWithAByteChangedAtAnyOffsetOpensOrFailsCleanly) {
  ASSERT_EQ(Create("whole.res"), 0);
  SRFile file{};
  ASSERT_EQ(Open(&file, "whole.res"), 0);
  const std::vector<Record> records = MakeFixture(&file);
  ASSERT_EQ(SRCloseResFile(&file), 0);
  const std::string whole = Bytes("whole.res");

  for (size_t at = 0; at < whole.size(); ++at) {
    std::string damaged = whole;
    // Flipping all eight bits makes sure that the byte changes, whatever it held.
    damaged[at] = static_cast<char>(damaged[at] ^ 0xff);
    PutBytes("damaged.res", damaged);
    int32_t status = Open(&file, "damaged.res", kSROpenRead);
    ASSERT_TRUE(Allowed(status)) << at << ": " << status;
    if (status == 0) {
      ReadEverything(&file, records, damaged.size());
      EXPECT_EQ(SRCloseResFile(&file), 0);
    }
    // A byte of resource data changes that resource's data and nothing else.
    for (const Record& r : records) {
      // Goes on just for the record whose data holds the changed byte; for a byte in a header, the
      // map or the deleted record the loop does nothing.
      if (at < r.offset + 16 || at >= r.offset + 16 + r.data.size()) continue;
      // Data is not looked at while opening, so damage there cannot make the open fail.
      ASSERT_EQ(status, 0) << at;
      ASSERT_EQ(Open(&file, "damaged.res", kSROpenRead), 0);
      for (const Record& other : records) {
        std::string expect = other.data;
        // The index counts from the start of the data: for the record at 1056 a change at 1072
        // hits byte 0. The other resources must come back unchanged.
        if (&other == &r) expect[at - r.offset - 16] ^= static_cast<char>(0xff);
        EXPECT_EQ(Load(&file, other.type, other.id), expect) << at;
      }
      EXPECT_EQ(SRCloseResFile(&file), 0);
    }

    // Writing to the damaged file stays inside it, and what it leaves opens or fails cleanly;
    // every other offset the file is kept in memory while it is written.
    status = Open(&file, "damaged.res", kSROpenReadWrite | (at % 2 ? kSROpenInMemory : 0));
    if (status == 0) {
      // The three adds are chosen to take different ways in an undamaged file: the same length
      // goes in place, 20 bytes instead of 50 delete and append, and the third has a new type.
      EXPECT_TRUE(Allowed(Add(&file, kFdic, kDbsk, Pattern(100, 5))));
      EXPECT_TRUE(Allowed(Add(&file, kOzrc, 1, Pattern(20, 6))));
      EXPECT_TRUE(Allowed(Add(&file, FourCharCode("newr"), 2, Pattern(6, 7))));
      EXPECT_TRUE(Allowed(SRRemoveResource(&file, kDbn, 1)));
      EXPECT_TRUE(Allowed(SRCloseResFile(&file)));
      const size_t size = Bytes("damaged.res").size();
      // The most that may be added is three whole records, 3 * 16 + 126 bytes, and a map moved to
      // the end with 16 + 2048. Anything beyond that was written at an offset taken from damaged
      // bytes.
      EXPECT_LE(size, damaged.size() + 3 * 16 + 100 + 20 + 6 + 16 + 2048) << at;
      status = Open(&file, "damaged.res", kSROpenRead);
      EXPECT_TRUE(Allowed(status)) << at;
      if (status == 0) {
        // The records have partly been replaced by now, which does no harm because this helper
        // checks statuses and sizes, not contents.
        ReadEverything(&file, records, size);
        EXPECT_EQ(SRCloseResFile(&file), 0);
      }
    }
  }
}

// ---- Failures of memory and of the disk ---------------------------------------------------------

TEST_P(ResFile, EveryAllocationFailureIsReportedAndLeavesNothingBehind) {
  bool fired = true;
  long nth = 1;
  // Run nth makes the nth allocation fail. The sweep is over when a run ends without the failure
  // having struck, as there was no nth allocation left.
  for (; fired; ++nth) {
    OsFaultArmAlloc(nth, false);
    std::vector<int32_t> results;
    // Zeroed in each run, since the open may fail or not be reached.
    SRFile file{};
    int32_t status = Create("alloc.res");
    results.push_back(status);
    if (status == 0) status = Open(&file, "alloc.res");
    results.push_back(status);
    if (status == 0) {
      // 65 resources: the map grows once.
      for (int i = 0; i < 65; ++i) {
        results.push_back(Add(&file, kFdic, static_cast<uint32_t>(i), Pattern(8, i)));
      }
      // The results start with the create and the open, so the add of id i is at 2 + i.
      const bool third_added = results[2 + 3] == 0;
      int32_t loaded = 0;
      const std::string data = Load(&file, kFdic, 3, &loaded);
      if (third_added) {
        // The load allocates too and may be the call that fails, so its status is judged with the
        // others. If the add failed, the resource must be absent instead.
        results.push_back(loaded);
        if (loaded == 0) {
          EXPECT_EQ(data, Pattern(8, 3)) << nth;
        }
      } else {
        EXPECT_EQ(loaded, kStatusNotFound) << nth;
      }
      results.push_back(SRCloseResFile(&file));
    }
    fired = OsFaultAllocFired();
    // The fault is switched off before the checks, so that the reopening below cannot run into it.
    OsFaultArmAlloc(0, false);
    for (int32_t r : results) {
      EXPECT_TRUE(r == 0 || r == kStatusOutOfMemory || r == kSRStatusNoRecordBlock)
          << "allocation " << nth << ": " << r;
    }
    if (!fired) {
      // The last run had no failure, so each call in it has to succeed.
      for (int32_t r : results) EXPECT_EQ(r, 0);
    }
    EXPECT_EQ(FAOpenCount(), open_before_) << nth;
    // Whatever was written opens cleanly.
    if (results[0] == 0) {
      ASSERT_EQ(Open(&file, "alloc.res", kSROpenRead), 0) << nth;
      EXPECT_EQ(SRCloseResFile(&file), 0);
    }
    ASSERT_LT(nth, 1000) << "the sweep does not end";
  }
  // The sweep reached the map's growth (a 65th entry) and the close.
  EXPECT_GT(nth, 65);
}

TEST_P(ResFile, AFailingWriteIsReportedAndTheFileStaysUsable) {
  bool fired = true;
  long nth = 1;
  for (; fired; ++nth) {
    ASSERT_EQ(Create("io.res"), 0);
    SRFile file{};
    ASSERT_EQ(Open(&file, "io.res"), 0);
    // Resetting after the open makes the count start at the first add, so the writes of creating
    // the file are not among those that fail.
    OsFaultResetIo();
    OsFaultArmIo(kOsIoWrite, OsIoFault{nth, false, kOsErrDiskFull, 0});
    // The calls run in this order. The third gives id 1 another length, so it has to write a new
    // record and mark the old one as deleted.
    const int32_t added[] = {Add(&file, kFdic, 1, Pattern(10, 1)),
                             Add(&file, kFdic, 2, Pattern(20, 2)),
                             Add(&file, kFdic, 1, Pattern(30, 3))};
    const int32_t closed = SRCloseResFile(&file);
    // Read before the reset that follows, which prepares the seam for the reopening.
    fired = OsFaultIoFired() != 0;
    OsFaultResetIo();
    for (int32_t r : added) EXPECT_TRUE(r == 0 || r == kStatusDiskFull) << nth << ": " << r;
    EXPECT_TRUE(closed == 0 || closed == kStatusDiskFull) << nth;
    // Holds in both directions: a write that failed must show in at least one status, and no
    // status may be negative when none failed.
    EXPECT_EQ(fired, closed < 0 || std::any_of(std::begin(added), std::end(added),
                                               [](int32_t r) { return r < 0; }))
        << "a failed write was reported as success, write " << nth;

    // Opening has to work after a failed close as well, although the contents are then not
    // compared.
    ASSERT_EQ(Open(&file, "io.res", kSROpenRead), 0) << nth;
    if (closed == 0) {
      // The map on disk is the one in memory: what was added is there, and a replacement that
      // failed left the resource it was to replace.
      if (added[0] == 0) {
        // A failed third add must leave the first version, 10 bytes, in place of the 30 new ones.
        EXPECT_EQ(Load(&file, kFdic, 1), added[2] == 0 ? Pattern(30, 3) : Pattern(10, 1)) << nth;
      }
      if (added[1] == 0) {
        EXPECT_EQ(Load(&file, kFdic, 2), Pattern(20, 2)) << nth;
      }
    }
    // With no records to load this comes down to a walk over the whole file.
    ReadEverything(&file, {}, Bytes("io.res").size());
    EXPECT_EQ(SRCloseResFile(&file), 0);
  }
  // Three records, one deletion, the map and 'mapl': every write of them failed once.
  EXPECT_GE(nth, 8);
}

// A walk ends only at the end of the file: a header read that fails or comes back short while
// the file holds the whole header is the read's failure, not the end.
TEST_P(ResFile, AWalkNeverTakesAFailedReadForTheEnd) {
  ASSERT_EQ(Create("walked.res"), 0);
  SRFile file{};
  ASSERT_EQ(Open(&file, "walked.res"), 0);
  for (uint32_t i = 1; i <= 3; ++i) ASSERT_EQ(Add(&file, kFdic, i, Pattern(8, i)), 0);
  ASSERT_EQ(SRCloseResFile(&file), 0);
  struct Case {
    const char* what;
    OsIoFault fault;
    int32_t status;
  };
  // Only the read error comes back as the negated system code; the short reads report success to
  // the layer, which has to notice the missing bytes itself. The 1 in each fault is replaced by k
  // in the loop.
  const Case cases[] = {
      {"a read error", {1, false, kOsErrReadFault, 0}, -static_cast<int32_t>(kOsErrReadFault)},
      {"a read of 3 bytes", {1, false, 0, 3}, kStatusEndOfFile},
      {"a read of nothing", {1, false, 0, 0}, kStatusEndOfFile},
  };
  for (const Case& c : cases) {
    // The walk reads one header per step: those of the 5 records ('mapl', 'rmap' and the three
    // resources), then the read at the end, where no header is left whatever the read answers.
    for (long k = 1; k <= 6; ++k) {
      ASSERT_EQ(Open(&file, "walked.res", kSROpenRead), 0);
      SRPos pos;
      SRInitPos(&pos, kSRAnyType, kSRAnyId);
      // Cleared after the open, whose own reads of the link and the map would otherwise use up the
      // count.
      OsFaultResetIo();
      OsIoFault fault = c.fault;
      fault.nth = k;
      OsFaultArmIo(kOsIoRead, fault);
      int visited = 0;
      int32_t status;
      while ((status = SRNextResource(&file, &pos)) == 0) ++visited;
      const bool fired = OsFaultIoFired() != 0;
      OsFaultResetIo();
      // At k = 3 the headers of 'mapl' and 'rmap' have been read, so the walk must stop with the
      // fault's status after 2 visits.
      if (fired && k <= 5) {
        EXPECT_EQ(status, c.status) << c.what << " at read " << k;
        EXPECT_EQ(visited, k - 1) << c.what << " at read " << k;
      } else {
        // The read at the end (or none through the seam, for a file kept in memory).
        EXPECT_EQ(status, 1) << c.what << " at read " << k;
        EXPECT_EQ(visited, 5) << c.what << " at read " << k;
      }
      EXPECT_EQ(SRCloseResFile(&file), 0);
    }
  }
}

}  // namespace
}  // namespace korva
