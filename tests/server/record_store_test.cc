// The stand-in's record store: keys from the dictionary's segments, key order and its stored
// form, and indexes of a stored file of the data file that stay in step with inserts,
// replacements and removals, across commits, rollbacks and new opens.
#include "record_store.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <iterator>
#include <map>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "archive_source.h"
#include "data_file.h"
#include "dictionary/layout.h"
#include "fileaccess/filespec.h"
#include "storage/store.h"
#include "storage/store_check.h"
#include "storage/storedfile.h"
#include "support/temp_folder.h"

namespace ozr {
namespace {

// A data file in a temporary folder and the stores opened in it (closed before the file).
class StoreTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(folder_.ok());
    OpenData();
  }
  void TearDown() override { CloseData(); }

  void OpenData() {
    bool created = false;
    ASSERT_EQ(DataFileOpen(&data_, folder_.Native("data.kst"), false, &created), 0);
  }
  void CloseData() {
    stores_.clear();
    EXPECT_EQ(DataFileClose(&data_), 0);
  }
  // Closes and opens the data file again, as a new start-up does.
  void Reopen() {
    CloseData();
    OpenData();
  }

  RecordStore& Store(const ArchiveLayout& layout, const std::string& name = "1-TEST",
                     StoreOpening* opening = nullptr) {
    stores_.push_back(std::make_unique<RecordStore>());
    StoreOpening ignored;
    EXPECT_EQ(stores_.back()->Open(&data_, name, layout, opening ? opening : &ignored), 0);
    return *stores_.back();
  }

  void Commit() { ASSERT_EQ(DataFileCommit(&data_), 0); }

  // The lines of the whole-file check, as the storage-file tool makes it (kstore check), empty
  // when the data file is sound and no block is lost. The stores are closed first (the check
  // leaves indexes with open cursors alone); the data file is open again afterwards.
  std::string Check() {
    CloseData();
    korva::FAFileSpec spec{};
    korva::FAPathToSpec(&spec, folder_.Native("data.kst").c_str(), true);
    auto file = std::make_unique<korva::StorageFile>();
    std::string lines;
    if (korva::StoreOpen(file.get(), &spec, korva::kStoreJournal) != korva::kStatusOk) {
      lines = "the data file does not open";
    } else {
      korva::StoreCheckResult result{};
      const int32_t status = korva::StoreCheck(
          file.get(), &result,
          [](const char* text, void* arg) { *static_cast<std::string*>(arg) += text; }, &lines);
      if (status < 0) lines += "the check failed: " + std::to_string(status);
      korva::StoreClose(file.get());
    }
    OpenData();
    return lines;
  }

  korva::testing::TempFolder folder_{korva::testing::MemoryTempBase()};
  DataFile data_;
  std::vector<std::unique_ptr<RecordStore>> stores_;
};

Bytes B(std::initializer_list<int> bytes) {
  Bytes out;
  for (int b : bytes) out.push_back(static_cast<uint8_t>(b));
  return out;
}

TEST(RecordKeys, KeyIsTheConcatenationOfItsSegments) {
  const Bytes record = B({10, 11, 12, 13, 14, 15, 16, 17});
  struct Case {
    KeyDef key;
    Bytes expected;
  };
  const Case cases[] = {
      {{3, {{2, 3, 0}}}, B({12, 13, 14})},
      {{4, {{6, 2, 3}, {0, 2, 0}}}, B({16, 17, 10, 11})},
      {{5, {{6, 2, 3}}}, B({16, 17, 0, 0, 0})},    // zero-filled to the key length
      {{2, {{0, 2, 0}, {4, 2, 0}}}, B({10, 11})},  // cut to the key length
      {{4, {{6, 4, 0}}}, B({16, 17, 0, 0})},       // bytes beyond the record read as zero
  };
  for (const Case& c : cases) {
    EXPECT_EQ(KeyOfRecord(c.key, record.data(), record.size()), c.expected);
  }
}

