// The B-tree against a model: random sequences of inserts, deletes, searches, walks, skips and
// seeks on indexes of every configuration, compared operation by operation with a std::multimap
// ordered by the index's key comparison (duplicates by value), with the index check and the
// entry count after every batch. Each index grows to the height its configuration names, goes
// through a mixed phase and is emptied again.
//
// KORVA_BTREE_MODEL_SCALE=n grows each index n times as large and runs n times as many
// operations (default 1).
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <iterator>
#include <map>
#include <ostream>
#include <random>
#include <string>
#include <vector>

#include "storage/btree.h"
#include "storage/keycompare.h"
#include "storage_fixture.h"

namespace korva {
namespace {

// Applies random operations one at a time to an on-disk index and to an in-memory ordered map, and
// compares status, entry and position. A Config row fixes the index definition, the write mode and
// the target sizes. ModelRun creates the file from it, then Run calls Step in three phases with
// different insert and delete weights, and Step picks one operation. The cursor, the map and the
// known_ list are shared state: an operation that changes the index must change the map and known_
// too, or later comparisons fail. CheckAll compares the whole contents after a batch.
struct Config {
  const char* name;
  uint32_t key_type;
  // For the string key types 4 and 5, 0 stands for up to 99 characters; NewKey relies on that.
  uint32_t key_length;
  uint32_t data_length;
  uint32_t flags;
  bool deferred;   // deferred writing (else every operation is written through)
  int min_height;  // the height the growth phase reaches
  int grow_ops;    // at most this many operations to get there
  int mixed_ops;
};

constexpr uint32_t kDup = kIndexDuplicates;
constexpr uint32_t kOrd = kIndexOrdinals;

// Key types 0, 1, 3, 4, 5, 7, 8; unique and duplicates; ordinal counts on and off; fixed and
// variable entries; entries up to 112 bytes.
const Config kConfigs[] = {
    {"bytes4_data96_unique_ord", 0, 4, 96, kOrd, false, 4, 6000, 3000},
    {"bytes100_nodata_dup", 0, 100, kNoData, kDup, true, 4, 6000, 3000},
    {"bytes4_data0_unique_ord_small", 0, 4, 0, kOrd, true, 3, 9000, 3000},
    {"signed4_data90_dup_ord", 1, 4, 90, kDup | kOrd, true, 4, 6000, 3000},
    {"folded8_data92_unique", 3, 8, 92, 0, false, 4, 6000, 3000},
    {"string30_data60_unique_ord", 4, 30, 60, kOrd, true, 4, 8000, 3000},
    {"string99_nodata_dup_ord", 4, 0, kNoData, kDup | kOrd, true, 4, 9000, 3000},
    {"folded_string99_unique", 5, 0, kNoData, 0, true, 4, 9000, 3000},
    {"folded_string40_data50_dup", 5, 40, 50, kDup, false, 4, 8000, 3000},
    {"document18_data82_unique_ord", 7, 18, 82, kOrd, true, 4, 6000, 3000},
    {"document18_nodata_dup", 7, 18, kNoData, kDup, true, 3, 6000, 3000},
    {"number6_data94_dup_ord", 8, 6, 94, kDup | kOrd, true, 4, 6000, 3000},
    {"number10_nodata_unique_ord", 8, 10, kNoData, kOrd, false, 3, 9000, 3000},
};

// gtest finds this overload by argument-dependent lookup and prints the configuration's name in
// failure messages instead of a dump of the struct's bytes.
void PrintTo(const Config& config, std::ostream* os) {
  *os << config.name;
}

// atoi gives 0 for text that is no number, so such a value, zero and negative numbers fall back to
// 1.
int Scale() {
  const char* env = std::getenv("KORVA_BTREE_MODEL_SCALE");
  const int n = env != nullptr ? std::atoi(env) : 1;
  return n > 0 ? n : 1;
}

// ---- The model ----------------------------------------------------------------------------------

using Bytes = std::vector<uint8_t>;

// The part of an entry that does not order the map; `data` holds the bytes the index is expected
// to return after the key.
struct Item {
  uint32_t value;
  Bytes data;
};

// Turns the index's three-way key comparison into the less-than a multimap needs. Keys that
// compare equal but differ in bytes, such as two spellings under a case-folding type, land in one
// equal range.
struct KeyLess {
  KeyCompareFn fn;
  int key_length;
  bool operator()(const Bytes& a, const Bytes& b) const {
    return fn(a.data(), b.data(), key_length) < 0;
  }
};

using Model = std::multimap<Bytes, Item, KeyLess>;

class ModelRun {
 public:
  ModelRun(const Config& config, const std::string& path, uint32_t seed)
      : config_(config), rng_(seed) {
    const uint32_t open_flags = kStoreNoBuiltinCursor | (config.deferred ? kStoreDeferred : 0);
    ok_ = file_.Create(path, config.flags, config.key_type, config.key_length, config.data_length,
                       open_flags) == kStatusOk;
    // Points into the file_ member, so a copied or moved ModelRun would keep using the other
    // object's cursor.
    c_ = &file_.cursor;
    // The key type is known only here, so the map is replaced as a whole; the assignment brings
    // the comparison function with it. It has to happen while the map is empty.
    model_ = Model(
        KeyLess{KeyCompareFor(config.key_type, nullptr), static_cast<int>(config.key_length)});
  }

