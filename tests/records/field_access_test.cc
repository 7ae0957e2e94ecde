// Field access and field lists on record buffers, through the plug-in's dictionary.
#include "records/field_access.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "platform/endian.h"
#include "platform/platform.h"
#include "records/dictionary_fixture.h"
#include "records/field_list.h"
#include "records/reading.h"
#include "records/record_buffer.h"
#include "records/status.h"
#include "testing/os_seam.h"

namespace korva {
namespace {

// EFGH is the second field of DBFA, which is what the path 0002 counts on. SYLO is pinned at 544,
// putting ULLO at 544 and ULML at 548, the offsets at which the fixed system table reads them.
// MANY has 300 elements so that it overflows a list of 256 entries.
constexpr char kSchema[] = R"(
archive DBFA "Field access"
  field ABCD int 4 x3
  field EFGH text 10
  field TEXT text 8
  group GRUP x2
    field MEMB int 2
  end
end
archive SYST "System"
  field SYRS text 26
  group SYLO @544
    field ULLO int 4
    field ULML int 4
  end
  record 942
end
archive DBMY "Many elements"
  field MANY int 2 x300
end
)";

class FieldAccessTest : public testing::RecordsFixture {
 protected:
  // No seed records are needed: the tests work on a buffer in memory that newRecord fills from the
  // dictionary.
  void SetUp() override { Open(kSchema, "[]"); }

  // A new record of `archive` in buffer_.
  void NewBuffer(const char* archive) {
    // The whole buffer is reset, so a test can damage the header and then start again with a good
    // record.
    buffer_.assign(kRecordBufferCapacity, 0);
    int32_t status = -1, length = 0;
    newRecord(&status, archive, buffer_.data(), &length);
    ASSERT_EQ(status, 0);
  }
  // The text read, or "<status>".
  std::string Get(const char* path, int32_t capacity = 512) {
    std::vector<char> text(static_cast<size_t>(capacity) + 1, '#');
    // On input, length is the capacity with the terminator included. The odd starting status shows
    // up in the result if the call fails to set it.
    int32_t length = capacity, status = 12345;
    getFieldText(&status, buffer_.data(), path, text.data(), &length);
    // A failure becomes text such as "<-11>", so one expected string in a case table covers both
    // values and statuses.
    if (status != 0) return "<" + std::to_string(status) + ">";
    return text.data();
  }
  int32_t Put(const char* path, const char* value) {
    int32_t status = 12345;
    putFieldText(&status, buffer_.data(), path, value);
    return status;
  }