TEST(RecordKeys, OrderBySegmentValueType) {
  struct Case {
    KeyDef key;
    Bytes a, b;
    int order;  // sign of compare(a, b)
  };
  const KeyDef int2{2, {{0, 2, 3}}};
  const KeyDef date{2, {{0, 2, 5}}};
  const KeyDef text{2, {{0, 2, 0}}};
  const KeyDef pair{4, {{0, 2, 9}, {2, 2, 0}}};
  const Case cases[] = {
      {int2, B({0xFF, 0xFF}), B({1, 0}), -1},        // -1 < 1
      {int2, B({0x00, 0x01}), B({0xFF, 0x00}), 1},   // 256 > 255: the high byte first
      {int2, B({0x00, 0x80}), B({0xFF, 0xFF}), -1},  // -32768 < -1
      {date, B({0xFF, 0xFF}), B({1, 0}), 1},         // day numbers are unsigned
      {text, B({'A', 'B'}), B({'A', 'C'}), -1},
      {text, B({0xE8, 'A'}), B({'z', 'A'}), 1},  // bytes unsigned
      {text, B({'A', 'B'}), B({'A', 'B'}), 0},
      {pair, B({1, 0, 'Z', 'Z'}), B({2, 0, 'A', 'A'}), -1},
      {pair, B({2, 0, 'A', 'B'}), B({2, 0, 'A', 'A'}), 1},
      {KeyDef{3, {{0, 1, 0}}}, B({1, 5, 6}), B({1, 5, 7}), -1},  // bytes beyond the segments
  };
  for (const Case& c : cases) {
    const int got = CompareKeys(c.key, c.a.data(), c.b.data());
    EXPECT_EQ((got > 0) - (got < 0), c.order);
    const int back = CompareKeys(c.key, c.b.data(), c.a.data());
    EXPECT_EQ((back > 0) - (back < 0), -c.order);
  }
}

TEST(RecordKeys, TheStoredFormOrdersAsBytesLikeTheKeys) {
  // The form itself, segment by segment.
  struct Form {
    KeyDef key;
    Bytes raw, stored;
  };
  const Form forms[] = {
      {{2, {{0, 2, 3}}}, B({0xFE, 0xFF}), B({0x7F, 0xFE})},  // -2
      {{2, {{0, 2, 9}}}, B({0x02, 0x00}), B({0x80, 0x02})},  // 2
      {{2, {{0, 2, 5}}}, B({0x01, 0x02}), B({0x02, 0x01})},  // a day number
      {{3, {{0, 3, 7}}}, B({1, 2, 3}), B({3, 2, 1})},        // a time
      {{2, {{0, 2, 0}}}, B({'A', 'B'}), B({'A', 'B'})},      // a text
      // A text byte, then a negative integer of four bytes.
      {{5, {{0, 1, 0}, {1, 4, 3}}}, B({'X', 1, 0, 0, 0x80}), B({'X', 0x00, 0, 0, 1})},
      // The bytes beyond the segments stay as they are.
      {{4, {{0, 2, 3}}}, B({1, 0, 9, 8}), B({0x80, 1, 9, 8})},
  };
  for (const Form& f : forms) {
    Bytes stored(f.key.length), back(f.key.length);
    EncodeKey(f.key, f.raw.data(), stored.data());
    EXPECT_EQ(stored, f.stored);
    DecodeKey(f.key, stored.data(), back.data());
    EXPECT_EQ(back, f.raw);
  }
  // Random keys of every kind of segment: the stored forms compare as the keys do.
  const std::vector<KeyDef> keys = {
      {8, {{0, 3, 3}, {3, 2, 5}, {5, 3, 0}}},
      {9, {{0, 1, 9}, {1, 6, 7}}},
      {6, {{0, 4, 3}, {4, 4, 5}}},  // the second segment cut to the key length
      {5, {{0, 5, 9}}},
  };
  std::mt19937 random(3);
  const uint8_t alphabet[] = {0, 1, 0x7F, 0x80, 0x81, 0xFF};
  for (const KeyDef& key : keys) {
    for (int i = 0; i < 2000; ++i) {
      Bytes a(key.length), b(key.length);
      for (auto& byte : a) byte = alphabet[random() % sizeof alphabet];
      for (auto& byte : b) byte = random() % 3 == 0 ? alphabet[random() % sizeof alphabet] : 0;
      if (i % 4 == 0) b = a, b[random() % b.size()] ^= 1;
      Bytes sa(key.length), sb(key.length);
      EncodeKey(key, a.data(), sa.data());
      EncodeKey(key, b.data(), sb.data());
      const int keys_order = CompareKeys(key, a.data(), b.data());
      const int bytes_order = std::memcmp(sa.data(), sb.data(), key.length);
      ASSERT_EQ((keys_order > 0) - (keys_order < 0), (bytes_order > 0) - (bytes_order < 0));
    }
  }
  // Record ids compare as signed numbers.
  const int32_t ids[] = {INT32_MIN, -5, -1, 0, 1, 2, 255, 256, INT32_MAX};
  for (size_t i = 0; i + 1 < std::size(ids); ++i) {
    uint8_t a[4], b[4];
    EncodeRecordId(ids[i], a);
    EncodeRecordId(ids[i + 1], b);
    EXPECT_LT(std::memcmp(a, b, 4), 0) << ids[i];
    EXPECT_EQ(DecodeRecordId(a), ids[i]);
  }
}