  bool ok() const { return ok_; }

  // `ops` runs on through the phases, so a batch check falls on every 150th operation regardless
  // of phase. A failed ASSERT inside a helper leaves just that helper, which is why the loops test
  // HasFatalFailure after a step and stop before one mismatch causes a stream of others.
  void Run() {
    const int scale = Scale();
    const int batch = 150;
    int ops = 0;
    // Growth.
    while (ops < config_.grow_ops * scale &&
           (c_->desc.height < config_.min_height ||
            static_cast<int>(model_.size()) < 200 * scale)) {
      // 70 in 100 steps insert, 8 delete and 22 read. The loop goes on until both the height and
      // 200 * scale entries are reached, or the operation limit runs out.
      Step(70, 8);
      if (++ops % batch == 0) CheckAll(ops);
      if (::testing::Test::HasFatalFailure()) return;
    }
    max_height_ = std::max<int>(max_height_, c_->desc.height);
    // EXPECT rather than ASSERT: a tree that stayed too low is reported, yet the later phases
    // still run on it.
    EXPECT_GE(max_height_, config_.min_height) << "after " << ops << " operations";
    // Mixed.
    for (int i = 0; i < config_.mixed_ops * scale; ++i) {
      // Inserts at 35 and deletes at 30 in 100 keep the size roughly level, so nodes split and
      // merge around the reached height; the other 35 steps read.
      Step(35, 30);
      if (++ops % batch == 0) CheckAll(ops);
      if (::testing::Test::HasFatalFailure()) return;
    }
    // Emptying: delete the known pairs in random order, with the other operations between.
    while (!known_.empty()) {
      // Deletes outweigh inserts 80 to 3, so known_ shrinks overall although a single step may
      // still add a pair or miss one.
      Step(3, 80);
      if (++ops % batch == 0) CheckAll(ops);
      if (::testing::Test::HasFatalFailure()) return;
    }
    while (!model_.empty()) DeleteOne(model_.begin()->first, model_.begin()->second.value);
    CheckAll(ops);
    EXPECT_EQ(IndexGetCount(c_), 0);
    EXPECT_EQ(c_->desc.height, 1) << "an emptied index is a root leaf again";
    EXPECT_EQ(file_.Close(), kStatusOk);
  }

 private:
  // ---- Keys and entries -------------------------------------------------------------------------

  char Pick(const char* set) { return set[rng_() % std::char_traits<char>::length(set)]; }