  std::vector<uint8_t> buffer_;
};

TEST_F(FieldAccessTest, PathsWithTheirReadAndWriteStatuses) {
  struct Case {
    const char* path;
    const char* get;  // on the new record
    int32_t put;
  };
  // Fewer than three characters after a name are ignored, so "ABCD[2" reads element 1, while
  // "ABCD[12" has three and is a syntax error. Reading tells -21 from -1 for a bad path; writing
  // gives kStatusBadFieldPath for both.
  const Case cases[] = {
      {"ABCD", "0", 0},
      {"ABCD.X", "0", 0},
      {"ABCD.EFG", "0", 0},
      {"ABCD[2", "0", 0},
      {"ABCD[3]", "0", 0},
      {"ABCD[0]", "<-11>", kStatusNoSuchField},
      {"ABCD[4]", "<-11>", kStatusNoSuchField},
      {"ABCD[12", "<-21>", kStatusBadFieldPath},
      {"ABCD[1]X", "<-21>", kStatusBadFieldPath},
      {"ABCD,EFGH", "<-21>", kStatusBadFieldPath},
      {"12AB", "<-1>", kStatusBadFieldPath},
      {"0002", "          ", 0},
      {"NONE", "<-11>", kStatusNoSuchField},
      {"GRUP", "<-12>", kStatusConversionRefused},
      {"GRUP[2].MEMB", "0", 0},
      {"GRUP[3].MEMB", "<-11>", kStatusNoSuchField},
  };
  for (const Case& c : cases) {
    // Each case needs a new record, because an accepted write of "7" would change what the next
    // case reads.
    NewBuffer("DBFA");
    EXPECT_EQ(Get(c.path), c.get) << c.path;
    // A refused write must leave every byte as it was, header included, so the whole buffer is
    // compared.
    const std::vector<uint8_t> before = buffer_;
    EXPECT_EQ(Put(c.path, "7"), c.put) << c.path;
    if (c.put != 0) {
      EXPECT_EQ(buffer_, before) << c.path << " changed the record";
    }
  }
  // The short forms all land on the first element.
  NewBuffer("DBFA");
  ASSERT_EQ(Put("ABCD.X", "7"), 0);
  ASSERT_EQ(Put("ABCD[3]", "-9"), 0);
  // Twelve characters go into a ten-character field and the last two are dropped. Reading back
  // with capacity 5 gives four characters and the terminator.
  ASSERT_EQ(Put("0002", "abcdefghijkl"), 0);
  EXPECT_EQ(Get("ABCD[1]"), "7");
  EXPECT_EQ(Get("ABCD[2]"), "0");
  EXPECT_EQ(Get("ABCD[3]"), "-9");
  EXPECT_EQ(Get("EFGH"), "abcdefghij");
  EXPECT_EQ(Get("EFGH", 5), "abcd");
}

TEST_F(FieldAccessTest, HeaderCheckAndMissingDictionaryEntry) {
  NewBuffer("DBFA");
  StoreLE32(buffer_.data() + kRecordMagicOffset, 0x12345678);
  EXPECT_EQ(Get("ABCD"), "<-2>");
  EXPECT_EQ(Put("ABCD", "1"), kStatusBadRecord);
  // The magic is still wrong here, yet the result is -22 and no longer -2: a negative state takes
  // precedence and is passed on unchanged.
  StoreLE32(buffer_.data() + kRecordStateOffset, static_cast<uint32_t>(-22));
  EXPECT_EQ(Get("ABCD"), "<-22>");
  EXPECT_EQ(Put("ABCD", "1"), -22);

  NewBuffer("DBFA");
  // The magic is intact this time; a state of 0 alone is enough for the record to be refused.
  StoreLE32(buffer_.data() + kRecordStateOffset, 0);
  EXPECT_EQ(Get("ABCD"), "<-2>");
  NewBuffer("DBFA");
  // The header is otherwise good, so the call gets as far as looking up the archive, which the
  // schema does not have.
  StoreLE32(buffer_.data() + kRecordArchiveOffset, FourCharCode("DBZZ"));
  EXPECT_EQ(Get("ABCD"), "<-13>");
  EXPECT_EQ(Put("ABCD", "1"), kStatusNoDictionaryEntry);
}

TEST_F(FieldAccessTest, SystemRecordFieldsComeFromTheFixedTable) {
  NewBuffer("SYST");
  // Written through the dictionary, read through the table.
  ASSERT_EQ(Put("SYLO.ULML", "-1234"), 0);
  ASSERT_EQ(Put("SYLO.ULLO", "77"), 0);
  EXPECT_EQ(Get("SYLO.ULML"), "-1234");
  // Only the first nine characters are compared, and "SYLO.ULML" is exactly nine, so the tail
  // makes no difference.
  EXPECT_EQ(Get("SYLO.ULMLXYZ"), "-1234");
  EXPECT_EQ(Get("SYLO.ULLO"), "77");
  // The reverse of SYRS below: this path is in the table but not in the schema.
  EXPECT_EQ(Get("SYPN.UREG"), "0");
  EXPECT_EQ(Get("SYLO.XXXX"), "<-11>");
  EXPECT_EQ(Get("SYRS"), "<-11>");  // in the dictionary, not in the table
  EXPECT_EQ(Get("SYLO.ULML", 3), "-1");
  // The dictionary is not open: the system record is read all the same.
  CloseDictionary();
  EXPECT_EQ(Get("SYLO.ULML"), "-1234");
  // Writing has no such table to fall back on and needs the dictionary. TearDown closes it only if
  // it is still open, so closing it inside the test is allowed.
  EXPECT_EQ(Put("SYLO.ULML", "1"), kStatusNoDictionaryEntry);
}

TEST_F(FieldAccessTest, FieldListsOfTheArchive) {
  NewBuffer("DBFA");
  // Entries have a fixed width of 64 bytes, so entry i starts at i * 64. The -1 in the integers
  // marks the entries that the call did not write.
  std::vector<char> names(256 * 64, '#');
  std::vector<int32_t> integers(256, -1);
  int32_t status = 12345;
  int32_t count = listFieldPaths(&status, buffer_.data(), names.data(), 64, integers.data(), 256);
  EXPECT_EQ(status, 0);
  const std::vector<std::string> expected = {"ABCD[1]", "ABCD[2]",      "ABCD[3]",     "EFGH",
                                             "TEXT",    "GRUP[1].MEMB", "GRUP[2].MEMB"};
  ASSERT_EQ(count, static_cast<int32_t>(expected.size()));
  for (int32_t i = 0; i < count; ++i) {
    EXPECT_EQ(std::string(&names[static_cast<size_t>(i) * 64]), expected[static_cast<size_t>(i)]);
    EXPECT_EQ(integers[static_cast<size_t>(i)], 0);
  }
  // The entry just after the last one listed is untouched.
  EXPECT_EQ(integers[static_cast<size_t>(count)], -1);

  // Capacity and entry width cut the list and the texts.
  std::vector<char> narrow(3 * 6, '#');
  // Three entries of six bytes each hold five characters and a terminator, so "ABCD[1]" is cut to
  // "ABCD[". Offset 12 is the third entry, ABCD[3], cut to the same text.
  count = listFieldPaths(&status, buffer_.data(), narrow.data(), 6, integers.data(), 3);
  EXPECT_EQ(count, 3);
  EXPECT_EQ(std::string(&narrow[0]), "ABCD[");
  EXPECT_EQ(std::string(&narrow[12]), "ABCD[");

  // Only the archive of the header counts: no header check.
  StoreLE32(buffer_.data() + kRecordStateOffset, 0);
  EXPECT_EQ(listFieldPaths(&status, buffer_.data(), names.data(), 64, integers.data(), 256), 7);
  StoreLE32(buffer_.data() + kRecordArchiveOffset, FourCharCode("DBZZ"));
  status = 12345;
  EXPECT_EQ(listFieldPaths(&status, buffer_.data(), names.data(), 64, integers.data(), 256), 0);
  EXPECT_EQ(status, kStatusNotFound);

  NewBuffer("DBMY");
  count = listFieldPaths(&status, buffer_.data(), names.data(), 64, integers.data(), 256);
  EXPECT_EQ(status, 0);
  // The list stops at the capacity without an error: 300 elements give 256 entries and status 0,
  // and the last entry is MANY[256].
  EXPECT_EQ(count, 256);
  EXPECT_EQ(std::string(&names[255 * 64]), "MANY[256]");
}

TEST_F(FieldAccessTest, EveryAllocationFailureIsReported) {
  NewBuffer("DBFA");
  // Each round makes a later allocation fail. The loop ends at the first round in which the armed
  // failure is never reached, which means every allocation of the three calls has had its turn.
  for (long nth = 1;; ++nth) {
    OsFaultArmAlloc(nth, false);
    const std::string got = Get("ABCD[2]");
    const int32_t put = Put("EFGH", "x");
    std::vector<char> names(256 * 64);
    std::vector<int32_t> integers(256);
    int32_t status = 0;
    const int32_t count =
        listFieldPaths(&status, buffer_.data(), names.data(), 64, integers.data(), 256);
    const bool fired = OsFaultAllocFired();
    OsFaultArmAlloc(0, false);
    if (!fired) break;
    // Whichever operation met the failure reports it; the others succeed.
    EXPECT_TRUE(got == "0" || got == "<-13>") << nth << " " << got;
    EXPECT_TRUE(put == 0 || put == kStatusNoDictionaryEntry) << nth;
    EXPECT_TRUE(count == 7 || (count == 0 && status <= 0)) << nth;
  }
}

}  // namespace
}  // namespace korva
