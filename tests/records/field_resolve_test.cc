#include <gtest/gtest.h>

#include <climits>
#include <cstring>
#include <string>
#include <vector>

#include "korva/status.h"
#include "platform/endian.h"
#include "records/field_access.h"
#include "records/field_table_fixture.h"
#include "records/status.h"

namespace korva {
namespace {

using namespace testing_tables;

// ABCD text 10 @0; ARRY int 4 x3 @10; GRUP x2 (8 bytes @22) with GMXA int 2 @22 and GMYB text 6
// @24; SGRP x1 (4 bytes @38) with SGMA int 4 @38; LAST date @42. Record length 44.
Table SampleTable() {
  return MakeTable(44,
                   {Field("ABCD", 0, 10, 0), Field("ARRY", 3, 4, 10, 3), Group("GRUP", 2, 8, 22, 2),
                    Field("GMXA", 3, 2, 22), Field("GMYB", 0, 6, 24), Group("SGRP", 1, 4, 38, 1),
                    Field("SGMA", 3, 4, 38), Field("LAST", 5, 2, 42)});
}

struct FindCase {
  const char* path;
  int32_t result;
  int32_t offset;  // of the field found
  int32_t size;
  uint16_t type;
};

TEST(FindField, ResolvesNamesPositionsIndicesAndGroups) {
  const uint16_t kGroup2 = kFieldGroupBit | 2;
  const FindCase cases[] = {
      {"ABCD", 0, 0, 10, 0},
      {"ABCD.X", 0, 0, 10, 0},
      {"ABCD.EFG", 0, 0, 10, 0},
      {"ABCD[2", 0, 0, 10, 0},
      {"ABCD[5]", 0, 0, 10, 0},  // a single field takes no index; the rest is ignored
      {"ABCD.ARRY", 0, 0, 10, 0},
      {"ARRY", 0, 10, 4, 3},  // element 1
      {"ARRY[1]", 0, 10, 4, 3},
      {"ARRY[3]", 0, 18, 4, 3},
      {"ARRY[0]", kStatusOutOfRange, 0, 0, 0},
      {"ARRY[4]", kStatusOutOfRange, 0, 0, 0},
      {"GRUP[1].GMXA", 0, 22, 2, 3},
      {"GRUP[2].GMYB", 0, 32, 6, 0},
      {"GRUP[2].0001", 0, 30, 2, 3},
      {"GRUP[3].GMXA", kStatusOutOfRange, 0, 0, 0},
      {"GRUP.GMXA", kStatusOutOfRange, 0, 0, 0},   // a repeated group takes the name as index
      {"GRUP[1].LAST", kStatusNotFound, 0, 0, 0},  // not a member
      {"GRUP[2]", 0, 30, 8, kGroup2},              // the group itself
      {"GRUP", 0, 22, 8, kGroup2},
      {"SGRP.SGMA", 0, 38, 4, 3},
      {"SGRP[1].XXXX", 0, 38, 4, 3},  // [1] is the position of the first member
      {"SGRP[2].SGMA", kStatusNotFound, 0, 0, 0},
      {"GMXA", 0, 22, 2, 3},  // members are in the top level too
      {"0002", 0, 10, 4, 3},
      {"0002[2]", 0, 14, 4, 3},
      {"0003[2].0002", 0, 32, 6, 0},
      {"0008", 0, 42, 2, 5},
      {"0009", kStatusNotFound, 0, 0, 0},
      {"0000", kStatusNotFound, 0, 0, 0},
      {"XXXX", kStatusNotFound, 0, 0, 0},
      {"", kStatusNotFound, 0, 0, 0},
  };
  const Table table = SampleTable();
  uint8_t record[44];
  for (const FindCase& c : cases) {
    FieldPath path;
    ASSERT_EQ(parseFieldPath(c.path, &path), 0) << c.path;
    DataPointer dp{nullptr, -1, 0xFFFF, 0xFFFF};
    EXPECT_EQ(findField(table.View(), record, path, &dp), c.result) << c.path;
    if (c.result != 0) {
      EXPECT_EQ(dp.address, nullptr) << c.path;
      continue;
    }
    EXPECT_EQ(dp.address, record + c.offset) << c.path;
    EXPECT_EQ(dp.size, c.size) << c.path;
    EXPECT_EQ(dp.type, c.type) << c.path;
    EXPECT_EQ(dp.flags, 0) << c.path;
  }
}

TEST(FindField, StaysInsideTableAndRecord) {
  // A field that ends beyond the record length, and a group whose member count runs past the end
  // of the table.
  const Table table =
      MakeTable(20, {Field("OKAY", 0, 10, 0), Field("OVER", 0, 10, 15), Field("ARRY", 3, 4, 8, 4),
                     Group("GRUP", 30, 2, 0, 2), Field("MEMB", 0, 2, 0)});
  const struct {
    const char* path;
    int32_t result;
  } cases[] = {
      {"OKAY", 0},
      {"OVER", kStatusOutOfRange},
      {"ARRY[3]", 0},  // 16 ... 19
      {"ARRY[4]", kStatusOutOfRange},
      {"GRUP[2].MEMB", 0},
      {"GRUP[2].0002", kStatusNotFound},
  };
  uint8_t record[20];
  for (const auto& c : cases) {
    FieldPath path;
    ASSERT_EQ(parseFieldPath(c.path, &path), 0);
    DataPointer dp;
    EXPECT_EQ(findField(table.View(), record, path, &dp), c.result) << c.path;
  }
  // A table whose count claims more descriptors than its bytes hold is read only as far as they go.
  Table cut = MakeTable(20, {Field("OKAY", 0, 10, 0), Field("GONE", 0, 2, 10)});
  cut.bytes.resize(cut.bytes.size() - 1);
  FieldPath path;
  ASSERT_EQ(parseFieldPath("GONE", &path), 0);
  DataPointer dp;
  EXPECT_EQ(findField(cut.View(), record, path, &dp), kStatusNotFound);
}

// The readers that skip the checks read what the checked ones read, for every descriptor that can
// be read, on views cut at every length (the header itself cut too, and a count beyond the bytes).
TEST(FieldTableReaders, UncheckedReadsMatchTheCheckedOnes) {
  const Table full = SampleTable();
  for (size_t size = 0; size <= full.bytes.size(); ++size) {
    const FieldTableView view{size == 0 ? nullptr : full.bytes.data(), size};
    SCOPED_TRACE("size " + std::to_string(size));
    const FieldTableShape shape = ShapeOfFieldTable(view);
    EXPECT_EQ(shape.count, FieldCount(view));
    EXPECT_EQ(shape.record_length, FieldTableRecordLength(view));
    for (uint32_t i = 0; i < shape.count; ++i) {
      const FieldDescriptor checked = FieldAt(view, i);
      const FieldDescriptor unchecked = FieldAtReadable(view, i);
      EXPECT_EQ(unchecked.name, checked.name) << i;
      EXPECT_EQ(unchecked.type_word, checked.type_word) << i;
      EXPECT_EQ(unchecked.element_size, checked.element_size) << i;
      EXPECT_EQ(unchecked.offset, checked.offset) << i;
      EXPECT_EQ(unchecked.element_count, checked.element_count) << i;
      EXPECT_EQ(FieldNameAt(view, i), checked.name) << i;
    }
  }
  EXPECT_EQ(ShapeOfFieldTable(full.View()).count, 8u);
  EXPECT_EQ(ShapeOfFieldTable(full.View()).record_length, 44u);
}

TEST(InitRecordFields, EmptyValuesByTypeParityWithGroupsReplicated) {
  const Table table =
      MakeTable(40, {Field("TEXT", 0, 3, 0), Field("NUMB", 3, 2, 3), Field("ARRY", 0, 2, 5, 2),
                     Field("ZERO", 3, 3, 9, 0), Group("GRUP", 2, 5, 12, 3), Field("GTXT", 0, 3, 12),
                     Field("GDAT", 5, 2, 15), Field("EVEN", 4, 1, 27), Field("ODDS", 7, 4, 28),
                     Field("OVER", 0, 10, 35)});
  std::vector<uint8_t> data(40, 0xA5);
  initRecordFields(table.View(), data.data());
  std::vector<uint8_t> expected;
  auto add = [&](const std::string& bytes) {
    expected.insert(expected.end(), bytes.begin(), bytes.end());
  };
  add("   ");                                                  // TEXT
  add(std::string(2, '\0'));                                   // NUMB
  add("    ");                                                 // ARRY, both elements
  add(std::string(3, '\xA5'));                                 // ZERO: element count 0, not filled
  for (int i = 0; i < 3; ++i) add(std::string("   \0\0", 5));  // GRUP x3
  add(" ");                                                    // EVEN (type 4)
  add(std::string(4, '\0'));                                   // ODDS (type 7)
  add(std::string(8, '\xA5'));  // 32 ... 39; OVER would end beyond the record
  ASSERT_EQ(expected.size(), 40u);
  EXPECT_EQ(data, expected);
}

TEST(InitRecordFields, TextAndIntegerOfTheNewRecordExample) {
  const Table table = MakeTable(14, {Field("TEXT", 0, 10, 0), Field("NUMB", 3, 4, 10)});
  uint8_t data[14];
  std::memset(data, 0xA5, sizeof data);
  initRecordFields(table.View(), data);
  EXPECT_EQ(std::string(reinterpret_cast<char*>(data), 14), std::string("          \0\0\0\0", 14));
}

TEST(SystemFieldText, FixedTableByFirstNineCharacters) {
  std::vector<uint8_t> data(942, 0);
  StoreLE32(&data[548], static_cast<uint32_t>(-123));
  StoreLE32(&data[544], static_cast<uint32_t>(INT32_MIN));
  StoreLE32(&data[26], 2026);
  StoreLE32(&data[494], 7);
  struct Case {
    const char* path;
    int32_t result;
    const char* text;
  };
  const Case cases[] = {
      {"SYLO.ULML", 0, "-123"},
      {"SYLO.ULMLXYZ", 0, "-123"},
      {"SYLO.ULLO", 0, "-2147483648"},
      {"SYPN.UREG", 0, "2026"},
      {"SYWI.ULPR", 0, "7"},
      {"SYAQ.UAQI", 0, "0"},
      {"SYLO.XXXX", kStatusNoSuchField, ""},
      {"SYLO.ULM", kStatusNoSuchField, ""},
      {"sylo.ulml", kStatusNoSuchField, ""},
      {"", kStatusNoSuchField, ""},
  };
  for (const Case& c : cases) {
    char text[kSystemFieldTextSize];
    std::strcpy(text, "");
    EXPECT_EQ(systemFieldText(data.data(), c.path, text), c.result) << c.path;
    EXPECT_STREQ(text, c.text) << c.path;
  }
  // Every row of the table reads its own offset.
  const struct {
    const char* path;
    int offset;
  } rows[] = {{"SYPN.UREG", 26},  {"SYDF.ULDF", 484}, {"SYPA.UPNR", 44},  {"SYCE.ULCE", 50},
              {"SYPE.ULPM", 444}, {"SYMV.ULMV", 466}, {"SYWI.ULCS", 488}, {"SYWI.ULPR", 494},
              {"SYWI.ULAC", 500}, {"SYEF.ULEF", 504}, {"SYOR.UORI", 510}, {"SYAQ.UAQI", 520},
              {"SYPO.ULSC", 530}, {"SYLO.ULLO", 544}, {"SYLO.ULML", 548}};
  std::vector<uint8_t> marked(942, 0);
  for (const auto& row : rows)
    StoreLE32(&marked[row.offset], static_cast<uint32_t>(row.offset + 100000));
  for (const auto& row : rows) {
    char text[kSystemFieldTextSize];
    ASSERT_EQ(systemFieldText(marked.data(), row.path, text), 0) << row.path;
    EXPECT_EQ(std::string(text), std::to_string(row.offset + 100000)) << row.path;
  }
}

}  // namespace
}  // namespace korva