  // A key text: C-string characters for string keys, key-length bytes for the others.
  std::string NewKey() {
    // The alphabets are small on purpose of collision: equal and nearly equal keys must turn up
    // often enough to reach the duplicate, refusal and not-found paths.
    const uint32_t type = config_.key_type;
    const int length = static_cast<int>(config_.key_length);
    std::string k;
    switch (type) {
      case 4:
      case 5: {
        const int chars = length != 0 ? length : 99;
        // The length runs from 0 to `chars` inclusive, so empty keys occur as well as keys of full
        // length.
        const int n = static_cast<int>(rng_() % (chars + 1));
        // Type 5 folds case, so it gets both cases of four letters and different texts can be the
        // same key.
        for (int i = 0; i < n; ++i) k += Pick(type == 4 ? "abcdeXYZ" : "aAbBcCdD");
        return k;
      }
      case 1: {
        // Neighbours on both sides of 0x40, 0x80 and 0xC0 plus the two extremes, so keys differ in
        // the top bits of the first byte, where signed and unsigned order part ways.
        static const uint8_t kFirst[] = {0x00, 0x3F, 0x40, 0x7F, 0x80, 0xBF, 0xC0, 0xFF};
        k += static_cast<char>(kFirst[rng_() % 8]);
        // Multiplying 0 to 15 by 17 gives 0x00, 0x11, up to 0xFF: sixteen evenly spaced bytes
        // including both extremes.
        for (int i = 1; i < length; ++i) k += static_cast<char>((rng_() % 16) * 17);
        return k;
      }
      case 3:
        for (int i = 0; i < length; ++i) k += Pick("aAbBcCdDeEfF");
        return k;
      case 7: {
        for (int i = 0; i < 6; ++i) k += Pick("aAbB");
        static const char* kYears[] = {"00", "05", "31", "32", "50", "98"};
        k += kYears[rng_() % 6];
        if (rng_() % 2 == 0) {
          // Six letters and two digits are already there, so a run of 10 digits fills the key to
          // exactly 18 and the padding loop adds nothing.
          const int run = 1 + static_cast<int>(rng_() % 10);
          // The doubled 0 makes zeros twice as likely as another digit, which yields runs with
          // leading zeros.
          for (int i = 0; i < run; ++i) k += Pick("0012345");
        }
        while (static_cast<int>(k.size()) < 18) k += Pick("xXyY");
        return k;
      }
      case 8: {
        // Seven keys in ten start with digits and are padded with letters, the rest start with a
        // letter. Keys with equal digits and different padding can compare equal under type 8, so
        // these collide by design.
        if (rng_() % 10 < 7) {
          const int run = 1 + static_cast<int>(rng_() % length);
          for (int i = 0; i < run; ++i) k += Pick("00123456789");
          while (static_cast<int>(k.size()) < length) k += Pick("AB");
        } else {
          k += Pick("AZ");
          while (static_cast<int>(k.size()) < length) k += Pick("0123AB");
        }
        return k;
      }
      default: {
        // Sixteen values for each of up to four leading bytes, 0x03 to 0xF3, give at most 65536
        // different keys.
        const int head = std::min(length, 4);
        for (int i = 0; i < head; ++i) k += static_cast<char>((rng_() % 16) * 16 + 3);
        // The tail is computed from the head, so two keys with equal heads are equal throughout.
        // With a first byte of 0x13, byte 4 is 0x13 ^ 4 = 0x17.
        for (int i = head; i < length; ++i) k += static_cast<char>(k[i % head] ^ i);
        return k;
      }
    }
  }

  // A key that may or may not equal an existing one: a known key with letters re-cased.
  std::string ProbeKey() {
    if (known_.empty() || rng_() % 4 == 0) return NewKey();
    std::string k = known_[rng_() % known_.size()].first;
    // Under a folding type the re-cased key still matches; under a case-sensitive one it is
    // usually a near miss. Byte keys are altered too where a byte falls in a letter range: 0x43
    // becomes 0x63.
    if (rng_() % 2 == 0) {
      for (char& ch : k) {
        if (rng_() % 2 == 0) continue;
        if (ch >= 'a' && ch <= 'z') {
          ch = static_cast<char>(ch - 32);
        } else if (ch >= 'A' && ch <= 'Z') {
          ch = static_cast<char>(ch + 32);
        }
      }
    }
    return k;
  }

  uint32_t NewValue() {
    // Pairs around 0x80000000 and at both ends of the range expose a signed comparison of values.
    // They are drawn just for indexes with duplicates, where the value takes part in the order,
    // and often enough that whole pairs repeat.
    static const uint32_t kEdges[] = {0,           1,           2,           3,
                                      0x7FFFFFFFu, 0x80000000u, 0xFFFFFFFEu, 0xFFFFFFFFu};
    if ((config_.flags & kDup) != 0 && rng_() % 2 == 0) return kEdges[rng_() % 8];
    return static_cast<uint32_t>(rng_());
  }

