// Fuzz target: a sequence of B-tree operations against a model.
//
// Input: a configuration byte (key type, duplicates, ordinal counts, entry size, deferred
// writing), then operations of three bytes each: what, a key number (0 ... 255) and a value.
// Each input runs on a new block file with one index. The model is a sorted list of (key, value,
// data) ordered by the index's own key comparison and, with duplicates, by value. After every
// operation the engine's answer is compared with the model's: inserts (kIdxDuplicate for a key an
// index without duplicates holds), deletes (kIdxNotFound), finds, the n-th entry and steps
// forward and back. At the end the whole index is walked and compared with the model, the index
// check must find it sound, and the same holds after the file is closed and opened again.
#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <memory>
#include <vector>

#include "fileaccess/filespec.h"
#include "fuzz_support.h"
#include "storage/btree.h"
#include "storage/cluster.h"
#include "storage/engine.h"
#include "storage/errors.h"
#include "storage/format.h"
#include "storage/keycompare.h"
#include "storage/store.h"

namespace {

using korva::IndexEntry;
using korva::fuzz::Fail;

struct Config {
  uint32_t key_type;
  uint32_t key_length;
  uint32_t data_length;  // korva::kNoData for none
};

constexpr Config kConfigs[] = {
    {0, 4, 96},                // bytes, large entries: deep trees quickly
    {1, 4, 0},                 // signed integers
    {4, 30, korva::kNoData},   // strings
    {5, 40, 50},               // folded strings of up to 40 characters
    {8, 6, 50},                // numbers
    {3, 8, 92},                // folded bytes
    {7, 18, korva::kNoData},   // document numbers
    {0, 100, korva::kNoData},  // long byte keys
};

const korva::fuzz::ScratchFolder& Scratch() {
  static const korva::fuzz::ScratchFolder folder;
  return folder;
}

struct Item {
  IndexEntry entry;
};

class Model {
 public:
  Model(const korva::IndexCursor* c, bool duplicates) : c_(c), duplicates_(duplicates) {}

  int CompareKeys(const IndexEntry& a, const IndexEntry& b) const {
    return c_->compare(a.body, b.body, static_cast<int>(c_->desc.key_length));
  }
  // Orders by key, then (with duplicates) by value.
  int Compare(const IndexEntry& a, const IndexEntry& b) const {
    const int k = CompareKeys(a, b);
    if (k != 0 || !duplicates_) return k;
    return a.value < b.value ? -1 : (a.value > b.value ? 1 : 0);
  }
  // The first item not less than `e`.
  size_t LowerBound(const IndexEntry& e) const {
    size_t lo = 0, hi = items_.size();
    while (lo < hi) {
      const size_t mid = (lo + hi) / 2;
      if (Compare(items_[mid].entry, e) < 0)
        lo = mid + 1;
      else
        hi = mid;
    }
    return lo;
  }
  // The first item whose key is not less than the key of `e`.
  size_t FirstOfKey(const IndexEntry& e) const {
    size_t lo = 0, hi = items_.size();
    while (lo < hi) {
      const size_t mid = (lo + hi) / 2;
      if (CompareKeys(items_[mid].entry, e) < 0)
        lo = mid + 1;
      else
        hi = mid;
    }
    return lo;
  }
  bool Has(const IndexEntry& e) const {
    const size_t at = LowerBound(e);
    return at < items_.size() && Compare(items_[at].entry, e) == 0;
  }
  void Insert(const IndexEntry& e) { items_.insert(items_.begin() + LowerBound(e), Item{e}); }
  void Erase(const IndexEntry& e) { items_.erase(items_.begin() + LowerBound(e)); }
  const std::vector<Item>& items() const { return items_; }

 private:
  const korva::IndexCursor* c_;
  bool duplicates_;
  std::vector<Item> items_;
};

class Run {
 public:
  Run(const Config& config, uint8_t flags, bool deferred)
      : config_(config), flags_(flags), deferred_(deferred) {}