TEST(RecordStoreNames, CompanyAndArchiveCode) {
  const struct {
    int32_t company;
    uint32_t archive;
    const char* name;
  } cases[] = {
      {1, korva::FourCharCode("DBCL"), "1-DBCL"},
      {12, korva::FourCharCode("SY_2"), "12-SY_2"},
      {1, korva::FourCharCode("DBcl"), "1-#4442636C"},  // names compare without case
      {2, 12, "2-#0000000C"},                           // a numeric archive code
      {3, korva::FourCharCode("A B!"), "3-#41204221"},
  };
  for (const auto& c : cases) EXPECT_EQ(StoreNameOf(c.company, c.archive), c.name);
}

// A brute-force model of one index: all (key, id) of the live records, sorted.
std::vector<IndexEntry> ModelIndex(const ArchiveLayout& layout, size_t k,
                                   const std::map<int32_t, Bytes>& live) {
  std::vector<IndexEntry> entries;
  for (const auto& [id, data] : live) {
    entries.push_back({KeyOfRecord(layout.keys[k], data.data(), data.size()), id});
  }
  std::sort(entries.begin(), entries.end(), [&](const IndexEntry& a, const IndexEntry& b) {
    const int c = CompareKeys(layout.keys[k], a.key.data(), b.key.data());
    return c != 0 ? c < 0 : a.record_id < b.record_id;
  });
  return entries;
}

// The layouts of the model run: keys the index holds whole, and keys longer than that, whose
// entries share their first bytes in groups (the records vary only at `varying`).
struct ModelCase {
  const char* name;
  ArchiveLayout layout;
  std::vector<size_t> varying;  // the record bytes that vary; the others stay 0
  int steps;
};

std::vector<ModelCase> ModelCases() {
  ArchiveLayout whole;
  whole.code = korva::FourCharCode("TEST");
  whole.record_length = 6;
  whole.keys = {{2, {{0, 2, 3}}}, {3, {{2, 1, 0}, {4, 2, 5}}}, {1, {{5, 1, 0}}}};
  ArchiveLayout long_keys;
  long_keys.code = korva::FourCharCode("LONG");
  long_keys.record_length = 104;
  long_keys.keys = {
      {100, {{0, 100, 0}}},              // a text differing beyond its first 96 bytes
      {104, {{96, 4, 3}, {0, 100, 0}}},  // an integer, then that text
      {98, {{0, 2, 0}, {100, 4, 9}}},    // differing early: small groups
  };
  return {{"keys held whole", whole, {0, 1, 2, 3, 4, 5}, 3000},
          {"keys longer than an index holds", long_keys, {0, 95, 96, 97, 99, 100, 103}, 800}};
}