  // Data is a function of value and stored key, so a record attached to the wrong entry shows up.
  // Value 2 with a key ending in 'a' (97) gives 62 + 0 + 97 = 159 for byte 0 and 166 for byte 1,
  // cut to eight bits.
  Bytes DataFor(uint32_t value, const Bytes& key) const {
    Bytes data(c_->data_size);
    for (size_t i = 0; i < data.size(); ++i) {
      data[i] = static_cast<uint8_t>(value * 31 + i * 7 + (key.empty() ? 0 : key.back()));
    }
    return data;
  }

  // Builds the entry twice: the first call yields the stored key, from which the data is computed,
  // and the second adds that data. The end offset counts from the start of the entry, so
  // subtracting the head leaves the key's bytes: for string "abc" a length byte and three
  // characters, 4 in all.
  IndexEntry MakeEntry(const std::string& key, uint32_t value, Bytes* stored_key, Bytes* data) {
    IndexEntry e{};
    const int32_t key_end = IdxMakeKey(c_, &e, c_->string_keys ? key.c_str() : key.data(), value);
    stored_key->assign(e.body, e.body + (key_end - kEntryHeadSize));
    *data = DataFor(value, *stored_key);
    IdxMakeEntry(c_, &e, c_->string_keys ? key.c_str() : key.data(), value, data->data());
    return e;
  }

  // The value 0 is arbitrary, as it is kept outside the key bytes.
  Bytes StoredKey(const std::string& key) {
    Bytes stored;
    Bytes data;
    MakeEntry(key, 0, &stored, &data);
    return stored;
  }

  // ---- Comparing --------------------------------------------------------------------------------

  int64_t Position(Model::const_iterator it) const { return std::distance(model_.cbegin(), it); }

  // `position` is the entry's 0-based place in the model when the caller knows it, else -1.
  void ExpectEntry(const IndexEntry& got, Model::const_iterator it, const char* op,
                   int64_t position = -1) {
    // Must come first, since the lines below dereference the iterator.
    ASSERT_NE(it, model_.end()) << op << ": the model has no entry there";
    const Bytes& key = it->first;
    // Compares bytes, which is stricter than the index's comparison: under a folding type the
    // spelling first inserted has to come back.
    ASSERT_TRUE(std::equal(key.begin(), key.end(), got.body)) << op << ": key";
    ASSERT_EQ(got.value, it->second.value) << op << ": value";
    const Bytes& data = it->second.data;
    ASSERT_TRUE(std::equal(data.begin(), data.end(), got.body + key.size())) << op << ": data";
    if ((config_.flags & kOrd) == 0) {
      ASSERT_EQ(got.ordinal, 0u) << op << ": ordinal";
      return;
    }
    // Ordinals count from 1, so position 0 expects 1. Without a given position the map is walked
    // from its beginning, which is linear in its size.
    const uint32_t want_ordinal =
        static_cast<uint32_t>((position >= 0 ? position : Position(it)) + 1);
    ASSERT_EQ(got.ordinal, want_ordinal) << op << ": ordinal";
  }

  // The first model entry whose (key, value) is greater than the pair, with the index's rule: in
  // an index without duplicates the key alone counts.
  Model::const_iterator AfterPair(const Bytes& key, uint32_t value) const {
    // Equal keys sit in the map in ascending value order because InsertOne places them so. With
    // values 10, 20 and 30, asking after 20 or after 25 gives 30, and after 30 the end of the
    // range.
    if ((config_.flags & kDup) == 0) return model_.upper_bound(key);
    auto [lo, hi] = model_.equal_range(key);
    for (auto it = lo; it != hi; ++it) {
      if (it->second.value > value) return it;
    }
    return hi;
  }

  Model::const_iterator FindPair(const Bytes& key, uint32_t value) const {
    auto [lo, hi] = model_.equal_range(key);
    // Without duplicates the value is ignored, so a pair with another value still finds the key's
    // entry.
    if ((config_.flags & kDup) == 0) return lo != hi ? lo : model_.end();
    for (auto it = lo; it != hi; ++it) {
      if (it->second.value == value) return it;
    }
    return model_.end();
  }

