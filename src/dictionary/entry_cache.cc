// The entries lent out of the open dictionary (dictionary.h: LendArchiveDictionary).
#include "dictionary/dictionary.h"
#include "dictionary/state.h"
#include "korva/status.h"

namespace korva {
namespace {

EntryCacheSlot* SlotOf(MBHandle block) {
  for (EntryCacheSlot& slot : g_entry_cache) {
    if (slot.block != nullptr && slot.block == block) return &slot;
  }
  return nullptr;
}

// The slot to keep a new entry in: a free one, else the least recently lent of those not lent
// out now (its entry is freed); nullptr when every slot is lent out.
EntryCacheSlot* SlotToFill() {
  EntryCacheSlot* oldest = nullptr;
  for (EntryCacheSlot& slot : g_entry_cache) {
    if (slot.block == nullptr) return &slot;
    if (slot.lent == 0 && (oldest == nullptr || slot.used < oldest->used)) oldest = &slot;
  }
  if (oldest != nullptr) {
    FreeArchiveDictionary(oldest->block);
    *oldest = EntryCacheSlot{0, nullptr, 0, 0};
  }
  return oldest;
}

}  // namespace

int32_t LendArchiveDictionary(uint32_t archive, MBHandle* out) {
  *out = nullptr;
  // Nothing is kept for a closed dictionary; GetArchiveDictionary gives its refusal.
  if (IsDictionaryOpen()) {
    for (EntryCacheSlot& slot : g_entry_cache) {
      if (slot.block != nullptr && slot.archive == archive) {
        ++slot.lent;
        slot.used = ++g_entry_cache_tick;
        *out = slot.block;
        return kStatusOk;
      }
    }
  }
  MBHandle block = nullptr;
  const int32_t status = GetArchiveDictionary(archive, &block);
  if (status != kStatusOk) return status;
  EntryCacheSlot* slot = SlotToFill();
  if (slot != nullptr) *slot = EntryCacheSlot{archive, block, 1, ++g_entry_cache_tick};
  *out = block;
  return kStatusOk;
}

void ReturnArchiveDictionary(MBHandle entry) {
  if (entry == nullptr) return;
  EntryCacheSlot* slot = SlotOf(entry);
  if (slot == nullptr) {
    FreeArchiveDictionary(entry);
    return;
  }
  if (slot->lent > 0) --slot->lent;
}

void DropArchiveDictionaries() {
  for (EntryCacheSlot& slot : g_entry_cache) {
    // An entry lent out now is forgotten here and freed when it comes back.
    if (slot.block != nullptr && slot.lent == 0) FreeArchiveDictionary(slot.block);
    slot = EntryCacheSlot{0, nullptr, 0, 0};
  }
}

}  // namespace korva
