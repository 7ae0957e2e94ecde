// A map from non-null pointers to small values, for the host core's table of texts: open
// addressing with linear probing in one array of slots, so that adding or removing an entry
// allocates nothing (only growing the array does).
//
// Invariants:
//  1. The capacity is a power of two, at least kInitialCapacity; an empty slot has a null key.
//  2. At most half the slots are used: a probe always ends at an empty slot.
//  3. An entry lies at its home slot (the hash of its key) or after it, with no empty slot between
//     the two (removal shifts later entries back instead of leaving a marker, so that invariant
//     holds without tombstones).
//
// Pointers to values and slot indices stay valid until the next Reserve, Insert, Erase, EraseAt or
// Reset.
// The order in which ForEach visits the entries is unspecified.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <utility>

namespace korva::host {

template <typename V>
class PointerMap {
 public:
  static constexpr size_t kInitialCapacity = 64;
  static constexpr unsigned kInitialShift = 6;  // log2 of kInitialCapacity
  static_assert(kInitialCapacity == size_t{1} << kInitialShift);
  static constexpr size_t kNone = static_cast<size_t>(-1);

  PointerMap() : slots_(std::make_unique<Slot[]>(kInitialCapacity)) {}

  size_t size() const { return size_; }
  bool empty() const { return size_ == 0; }
  size_t capacity() const { return mask_ + 1; }

  // The index of the slot holding `key`, or kNone (always for a null key).
  size_t Lookup(const void* key) const {
    if (key == nullptr) return kNone;
    for (size_t i = Home(key);; i = (i + 1) & mask_) {
      const void* k = slots_[i].key;
      if (k == key) return i;
      if (k == nullptr) return kNone;
    }
  }

  // The value of `key`, or nullptr.
  V* Find(const void* key) {
    const size_t i = Lookup(key);
    return i == kNone ? nullptr : &slots_[i].value;
  }

  // The value in slot `index`. REQUIRES: index came from Lookup since the last change.
  V& At(size_t index) { return slots_[index].value; }

  // Makes room for one more entry, so that the next Insert cannot fail. May throw
  // std::bad_alloc; the map is unchanged then.
  void Reserve() {
    if ((size_ + 1) * 2 > capacity()) Grow();
  }

  // Adds `key` with `value`. REQUIRES: key != nullptr and not in the map. May throw
  // std::bad_alloc when the map must grow (never after Reserve()); the map is unchanged then.
  void Insert(const void* key, V value) {
    Reserve();
    size_t i = Home(key);
    while (slots_[i].key != nullptr) i = (i + 1) & mask_;
    slots_[i].key = key;
    slots_[i].value = std::move(value);
    ++size_;
  }

  // Removes `key`; returns whether it was there.
  bool Erase(const void* key) {
    const size_t i = Lookup(key);
    if (i == kNone) return false;
    EraseAt(i);
    return true;
  }

  // Removes the entry in slot `index`. REQUIRES: index came from Lookup since the last change.
  void EraseAt(size_t index) {
    size_t hole = index;
    size_t j = index;
    for (;;) {
      j = (j + 1) & mask_;
      const void* k = slots_[j].key;
      if (k == nullptr) break;
      // The entry at j may move back into the hole unless its home lies cyclically in
      // (hole, j]: then the hole is before its home and the probe from there would not find it.
      const size_t home = Home(k);
      const bool stays = hole <= j ? (hole < home && home <= j) : (hole < home || home <= j);
      if (stays) continue;
      slots_[hole] = std::move(slots_[j]);
      hole = j;
    }
    slots_[hole].key = nullptr;
    slots_[hole].value = V{};
    --size_;
  }

  // Calls f(key, value) for every entry. REQUIRES: f does not change the map.
  template <typename F>
  void ForEach(F f) {
    for (size_t i = 0; i <= mask_; ++i) {
      if (slots_[i].key != nullptr) f(slots_[i].key, slots_[i].value);
    }
  }

  // Removes every entry and gives the map back its initial capacity.
  void Reset() {
    if (capacity() == kInitialCapacity) {
      if (size_ > 0) {
        for (size_t i = 0; i <= mask_; ++i) slots_[i] = Slot{};
      }
    } else {
      slots_ = std::make_unique<Slot[]>(kInitialCapacity);
      mask_ = kInitialCapacity - 1;
      shift_ = kInitialShift;
    }
    size_ = 0;
  }

 private:
  struct Slot {
    const void* key = nullptr;
    V value{};
  };

  // Fibonacci hashing of the address without its alignment bits: consecutive allocations spread
  // over the whole array.
  size_t Home(const void* key) const {
    const uint64_t bits = static_cast<uint64_t>(reinterpret_cast<uintptr_t>(key)) >> 3;
    return static_cast<size_t>((bits * 0x9E3779B97F4A7C15ull) >> (64 - shift_));
  }

  // Doubles the capacity; kept out of line, so that the check in Reserve stays small.
#if defined(__GNUC__)
  __attribute__((noinline))
#endif
  void Grow() {
    const size_t old_capacity = capacity();
    std::unique_ptr<Slot[]> old = std::make_unique<Slot[]>(old_capacity * 2);
    old.swap(slots_);
    mask_ = old_capacity * 2 - 1;
    ++shift_;
    for (size_t k = 0; k < old_capacity; ++k) {
      Slot& slot = old[k];
      if (slot.key == nullptr) continue;
      size_t i = Home(slot.key);
      while (slots_[i].key != nullptr) i = (i + 1) & mask_;
      slots_[i] = std::move(slot);
    }
  }

  std::unique_ptr<Slot[]> slots_;
  size_t mask_ = kInitialCapacity - 1;  // the capacity less one
  size_t size_ = 0;
  unsigned shift_ = kInitialShift;  // log2 of the capacity
};

}  // namespace korva::host
