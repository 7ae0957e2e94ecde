/*
 * Exercises CheckImage and DetectOrder on resource-file images held in strings. Fixture writes a
 * real file through the resource layer and returns its bytes; the tests then cut, extend or patch
 * copies of that image and compare the verdict and the problem text with what the change should
 * cause. Three verdicts are told apart: clean, problems in a file whose map can still be read, and
 * unusable when the start or the map itself cannot be. The patches rely on fixed offsets, so
 * changing what Fixture adds, or in what order, shifts the numbers in the later tests.
 */
#include "rsrc/check.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "fileaccess/fa_testing.h"
#include "platform/fourcc.h"
#include "resources/resfile.h"
#include "resources/resfile_testing.h"

namespace korva::rsrc {
namespace {

using testing::Pattern;
using testing::PutHeader;

// Field offsets in the fixture (native order): the map at 16, its entries from 32.
constexpr size_t kEntry0 = 32;
// An entry takes 16 bytes: type, id, the offset of its record at +8 and the data length at +12.
// Entry 2 therefore starts at 64, and the first unused slot after four entries at 96.
constexpr size_t kEntry1 = 48;

class RsrcCheck : public testing::FATest {
 protected:
  // A file of the layer: three resources, one of them replaced by another length.
  std::string Fixture(bool other = false) {
    // The same name is used on each call, so kSRCreateReplace is what lets a test build the
    // fixture more than once.
    const FAFileSpec spec = Spec("fixture.res");
    const uint32_t order = other ? kSROtherByteOrder : 0;
    EXPECT_EQ(SRCreateResFile(&spec, 1, 2, kSRCreateReplace | order, -1), 0);
    SRFile file{};
    EXPECT_EQ(SROpenResFile(&file, &spec, kSROpenReadWrite | order), 0);
    EXPECT_EQ(SRAddResourceBytes(&file, FourCharCode("fdic"), FourCharCode("DBSK"),
                                 Pattern(100, 1).data(), 100),
              0);
    EXPECT_EQ(SRAddResourceBytes(&file, FourCharCode("ozrc"), 1, Pattern(40, 2).data(), 40), 0);
    EXPECT_EQ(SRAddResourceBytes(&file, FourCharCode("DB_N"), 1, Pattern(6, 3).data(), 6), 0);
    // Same type and id as the 40-byte resource but 50 bytes long, so it gets a new record at the
    // end. The old record stays at 1172 and keeps map entry 1, which gives the file four resource
    // records and four entries.
    EXPECT_EQ(SRAddResourceBytes(&file, FourCharCode("ozrc"), 1, Pattern(50, 4).data(), 50), 0);
    EXPECT_EQ(SRCloseResFile(&file), 0);
    // Read only after the close, so the image is the file as the layer leaves it.
    return dir_.ReadFile("fixture.res");
  }
};

// Overwrites four bytes in place in the machine's order, so the image keeps its size; it suits
// only a fixture built without `other`.
void Set32(std::string* image, size_t offset, uint32_t v) {
  char b[4];
  StoreNative32(b, v);
  image->replace(offset, 4, b, 4);
}

TEST_F(RsrcCheck, FilesOfTheLayerAreCleanInBothByteOrders) {
  for (bool other : {false, true}) {
    CheckReport report;
    EXPECT_EQ(CheckImage(Fixture(other), &report), CheckResult::kClean) << other;
    EXPECT_TRUE(report.problems.empty()) << (report.problems.empty() ? "" : report.problems[0]);
    EXPECT_EQ(report.other_order, other);
    // Two bookkeeping records, 'mapl' and 'rmap', plus four resource records, the replaced one
    // included.
    EXPECT_EQ(report.records, 2 + 4);
    EXPECT_EQ(report.map_entries, 4);
    EXPECT_TRUE(report.has_map);
  }
  // A file without a map is clean with its records alone.
  std::string bare;
  // The third header field of 'mapl' holds the map's offset; 0 here means that there is no map.
  PutHeader(&bare, kSRTypeMapLink, kSRBookkeepingId, 0, 0);
  PutHeader(&bare, FourCharCode("fdic"), 1, 0, 2);
  bare += "ab";
  CheckReport report;
  EXPECT_EQ(CheckImage(bare, &report), CheckResult::kClean);
  EXPECT_FALSE(report.has_map);
  EXPECT_EQ(report.records, 2);
}

TEST_F(RsrcCheck, EveryDisagreementIsReported) {
  const std::string fixture = Fixture();
  // The map's room ends at 1056; the 'fdic' record takes 16 + 100 bytes and the first 'ozrc' 16 +
  // 40, which puts 'DB_N' at 1228, the offset the expected text names.
  const size_t dbn = 1056 + 116 + 56;  // the 'DB_N' record
  struct Case {
    const char* what;
    std::function<void(std::string*)> damage;
    const char* problem;  // a part of the line that must be reported
  };
  const Case cases[] = {
      {"entry into a record's middle", [](std::string* s) { Set32(s, kEntry0 + 8, 1060); },
       "names offset 1060, where no record starts"},
      {"entry with another length", [](std::string* s) { Set32(s, kEntry1 + 12, 41); },
       "disagrees with the record at 1172"},
      {"record renamed under its entry", [&](std::string* s) { Set32(s, dbn + 4, 2); },
       "map entry 2 ('DB_N' 1, 6 bytes) disagrees with the record at 1228 ('DB_N' 2, 6 bytes)"},
      {"record the map lacks",
       [](std::string* s) {
         // Header and one data byte match the length of 1, so the appended record is whole and its
         // absence from the map is what is wrong with it.
         PutHeader(s, FourCharCode("hide"), 9, 0, 1);
         *s += "h";
       },
       "is not in the map"},
      {"last record cut short", [](std::string* s) { s->resize(s->size() - 10); },
       "claims 50 bytes of data; the file ends 10 bytes short"},
      {"stray bytes at the end", [](std::string* s) { *s += "12345"; }, "5 bytes at"},
      {"more entries than room", [](std::string* s) { Set32(s, 24, 65); },
       "lists 65 entries but has room for 64"},
      {"two entries, one record", [](std::string* s) { Set32(s, kEntry1 + 8, 1056); },
       "map entries 0 and 1 both name the record at 1056"},
      {"room after the entries not zero", [](std::string* s) { (*s)[32 + 4 * 16 + 7] = 1; },
       "room after its entries is not zero"},
      {"'mapl' naming no record", [](std::string* s) { Set32(s, 8, 20); },
       "'mapl' names the map at 20, where no record starts"},
      {"'mapl' naming a resource", [](std::string* s) { Set32(s, 8, 1056); },
       "but the record there is 'fdic' 'DBSK'"},
      {"a second 'rmap'", [](std::string* s) { PutHeader(s, kSRTypeMap, kSRBookkeepingId, 0, 0); },
       "an 'rmap' record at"},
      {"a second 'mapl'",
       [](std::string* s) { PutHeader(s, kSRTypeMapLink, kSRBookkeepingId, 0, 0); },
       "a second 'mapl' record at"},
      {"'mapl' with a length", [](std::string* s) { Set32(s, 12, 4); },
       "the 'mapl' header has id -1 and length 4"},
      {"a name listed twice",
       [&](std::string* s) {
         // The 'DB_N' entry and its record both renamed to the first resource's name.
         Set32(s, 64, FourCharCode("fdic"));
         Set32(s, 68, FourCharCode("DBSK"));
         // Entry and record have to change together; otherwise they would disagree with each
         // other, which is a different problem from the duplicate name.
         Set32(s, dbn, FourCharCode("fdic"));
         Set32(s, dbn + 4, FourCharCode("DBSK"));
       },
       "'fdic' 'DBSK' is listed twice, by map entries 0 and 2"},
  };
  for (const Case& c : cases) {
    std::string image = fixture;
    c.damage(&image);
    CheckReport report;
    EXPECT_EQ(CheckImage(image, &report), CheckResult::kProblems) << c.what;
    bool found = false;
    // One damage may cause several problems, so the expected text may appear in any of the
    // reported lines.
    for (const std::string& p : report.problems) found = found || p.find(c.problem) != p.npos;
    EXPECT_TRUE(found) << c.what << ": " << ::testing::PrintToString(report.problems);
  }
}

TEST_F(RsrcCheck, FilesThatAreNoResourceFilesAreUnusable) {
  const std::string fixture = Fixture();
  // In turn: no bytes, one byte less than a 16-byte header, text long enough for a header, and an
  // image whose first four bytes, the 'mapl' type, are gone.
  for (const std::string& image : {std::string(), fixture.substr(0, 15),
                                   std::string("not a resource file at all"), fixture.substr(4)}) {
    CheckReport report;
    EXPECT_EQ(CheckImage(image, &report), CheckResult::kUnusable) << image.size();
    // ASSERT, because the next line indexes the first problem.
    ASSERT_EQ(report.problems.size(), 1u);
    EXPECT_NE(report.problems[0].find("not a resource file"), std::string::npos);
  }
  // Starts as true so that the false expected below proves the call stored its answer.
  bool other = true;
  EXPECT_TRUE(DetectOrder(fixture, &other));
  EXPECT_FALSE(other);
  EXPECT_FALSE(DetectOrder("lpa", &other));
}

TEST_F(RsrcCheck, AFileThatEndsInsideOrBeforeItsMapIsUnusable) {
  // The fixture's map: its header at 16, room for 64 entries (1024 bytes) up to 1056.
  const std::string fixture = Fixture();
  struct Case {
    const char* what;
    std::string image;
    const char* problem;
  };
  std::string far_map = fixture;
  Set32(&far_map, 8, 0x7fffff00);
  std::string long_map = fixture;
  // Adding the 16-byte header to this length in 32 bits would wrap to 0, so the case also covers
  // the arithmetic of the bounds check.
  Set32(&long_map, 16 + 12, 0xfffffff0);
  // The shortfalls follow from the map's data starting at 32: a cut at 40 leaves 8 of 1024 bytes,
  // 1016 short, and a cut at 200 leaves 168, 856 short.
  const Case cases[] = {
      {"cut inside the map's entries", fixture.substr(0, 40),
       "the map at 16 claims 1024 bytes; the file ends 1016 bytes short"},
      {"cut inside the map's free room", fixture.substr(0, 200), "the file ends 856 bytes short"},
      {"cut one byte before the map's end", fixture.substr(0, 1055), "ends 1 bytes short"},
      {"cut inside the map's header", fixture.substr(0, 20), "names the map at 16"},
      {"'mapl' naming a map past the end", far_map, "names the map at 2147483392"},
      {"a map longer than the file", long_map, "the map at 16 claims 4294967280 bytes"},
  };
  for (const Case& c : cases) {
    CheckReport report;
    EXPECT_EQ(CheckImage(c.image, &report), CheckResult::kUnusable) << c.what;
    ASSERT_EQ(report.problems.size(), 1u) << c.what;
    // rfind with position 0 matches only at the start, so this tests for a prefix.
    EXPECT_EQ(report.problems[0].rfind("the file ends too soon: ", 0), 0u) << report.problems[0];
    EXPECT_NE(report.problems[0].find(c.problem), std::string::npos) << report.problems[0];
  }
  // Cut just after the map, the records it lists are what is missing: problems, not unusable.
  CheckReport report;
  EXPECT_EQ(CheckImage(fixture.substr(0, 1056), &report), CheckResult::kProblems);
}

TEST_F(RsrcCheck, AnyChangedByteOutsideResourceDataAndReservedFieldsIsReported) {
  const std::string fixture = Fixture();
  // What a change may leave clean: the data and the reserved field of resource records (live or
  // deleted); the bookkeeping records and every header field else must be reported.
  std::vector<bool> free_to_change(fixture.size(), false);
  // Walks the records by their own lengths, 16 header bytes plus data each: 0, 16, 1056, 1172,
  // 1228, 1250, ending at 1316, the file's size. This needs the undamaged native-order fixture.
  for (size_t at = 0; at < fixture.size();) {
    const uint32_t type = LoadNative32(fixture.data() + at);
    const uint32_t length = LoadNative32(fixture.data() + at + 12);
    if (type != kSRTypeMapLink && type != kSRTypeMap) {
      for (size_t i = at + 8; i < at + 12; ++i) free_to_change[i] = true;
      for (size_t i = at + 16; i < at + 16 + length; ++i) free_to_change[i] = true;
    }
    at += 16 + length;
  }
  for (size_t at = 0; at < fixture.size(); ++at) {
    std::string image = fixture;
    // Flips all eight bits, so the byte is certain to differ from the original.
    image[at] = static_cast<char>(image[at] ^ 0xff);
    CheckReport report;
    const CheckResult result = CheckImage(image, &report);
    EXPECT_EQ(result == CheckResult::kClean, report.problems.empty()) << at;
    // Checked in both directions: a change in a free byte must stay clean, and a change elsewhere
    // must not. Either of the other two verdicts counts as reported.
    EXPECT_EQ(result == CheckResult::kClean, free_to_change[at]) << at;
  }
}

}  // namespace
}  // namespace korva::rsrc