  // The position lies between entries, just before `after` (end: after the last entry): the next
  // entry is `after`, the previous one the entry before it, a skip counts from there. Checks one
  // of these, at random.
  void ExpectBetween(Model::const_iterator after, const char* op) {
    IndexEntry e{};
    // Each of the three calls moves the cursor, so one gap can be tested by just one of them.
    const uint32_t pick = rng_() % 3;
    if (pick == 2) {
      const int64_t n = static_cast<int64_t>(rng_() % 41) - 20;
      const int64_t next = Position(after);
      // `next` is the number of entries before the gap. The first step forward lands on `after`
      // itself, hence the - 1: with next = 5, n = 1 reaches index 5, n = 3 index 7 and n = -1
      // index 4. A skip of 0 has no entry to read in a gap and gives kIdxEnd.
      const int64_t target = n > 0 ? next + n - 1 : next + n;
      const int32_t status = IdxSkip(c_, &e, n);
      if (n == 0 || target < 0 || target >= static_cast<int64_t>(model_.size())) {
        ASSERT_EQ(status, kIdxEnd) << op << ": skip " << n;
      } else {
        ASSERT_EQ(status, kStatusOk) << op << ": skip " << n;
        ExpectEntry(e, std::next(model_.cbegin(), static_cast<long>(target)), op, target);
      }
    } else if (pick == 0) {
      const int32_t status = IdxNext(c_, &e);
      if (after == model_.end()) {
        ASSERT_EQ(status, kIdxEnd) << op << ": next at the end";
      } else {
        ASSERT_EQ(status, kStatusOk) << op << ": next";
        ExpectEntry(e, after, op);
      }
    } else {
      const int32_t status = IdxPrev(c_, &e);
      if (after == model_.begin()) {
        ASSERT_EQ(status, kIdxEnd) << op << ": prev at the beginning";
      } else {
        ASSERT_EQ(status, kStatusOk) << op << ": prev";
        ExpectEntry(e, std::prev(after), op);
      }
    }
  }

  // ---- Operations -------------------------------------------------------------------------------

  void Step(int insert_weight, int delete_weight) {
    // The weights cut 0 to 99 into three ranges: insert, delete, and the rest for the seven
    // reading operations.
    const int r = static_cast<int>(rng_() % 100);
    if (r < insert_weight) return InsertOne();
    if (r < insert_weight + delete_weight) {
      if (known_.empty()) return InsertOne();
      const size_t i = rng_() % known_.size();
      // One delete in eight pairs a known value with a probe key, so deletes of missing pairs and
      // of other spellings are covered as well.
      const std::string key = rng_() % 8 == 0 ? ProbeKey() : known_[i].first;
      DeleteOne(StoredKey(key), known_[i].second, &key);
      return;
    }
    switch (rng_() % 7) {
      case 0:
        return FindOne();
      case 1:
        return FindExactOne();
      case 2:
        return FindAtLeastOne();
      case 3:
        return WalkFromFound();
      case 4:
        return SkipFromFound();
      case 5:
        return SeekOne();
      default:
        return ReadManyOne();
    }
  }

  void InsertOne() {
    const std::string key = NewKey();
    const uint32_t value = NewValue();
    Bytes stored;
    Bytes data;
    IndexEntry e = MakeEntry(key, value, &stored, &data);
    const bool dup = (config_.flags & kDup) != 0;
    const bool key_exists = model_.find(stored) != model_.end();
    const bool pair_exists = FindPair(stored, value) != model_.end();
    const int32_t status = IdxInsert(c_, &e);
    // A different value does not help here: a unique index refuses on the key alone.
    if (!dup && key_exists) {
      ASSERT_EQ(status, kIdxDuplicate) << "insert of an existing key";
      return;
    }
    ASSERT_EQ(status, kStatusOk) << "insert";
    // With duplicates, inserting an existing pair reports success but adds nothing, so the map and
    // known_ stay as they are.
    if (dup && pair_exists) return;
    // The hint puts the new element just before the first larger value. A plain emplace would
    // append it to the equal range and break the value order that AfterPair and the walks rely on.
    auto at = model_.emplace_hint(AfterPair(stored, value), stored, Item{value, data});
    known_.emplace_back(key, value);
    // The position stands on the new entry.
    IndexEntry got{};
    ASSERT_EQ(IdxSkip(c_, &got, 0), kStatusOk) << "on the new entry";
    ExpectEntry(got, at, "after insert");
  }

