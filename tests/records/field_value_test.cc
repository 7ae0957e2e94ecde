// Reading and writing fields as text on a field table at hand (the halves of field access below
// the record buffer and the dictionary).
#include <gtest/gtest.h>

#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "platform/endian.h"
#include "records/field_access.h"
#include "records/field_table_fixture.h"
#include "records/state.h"
#include "records/status.h"

namespace korva {
namespace {

using namespace testing_tables;

// TEXT text 10 @0; NUMB int 4 @10; DATE date @14; TIME time @16; DECI decimal 8 @20; RTXT text8
// 4 @28; RINT int9 2 x3 @32; FLAG type 1, 2 bytes @38; LONG text 2500 @40; GRUP x2 of MEMB int 2
// (@2540); SHRT int 2 @2544. Record length 2546.
Table ValueTable() {
  return MakeTable(
      2546, {Field("TEXT", 0, 10, 0), Field("NUMB", 3, 4, 10), Field("DATE", 5, 2, 14),
             Field("TIME", 7, 4, 16), Field("DECI", 11, 8, 20), Field("RTXT", 8, 4, 28),
             Field("RINT", 9, 2, 32, 3), Field("FLAG", 1, 2, 38), Field("LONG", 0, 2500, 40),
             Group("GRUP", 1, 2, 2540, 2), Field("MEMB", 3, 2, 2540), Field("SHRT", 3, 2, 2544)});
}

struct Record {
  Table table = ValueTable();
  std::vector<uint8_t> data = std::vector<uint8_t>(2546);
  Record() { initRecordFields(table.View(), data.data()); }

