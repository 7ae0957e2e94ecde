/*
 * Keeps an archive's dictionary bytes and a small trailer of run-time addresses together in one
 * relocatable block. New and adopted blocks are checked once, then get their trailer; later calls
 * recognise an entry by that trailer and answer with a null or neutral result when it is absent.
 * Locking for use rewrites the addresses, since the block may have moved while unlocked. The short
 * queries instead lock, read and restore the previous lock state, so they can be called between a
 * lock and its unlock.
 */
#include "dictionary/archive.h"

#include <bit>
#include <cstring>

#include "dictionary/layout.h"
#include "dictionary/status.h"
#include "korva/status.h"
#include "platform/endian.h"

namespace korva {
namespace {

constexpr uint32_t kSlotsTag = FourCharCode("fdsl");
constexpr size_t kSlotsStoredSizeOffset = 0;
constexpr size_t kSlotsTagOffset = 4;
constexpr size_t kSlotsDescriptorOffset = 8;
constexpr size_t kSlotsRecordOffset = 16;
constexpr bool kAddressesFitTheStoredSlots = sizeof(void*) == 4;

void StoreAddress(uint8_t* at, const void* address) {
  // Going through an unsigned type fills the upper half with zeros when addresses are 32 bits
  // wide. The slot is 8 little-endian bytes on every machine, which is what LoadAddress reads
  // back.
  const uint64_t value = static_cast<uint64_t>(reinterpret_cast<uintptr_t>(address));
  if constexpr (std::endian::native == std::endian::little) {
    std::memcpy(at, &value, sizeof value);  // the little-endian bytes, in one store
  } else {
    StoreLE64(at, value);
  }
}

uint8_t* LoadAddress(const uint8_t* at) {
  return reinterpret_cast<uint8_t*>(static_cast<uintptr_t>(LoadLE64(at)));
}

// The trailer of a locked (or at least addressable) entry whose bytes start at `base`, or nullptr
// when the block does not carry one.
uint8_t* Slots(MBHandle block, uint8_t* base) {
  const size_t size = MBGetSize(block);
  // The size is tested before the subtraction below, which is unsigned and would wrap for a block
  // shorter than the trailer.
  if (base == nullptr || size < kArchiveSlotsSize) return nullptr;
  uint8_t* slots = base + size - kArchiveSlotsSize;
  // The tag alone could occur by chance in other data, so the stored size must match too: a
  // 124-byte block has its trailer at byte 100 and must store 100 there.
  if (LoadLE32(slots + kSlotsTagOffset) != kSlotsTag ||
      LoadLE32(slots + kSlotsStoredSizeOffset) != size - kArchiveSlotsSize) {
    return nullptr;
  }
  return slots;
}

// For 100 dictionary bytes the size lands at byte 100 of the block, the tag at 104, the descriptor
// address at 108 and the record address at 116.
void InitSlots(uint8_t* slots, size_t stored_size) {
  StoreLE32(slots + kSlotsStoredSizeOffset, static_cast<uint32_t>(stored_size));
  StoreLE32(slots + kSlotsTagOffset, kSlotsTag);
  StoreAddress(slots + kSlotsDescriptorOffset, nullptr);
  StoreAddress(slots + kSlotsRecordOffset, nullptr);
}

// Runs `use` on the entry's bytes and trailer with the block locked, restoring its lock state.
template <typename Use>
auto WithEntry(MBHandle block, Use use) {
  int32_t state = 0;
  uint8_t* base = static_cast<uint8_t*>(MBLockSaveState(block, &state));
  uint8_t* slots = Slots(block, base);
  // `use` runs even when the block is no entry, so each callback must test `slots` for nullptr. It
  // must also return a value, because the result is held across the unlock.
  auto result = use(base, slots);
  MBUnlockRestoreState(block, state);
  return result;
}

}  // namespace

int32_t NewArchiveDictionary(const uint8_t* bytes, size_t size, MBHandle* out) {
  *out = nullptr;
  // The size limit keeps size plus trailer within 32 bits, so the stored size is not cut by its
  // 4-byte field.
  if (bytes == nullptr || CheckArchiveDictionary(bytes, size) != kStatusOk ||
      size > UINT32_MAX - kArchiveSlotsSize) {
    return kStatusOutOfRange;
  }
  MBHandle block = MBNew(size + kArchiveSlotsSize);
  if (block == nullptr) return kStatusOutOfMemory;
  uint8_t* base = static_cast<uint8_t*>(MBLock(block));
  std::memcpy(base, bytes, size);
  InitSlots(base + size, size);
  MBUnlock(block);
  *out = block;
  return kStatusOk;
}

int32_t AdoptArchiveDictionary(MBHandle block) {
  const size_t size = MBGetSize(block);
  uint8_t* base = static_cast<uint8_t*>(MBLock(block));
  const int32_t check = base == nullptr ? kStatusBadArgument : CheckArchiveDictionary(base, size);
  // Unlocked before resizing, because growing may move the block; `base` is fetched again
  // afterwards. Both checks come before the growth, so a rejected block keeps its size and bytes.
  MBUnlock(block);
  if (check != kStatusOk) return check;
  if (size > UINT32_MAX - kArchiveSlotsSize) return kStatusOutOfRange;
  const int32_t grown = MBSetSize(block, size + kArchiveSlotsSize);
  if (grown != kStatusOk) return grown;
  base = static_cast<uint8_t*>(MBLock(block));
  InitSlots(base + size, size);
  MBUnlock(block);
  return kStatusOk;
}

namespace {

// Locks the entry and fills its two slots (the record slot with `record`); returns the table, and
// the entry's first byte and trailer, or nullptr (the lock undone) for a block that is no entry.
uint8_t* LockWithSlots(MBHandle dictionary, uint8_t* record, uint8_t** base_out,
                       uint8_t** slots_out) {
  uint8_t* base = static_cast<uint8_t*>(MBLock(dictionary));
  uint8_t* slots = Slots(dictionary, base);
  if (slots == nullptr) {
    MBUnlock(dictionary);
    return nullptr;
  }
  // The entry was checked when it was made: the table lies inside it.
  uint8_t* table = base + LoadLE32(base + kKeyIndexSizeOffset);
  uint8_t* descriptors = table + kFieldTableHeaderSize;
  // Written at every lock, because an address from an earlier lock may no longer be where the
  // block lies.
  StoreAddress(slots + kSlotsDescriptorOffset, descriptors);
  StoreAddress(slots + kSlotsRecordOffset, record);
  if constexpr (kAddressesFitTheStoredSlots) {
    StoreLE32(table + kFieldTableDescriptorSlotOffset,
              static_cast<uint32_t>(reinterpret_cast<uintptr_t>(descriptors)));
    StoreLE32(table + kFieldTableRecordSlotOffset,
              static_cast<uint32_t>(reinterpret_cast<uintptr_t>(record)));
  }
  *base_out = base;
  *slots_out = slots;
  return table;
}

}  // namespace

uint8_t* LockFieldTable(MBHandle dictionary) {
  uint8_t* base = nullptr;
  uint8_t* slots = nullptr;
  // The entry address and trailer are not needed here; the null record clears whatever an earlier
  // conversion left in the slot.
  return LockWithSlots(dictionary, nullptr, &base, &slots);
}

uint8_t* LockFieldTableForRecord(MBHandle dictionary, uint8_t* record, const uint8_t** entry,
                                 size_t* size) {
  uint8_t* base = nullptr;
  uint8_t* slots = nullptr;
  uint8_t* table = LockWithSlots(dictionary, record, &base, &slots);
  if (table == nullptr) return nullptr;
  *entry = base;
  *size = LoadLE32(slots + kSlotsStoredSizeOffset);
  return table;
}

void UnlockFieldTable(MBHandle dictionary) {
  // The slots are not cleared: they keep their old addresses until a later call overwrites them.
  MBUnlock(dictionary);
}

void FreeArchiveDictionary(MBHandle dictionary) {
  MBDispose(dictionary);
}

uint8_t* FieldTableDescriptors(MBHandle dictionary) {
  if (dictionary == nullptr) return nullptr;
  // The address is read out before the lock state is restored, so it stays usable only under a
  // lock the caller already holds.
  return WithEntry(dictionary, [](uint8_t*, uint8_t* slots) -> uint8_t* {
    return slots == nullptr ? nullptr : LoadAddress(slots + kSlotsDescriptorOffset);
  });
}

uint8_t* FieldTableRecord(MBHandle dictionary) {
  if (dictionary == nullptr) return nullptr;
  return WithEntry(dictionary, [](uint8_t*, uint8_t* slots) -> uint8_t* {
    return slots == nullptr ? nullptr : LoadAddress(slots + kSlotsRecordOffset);
  });
}

void SetFieldTableRecord(MBHandle dictionary, uint8_t* record) {
  if (dictionary == nullptr) return;
  WithEntry(dictionary, [record](uint8_t* base, uint8_t* slots) {
    // The 0 is a dummy result, needed because WithEntry stores what its callback returns.
    if (slots == nullptr) return 0;
    StoreAddress(slots + kSlotsRecordOffset, record);
    if constexpr (kAddressesFitTheStoredSlots) {
      uint8_t* table = base + LoadLE32(base + kKeyIndexSizeOffset);
      StoreLE32(table + kFieldTableRecordSlotOffset,
                static_cast<uint32_t>(reinterpret_cast<uintptr_t>(record)));
    }
    return 0;
  });
}

int32_t GetKeyInfo(MBHandle dictionary, int32_t key_number, int32_t* key_type) {
  if (dictionary == nullptr) return kKeyInfoNone;
  return WithEntry(dictionary, [&](uint8_t* base, uint8_t* slots) -> int32_t {
    if (slots == nullptr) return kKeyInfoNone;
    // Passes the stored size rather than the block size, so the trailer is not taken for
    // dictionary bytes.
    return KeyInfoFromBytes(base, LoadLE32(slots + kSlotsStoredSizeOffset), key_number, key_type);
  });
}

size_t ArchiveDictionarySize(MBHandle dictionary) {
  if (dictionary == nullptr) return 0;
  return WithEntry(dictionary, [](uint8_t*, uint8_t* slots) -> size_t {
    return slots == nullptr ? 0 : LoadLE32(slots + kSlotsStoredSizeOffset);
  });
}

}  // namespace korva