  void DeleteOne(const Bytes& stored, uint32_t value, const std::string* text = nullptr) {
    std::string key_text;
    if (text != nullptr) {
      key_text = *text;
    } else {
      // Stored string keys begin with their length byte, which is not part of the text.
      key_text = c_->string_keys ? std::string(stored.begin() + 1, stored.end())
                                 : std::string(stored.begin(), stored.end());
    }
    Bytes ignored_key;
    Bytes ignored_data;
    IndexEntry e = MakeEntry(key_text, value, &ignored_key, &ignored_data);
    auto it = FindPair(stored, value);
    const int32_t status = IdxDelete(c_, &e);
    if (it == model_.end()) {
      ASSERT_EQ(status, kIdxNotFound) << "delete of a missing pair";
      return;
    }
    ASSERT_EQ(status, kStatusOk) << "delete";
    const uint32_t gone_value = it->second.value;
    // Copied before the erase destroys the node; `stored` may refer to that same key when Run
    // passes the map's first element.
    const Bytes gone_key = it->first;
    auto after = model_.erase(it);
    ExpectBetween(after, "after delete");
    if (::testing::Test::HasFatalFailure()) return;
    // The removed entry's own key bytes are compared, not `stored`, which may be spelled
    // differently. The last element fills the hole, as the order of known_ has no meaning.
    for (size_t i = 0; i < known_.size(); ++i) {
      if (known_[i].second == gone_value && StoredKey(known_[i].first) == gone_key) {
        known_[i] = known_.back();
        known_.pop_back();
        break;
      }
    }
  }

  void FindOne() {
    const std::string key = ProbeKey();
    Bytes stored;
    Bytes data;
    IndexEntry e = MakeEntry(key, 0, &stored, &data);
    auto lo = model_.lower_bound(stored);
    // lower_bound gives the first key not less than the probe; it is equal exactly when the probe
    // is not less than it. Among duplicates this is the lowest value, where IdxFind must land.
    const bool found = lo != model_.end() && !model_.key_comp()(stored, lo->first);
    const int32_t status = IdxFind(c_, &e);
    if (found) {
      ASSERT_EQ(status, kStatusOk) << "find";
      ExpectEntry(e, lo, "find");
      return;
    }
    ASSERT_EQ(status, kIdxNotFound) << "find of a missing key";
    ExpectBetween(lo, "after a missing key");
  }

  void FindExactOne() {
    std::string key;
    uint32_t value;
    if (!known_.empty() && rng_() % 3 != 0) {
      const auto& k = known_[rng_() % known_.size()];
      key = k.first;
      // A known key with a fresh value is mostly a missing pair where duplicates are allowed, but
      // still a hit in a unique index.
      value = rng_() % 4 == 0 ? NewValue() : k.second;
    } else {
      key = ProbeKey();
      value = NewValue();
    }
    Bytes stored;
    Bytes data;
    IndexEntry e = MakeEntry(key, value, &stored, &data);
    auto it = FindPair(stored, value);
    const int32_t status = IdxFindExact(c_, &e);
    if (it != model_.end()) {
      ASSERT_EQ(status, kStatusOk) << "find exact";
      ExpectEntry(e, it, "find exact");
    } else {
      ASSERT_EQ(status, kIdxNotFound) << "find exact of a missing pair";
      ExpectBetween(AfterPair(stored, value), "after a missing pair");
      if (::testing::Test::HasFatalFailure()) return;
    }
    // Find next: the entry after the pair, or after where it would be.
    e = MakeEntry(key, value, &stored, &data);
    // The entry was built again above because a successful search fills it with what it found. The
    // expectation is the same whether or not the pair exists.
    auto after = AfterPair(stored, value);
    const int32_t next = IdxFindNext(c_, &e);
    if (after == model_.end()) {
      ASSERT_EQ(next, kIdxEnd) << "find next at the end";
    } else {
      ASSERT_EQ(next, kStatusOk) << "find next";
      ExpectEntry(e, after, "find next");
    }
  }