TEST_F(StoreTest, IndexesFollowEveryChangeAgainstAModel) {
  for (const ModelCase& c : ModelCases()) {
    SCOPED_TRACE(c.name);
    const ArchiveLayout& layout = c.layout;
    RecordStore& store = Store(layout, std::string("1-") + c.name);
    std::map<int32_t, Bytes> live;
    std::mt19937 random(42);
    const uint8_t alphabet[] = {0, 1, 2, 0x7F, 0x80, 0xFF};
    auto pick = [&] { return alphabet[random() % sizeof alphabet]; };
    auto record = [&] {
      Bytes data(layout.record_length, 0);
      for (size_t at : c.varying) data[at] = pick();
      return data;
    };
    for (int step = 0; step < c.steps; ++step) {
      const int op = static_cast<int>(random() % 4);
      if (op <= 1 || live.empty()) {
        Bytes data = record();
        const int32_t id = store.Insert(data);
        ASSERT_GT(id, 0);
        EXPECT_EQ(live.count(id), 0u);
        live[id] = data;
      } else {
        auto it = live.begin();
        std::advance(it, static_cast<long>(random() % live.size()));
        if (op == 2) {
          Bytes data = record();
          ASSERT_TRUE(store.Replace(it->first, data));
          it->second = data;
        } else {
          ASSERT_TRUE(store.Remove(it->first));
          live.erase(it);
        }
      }
      if (step % 100 != 99) continue;
      ASSERT_EQ(store.size(), live.size());
      for (size_t k = 0; k < layout.keys.size(); ++k) {
        SCOPED_TRACE("key " + std::to_string(k + 1));
        const int32_t key_number = static_cast<int32_t>(k) + 1;
        const std::vector<IndexEntry> model = ModelIndex(layout, k, live);
        // A walk from the first entry visits the model's order.
        std::vector<IndexEntry> walked;
        for (auto e = store.First(key_number); e; e = store.After(key_number, *e)) {
          walked.push_back(*e);
        }
        ASSERT_EQ(walked.size(), model.size());
        for (size_t i = 0; i < model.size(); ++i) {
          EXPECT_EQ(walked[i].key, model[i].key);
          EXPECT_EQ(walked[i].record_id, model[i].record_id);
        }
        // Keys made of the records' bytes, and keys next to those of the records: the lower
        // bound is the first model entry not below it, the exact lookup the first one equal.
        const uint16_t length = layout.keys[k].length;
        for (int probe = 0; probe < 40; ++probe) {
          Bytes key;
          if (probe % 2 == 0 || model.empty()) {
            const Bytes data = record();
            key = KeyOfRecord(layout.keys[k], data.data(), data.size());
          } else {
            key = model[random() % model.size()].key;
            key[random() % key.size()] = pick();
          }
          auto first = std::find_if(model.begin(), model.end(), [&](const IndexEntry& e) {
            return CompareKeys(layout.keys[k], e.key.data(), key.data()) >= 0;
          });
          const auto bound = store.LowerBound(key_number, key.data(), length);
          ASSERT_EQ(bound.has_value(), first != model.end());
          if (bound) {
            EXPECT_EQ(bound->record_id, first->record_id);
            EXPECT_EQ(bound->key, first->key);
          }
          const bool equal = first != model.end() &&
                             CompareKeys(layout.keys[k], first->key.data(), key.data()) == 0;
          EXPECT_EQ(store.FindByKey(key_number, key.data(), length), equal ? first->record_id : 0);
        }
      }
      if (step % 1000 == 999) Commit();
    }
    // Every record as the model has it, read back in record id order.
    std::map<int32_t, Bytes> read;
    store.ForEach([&](const StoredRecord& r) {
      read[r.id] = r.data;
      return true;
    });
    EXPECT_EQ(read, live);
    EXPECT_EQ(data_.failure, 0);
  }
  EXPECT_EQ(Check(), "");
}

TEST_F(StoreTest, RecordIdsAndLookups) {
  ArchiveLayout layout;
  layout.record_length = 4;
  layout.keys = {{2, {{0, 2, 0}}}};
  RecordStore& store = Store(layout);
  EXPECT_EQ(store.Insert(B({'A', 'A', 1})), 1);  // zero-filled to the record length
  EXPECT_EQ(store.Find(1)->data, B({'A', 'A', 1, 0}));
  EXPECT_TRUE(store.InsertWithId(5, B({'B', 'B', 2, 3, 9})));  // cut to the record length
  EXPECT_EQ(store.Find(5)->data, B({'B', 'B', 2, 3}));
  EXPECT_FALSE(store.InsertWithId(5, B({'C', 'C'})));
  EXPECT_FALSE(store.InsertWithId(0, B({'C', 'C'})));
  EXPECT_EQ(store.Insert(B({'C', 'C'})), 6);  // after the highest id
  const Bytes bb = B({'B', 'B'});
  EXPECT_EQ(store.FindByKey(1, bb.data(), 2), 5);
  EXPECT_EQ(store.FindByKey(1, bb.data(), 1), 0);  // not the key length
  EXPECT_EQ(store.FindByKey(2, bb.data(), 2), 0);  // no key 2
  EXPECT_EQ(store.FindByKey(0, bb.data(), 2), 0);
  EXPECT_FALSE(store.LowerBound(2, bb.data(), 2).has_value());
  EXPECT_FALSE(store.Replace(7, bb));
  EXPECT_FALSE(store.Remove(7));
  EXPECT_FALSE(store.Find(7).has_value());
  EXPECT_FALSE(store.Contains(7));
  EXPECT_TRUE(store.Contains(6));
  // A record id is never given twice, not even after a new start-up.
  ASSERT_TRUE(store.Remove(6));
  Commit();
  Reopen();
  RecordStore& again = Store(layout);
  EXPECT_EQ(again.size(), 2u);
  EXPECT_EQ(again.Find(5)->data, B({'B', 'B', 2, 3}));
  EXPECT_EQ(again.FindByKey(1, bb.data(), 2), 5);
  EXPECT_EQ(again.Insert(B({'D', 'D'})), 7);
  EXPECT_EQ(data_.failure, 0);
}

