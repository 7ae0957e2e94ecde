#include "host/pointer_map.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <random>
#include <unordered_map>
#include <vector>

namespace korva::host {
namespace {

// Keys are addresses inside one array, at the strides a heap gives (16 bytes and more), so that
// many of them share home slots and removals have runs of entries to shift back.
class Keys {
 public:
  explicit Keys(size_t n) : bytes_(n * 16 + 16) {}
  const void* operator[](size_t i) const { return bytes_.data() + 16 + i * 16; }
  size_t size() const { return (bytes_.size() - 16) / 16; }

 private:
  std::vector<unsigned char> bytes_;
};

// Every key of the model is found with its value, every other key is absent, and ForEach visits
// exactly the model's entries.
void ExpectSame(PointerMap<int>& map, const std::unordered_map<const void*, int>& model,
                const Keys& keys) {
  ASSERT_EQ(map.size(), model.size());
  ASSERT_EQ(map.empty(), model.empty());
  for (size_t i = 0; i < keys.size(); ++i) {
    auto it = model.find(keys[i]);
    int* value = map.Find(keys[i]);
    if (it == model.end()) {
      ASSERT_EQ(value, nullptr) << i;
      ASSERT_EQ(map.Lookup(keys[i]), PointerMap<int>::kNone) << i;
    } else {
      ASSERT_NE(value, nullptr) << i;
      ASSERT_EQ(*value, it->second) << i;
      ASSERT_EQ(&map.At(map.Lookup(keys[i])), value) << i;
    }
  }
  size_t visited = 0;
  map.ForEach([&](const void* key, int& value) {
    ++visited;
    auto it = model.find(key);
    ASSERT_NE(it, model.end());
    EXPECT_EQ(value, it->second);
  });
  EXPECT_EQ(visited, model.size());
}

TEST(PointerMap, RandomOperationsAgreeWithAModel) {
  struct Case {
    size_t keys;     // distinct keys drawn from
    int insert_pct;  // share of inserts among the operations
    int batches;
  };
  // Few keys: a small map whose removals shift runs of colliding entries back; many keys: a map
  // that grows several times; more removals than inserts: a map kept nearly empty.
  const Case cases[] = {{40, 50, 40}, {500, 60, 30}, {5000, 70, 10}, {5000, 30, 10}};
  std::mt19937 random(20261218);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.keys);
    Keys keys(c.keys);
    PointerMap<int> map;
    std::unordered_map<const void*, int> model;
    std::uniform_int_distribution<size_t> pick(0, c.keys - 1);
    std::uniform_int_distribution<int> percent(0, 99);
    int next_value = 1;
    for (int batch = 0; batch < c.batches; ++batch) {
      for (size_t op = 0; op < c.keys; ++op) {
        const void* key = keys[pick(random)];
        const bool present = model.count(key) != 0;
        if (percent(random) < c.insert_pct) {
          if (present) {
            *map.Find(key) = next_value;  // change in place
          } else {
            map.Insert(key, next_value);
          }
          model[key] = next_value++;
        } else if (percent(random) < 50) {
          EXPECT_EQ(map.Erase(key), present);
          model.erase(key);
        } else if (present) {
          map.EraseAt(map.Lookup(key));
          model.erase(key);
        }
      }
      ExpectSame(map, model, keys);
      ASSERT_LE(map.size() * 2, map.capacity());
    }
  }
}

TEST(PointerMap, NullIsNeverAKey) {
  PointerMap<int> map;
  EXPECT_EQ(map.Lookup(nullptr), PointerMap<int>::kNone);
  EXPECT_EQ(map.Find(nullptr), nullptr);
  EXPECT_FALSE(map.Erase(nullptr));
  Keys keys(1);
  map.Insert(keys[0], 7);
  EXPECT_EQ(map.Find(nullptr), nullptr);
  EXPECT_EQ(*map.Find(keys[0]), 7);
}

TEST(PointerMap, ResetEmptiesAndGivesBackTheFirstSize) {
  for (size_t n : {size_t{0}, size_t{5}, PointerMap<int>::kInitialCapacity / 2, size_t{3000}}) {
    SCOPED_TRACE(n);
    Keys keys(n + 1);
    PointerMap<int> map;
    for (size_t i = 0; i < n; ++i) map.Insert(keys[i], static_cast<int>(i));
    EXPECT_EQ(map.size(), n);
    EXPECT_EQ(map.capacity() > PointerMap<int>::kInitialCapacity,
              n * 2 > PointerMap<int>::kInitialCapacity);
    map.Reset();
    EXPECT_TRUE(map.empty());
    EXPECT_EQ(map.capacity(), PointerMap<int>::kInitialCapacity);
    for (size_t i = 0; i <= n; ++i) EXPECT_EQ(map.Find(keys[i]), nullptr) << i;
    // Usable again after the reset, at the first size.
    map.Insert(keys[n], 42);
    EXPECT_EQ(*map.Find(keys[n]), 42);
    EXPECT_EQ(map.size(), 1u);
  }
}

}  // namespace
}  // namespace korva::host
