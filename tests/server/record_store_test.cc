// The stand-in's record store: keys from the dictionary's segments, key order, and indexes that
// stay in step with inserts, replacements and removals.
#include "record_store.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <random>
#include <string>
#include <vector>

#include "archive_source.h"
#include "dictionary/layout.h"

namespace ozr {
namespace {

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

TEST(RecordStore, IndexesFollowEveryChangeAgainstAModel) {
  ArchiveLayout layout;
  layout.code = korva::FourCharCode("TEST");
  layout.record_length = 6;
  layout.keys = {{2, {{0, 2, 3}}}, {3, {{2, 1, 0}, {4, 2, 5}}}, {1, {{5, 1, 0}}}};
  RecordStore store(layout);
  std::map<int32_t, Bytes> live;
  std::mt19937 random(42);
  auto small = [&](int n) { return static_cast<uint8_t>(random() % n); };
  auto record = [&] {
    return B({small(3), small(2) == 0 ? 0xFF : small(3), small(4), 0, small(3), small(2) * 0x80});
  };
  for (int step = 0; step < 3000; ++step) {
    const int op = static_cast<int>(random() % 4);
    if (op <= 1 || live.empty()) {
      Bytes data = record();
      const int32_t id = store.Insert(data);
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
      // Every possible key: the lower bound is the first model entry not below it, and the exact
      // lookup the first one equal to it.
      const uint16_t length = layout.keys[k].length;
      for (int probe = 0; probe < 40; ++probe) {
        Bytes key(length);
        for (auto& byte : key) byte = small(4) == 0 ? 0xFF : small(3);
        auto first = std::find_if(model.begin(), model.end(), [&](const IndexEntry& e) {
          return CompareKeys(layout.keys[k], e.key.data(), key.data()) >= 0;
        });
        const auto bound = store.LowerBound(key_number, key.data(), length);
        ASSERT_EQ(bound.has_value(), first != model.end());
        if (bound) {
          EXPECT_EQ(bound->record_id, first->record_id);
        }
        const bool equal =
            first != model.end() && CompareKeys(layout.keys[k], first->key.data(), key.data()) == 0;
        EXPECT_EQ(store.FindByKey(key_number, key.data(), length), equal ? first->record_id : 0);
      }
    }
  }
}

TEST(RecordStore, RecordIdsAndLookups) {
  ArchiveLayout layout;
  layout.record_length = 4;
  layout.keys = {{2, {{0, 2, 0}}}};
  RecordStore store(layout);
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
  EXPECT_EQ(store.Find(7), nullptr);
  // A copy keeps working on its own.
  RecordStore copy = store;
  ASSERT_TRUE(copy.Remove(5));
  EXPECT_EQ(copy.FindByKey(1, bb.data(), 2), 0);
  EXPECT_EQ(store.FindByKey(1, bb.data(), 2), 5);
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
