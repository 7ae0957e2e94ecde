/*
 * Answers the plug-in's callback operations from maps that own the text buffers and array stores
 * it hands out. A call enters through the static Dispatch, which forwards it to the current host;
 * Handle records it, applies an injected failure if one is set, and otherwise works on the area
 * passed in. Ownership is checked by address: live_ is keyed by a text's units and stores_ by an
 * array's storage pointer, so a foreign pointer is found out by lookup, without being followed.
 * Arrays keep an element 0, so a count of n goes with n + 1 slots.
 */
#include "support/test_host.h"

#include <algorithm>

namespace korva::testing {
namespace {

// Not owning: the test owns the host, and this is null while no host is current.
TestHost* g_current = nullptr;

// Counts up to the terminating zero, so `units` must not be null and a zero inside a text ends it
// there.
size_t UnitCount(const KorvaUnichar* units) {
  size_t n = 0;
  while (units[n] != 0) ++n;
  return n;
}

constexpr int16_t kMisuse = -2;

}  // namespace

// A second host takes over from the first; destroying the second leaves no host current, it does
// not bring the first back.
TestHost::TestHost() {
  g_current = this;
}

// The check keeps an older host, destroyed late, from switching off a newer one.
TestHost::~TestHost() {
  if (g_current == this) g_current = nullptr;
}

KorvaHostCallback TestHost::Callback() {
  return &TestHost::Dispatch;
}

void KORVA_STDCALL TestHost::Dispatch(int32_t operation, void* area) {
  if (g_current == nullptr) {
    static_cast<KorvaNewTextArea*>(area)->error = kMisuse;  // every area begins with the error
    return;
  }
  g_current->Handle(operation, area);
}

// Null units give an empty text that still has a buffer of one zero unit, so the result can be
// owned and freed like any other.
KorvaText TestHost::MakeText(const KorvaUnichar* units) {
  size_t n = units == nullptr ? 0 : UnitCount(units);
  auto copy = std::make_unique<KorvaUnichar[]>(n + 1);
  if (n > 0) std::copy(units, units + n, copy.get());
  copy[n] = 0;
  KorvaText text{copy.get(), static_cast<int32_t>(n), 0};
  // std::move is just a cast here, so copy.get() still yields the address for the key before the
  // assignment takes the buffer.
  live_[copy.get()] = std::move(copy);
  return text;
}

// Erasing the map entry frees the buffer. The descriptor is cleared as well, so freeing the same
// descriptor a second time is seen as a misuse.
void TestHost::DropText(KorvaText* text) {
  if (text->units != nullptr) live_.erase(text->units);
  *text = KorvaText{nullptr, 0, 0};
}

TestHost::ArrayStore* TestHost::StoreOf(const KorvaArray* array) const {
  if (array == nullptr) return nullptr;
  auto it = stores_.find(array->storage);
  return it == stores_.end() ? nullptr : it->second.get();
}

int32_t TestHost::CallCount(int32_t operation) const {
  return static_cast<int32_t>(std::count(calls_.begin(), calls_.end(), operation));
}

void TestHost::Handle(int32_t operation, void* area) {
  // Recorded before the failure check, so calls that are made to fail count too.
  calls_.push_back(operation);
  auto failure = failures_.find(operation);
  // An entry of 0 stays in the map but lets the operation run.
  if (failure != failures_.end() && failure->second < 0) {
    static_cast<KorvaNewTextArea*>(area)->error = failure->second;
    return;
  }
  switch (operation) {
    case KORVA_OP_NEW_TEXT: {
      auto* a = static_cast<KorvaNewTextArea*>(area);
      a->text = MakeText(a->units);
      a->error = 0;
      return;
    }
    case KORVA_OP_REPLACE_TEXT: {
      auto* a = static_cast<KorvaReplaceTextArea*>(area);
      // Null units are accepted as a text not yet filled; other units must belong to this host.
      if (a->text == nullptr || (a->text->units != nullptr && !Owns(a->text->units))) {
        ++misuses_;
        a->error = kMisuse;
        return;
      }
      // The copy is made before the old text is dropped, because the new units may point into the
      // old buffer.
      KorvaText fresh = MakeText(a->units);
      DropText(a->text);
      *a->text = fresh;
      a->error = 0;
      return;
    }
    case KORVA_OP_FREE_TEXT: {
      auto* a = static_cast<KorvaFreeTextArea*>(area);
      // Null units are refused here, unlike in a replacement, since live_ holds no null key.
      if (a->text == nullptr || !Owns(a->text->units)) {
        ++misuses_;
        a->error = kMisuse;
        return;
      }
      DropText(a->text);
      a->error = 0;
      return;
    }
    case KORVA_OP_HOST_FOLDER: {
      auto* a = static_cast<KorvaHostFolderArea*>(area);
      // The plug-in gets a new text on each call, which counts in LiveTexts() until it is freed.
      a->text = MakeText(reinterpret_cast<const KorvaUnichar*>(folder_.c_str()));
      a->error = 0;
      return;
    }
    case KORVA_OP_RESIZE_ARRAY: {
      auto* a = static_cast<KorvaResizeArrayArea*>(area);
      ArrayStore* store = StoreOf(a->array);
      if (store == nullptr || a->count < 0) {
        ++misuses_;
        a->error = kMisuse;
        return;
      }
      // One slot more than the count, for element 0: a count of 3 needs 4 slots.
      size_t size = static_cast<size_t>(a->count) + 1;
      if (a->array->kind == KORVA_ARRAY_TEXT) {
        // Shrinking the vector discards descriptors but not buffers, which live_ owns, so the
        // texts cut off are released first.
        for (size_t i = size; i < store->texts.size(); ++i) DropText(&store->texts[i]);
        size_t old = store->texts.size();
        store->texts.resize(size);
        // New elements get an owned empty text rather than null units.
        for (size_t i = old; i < size; ++i) store->texts[i] = MakeText(nullptr);
      } else {
        store->longs.resize(size, 0);
      }
      a->array->count = a->count;
      a->error = 0;
      return;
    }
    case KORVA_OP_READ_TEXT_ELEMENT: {
      auto* a = static_cast<KorvaReadTextElementArea*>(area);
      // Static, so the pointer handed out stays valid after the return. A bad array or index reads
      // as this empty text with error 0.
      static const KorvaUnichar kEmpty[1] = {0};
      a->units = kEmpty;
      a->length = 0;
      a->error = 0;
      ArrayStore* store = StoreOf(a->array);
      if (store == nullptr || a->array->kind != KORVA_ARRAY_TEXT || a->index < 0 ||
          a->index > a->array->count) {
        return;
      }
      // The units are lent, not copied: they last until the element is overwritten or cut off.
      const KorvaText& t = store->texts[static_cast<size_t>(a->index)];
      a->units = t.units;
      a->length = t.length;
      return;
    }
    case KORVA_OP_WRITE_TEXT_ELEMENT: {
      auto* a = static_cast<KorvaWriteTextElementArea*>(area);
      if (!Owns(a->text.units)) ++misuses_;
      ArrayStore* store = StoreOf(a->array);
      if (store == nullptr || a->array->kind != KORVA_ARRAY_TEXT || a->index < 0 ||
          a->index > a->array->count || !Owns(a->text.units)) {
        a->error = kMisuse;
        return;
      }
      KorvaText& slot = store->texts[static_cast<size_t>(a->index)];
      // The element takes over the buffer passed in without copying it, so the old text is dropped
      // and the plug-in must not free the new one.
      DropText(&slot);
      slot = a->text;
      a->error = 0;
      return;
    }
    case KORVA_OP_WRITE_LONG_ELEMENT: {
      auto* a = static_cast<KorvaWriteLongElementArea*>(area);
      a->error = 0;
      ArrayStore* store = StoreOf(a->array);
      if (store == nullptr || a->array->kind != KORVA_ARRAY_LONG || a->index < 0 ||
          a->index > a->array->count) {
        // A write outside the array is ignored, with error 0 and no misuse counted.
        return;
      }
      store->longs[static_cast<size_t>(a->index)] = a->value;
      return;
    }
    case KORVA_OP_READ_LONG_ELEMENT: {
      auto* a = static_cast<KorvaReadLongElementArea*>(area);
      a->value = 0;
      a->error = 0;
      ArrayStore* store = StoreOf(a->array);
      if (store == nullptr || a->array->kind != KORVA_ARRAY_LONG || a->index < 0 ||
          a->index > a->array->count) {
        return;
      }
      a->value = store->longs[static_cast<size_t>(a->index)];
      return;
    }
    default:
      ++misuses_;
      static_cast<KorvaNewTextArea*>(area)->error = kMisuse;
      return;
  }
}

KorvaText* TestHost::Text(const std::u16string& units) {
  // The descriptor has its own allocation, so the pointer returned stays valid when texts_ grows.
  texts_.push_back(
      std::make_unique<KorvaText>(MakeText(reinterpret_cast<const KorvaUnichar*>(units.c_str()))));
  return texts_.back().get();
}

KorvaText* TestHost::Text(const std::string& narrow) {
  std::u16string wide;
  // Going through unsigned char keeps high bytes positive: 0xE9 becomes 0x00E9, not 0xFFE9.
  for (unsigned char c : narrow) wide += static_cast<char16_t>(c);
  return Text(wide);
}

KorvaArray* TestHost::TextArray(const std::vector<std::u16string>& values) {
  auto store = std::make_unique<ArrayStore>();
  store->texts.push_back(MakeText(nullptr));
  for (const std::u16string& v : values) {
    store->texts.push_back(MakeText(reinterpret_cast<const KorvaUnichar*>(v.c_str())));
  }
  // The count leaves out element 0: two values make three stored texts and a count of 2.
  auto array = std::make_unique<KorvaArray>(
      KorvaArray{KORVA_ARRAY_TEXT, static_cast<int32_t>(values.size()), 0, store.get()});
  stores_[store.get()] = std::move(store);
  arrays_.push_back(std::move(array));
  return arrays_.back().get();
}

KorvaArray* TestHost::LongArray(const std::vector<int32_t>& values) {
  auto store = std::make_unique<ArrayStore>();
  store->longs.push_back(0);
  store->longs.insert(store->longs.end(), values.begin(), values.end());
  auto array = std::make_unique<KorvaArray>(
      KorvaArray{KORVA_ARRAY_LONG, static_cast<int32_t>(values.size()), 0, store.get()});
  stores_[store.get()] = std::move(store);
  arrays_.push_back(std::move(array));
  return arrays_.back().get();
}

// Goes by the stored length, not by the terminator.
std::u16string TestHost::UnitsOf(const KorvaText& text) {
  if (text.units == nullptr) return std::u16string();
  return std::u16string(reinterpret_cast<const char16_t*>(text.units),
                        static_cast<size_t>(text.length));
}

std::string TestHost::NarrowOf(const KorvaText& text) {
  std::string out;
  for (char16_t c : UnitsOf(text)) out += static_cast<char>(c & 0xff);
  return out;
}

std::vector<std::u16string> TestHost::TextElements(const KorvaArray& array) const {
  std::vector<std::u16string> out;
  ArrayStore* store = StoreOf(&array);
  if (store == nullptr) return out;
  // The count sits in a descriptor the plug-in also sees, so the store's own size bounds the loop
  // too.
  for (int32_t i = 1; i <= array.count && static_cast<size_t>(i) < store->texts.size(); ++i) {
    out.push_back(UnitsOf(store->texts[static_cast<size_t>(i)]));
  }
  return out;
}

std::vector<int32_t> TestHost::LongElements(const KorvaArray& array) const {
  std::vector<int32_t> out;
  ArrayStore* store = StoreOf(&array);
  if (store == nullptr) return out;
  for (int32_t i = 1; i <= array.count && static_cast<size_t>(i) < store->longs.size(); ++i) {
    out.push_back(store->longs[static_cast<size_t>(i)]);
  }
  return out;
}

}  // namespace korva::testing