  void FindAtLeastOne() {
    const std::string key = ProbeKey();
    Bytes stored;
    Bytes data;
    IndexEntry e = MakeEntry(key, 0, &stored, &data);
    auto lo = model_.lower_bound(stored);
    const int32_t status = IdxFindAtLeast(c_, &e);
    // A missing key is no failure here: the next larger entry is returned, and kIdxEnd comes up
    // just when everything is smaller.
    if (lo == model_.end()) {
      ASSERT_EQ(status, kIdxEnd) << "find at least beyond the last";
    } else {
      ASSERT_EQ(status, kStatusOk) << "find at least";
      ExpectEntry(e, lo, "find at least");
    }
  }

  // Stands on a random entry of the model through the index; returns the model's iterator, or
  // end when the model is empty.
  Model::const_iterator StandOnRandom() {
    if (model_.empty()) return model_.end();
    auto it = std::next(model_.cbegin(), static_cast<long>(rng_() % model_.size()));
    const std::string key = c_->string_keys ? std::string(it->first.begin() + 1, it->first.end())
                                            : std::string(it->first.begin(), it->first.end());
    Bytes stored;
    Bytes data;
    IndexEntry e = MakeEntry(key, it->second.value, &stored, &data);
    // ASSERT cannot be used in a function that returns a value, so this is an EXPECT.
    EXPECT_EQ(IdxFindExact(c_, &e), kStatusOk) << "stand on an entry";
    return it;
  }

  void WalkFromFound() {
    auto it = StandOnRandom();
    if (it == model_.end()) return;
    const bool forward = rng_() % 2 == 0;
    const int steps = 1 + static_cast<int>(rng_() % 12);
    for (int i = 0; i < steps; ++i) {
      IndexEntry e{};
      const int32_t status = forward ? IdxNext(c_, &e) : IdxPrev(c_, &e);
      if (forward) {
        ++it;
        if (it == model_.end()) {
          ASSERT_EQ(status, kIdxEnd) << "next at the end";
          return;
        }
      } else {
        // Tested before the decrement, because stepping back from begin() is undefined.
        if (it == model_.begin()) {
          ASSERT_EQ(status, kIdxEnd) << "prev at the beginning";
          return;
        }
        --it;
      }
      ASSERT_EQ(status, kStatusOk) << (forward ? "next" : "prev");
      ExpectEntry(e, it, forward ? "next" : "prev");
    }
  }

  void SkipFromFound() {
    auto it = StandOnRandom();
    if (it == model_.end()) return;
    const int64_t n = static_cast<int64_t>(rng_() % 61) - 30;
    // The cursor stands on an entry, so the target is a plain sum, unlike in ExpectBetween. From
    // position 3, n = -5 gives -2 and kIdxEnd.
    const int64_t target = Position(it) + n;
    IndexEntry e{};
    const int32_t status = IdxSkip(c_, &e, n);
    if (target < 0 || target >= static_cast<int64_t>(model_.size())) {
      ASSERT_EQ(status, kIdxEnd) << "skip " << n << " past an end";
      return;
    }
    ASSERT_EQ(status, kStatusOk) << "skip " << n;
    ExpectEntry(e, std::next(model_.cbegin(), static_cast<long>(target)), "skip");
  }

  void SeekOne() {
    IndexEntry e{};
    const int64_t size = static_cast<int64_t>(model_.size());
    // Covers -1 to size + 1, so both sides of the valid range 1 to size are hit, also on an empty
    // index.
    const int64_t n = static_cast<int64_t>(rng_() % (size + 3)) - 1;
    const int32_t status = IdxSeekOrdinal(c_, n, &e);
    if ((config_.flags & kOrd) == 0) {
      ASSERT_EQ(status, kStatusBadArgument) << "seek without ordinal counts";
      return;
    }
    if (n < 1 || n > size) {
      ASSERT_EQ(status, kIdxNotFound) << "seek " << n << " of " << size;
      return;
    }
    ASSERT_EQ(status, kStatusOk) << "seek " << n;
    ExpectEntry(e, std::next(model_.cbegin(), static_cast<long>(n - 1)), "seek");
  }