  int32_t Put(const char* path, const char* value) {
    FieldPath parsed;
    EXPECT_EQ(parseFieldPath(path, &parsed), 0) << path;
    return PutFieldValue(table.View(), data.data(), parsed, value);
  }
  // Reads with the given capacity; the text, or "<status>" on failure.
  std::string Get(const char* path, int32_t capacity = 512, int32_t* length = nullptr) {
    FieldPath parsed;
    EXPECT_EQ(parseFieldPath(path, &parsed), 0) << path;
    std::vector<char> text(static_cast<size_t>(capacity) + 1, '#');
    int32_t n = capacity;
    const int32_t status = GetFieldValue(table.View(), data.data(), parsed, text.data(), &n);
    if (length != nullptr) *length = n;
    if (status != 0) return "<" + std::to_string(status) + ">";
    EXPECT_EQ(text[static_cast<size_t>(capacity)], '#') << "written past the capacity";
    return text.data();
  }
};

// The `n` bytes of `data` from `offset`, in lower-case hex.
std::string HexAt(const std::vector<uint8_t>& data, size_t offset, size_t n) {
  static const char kDigits[] = "0123456789abcdef";
  std::string out;
  for (size_t i = offset; i < offset + n; ++i) {
    out += kDigits[data[i] >> 4];
    out += kDigits[data[i] & 15];
  }
  return out;
}

// Each value written is checked twice: read back as text, and as the bytes the field holds, which
// the table states as a reader of the record would find them (little-endian numbers, day numbers
// from 1 March 1900, milliseconds since midnight, sign-and-scale decimals), not as the field access
// writes them.
TEST(FieldValue, EveryValueTypeRoundTripsThroughText) {
  struct Case {
    const char* path;
    const char* put;
    const char* get;
    size_t offset;      // of the element written, in the record
    const char* bytes;  // the element's bytes after the write, in hex
  };
  const Case cases[] = {
      {"TEXT", "abc", "abc       ", 0, "61626320202020202020"},
      {"TEXT", "123456789012", "1234567890", 0, "31323334353637383930"},  // cut to the field
      {"NUMB", "  42 ", "42", 10, "2a000000"},
      {"NUMB", "-123456", "-123456", 10, "c01dfeff"},
      {"SHRT", "65535", "-1", 2544, "ffff"},  // wraps in 2 bytes
      {"DATE", "31/12/99", "31/12/99", 14, "708e"},  // day 36464
      {"DATE", "010124", "01/01/24", 14, "afb0"},    // day 45231
      {"TIME", "12:30", "12:30:00", 16, "40a5ae02"},  // 45,000,000 ms
      {"TIME", "123045", "12:30:45", 16, "0855af02"},
      {"DECI", "-123,45", "-123,45", 20, "8239300000000000"},
      {"DECI", "1.234,56", "1234,56", 20, "0240e20100000000"},
      {"RTXT", "xy", "xy  ", 28, "78792020"},
      {"RINT[2]", "77", "77", 34, "4d00"},
      {"RINT[3]", "-2", "-2", 36, "feff"},
      {"GRUP[2].MEMB", "9", "9", 2542, "0900"},
  };
  for (const Case& c : cases) {
    Record r;
    EXPECT_EQ(r.Put(c.path, c.put), 0) << c.path << " " << c.put;
    EXPECT_EQ(HexAt(r.data, c.offset, std::strlen(c.bytes) / 2), c.bytes)
        << c.path << " " << c.put;
    EXPECT_EQ(r.Get(c.path), c.get) << c.path << " " << c.put;
  }
}

TEST(FieldValue, EmptyRecordReadsAsEmptyValues) {
  Record r;
  int32_t length = 0;
  EXPECT_EQ(r.Get("TEXT", 512, &length), "          ");
  EXPECT_EQ(length, 10);
  EXPECT_EQ(r.Get("NUMB", 512, &length), "0");
  EXPECT_EQ(length, 1);
  EXPECT_EQ(r.Get("DATE", 512, &length), "");  // day number 0: no date
  EXPECT_EQ(length, 0);
  EXPECT_EQ(r.Get("DECI"), "0");
  EXPECT_EQ(r.Get("FLAG", 512, &length), "");  // a type the converter leaves alone
  EXPECT_EQ(length, 0);
}

TEST(FieldValue, TypesTheConverterLeavesAloneReadAsTheEmptyText) {
  for (uint16_t code : {1, 2, 4, 6, 10}) {
    const Table table = MakeTable(4, {Field("ODDT", code, 4, 0)});
    std::vector<uint8_t> data = {'1', '2', '3', '4'};
    FieldPath path;
    ASSERT_EQ(parseFieldPath("ODDT", &path), 0);
    char text[8] = "#######";
    int32_t length = 8;
    EXPECT_EQ(GetFieldValue(table.View(), data.data(), path, text, &length), 0) << code;
    EXPECT_STREQ(text, "") << code;
    EXPECT_EQ(length, 0) << code;
  }
}

TEST(FieldValue, TextIsCutToCapacityAndTheLengthStaysFull) {
  Record r;
  ASSERT_EQ(r.Put("TEXT", "AB"), 0);
  int32_t length = 0;
  EXPECT_EQ(r.Get("TEXT", 512, &length), "AB        ");
  EXPECT_EQ(length, 10);
  EXPECT_EQ(r.Get("TEXT", 5, &length), "AB  ");
  EXPECT_EQ(length, 10);
  EXPECT_EQ(r.Get("TEXT", 1, &length), "");
  EXPECT_EQ(length, 10);

  const std::string value(2500, 'v');
  ASSERT_EQ(r.Put("LONG", value.c_str()), 0);
  EXPECT_EQ(r.Get("LONG", 512, &length), std::string(511, 'v'));
  EXPECT_EQ(length, 2500);
  // Never more than the 2000 bytes of g_field_buffer, whatever the capacity.
  EXPECT_EQ(r.Get("LONG", 3000, &length), std::string(2000, 'v'));
  EXPECT_EQ(length, 2500);
}

// A text field is read straight from the record, without the converter: it must deliver what the
// converter's copy into g_field_buffer and DeliverFieldText deliver, for every size around the
// buffer's 2000 bytes, every capacity around the size and the buffer, both text codes (with the
// type word's bit 14, which the converter ignores), and bytes that hold zeros and spaces.
TEST(FieldValue, TextFieldsDeliverWhatTheConverterDelivers) {
  std::mt19937 random(7);
  const uint16_t types[] = {kValueText, kValueRestrictedText, 0x4000 | kValueText};
  const uint16_t sizes[] = {1, 2, 10, 511, 512, 1999, 2000, 2001, 2500};
  const int32_t capacities[] = {0, 1, 2, 10, 11, 12, 511, 512, 513, 1999, 2000, 2001, 2002, 3000};
  for (uint16_t type : types) {
    for (uint16_t size : sizes) {
      const Table table = MakeTable(static_cast<uint16_t>(size + 4),
                                    {Field("HEAD", 3, 4, 0), Field("TEXT", type, size, 4)});
      for (int fill = 0; fill < 3; ++fill) {
        std::vector<uint8_t> data(static_cast<size_t>(size) + 4);
        for (uint8_t& b : data) {
          const uint32_t r = random() % 16;
          b = fill == 0 ? static_cast<uint8_t>('a' + r)  // no zero byte
              : fill == 1 ? static_cast<uint8_t>(r == 0 ? 0 : r == 1 ? ' ' : 'A' + r)
                          : static_cast<uint8_t>(random());
        }
        FieldPath path;
        ASSERT_EQ(parseFieldPath("TEXT", &path), 0);
        for (int32_t capacity : capacities) {
          SCOPED_TRACE("type " + std::to_string(type) + ", size " + std::to_string(size) +
                       ", fill " + std::to_string(fill) + ", capacity " +
                       std::to_string(capacity));
          const size_t room = static_cast<size_t>(capacity) + 1;
          // The converter's way.
          DataPointer field;
          ASSERT_EQ(findField(table.View(), data.data(), path, &field), 0);
          const DataPointer buffer{g_field_buffer, kFieldBufferSize, kValueText, 0};
          const int32_t n = convertValue(&field, &buffer);
          ASSERT_EQ(n, size);
          std::vector<char> expected(room, '#');
          int32_t expected_length = capacity;
          DeliverFieldText(n, expected.data(), &expected_length);
          // The direct way.
          std::vector<char> got(room, '#');
          int32_t length = capacity;
          ASSERT_EQ(GetFieldValue(table.View(), data.data(), path, got.data(), &length), 0);
          EXPECT_EQ(length, expected_length);
          EXPECT_EQ(length, size);
          EXPECT_TRUE(got == expected);
        }
      }
    }
  }
}

TEST(FieldValue, FailuresWriteNothing) {
  struct Case {
    const char* path;
    const char* value;
    int32_t status;
    bool read_fails;  // the path fails for a read as well (else only the value is refused)
  };
  const Case cases[] = {
      {"TIME", "1230x", kStatusConversionRefused, false},
      {"DATE", "", kStatusConversionRefused, false},
      {"GRUP", "1", kStatusConversionRefused, true},  // a group
      {"GRUP[1]", "1", kStatusConversionRefused, true},
      {"RINT[4]", "1", kStatusNoSuchField, true},
      {"RINT[0]", "1", kStatusNoSuchField, true},
      {"NONE", "1", kStatusNoSuchField, true},
  };
  for (const Case& c : cases) {
    Record r;
    const std::vector<uint8_t> before = r.data;
    EXPECT_EQ(r.Put(c.path, c.value), c.status) << c.path;
    EXPECT_EQ(r.data, before) << c.path;
    if (c.read_fails) {
      EXPECT_EQ(r.Get(c.path), "<" + std::to_string(c.status) + ">") << c.path;
    }
  }
}

TEST(FieldValue, PutsLandOnTheFieldsBytes) {
  Record r;
  ASSERT_EQ(r.Put("NUMB", "-2"), 0);
  ASSERT_EQ(r.Put("RINT[2]", "258"), 0);
  ASSERT_EQ(r.Put("GRUP[2].MEMB", "3"), 0);
  EXPECT_EQ(LoadLE32(&r.data[10]), 0xFFFFFFFEu);
  EXPECT_EQ(LoadLE16(&r.data[34]), 258);
  EXPECT_EQ(LoadLE16(&r.data[32]), 0);
  EXPECT_EQ(LoadLE16(&r.data[2542]), 3);
  EXPECT_EQ(LoadLE16(&r.data[2540]), 0);
}

}  // namespace
}  // namespace korva