ArchiveLayout SmallLayout() {
  ArchiveLayout layout;
  layout.code = korva::FourCharCode("SMAL");
  layout.record_length = 8;
  layout.keys = {{4, {{0, 4, 3}}}, {2, {{4, 2, 0}}}};
  return layout;
}

Bytes SmallRecord(int32_t number, const char* text) {
  Bytes data(8, 0);
  std::memcpy(data.data(), &number, 4);
  data[4] = static_cast<uint8_t>(text[0]);
  data[5] = static_cast<uint8_t>(text[1]);
  return data;
}

std::map<int32_t, Bytes> AllRecords(const RecordStore& store) {
  std::map<int32_t, Bytes> all;
  store.ForEach([&](const StoredRecord& r) {
    all[r.id] = r.data;
    return true;
  });
  return all;
}

TEST_F(StoreTest, AStoreMadeForAnotherLayoutIsMadeAnewTheOthersStay) {
  const ArchiveLayout layout = SmallLayout();
  StoreOpening opening;
  RecordStore& first = Store(layout, "1-SMAL", &opening);
  EXPECT_EQ(opening, StoreOpening::kCreated);
  ASSERT_EQ(first.Insert(SmallRecord(7, "ab")), 1);
  RecordStore& other = Store(layout, "2-SMAL");
  ASSERT_EQ(other.Insert(SmallRecord(9, "cd")), 1);
  Commit();
  Reopen();
  RecordStore& same = Store(layout, "1-SMAL", &opening);
  EXPECT_EQ(opening, StoreOpening::kOpened);
  EXPECT_EQ(same.Find(1)->data, SmallRecord(7, "ab"));
  // Each change of the layout makes the store anew: a key's length, a segment, the record length.
  ArchiveLayout longer_key = layout, other_segment = layout, longer_record = layout;
  longer_key.keys[1].length = 3;
  other_segment.keys[0].segments[0].type = 9;
  longer_record.record_length = 9;
  for (const ArchiveLayout& changed : {longer_key, other_segment, longer_record}) {
    Reopen();
    RecordStore& remade = Store(changed, "1-SMAL", &opening);
    EXPECT_EQ(opening, StoreOpening::kReplaced);
    EXPECT_EQ(remade.size(), 0u);
    ASSERT_EQ(remade.Insert(SmallRecord(1, "zz")), 1);
    Commit();
  }
  Reopen();
  EXPECT_EQ(Store(longer_record, "1-SMAL", &opening).size(), 1u);
  EXPECT_EQ(opening, StoreOpening::kOpened);
  EXPECT_EQ(Store(layout, "2-SMAL").Find(1)->data, SmallRecord(9, "cd"));
  EXPECT_EQ(Check(), "");  // the replaced stored files left no block behind
}

TEST_F(StoreTest, FreedSlotsAreTakenAgainBeforeTheFileGrows) {
  RecordStore& store = Store(SmallLayout());
  for (int i = 0; i < 60; ++i) ASSERT_GT(store.Insert(SmallRecord(i, "aa")), 0);
  Commit();
  korva::StoredFileHeader header;
  ASSERT_EQ(korva::StoreGetFileHeader(data_.file, "1-TEST", &header, nullptr), 0);
  const uint32_t length = header.length;
  for (int32_t id = 1; id <= 60; id += 2) ASSERT_TRUE(store.Remove(id));
  for (int i = 0; i < 30; ++i) ASSERT_GT(store.Insert(SmallRecord(100 + i, "bb")), 60);
  Commit();
  ASSERT_EQ(korva::StoreGetFileHeader(data_.file, "1-TEST", &header, nullptr), 0);
  EXPECT_EQ(header.length, length);
  EXPECT_EQ(store.size(), 60u);
  const Bytes bb = {'b', 'b'};
  EXPECT_EQ(store.FindByKey(2, bb.data(), 2), 61);
  EXPECT_EQ(Check(), "");
}