  bool Open(bool create) {
    spec_ = korva::FAFileSpec{};
    korva::FAPathToSpec(&spec_, Scratch().Path("btree.store").c_str(), true);
    if (create && korva::StoreCreateBlockFile(&spec_, 0, 0, 0) != 0) Fail("no block file");
    const uint32_t open_flags =
        korva::kStoreNoBuiltinCursor | (deferred_ ? korva::kStoreDeferred : 0);
    if (korva::StoreOpenBlockFile(file_.get(), &spec_, open_flags) != 0)
      Fail("the file does not open");
    if (create && korva::IndexDefine(file_.get(), nullptr, 1, flags_, config_.key_type,
                                     config_.key_length, config_.data_length) != 0) {
      Fail("the index cannot be defined");
    }
    cursor_ = korva::IndexCursor{};
    if (korva::IndexOpen(file_.get(), nullptr, &cursor_, 1, 0) != 0)
      Fail("the index does not open");
    if (!model_)
      model_ = std::make_unique<Model>(&cursor_, (flags_ & korva::kIndexDuplicates) != 0);
    return true;
  }

  void Close() {
    if (korva::IndexClose(&cursor_, 0) != 0) Fail("the index does not close");
    if (korva::StoreCloseBlockFile(file_.get()) != 0) Fail("the file does not close");
  }

  IndexEntry Make(uint8_t key_number, uint32_t value) {
    IndexEntry e{};
    uint8_t key[100] = {};
    char text[32];
    if (cursor_.string_keys) {
      // Upper and lower case alternate, so that folded keys meet.
      std::snprintf(text, sizeof text, key_number % 2 ? "K%03u" : "k%03u", key_number / 2u);
      korva::IdxMakeEntry(&cursor_, &e, text, value, nullptr);
    } else {
      std::snprintf(text, sizeof text, "%03u", key_number);
      std::memcpy(key, text, 3);
      key[3] = key_number;
      korva::IdxMakeEntry(&cursor_, &e, key, value, nullptr);
    }
    // The data tells entries of the same key apart when read back.
    if (cursor_.data_size > 0) {
      uint8_t data[112] = {};
      std::memcpy(data, &value, sizeof value);
      const int32_t len = korva::IdxMakeEntry(
          &cursor_, &e, cursor_.string_keys ? static_cast<const void*>(text) : key, value, data);
      (void)len;
    }
    return e;
  }

  void Same(const IndexEntry& engine, const IndexEntry& model, const char* what) {
    if (engine.value != model.value || model_->CompareKeys(engine, model) != 0) {
      Fail("%s: the engine gives value %u, the model %u", what, engine.value, model.value);
    }
    uint8_t a[112], b[112];
    const int32_t na = korva::IdxGetData(&cursor_, &engine, a);
    const int32_t nb = korva::IdxGetData(&cursor_, &model, b);
    if (na != nb || std::memcmp(a, b, static_cast<size_t>(na)) != 0) Fail("%s: other data", what);
  }

  void Step(uint8_t what, uint8_t key_number, uint8_t value_byte) {
    const uint32_t value = value_byte % 8;
    IndexEntry e = Make(key_number, value);
    const auto& items = model_->items();
    switch (what % 6) {
      case 0:
      case 1: {  // insert
        const int32_t status = korva::IdxInsert(&cursor_, &e);
        const bool duplicates = (flags_ & korva::kIndexDuplicates) != 0;
        const size_t first = model_->FirstOfKey(e);
        const bool key_held =
            first < items.size() && model_->CompareKeys(items[first].entry, e) == 0;
        if (!duplicates && key_held) {
          if (status != korva::kIdxDuplicate) Fail("insert of a held key answered %d", status);
        } else if (duplicates && model_->Has(e)) {
          if (status != 0) Fail("insert of a held pair answered %d", status);
        } else {
          if (status != 0) Fail("insert answered %d", status);
          model_->Insert(e);
        }
        break;
      }
      case 2: {  // delete
        const int32_t status = korva::IdxDelete(&cursor_, &e);
        const bool duplicates = (flags_ & korva::kIndexDuplicates) != 0;
        IndexEntry target = e;
        bool held;
        if (duplicates) {
          held = model_->Has(e);
        } else {
          const size_t first = model_->FirstOfKey(e);
          held = first < items.size() && model_->CompareKeys(items[first].entry, e) == 0;
          if (held) target = items[first].entry;
        }
        if (held) {
          if (status != 0) Fail("delete of a held entry answered %d", status);
          model_->Erase(target);
        } else if (status != korva::kIdxNotFound) {
          Fail("delete of a missing entry answered %d", status);
        }
        break;
      }
      case 3: {  // find, then a step forward and back
        IndexEntry found = e;
        const int32_t status = korva::IdxFind(&cursor_, &found);
        const size_t first = model_->FirstOfKey(e);
        const bool key_held =
            first < items.size() && model_->CompareKeys(items[first].entry, e) == 0;
        if (!key_held) {
          if (status != korva::kIdxNotFound) Fail("find of a missing key answered %d", status);
          break;
        }
        if (status != 0) Fail("find of a held key answered %d", status);
        Same(found, items[first].entry, "find");
        IndexEntry next{};
        const int32_t n = korva::IdxNext(&cursor_, &next);
        if (first + 1 < items.size()) {
          if (n != 0) Fail("next after a find answered %d", n);
          Same(next, items[first + 1].entry, "next");
          IndexEntry back{};
          if (korva::IdxPrev(&cursor_, &back) != 0) Fail("prev after next failed");
          Same(back, items[first].entry, "prev");
        } else if (n != korva::kIdxEnd) {
          Fail("next after the last answered %d", n);
        }
        break;
      }
      case 4: {  // the n-th entry
        if ((flags_ & korva::kIndexOrdinals) == 0) break;
        const int64_t n = 1 + static_cast<int64_t>(key_number) % (items.size() + 2);
        IndexEntry got{};
        const int32_t status = korva::IdxSeekOrdinal(&cursor_, n, &got);
        if (n > static_cast<int64_t>(items.size())) {
          if (status != korva::kIdxNotFound)
            Fail("entry %lld of %zu answered %d", static_cast<long long>(n), items.size(), status);
        } else {
          if (status != 0) Fail("entry %lld answered %d", static_cast<long long>(n), status);
          Same(got, items[static_cast<size_t>(n - 1)].entry, "the n-th entry");
        }
        break;
      }
      case 5: {  // the first entry at least as great
        IndexEntry got = e;
        const int32_t status = korva::IdxFindAtLeast(&cursor_, &got);
        const size_t first = model_->FirstOfKey(e);
        if (first >= items.size()) {
          if (status != korva::kIdxEnd) Fail("find at least past the end answered %d", status);
        } else {
          if (status != 0) Fail("find at least answered %d", status);
          Same(got, items[first].entry, "find at least");
        }
        break;
      }
    }
  }

