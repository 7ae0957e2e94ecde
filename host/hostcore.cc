/*
 * Plays the host in a plug-in call: turns the caller's values into parameter records, answers the
 * operations the plug-in asks for, then reads the records back and reports broken rules as faults.
 * Run goes through BuildSlot, the entry point, ReadSlot and Reclaim in that order; Initialise
 * passes a block of words instead of parameters. While the entry point runs, g_calling leads the
 * static Callback to this object, whose Dispatch picks the answering method. texts_ records the
 * owner and length of the units the host allocates, arrays_ the live array storages; the owner
 * decides what an operation may free, replace or store.
 */
#include "host/hostcore.h"

#include <algorithm>
#include <climits>
#include <cstring>
#include <new>

#include "host/host_text.h"

#ifdef _WIN32
#define WIN32_LEAN_AND_MEAN
#ifndef NOMINMAX
#define NOMINMAX
#endif
#include <windows.h>
#else
#include <unistd.h>
#endif

namespace korva::host {

namespace {

// The HostCore whose call is running; the callback answers through it.
HostCore* g_calling = nullptr;

// What READ_TEXT_ELEMENT answers when it has no element to show.
const KorvaUnichar kEmptyUnits[1] = {0};

// The host's own word in every text it makes ('KHtx').
constexpr int32_t kTextTag = 0x4b487478;

// The host's own words of an initialisation block: indices 0 ... 3, and 6 ... 7 after the callback.
constexpr uintptr_t kBlockMark = 0x4b480000;
constexpr size_t kBlockWords = 8;

// The sentinel the host passes as `data`; the plug-in must not read it.
int32_t g_host_data = 0x4b486474;

// Counts up to the first zero unit, so the units must be zero-ended, and a text with a zero inside
// ends there.
size_t UnitLength(const KorvaUnichar* units) {
  size_t n = 0;
  while (units[n] != 0) ++n;
  return n;
}

// count itself is a valid index: an array of count 3 has the elements 0 to 3, four in all.
bool InRange(int32_t index, int32_t count) {
  return index >= 0 && index <= count;
}

// Out fields of a known operation's area before the work starts, so that every failure leaves
// them as host_abi.h promises.
void ClearOutFields(int32_t operation, void* area) {
  switch (operation) {
    case KORVA_OP_NEW_TEXT:
      static_cast<KorvaNewTextArea*>(area)->text = KorvaText{nullptr, 0, 0};
      break;
    case KORVA_OP_HOST_FOLDER:
      static_cast<KorvaHostFolderArea*>(area)->text = KorvaText{nullptr, 0, 0};
      break;
    case KORVA_OP_READ_TEXT_ELEMENT: {
      auto* a = static_cast<KorvaReadTextElementArea*>(area);
      // Points at a real empty text rather than null, so a plug-in that reads on after a failure
      // finds a zero-ended text.
      a->units = kEmptyUnits;
      a->length = 0;
      break;
    }
    case KORVA_OP_READ_LONG_ELEMENT:
      static_cast<KorvaReadLongElementArea*>(area)->value = 0;
      break;
    // Nothing is cleared for the others: replace, free and resize work on a record the plug-in
    // passes in, and the layout behind an unknown number is not known.
    default:
      break;
  }
}

std::string Plural(size_t n, const char* one, const char* many) {
  return std::to_string(n) + " " + (n == 1 ? one : many);
}

}  // namespace

std::string WithSeparator(std::string folder) {
  // An empty folder stays empty, because a separator alone would name the root.
  if (folder.empty()) return folder;
#ifdef _WIN32
  if (folder.back() != '\\' && folder.back() != '/') folder += '\\';
#else
  if (folder.back() != '/') folder += '/';
#endif
  return folder;
}

// folder is joined as it stands, so it must be empty or end in a separator, as WithSeparator and
// ExecutableFolder return it.
std::string DefaultPluginPath(const std::string& folder) {
#ifdef _WIN32
  return folder + "Plugins\\" + kPluginFileName;
#else
  return folder + "Plugins/" + kPluginFileName;
#endif
}

std::string ExecutableFolder() {
#ifdef _WIN32
  std::wstring buffer(32768, L'\0');
  DWORD n = GetModuleFileNameW(nullptr, buffer.data(), static_cast<DWORD>(buffer.size()));
  // GetModuleFileNameW returns the buffer's size when the path was cut, so that length counts as a
  // failure too.
  if (n == 0 || n >= buffer.size()) return "";
  buffer.resize(n);
  std::u16string wide(buffer.begin(), buffer.end());
  std::string path = ToUtf8(wide);
  size_t cut = path.find_last_of("\\/");
#else
  std::string path(4096, '\0');
  ssize_t n = readlink("/proc/self/exe", path.data(), path.size());
  // readlink neither ends the path with a zero nor tells that it was cut; a completely filled
  // buffer is therefore taken as a cut path.
  if (n <= 0 || static_cast<size_t>(n) >= path.size()) return "";
  path.resize(static_cast<size_t>(n));
  size_t cut = path.rfind('/');
#endif
  if (cut == std::string::npos) return "";
  return path.substr(0, cut + 1);
}

// ---- Storage ------------------------------------------------------------------------------------

int32_t HostCore::ArrayStorage::count() const {
  // Element 0 is held but not counted: three stored elements give a count of 2. A storage must
  // hold at least element 0, or the count would be -1; BuildSlot and AnswerResizeArray see to
  // that.
  size_t n = kind == KORVA_ARRAY_TEXT ? texts.size() : longs.size();
  return static_cast<int32_t>(n) - 1;
}

// Copies length units, adds the ending zero and enters the copy in texts_ under owner, which
// settles who may release it. A failed allocation throws before anything is entered; during an
// operation Callback turns that into kHostErrorNoMemory.
KorvaUnichar* HostCore::MakeUnits(const KorvaUnichar* units, size_t length, TextOwner owner) {
  texts_.Reserve();  // so that nothing can fail once the units exist
  auto* copy = new KorvaUnichar[length + 1];
  std::copy(units, units + length, copy);
  copy[length] = 0;
  texts_.Insert(copy, HostText{owner, length});
  return copy;
}

void HostCore::DisposeUnits(KorvaUnichar* units) {
  if (units == nullptr) return;
  texts_.Erase(units);
  delete[] units;
}

// Uses array->storage purely as a key and does not read through it, so a stale pointer gives null
// instead of a bad read. The record must also agree with the storage on kind and count, since the
// plug-in can write both fields.
HostCore::ArrayStorage* HostCore::StorageOf(const KorvaArray* array) {
  if (array == nullptr) return nullptr;
  auto it = arrays_.find(array->storage);
  if (it == arrays_.end()) return nullptr;
  ArrayStorage* storage = it->second.get();
  if (storage->kind != array->kind || storage->count() != array->count) return nullptr;
  return storage;
}

// Releases the elements' units first, because erasing the map entry destroys the storage; the
// pointer is dead afterwards.
void HostCore::DisposeStorage(ArrayStorage* storage) {
  for (KorvaText& text : storage->texts) DisposeUnits(text.units);
  arrays_.erase(storage);
}

// ---- Life
// -----------------------------------------------------------------------------------------

HostCore::HostCore(std::string folder) : folder_(WithSeparator(std::move(folder))) {}

// The units of array elements are entries of texts_ as well, so the walk over texts_ frees them
// too and arrays_ needs only clearing.
HostCore::~HostCore() {
  texts_.ForEach(
      [](const void* units, HostText&) { delete[] static_cast<const KorvaUnichar*>(units); });
  texts_.Reset();
  arrays_.clear();
  if (g_calling == this) g_calling = nullptr;
}

bool HostCore::Load(const std::string& path, std::string* error) {
  if (!library_.Open(path, error)) return false;
  entry_ = library_.entry();
  return true;
}

void HostCore::Attach(KorvaEntryPoint entry) {
  entry_ = entry;
}

// nth counts from the next operation of this kind: 1 fails the very next one, 3 lets two through
// first. A new setting replaces the earlier one, and zero or less withdraws it. The count runs on
// from one call to the next, since Run does not reset it.
void HostCore::FailOperation(int32_t operation, int16_t error, int32_t nth) {
  if (nth <= 0) {
    failures_.erase(operation);
    return;
  }
  failures_[operation] = Failure{nth, error};
}

bool HostCore::Injected(int32_t operation, int16_t* error) {
  if (failures_.empty()) return false;
  auto it = failures_.find(operation);
  if (it == failures_.end()) return false;
  // With nth 3 the countdown goes to 2 and 1, which pass, then to 0, which fails. The entry is
  // then erased, so the failure happens once.
  if (--it->second.countdown > 0) return false;
  *error = it->second.error;
  failures_.erase(it);
  return true;
}

// ---- The callback
// ---------------------------------------------------------------------------------

void KORVA_STDCALL HostCore::Callback(int32_t operation, void* area) {
  if (area == nullptr) return;  // nowhere to answer
  // The error is written last, into the first two bytes of area, so each area must begin with its
  // 16-bit error field.
  int16_t error;
  HostCore* host = g_calling;
  // Outside a call there is no HostCore to dispatch to, so the out fields are cleared here and the
  // plug-in still finds them defined.
  if (host == nullptr) {
    ClearOutFields(operation, area);
    error = kHostErrorNoCall;
  } else {
    try {
      error = host->Dispatch(operation, area);
    } catch (...) {  // nothing may cross back into the plug-in
      error = kHostErrorNoMemory;
    }
  }
  *static_cast<int16_t*>(area) = error;
}

// Logs and clears before looking for an injected failure, so a forced failure shows in the log and
// leaves the out fields as a real one would. It returns before any Answer method runs, so no text
// or array changes.
int16_t HostCore::Dispatch(int32_t operation, void* area) {
  log_.push_back(operation);
  ClearOutFields(operation, area);
  int16_t injected;
  if (Injected(operation, &injected)) return injected;
  switch (operation) {
    case KORVA_OP_NEW_TEXT:
      return AnswerNewText(static_cast<KorvaNewTextArea*>(area));
    case KORVA_OP_REPLACE_TEXT:
      return AnswerReplaceText(static_cast<KorvaReplaceTextArea*>(area));
    case KORVA_OP_FREE_TEXT:
      return AnswerFreeText(static_cast<KorvaFreeTextArea*>(area));
    case KORVA_OP_HOST_FOLDER:
      return AnswerHostFolder(static_cast<KorvaHostFolderArea*>(area));
    case KORVA_OP_RESIZE_ARRAY:
      return AnswerResizeArray(static_cast<KorvaResizeArrayArea*>(area));
    case KORVA_OP_READ_TEXT_ELEMENT:
      return AnswerReadTextElement(static_cast<KorvaReadTextElementArea*>(area));
    case KORVA_OP_WRITE_TEXT_ELEMENT:
      return AnswerWriteTextElement(static_cast<KorvaWriteTextElementArea*>(area));
    case KORVA_OP_WRITE_LONG_ELEMENT:
      return AnswerWriteLongElement(static_cast<KorvaWriteLongElementArea*>(area));
    case KORVA_OP_READ_LONG_ELEMENT:
      return AnswerReadLongElement(static_cast<KorvaReadLongElementArea*>(area));
    default:
      return kHostErrorUnknownOperation;
  }
}

// The new text belongs to the plug-in, which must free it or store it in an array before the call
// ends; otherwise Reclaim reports it as kept.
int16_t HostCore::AnswerNewText(KorvaNewTextArea* area) {
  if (area->units == nullptr) return kHostErrorBadText;
  size_t length = UnitLength(area->units);
  // A longer text could not be stated in the 32-bit length of a KorvaText.
  if (length > INT32_MAX) return kHostErrorNoMemory;
  KorvaUnichar* units = MakeUnits(area->units, length, TextOwner::kPlugin);
  area->text = KorvaText{units, static_cast<int32_t>(length), kTextTag};
  return kHostOk;
}

int16_t HostCore::AnswerReplaceText(KorvaReplaceTextArea* area) {
  if (area->text == nullptr || area->units == nullptr) return kHostErrorBadText;
  KorvaText* text = area->text;
  TextOwner owner = TextOwner::kVariable;  // a text without units is a variable's
  size_t old = PointerMap<HostText>::kNone;
  if (text->units != nullptr) {
    old = texts_.Lookup(text->units);
    // An array element may not be replaced this way: the plug-in's record would get the new units
    // while the storage went on pointing at the freed ones.
    if (old == PointerMap<HostText>::kNone || texts_.At(old).owner == TextOwner::kElement) {
      return kHostErrorBadText;
    }
    owner = texts_.At(old).owner;
  }
  size_t length = UnitLength(area->units);
  if (length > INT32_MAX) return kHostErrorNoMemory;
  // Copy first: the new units may lie inside the old ones. The text always gets new storage and
  // the old is freed, so that a plug-in still using the units it replaced is caught by a
  // sanitizer build. The old entry's slot is given up before the new one is taken, so the table
  // never has to grow here.
  if (old == PointerMap<HostText>::kNone) texts_.Reserve();
  // If this allocation throws, the old units, their entry and the record are still untouched.
  auto* units = new KorvaUnichar[length + 1];
  std::copy(area->units, area->units + length, units);
  units[length] = 0;
  if (old != PointerMap<HostText>::kNone) {
    texts_.EraseAt(old);
    delete[] text->units;
  }
  // The owner carries over: a variable's text is still released by Run, and the plug-in's own text
  // still has to be freed by the plug-in.
  texts_.Insert(units, HostText{owner, length});
  text->units = units;
  text->length = static_cast<int32_t>(length);
  text->host = kTextTag;
  return kHostOk;
}

int16_t HostCore::AnswerFreeText(KorvaFreeTextArea* area) {
  if (area->text == nullptr) return kHostErrorBadText;
  KorvaText* text = area->text;
  if (text->units == nullptr) {
    text->length = 0;
    return kHostOk;
  }
  const size_t known = texts_.Lookup(text->units);
  // Only the plug-in's own texts can be freed; units of a variable or an array element are
  // refused. A second free through the same record does not get this far, because its units are
  // null by then.
  if (known == PointerMap<HostText>::kNone || texts_.At(known).owner != TextOwner::kPlugin) {
    return kHostErrorBadText;
  }
  texts_.EraseAt(known);
  delete[] text->units;
  text->units = nullptr;
  text->length = 0;
  return kHostOk;
}

// The folder ends in a separator unless it is empty. The copy belongs to the plug-in, which has to
// free it like any new text.
int16_t HostCore::AnswerHostFolder(KorvaHostFolderArea* area) {
  std::u16string folder = FromUtf8(folder_);
  const auto* source = reinterpret_cast<const KorvaUnichar*>(folder.c_str());
  KorvaUnichar* units = MakeUnits(source, folder.size(), TextOwner::kPlugin);
  area->text = KorvaText{units, static_cast<int32_t>(folder.size()), kTextTag};
  return kHostOk;
}

// Builds a new storage and carries the elements over instead of resizing in place, so that a
// copied record still naming the old storage is recognised as stale.
int16_t HostCore::AnswerResizeArray(KorvaResizeArrayArea* area) {
  ArrayStorage* old_storage = StorageOf(area->array);
  if (old_storage == nullptr) return kHostErrorBadArray;
  if (area->count < 0) return kHostErrorBadCount;
  if (area->count > kHostMaxArrayCount) return kHostErrorNoMemory;
  // Going from count 2 to 4 makes size 5: three elements carry over and two empty ones are added.
  // Going from 4 to 2 makes size 3, and the units of elements 3 and 4 are released.
  const size_t size = static_cast<size_t>(area->count) + 1;
  auto storage = std::make_unique<ArrayStorage>();
  storage->kind = old_storage->kind;
  if (storage->kind == KORVA_ARRAY_TEXT) {
    storage->texts.reserve(size);
    for (size_t i = 0; i < old_storage->texts.size(); ++i) {
      if (i < size) {
        storage->texts.push_back(old_storage->texts[i]);
      } else {
        DisposeUnits(old_storage->texts[i].units);
      }
    }
    while (storage->texts.size() < size) {
      KorvaUnichar* units = MakeUnits(kEmptyUnits, 0, TextOwner::kElement);
      storage->texts.push_back(KorvaText{units, 0, kTextTag});
    }
    // The kept units now belong to the new storage; the old records go, so that each block of
    // units has one holder.
    old_storage->texts.clear();
  } else {
    storage->longs = old_storage->longs;
    storage->longs.resize(size, 0);
  }
  // The old storage is disposed of, but its memory stays until the call ends, so that a parameter
  // still naming it can be told apart from a new storage at the same address.
  auto it = arrays_.find(old_storage);
  retired_.push_back(std::move(it->second));
  arrays_.erase(it);
  void* key = storage.get();
  arrays_.emplace(key, std::move(storage));
  // Only the record passed in learns the new storage and count. If it was a copy, the parameter's
  // own record keeps the old key and ReadSlot reports it as not written back.
  area->array->storage = key;
  area->array->count = area->count;
  return kHostOk;
}

int16_t HostCore::AnswerReadTextElement(KorvaReadTextElementArea* area) {
  ArrayStorage* storage = StorageOf(area->array);
  if (storage == nullptr) return kHostErrorBadArray;
  // StorageOf has already matched the record with its storage, so this catches the wrong operation
  // for the array, not a damaged record.
  if (storage->kind != KORVA_ARRAY_TEXT) return kHostErrorWrongKind;
  if (!InRange(area->index, storage->count())) return kHostErrorBadIndex;
  const KorvaText& element = storage->texts[static_cast<size_t>(area->index)];
  // Lends the host's own units without a copy. They stay valid until this element is overwritten,
  // cut off by a resize, or released at the end of the call.
  area->units = element.units;
  area->length = element.length;
  return kHostOk;
}

int16_t HostCore::AnswerWriteTextElement(KorvaWriteTextElementArea* area) {
  ArrayStorage* storage = StorageOf(area->array);
  if (storage == nullptr) return kHostErrorBadArray;
  if (storage->kind != KORVA_ARRAY_TEXT) return kHostErrorWrongKind;
  if (!InRange(area->index, storage->count())) return kHostErrorBadIndex;
  if (area->text.units == nullptr) return kHostErrorBadText;
  HostText* known = texts_.Find(area->text.units);
  // A text can be stored once: when its owner has become kElement, storing it again or freeing it
  // is refused, so no two elements share units.
  if (known == nullptr || known->owner != TextOwner::kPlugin) return kHostErrorBadText;
  known->owner = TextOwner::kElement;
  KorvaText& element = storage->texts[static_cast<size_t>(area->index)];
  // The old units go only after the new text has passed its checks, so a refused write leaves the
  // element as it was.
  DisposeUnits(element.units);
  element =
      KorvaText{area->text.units, static_cast<int32_t>(UnitLength(area->text.units)), kTextTag};
  return kHostOk;
}

int16_t HostCore::AnswerWriteLongElement(KorvaWriteLongElementArea* area) {
  ArrayStorage* storage = StorageOf(area->array);
  if (storage == nullptr) return kHostErrorBadArray;
  if (storage->kind != KORVA_ARRAY_LONG) return kHostErrorWrongKind;
  if (!InRange(area->index, storage->count())) return kHostErrorBadIndex;
  storage->longs[static_cast<size_t>(area->index)] = area->value;
  return kHostOk;
}

int16_t HostCore::AnswerReadLongElement(KorvaReadLongElementArea* area) {
  ArrayStorage* storage = StorageOf(area->array);
  if (storage == nullptr) return kHostErrorBadArray;
  if (storage->kind != KORVA_ARRAY_LONG) return kHostErrorWrongKind;
  if (!InRange(area->index, storage->count())) return kHostErrorBadIndex;
  area->value = storage->longs[static_cast<size_t>(area->index)];
  return kHostOk;
}

// ---- Calls
// ----------------------------------------------------------------------------------------

void HostCore::Reclaim(std::vector<std::string>* faults) {
  if (texts_.empty() && arrays_.empty()) {  // the plug-in kept the rules: nothing to look at
    texts_.Reset();
    retired_.clear();
    return;
  }
  // Run has already released the texts and storages its parameters still name, so whatever remains
  // here is a fault. Texts owned by elements are not counted, since their storage is reported
  // instead.
  size_t kept = 0, lost = 0;
  texts_.ForEach([&](const void*, HostText& text) {
    if (text.owner == TextOwner::kPlugin) {
      ++kept;
    } else if (text.owner == TextOwner::kVariable) {
      ++lost;
    }
  });
  if (kept > 0) {
    faults->push_back("the plug-in kept " + Plural(kept, "host text", "host texts") +
                      " it neither freed nor stored in an array");
  }
  if (lost > 0) {
    faults->push_back(Plural(lost, "host text", "host texts") +
                      " of the variables lost (a text record overwritten, not replaced)");
  }
  if (!arrays_.empty()) {
    faults->push_back(Plural(arrays_.size(), "array storage", "array storages") +
                      " left without a parameter (a resized copy not written back)");
  }
  while (!arrays_.empty()) DisposeStorage(arrays_.begin()->second.get());
  // DisposeStorage has erased the entries of its elements, so this walk does not meet them again
  // and no units are deleted twice.
  texts_.ForEach(
      [](const void* units, HostText&) { delete[] static_cast<const KorvaUnichar*>(units); });
  texts_.Reset();
  retired_.clear();
}

// Returns the address of the member it filled, which goes into the parameter list as it is, so the
// slot must not move until the call is over. Texts and elements are copied; the plug-in's writes
// reach the caller's value only through ReadSlot.
void* HostCore::BuildSlot(const Value& value, Slot* slot) {
  switch (value.kind) {
    case ValueKind::kLong:
      slot->number = value.number;
      return &slot->number;
    case ValueKind::kText: {
      const auto* units = reinterpret_cast<const KorvaUnichar*>(value.text.c_str());
      slot->text.units =
          value.no_units ? nullptr : MakeUnits(units, value.text.size(), TextOwner::kVariable);
      slot->text.length = value.no_units ? 0 : static_cast<int32_t>(value.text.size());
      slot->text.host = kTextTag;
      return &slot->text;
    }
    case ValueKind::kTextArray:
    case ValueKind::kLongArray: {
      auto storage = std::make_unique<ArrayStorage>();
      if (value.kind == ValueKind::kTextArray) {
        storage->kind = KORVA_ARRAY_TEXT;
        for (const std::u16string& element : value.texts) {
          const auto* units = reinterpret_cast<const KorvaUnichar*>(element.c_str());
          storage->texts.push_back(KorvaText{MakeUnits(units, element.size(), TextOwner::kElement),
                                             static_cast<int32_t>(element.size()), kTextTag});
        }
        // An array has element 0 even when the caller gives no elements; its record then says
        // count 0.
        if (storage->texts.empty()) {
          storage->texts.push_back(
              KorvaText{MakeUnits(kEmptyUnits, 0, TextOwner::kElement), 0, kTextTag});
        }
      } else {
        storage->kind = KORVA_ARRAY_LONG;
        storage->longs = value.longs;
        if (storage->longs.empty()) storage->longs.push_back(0);
      }
      slot->array = KorvaArray{storage->kind, storage->count(), value.current, storage.get()};
      void* key = storage.get();
      arrays_.emplace(key, std::move(storage));
      return &slot->array;
    }
  }
  return &slot->number;
}

namespace {

std::string ParameterName(size_t index) {
  return "parameter " + std::to_string(index + 1);
}

bool SameUnits(const std::u16string& text, const KorvaUnichar* units, size_t length) {
  return text.size() == length &&
         (length == 0 || std::memcmp(text.data(), units, length * sizeof(KorvaUnichar)) == 0);
}

}  // namespace

// Copies one record back into the caller's value and returns whether that changed it. Foreign
// units, or an array that is stale or disagrees with its storage, add a fault, return false and
// leave the value as it was before the call.
bool HostCore::ReadSlot(size_t index, const Slot& slot, Value* value,
                        std::vector<std::string>* faults) {
  switch (value->kind) {
    case ValueKind::kLong: {
      const bool changed = value->number != slot.number;
      value->number = slot.number;
      return changed;
    }
    case ValueKind::kText: {
      if (slot.text.units == nullptr) {
        // Null units and an empty text are distinct values, so going from one to the other counts
        // as a change.
        const bool changed = !value->no_units || !value->text.empty();
        value->text.clear();
        value->no_units = true;
        return changed;
      }
      const HostText* known = texts_.Find(slot.text.units);
      if (known == nullptr || known->owner != TextOwner::kVariable) {
        faults->push_back("text " + ParameterName(index) + " holds units the host did not give it");
        return false;
      }
      const size_t length = known->length;
      // The text is read by the length in texts_, not by the record's: a record that says 9 over a
      // text of 5 units adds a fault, and the value still gets the 5.
      if (static_cast<size_t>(slot.text.length) != length) {
        faults->push_back("text " + ParameterName(index) + " says " +
                          std::to_string(slot.text.length) + " units but holds " +
                          std::to_string(length));
      }
      if (!value->no_units && SameUnits(value->text, slot.text.units, length)) return false;
      value->text.assign(reinterpret_cast<const char16_t*>(slot.text.units), length);
      value->no_units = false;
      return true;
    }
    case ValueKind::kTextArray:
    case ValueKind::kLongArray: {
      ArrayStorage* storage = StorageOf(&slot.array);
      if (storage == nullptr) {
        // A resize takes the old key out of arrays_, so a missing key is read as a record left
        // behind by one. retired_ holds the old memory until Reclaim, so no new storage can have
        // taken its address.
        if (arrays_.count(slot.array.storage) == 0) {
          faults->push_back("array " + ParameterName(index) +
                            " was not written back after a resize");
        } else {
          faults->push_back("array " + ParameterName(index) +
                            " disagrees with its storage (kind or count)");
        }
        return false;
      }
      bool changed = value->current != slot.array.current;
      value->current = slot.array.current;
      if (storage->kind == KORVA_ARRAY_TEXT) {
        const size_t n = storage->texts.size();
        if (value->texts.size() != n) {
          changed = true;
          value->texts.resize(n);
        }
        for (size_t i = 0; i < n; ++i) {
          const KorvaText& element = storage->texts[i];
          const HostText* known = texts_.Find(element.units);
          const size_t length = known != nullptr ? known->length : UnitLength(element.units);
          std::u16string& text = value->texts[i];
          if (SameUnits(text, element.units, length)) continue;
          text.assign(reinterpret_cast<const char16_t*>(element.units), length);
          changed = true;
        }
      } else if (value->longs != storage->longs) {
        value->longs = storage->longs;
        changed = true;
      }
      return changed;
    }
  }
  return false;
}

CallOutcome HostCore::Run(int32_t selector, std::span<Value> args, int32_t result_before,
                          const CommandSpec* command) {
  CallOutcome outcome;
  outcome.result = result_before;
  if (entry_ == nullptr) {
    outcome.refused = "no plug-in is attached";
    return outcome;
  }
  // The parameter records and the list of their pointers (ended by a null pointer) live on the
  // stack for the calls of the catalogue; a longer list of arguments takes them from the heap.
  const size_t n = args.size();
  Slot inline_slots[kInlineParameters];
  void* inline_params[kInlineParameters + 1];
  std::unique_ptr<Slot[]> heap_slots;
  std::unique_ptr<void*[]> heap_params;
  Slot* slots = inline_slots;
  void** params = inline_params;
  if (n > kInlineParameters) {
    heap_slots = std::make_unique<Slot[]>(n);
    heap_params = std::make_unique<void*[]>(n + 1);
    slots = heap_slots.get();
    params = heap_params.get();
  }
  for (size_t i = 0; i < n; ++i) {
    // Starts each slot empty, because the release loop below tests text.units and array.storage
    // whatever the kind of the argument.
    slots[i] = Slot{};
    params[i] = BuildSlot(args[i], &slots[i]);
  }
  params[n] = nullptr;

  log_.clear();
  int32_t result = result_before;
  // Saved and put back, so that a call made while another HostCore's is running hands the callback
  // back to that one.
  HostCore* previous = g_calling;
  g_calling = this;
  entry_(selector, params, &g_host_data, &result);
  g_calling = previous;
  outcome.result = result;

  // Each record is compared with the caller's value as it is read back: an in parameter whose
  // value changed is a fault, without a copy of the arguments taken before the call.
  for (size_t i = 0; i < n; ++i) {
    slots[i].changed = ReadSlot(i, slots[i], &args[i], &outcome.faults);
  }
  // CallSelector passes no command, so its calls go without this check. A changed in parameter is
  // reported but not undone: the caller's value already holds what the plug-in left.
  if (command != nullptr) {
    for (size_t i = 0; i < n; ++i) {
      const ParamSpec& param = command->params[i];
      if (!Writes(param) && slots[i].changed) {
        outcome.faults.push_back(std::string(command->name) + " changed its in parameter " +
                                 std::to_string(i + 1) + " (" + param.name + ")");
      }
    }
  }
  // The parameters' own texts and storages go first; what is left was lost or kept.
  for (size_t i = 0; i < n; ++i) {
    const Slot& slot = slots[i];
    if (slot.text.units != nullptr) {
      // Looked up before deleting, because the plug-in can write the record. Units named by two
      // records are released once. If the plug-in put a text of its own here, that text stays for
      // Reclaim to count as kept, and the variable's former text as lost.
      const size_t known = texts_.Lookup(slot.text.units);
      if (known != PointerMap<HostText>::kNone && texts_.At(known).owner == TextOwner::kVariable) {
        texts_.EraseAt(known);
        delete[] slot.text.units;
      }
    }
    if (slot.array.storage != nullptr) {
      // Found by key alone, so a storage whose record has a wrong kind or count is still released
      // with its parameter and not reported a second time.
      auto it = arrays_.find(slot.array.storage);
      if (it != arrays_.end()) DisposeStorage(it->second.get());
    }
  }
  Reclaim(&outcome.faults);
  return outcome;
}

// Goes past the catalogue: neither the number nor the kinds of the arguments are checked, so the
// caller must match them to what the selector expects.
CallOutcome HostCore::CallSelector(int32_t selector, std::span<Value> args, int32_t result_before) {
  return Run(selector, args, result_before, nullptr);
}

CallOutcome HostCore::Call(const CommandSpec& command, std::span<Value> args,
                           int32_t result_before) {
  CallOutcome outcome;
  outcome.result = result_before;
  // Checked before Run, which indexes command->params by argument position. A refusal leaves the
  // arguments and the result as they were.
  if (args.size() != command.params.size()) {
    outcome.refused = std::string(command.name) + " takes " +
                      Plural(command.params.size(), "parameter", "parameters") + ", got " +
                      std::to_string(args.size());
    return outcome;
  }
  for (size_t i = 0; i < args.size(); ++i) {
    const ParamSpec& param = command.params[i];
    if (ValueKindFor(param.kind) != args[i].kind) {
      outcome.refused = "parameter " + std::to_string(i + 1) + " (" + param.name + ") of " +
                        command.name + " takes a " + ParamKindName(param.kind) + ", got a " +
                        ValueKindName(args[i].kind);
      return outcome;
    }
  }
  return Run(command.selector, args, result_before, &command);
}

CallOutcome HostCore::Call(std::string_view name, std::span<Value> args, int32_t result_before) {
  const CommandSpec* command = FindCommand(name);
  if (command == nullptr) {
    CallOutcome outcome;
    outcome.result = result_before;
    outcome.refused = "unknown command " + std::string(name);
    return outcome;
  }
  return Call(*command, args, result_before);
}

// Calls the entry point with a block of words where a command gets its parameter list. Apart from
// the answer, which starts at 0, and the callback's address, each word starts as kBlockMark plus
// its index: word 2 is 0x4b480002, and another value afterwards shows which word was changed.
InitOutcome HostCore::Initialise(int32_t selector) {
  InitOutcome outcome;
  if (entry_ == nullptr) {
    outcome.faults.push_back("no plug-in is attached");
    return outcome;
  }
  uintptr_t block[kBlockWords];
  for (size_t i = 0; i < kBlockWords; ++i) block[i] = kBlockMark + i;
  block[KORVA_INIT_ANSWER_INDEX] = 0;
  const auto callback = reinterpret_cast<uintptr_t>(&HostCore::Callback);
  block[KORVA_INIT_CALLBACK_INDEX] = callback;

  log_.clear();
  // The initialisation may not write here; a value set beforehand and compared after the call
  // shows whether it did.
  int32_t result = 0x4b487273;
  const int32_t result_before = result;
  HostCore* previous = g_calling;
  g_calling = this;
  entry_(selector, block, &g_host_data, &result);
  g_calling = previous;

  outcome.answer = block[KORVA_INIT_ANSWER_INDEX];
  for (size_t i = 0; i < kBlockWords; ++i) {
    if (i == KORVA_INIT_ANSWER_INDEX) continue;
    uintptr_t expected = i == KORVA_INIT_CALLBACK_INDEX ? callback : kBlockMark + i;
    if (block[i] != expected) {
      outcome.faults.push_back("the plug-in changed word " + std::to_string(i) +
                               " of the initialisation block");
    }
  }
  if (result != result_before) {
    outcome.faults.push_back("the initialisation wrote the result location");
  }
  // There are no parameters to release first; a text the plug-in made and did not free is reported
  // here.
  Reclaim(&outcome.faults);
  return outcome;
}

}  // namespace korva::host