TEST_F(StoreTest, ARollbackBringsEveryStoreBackToTheLastCommit) {
  RecordStore& a = Store(SmallLayout(), "1-A");
  RecordStore& b = Store(SmallLayout(), "1-B");
  ASSERT_EQ(a.Insert(SmallRecord(1, "aa")), 1);
  ASSERT_EQ(a.Insert(SmallRecord(2, "ab")), 2);
  ASSERT_EQ(b.Insert(SmallRecord(3, "ba")), 1);
  Commit();
  const auto committed_a = AllRecords(a);
  const auto committed_b = AllRecords(b);
  ASSERT_TRUE(a.Replace(1, SmallRecord(-1, "zz")));
  ASSERT_TRUE(a.Remove(2));
  ASSERT_EQ(a.Insert(SmallRecord(5, "ac")), 3);
  ASSERT_TRUE(b.InsertWithId(40, SmallRecord(4, "bb")));
  EXPECT_TRUE(data_.changed);
  ASSERT_EQ(DataFileRollback(&data_), 0);
  EXPECT_FALSE(data_.changed);
  EXPECT_EQ(AllRecords(a), committed_a);
  EXPECT_EQ(AllRecords(b), committed_b);
  const Bytes zz = {'z', 'z'}, aa = {'a', 'a'};
  EXPECT_EQ(a.FindByKey(2, zz.data(), 2), 0);
  EXPECT_EQ(a.FindByKey(2, aa.data(), 2), 1);
  EXPECT_EQ(a.First(1)->record_id, 1);
  // The record ids go on from the last commit.
  EXPECT_EQ(a.Insert(SmallRecord(6, "ad")), 3);
  EXPECT_EQ(b.Insert(SmallRecord(7, "bc")), 2);
  Commit();
  EXPECT_EQ(Check(), "");
}

TEST_F(StoreTest, AnArchiveOfTwentyTwoKeysFitsItsStoreOneMoreDoesNot) {
  ArchiveLayout layout;
  layout.code = korva::FourCharCode("MANY");
  layout.record_length = 22;
  for (uint16_t k = 0; k < kStoreKeysMax; ++k) layout.keys.push_back({1, {{k, 1, 0}}});
  std::string why;
  EXPECT_TRUE(LayoutFitsStore(layout, &why));
  RecordStore& store = Store(layout);
  Bytes data(22);
  for (size_t i = 0; i < data.size(); ++i) data[i] = static_cast<uint8_t>('a' + i);
  ASSERT_EQ(store.Insert(data), 1);
  for (int32_t k = 1; k <= 22; ++k) {
    const uint8_t key = static_cast<uint8_t>('a' + k - 1);
    EXPECT_EQ(store.FindByKey(k, &key, 1), 1) << k;
  }
  layout.keys.push_back({1, {{0, 1, 0}}});
  EXPECT_FALSE(LayoutFitsStore(layout, &why));
  EXPECT_NE(why.find("23 keys"), std::string::npos) << why;
}

TEST(RecordLayout, ReadFromTheComposedDictionaryEntry) {
  const std::string schema = R"(
archive DBXX "Test"
  field XXCO text 6
  field XXNU int 2
  field XXDT date
  key XXCO
  key XXNU XXDT
end
)";
  ArchiveEntries entries;
  std::string error;
  ASSERT_TRUE(EntriesFromSchema(schema, "test.kds", &entries, &error)) << error;
  const uint32_t code = korva::FourCharCode("DBXX");
  ASSERT_EQ(entries.count(code), 1u);
  ArchiveLayout layout;
  ASSERT_TRUE(
      LayoutFromArchiveDictionary(code, entries[code].data(), entries[code].size(), &layout));
  EXPECT_EQ(layout.record_length, 10);
  ASSERT_EQ(layout.keys.size(), 2u);
  EXPECT_EQ(layout.keys[0].length, 6);
  ASSERT_EQ(layout.keys[0].segments.size(), 1u);
  EXPECT_EQ(layout.keys[0].segments[0].offset, 0);
  EXPECT_EQ(layout.keys[0].segments[0].length, 6);
  EXPECT_EQ(layout.keys[0].segments[0].type, 0);
  EXPECT_EQ(layout.keys[1].length, 4);
  ASSERT_EQ(layout.keys[1].segments.size(), 2u);
  EXPECT_EQ(layout.keys[1].segments[1].offset, 8);
  EXPECT_EQ(layout.keys[1].segments[1].type, 5);
  Bytes broken = entries[code];
  broken.resize(broken.size() - 1);
  EXPECT_FALSE(LayoutFromArchiveDictionary(code, broken.data(), broken.size(), &layout));
}

}  // namespace
}  // namespace ozr