  void CheckAll(const char* when) {
    korva::IdxFirst(&cursor_);
    IndexEntry got{};
    size_t i = 0;
    int32_t status;
    const auto& items = model_->items();
    while ((status = korva::IdxNext(&cursor_, &got)) == 0) {
      if (i >= items.size()) Fail("%s: the index holds more than %zu entries", when, items.size());
      Same(got, items[i].entry, when);
      ++i;
    }
    if (status != korva::kIdxEnd || i != items.size()) {
      Fail("%s: the walk ended with %d after %zu of %zu", when, status, i, items.size());
    }
    if (korva::IndexGetCount(&cursor_) != static_cast<int64_t>(items.size())) {
      Fail("%s: the index counts %lld, the model %zu", when,
           static_cast<long long>(korva::IndexGetCount(&cursor_)), items.size());
    }
  }

  void CheckSound(const char* when) {
    korva::IndexClose(&cursor_, 0);
    const int32_t checked = korva::IdxCheck(file_.get(), korva::kRootClusterAddress, 1,
                                            korva::kIdxCheckContinue, nullptr, nullptr);
    if (checked != 0) Fail("%s: the index check finds %d", when, checked);
    if (korva::IndexOpen(file_.get(), nullptr, &cursor_, 1, 0) != 0)
      Fail("the index does not open again");
  }

 private:
  Config config_;
  uint8_t flags_;
  bool deferred_;
  korva::FAFileSpec spec_{};
  std::unique_ptr<korva::StorageFile> file_ = std::make_unique<korva::StorageFile>();
  korva::IndexCursor cursor_{};
  std::unique_ptr<Model> model_;
};

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  if (korva::StoreInit() < 0) Fail("the engine does not initialise");
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 1) return 0;
  const uint8_t c = data[0];
  const Config& config = kConfigs[c % 8];
  uint8_t flags = 0;
  if (c & 0x08) flags |= korva::kIndexDuplicates;
  if (c & 0x10) flags |= korva::kIndexOrdinals;
  Run run(config, flags, (c & 0x20) != 0);
  run.Open(true);
  // At most 3,000 operations, so that one input stays quick.
  const size_t ops = std::min<size_t>((size - 1) / 3, 3000);
  for (size_t i = 0; i < ops; ++i) {
    const uint8_t* op = data + 1 + 3 * i;
    run.Step(op[0], op[1], op[2]);
  }
  run.CheckAll("after the operations");
  run.CheckSound("after the operations");
  run.Close();
  run.Open(false);
  run.CheckAll("after reopening");
  run.Close();
  return 0;
}