  void ReadManyOne() {
    const int32_t n = 1 + static_cast<int32_t>(rng_() % 20);
    std::vector<IndexEntry> out(static_cast<size_t>(n));
    Model::const_iterator from = model_.begin();
    int32_t got;
    if (rng_() % 3 == 0) {
      got = IdxReadMany(c_, nullptr, out.data(), n);
    } else {
      const std::string key = ProbeKey();
      const uint32_t value = NewValue();
      Bytes stored;
      Bytes data;
      IndexEntry start = MakeEntry(key, value, &stored, &data);
      // Reading starts strictly after the given pair, present or not; a null start reads from the
      // first entry.
      from = AfterPair(stored, value);
      got = IdxReadMany(c_, &start, out.data(), n);
    }
    const int64_t available = std::distance(from, model_.cend());
    ASSERT_EQ(got, static_cast<int32_t>(std::min<int64_t>(n, available))) << "read many";
    for (int32_t i = 0; i < got; ++i, ++from) {
      ExpectEntry(out[static_cast<size_t>(i)], from, "read many");
    }
  }

  // ---- Batch check ------------------------------------------------------------------------------

  void CheckAll(int ops) {
    SCOPED_TRACE("after " + std::to_string(ops) + " operations, " + std::to_string(model_.size()) +
                 " entries");
    max_height_ = std::max<int>(max_height_, c_->desc.height);
    ASSERT_EQ(IndexGetCount(c_), static_cast<int64_t>(model_.size()));
    // Forward through everything.
    ASSERT_EQ(IdxFirst(c_), kStatusOk);
    IndexEntry e{};
    int64_t position = 0;
    // Passing the running position keeps the walk linear; otherwise ExpectEntry would count from
    // the beginning for each entry.
    for (auto it = model_.cbegin(); it != model_.cend(); ++it, ++position) {
      ASSERT_EQ(IdxNext(c_, &e), kStatusOk);
      ExpectEntry(e, it, "walk", position);
    }
    ASSERT_EQ(IdxNext(c_, &e), kIdxEnd);
    if (++checks_ % 4 == 0) {
      ASSERT_EQ(IdxLast(c_), kStatusOk);
      position = static_cast<int64_t>(model_.size());
      for (auto it = model_.cend(); it != model_.cbegin();) {
        --it;
        --position;
        ASSERT_EQ(IdxPrev(c_, &e), kStatusOk);
        ExpectEntry(e, it, "walk back", position);
      }
      ASSERT_EQ(IdxPrev(c_, &e), kIdxEnd);
    }
    // The index check needs the cursor closed.
    ASSERT_EQ(IndexClose(c_, 0), kStatusOk);
    const int32_t check =
        IdxCheck(file_.file.get(), kRootClusterAddress, 1, kIdxCheckContinue, nullptr, nullptr);
    ASSERT_EQ(check, 0) << "index check codes";
    // Reopening into the same cursor keeps c_ valid. The old position is lost, which is harmless
    // because the operations in Step set their own before they use it.
    ASSERT_EQ(IndexOpen(file_.file.get(), nullptr, c_, 1, 0), kStatusOk);
  }

  // A reference, so the Config has to outlive the run.
  const Config& config_;
  // Seeded by the constructor, so a failing sequence repeats on the next run.
  std::mt19937 rng_;
  storage_test::IndexedFile file_;
  IndexCursor* c_ = nullptr;
  bool ok_ = false;
  Model model_{KeyLess{KeyCompareBytes, 0}};
  // Holds one element per map entry, with the original text; random picks need the indexed access
  // that the map lacks.
  std::vector<std::pair<std::string, uint32_t>> known_;  // (key text, value) inserted
  int max_height_ = 1;
  int checks_ = 0;
};

class BtreeModel : public storage_test::EngineTest, public ::testing::WithParamInterface<Config> {};

TEST_P(BtreeModel, AgreesWithTheModelThroughGrowthChangeAndEmptying) {
  const Config& config = GetParam();
  // The seed depends on key type, key length and flags, so it is stable between runs.
  // Configurations that differ just in data length or write mode start from the same seed.
  ModelRun run(config, dir_.Native("model.blk"),
               0x5EED0000u + config.key_type * 131 + config.key_length * 7 + config.flags);
  ASSERT_TRUE(run.ok());
  run.Run();
}

INSTANTIATE_TEST_SUITE_P(Configurations, BtreeModel, ::testing::ValuesIn(kConfigs),
                         [](const ::testing::TestParamInfo<Config>& info) {
                           // gtest needs these suffixes to be unique within the suite and accepts
                           // no spaces or dashes in them.
                           return std::string(info.param.name);
                         });

}  // namespace
}  // namespace korva
