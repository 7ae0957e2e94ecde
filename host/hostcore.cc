#include "host/hostcore.h"

#include <algorithm>
#include <climits>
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

size_t UnitLength(const KorvaUnichar* units) {
  size_t n = 0;
  while (units[n] != 0) ++n;
  return n;
}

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
      a->units = kEmptyUnits;
      a->length = 0;
      break;
    }
    case KORVA_OP_READ_LONG_ELEMENT:
      static_cast<KorvaReadLongElementArea*>(area)->value = 0;
      break;
    default:
      break;
  }
}

std::string Plural(size_t n, const char* one, const char* many) {
  return std::to_string(n) + " " + (n == 1 ? one : many);
}

}  // namespace

std::string WithSeparator(std::string folder) {
  if (folder.empty()) return folder;
#ifdef _WIN32
  if (folder.back() != '\\' && folder.back() != '/') folder += '\\';
#else
  if (folder.back() != '/') folder += '/';
#endif
  return folder;
}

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
  if (n == 0 || n >= buffer.size()) return "";
  buffer.resize(n);
  std::u16string wide(buffer.begin(), buffer.end());
  std::string path = ToUtf8(wide);
  size_t cut = path.find_last_of("\\/");
#else
  std::string path(4096, '\0');
  ssize_t n = readlink("/proc/self/exe", path.data(), path.size());
  if (n <= 0 || static_cast<size_t>(n) >= path.size()) return "";
  path.resize(static_cast<size_t>(n));
  size_t cut = path.rfind('/');
#endif
  if (cut == std::string::npos) return "";
  return path.substr(0, cut + 1);
}

// ---- Storage ------------------------------------------------------------------------------------

int32_t HostCore::ArrayStorage::count() const {
  size_t n = kind == KORVA_ARRAY_TEXT ? texts.size() : longs.size();
  return static_cast<int32_t>(n) - 1;
}

KorvaUnichar* HostCore::MakeUnits(const KorvaUnichar* units, size_t length, TextOwner owner) {
  auto* copy = new KorvaUnichar[length + 1];
  std::copy(units, units + length, copy);
  copy[length] = 0;
  texts_.emplace(copy, HostText{owner, length});
  return copy;
}

void HostCore::DisposeUnits(KorvaUnichar* units) {
  if (units == nullptr) return;
  texts_.erase(units);
  delete[] units;
}

HostCore::ArrayStorage* HostCore::StorageOf(const KorvaArray* array) {
  if (array == nullptr) return nullptr;
  auto it = arrays_.find(array->storage);
  if (it == arrays_.end()) return nullptr;
  ArrayStorage* storage = it->second.get();
  if (storage->kind != array->kind || storage->count() != array->count) return nullptr;
  return storage;
}

void HostCore::DisposeStorage(ArrayStorage* storage) {
  for (KorvaText& text : storage->texts) DisposeUnits(text.units);
  arrays_.erase(storage);
}

// ---- Life
// -----------------------------------------------------------------------------------------

HostCore::HostCore(std::string folder) : folder_(WithSeparator(std::move(folder))) {}

HostCore::~HostCore() {
  for (auto& [units, text] : texts_) delete[] units;
  texts_.clear();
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

void HostCore::FailOperation(int32_t operation, int16_t error, int32_t nth) {
  if (nth <= 0) {
    failures_.erase(operation);
    return;
  }
  failures_[operation] = Failure{nth, error};
}

bool HostCore::Injected(int32_t operation, int16_t* error) {
  auto it = failures_.find(operation);
  if (it == failures_.end()) return false;
  if (--it->second.countdown > 0) return false;
  *error = it->second.error;
  failures_.erase(it);
  return true;
}

// ---- The callback
// ---------------------------------------------------------------------------------

void KORVA_STDCALL HostCore::Callback(int32_t operation, void* area) {
  if (area == nullptr) return;  // nowhere to answer
  int16_t error;
  HostCore* host = g_calling;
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

int16_t HostCore::AnswerNewText(KorvaNewTextArea* area) {
  if (area->units == nullptr) return kHostErrorBadText;
  size_t length = UnitLength(area->units);
  if (length > INT32_MAX) return kHostErrorNoMemory;
  KorvaUnichar* units = MakeUnits(area->units, length, TextOwner::kPlugin);
  area->text = KorvaText{units, static_cast<int32_t>(length), kTextTag};
  return kHostOk;
}

int16_t HostCore::AnswerReplaceText(KorvaReplaceTextArea* area) {
  if (area->text == nullptr || area->units == nullptr) return kHostErrorBadText;
  KorvaText* text = area->text;
  TextOwner owner = TextOwner::kVariable;  // a text without units is a variable's
  if (text->units != nullptr) {
    auto it = texts_.find(text->units);
    if (it == texts_.end() || it->second.owner == TextOwner::kElement) return kHostErrorBadText;
    owner = it->second.owner;
  }
  size_t length = UnitLength(area->units);
  if (length > INT32_MAX) return kHostErrorNoMemory;
  // Copy first: the new units may lie inside the old ones.
  KorvaUnichar* units = MakeUnits(area->units, length, owner);
  DisposeUnits(text->units);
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
  auto it = texts_.find(text->units);
  if (it == texts_.end() || it->second.owner != TextOwner::kPlugin) return kHostErrorBadText;
  DisposeUnits(text->units);
  text->units = nullptr;
  text->length = 0;
  return kHostOk;
}

int16_t HostCore::AnswerHostFolder(KorvaHostFolderArea* area) {
  std::u16string folder = FromUtf8(folder_);
  const auto* source = reinterpret_cast<const KorvaUnichar*>(folder.c_str());
  KorvaUnichar* units = MakeUnits(source, folder.size(), TextOwner::kPlugin);
  area->text = KorvaText{units, static_cast<int32_t>(folder.size()), kTextTag};
  return kHostOk;
}

int16_t HostCore::AnswerResizeArray(KorvaResizeArrayArea* area) {
  ArrayStorage* old_storage = StorageOf(area->array);
  if (old_storage == nullptr) return kHostErrorBadArray;
  if (area->count < 0) return kHostErrorBadCount;
  if (area->count > kHostMaxArrayCount) return kHostErrorNoMemory;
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
  area->array->storage = key;
  area->array->count = area->count;
  return kHostOk;
}

int16_t HostCore::AnswerReadTextElement(KorvaReadTextElementArea* area) {
  ArrayStorage* storage = StorageOf(area->array);
  if (storage == nullptr) return kHostErrorBadArray;
  if (storage->kind != KORVA_ARRAY_TEXT) return kHostErrorWrongKind;
  if (!InRange(area->index, storage->count())) return kHostErrorBadIndex;
  const KorvaText& element = storage->texts[static_cast<size_t>(area->index)];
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
  auto it = texts_.find(area->text.units);
  if (it == texts_.end() || it->second.owner != TextOwner::kPlugin) return kHostErrorBadText;
  it->second.owner = TextOwner::kElement;
  KorvaText& element = storage->texts[static_cast<size_t>(area->index)];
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
  size_t kept = 0, lost = 0;
  for (auto& [units, text] : texts_) {
    if (text.owner == TextOwner::kPlugin) {
      ++kept;
    } else if (text.owner == TextOwner::kVariable) {
      ++lost;
    }
  }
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
  for (auto& [units, text] : texts_) delete[] units;
  texts_.clear();
  retired_.clear();
}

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

void HostCore::ReadSlot(size_t index, const Slot& slot, Value* value,
                        std::vector<std::string>* faults) {
  const std::string which = "parameter " + std::to_string(index + 1);
  switch (value->kind) {
    case ValueKind::kLong:
      value->number = slot.number;
      return;
    case ValueKind::kText: {
      if (slot.text.units == nullptr) {
        value->text.clear();
        value->no_units = true;
        return;
      }
      auto it = texts_.find(slot.text.units);
      if (it == texts_.end() || it->second.owner != TextOwner::kVariable) {
        faults->push_back("text " + which + " holds units the host did not give it");
        return;
      }
      const size_t length = it->second.length;
      if (static_cast<size_t>(slot.text.length) != length) {
        faults->push_back("text " + which + " says " + std::to_string(slot.text.length) +
                          " units but holds " + std::to_string(length));
      }
      value->text.assign(reinterpret_cast<const char16_t*>(slot.text.units), length);
      value->no_units = false;
      return;
    }
    case ValueKind::kTextArray:
    case ValueKind::kLongArray: {
      ArrayStorage* storage = StorageOf(&slot.array);
      if (storage == nullptr) {
        if (arrays_.count(slot.array.storage) == 0) {
          faults->push_back("array " + which + " was not written back after a resize");
        } else {
          faults->push_back("array " + which + " disagrees with its storage (kind or count)");
        }
        return;
      }
      if (storage->kind == KORVA_ARRAY_TEXT) {
        value->texts.clear();
        for (const KorvaText& element : storage->texts) {
          auto known = texts_.find(element.units);
          const size_t length =
              known != texts_.end() ? known->second.length : UnitLength(element.units);
          value->texts.emplace_back(reinterpret_cast<const char16_t*>(element.units), length);
        }
      } else {
        value->longs = storage->longs;
      }
      value->current = slot.array.current;
      return;
    }
  }
}

CallOutcome HostCore::Run(int32_t selector, std::span<Value> args, int32_t result_before,
                          const CommandSpec* command) {
  CallOutcome outcome;
  outcome.result = result_before;
  if (entry_ == nullptr) {
    outcome.refused = "no plug-in is attached";
    return outcome;
  }
  std::vector<Value> before;
  if (command != nullptr) before.assign(args.begin(), args.end());

  std::vector<Slot> slots(args.size());
  std::vector<void*> params(args.size() + 1, nullptr);
  for (size_t i = 0; i < args.size(); ++i) params[i] = BuildSlot(args[i], &slots[i]);

  log_.clear();
  int32_t result = result_before;
  HostCore* previous = g_calling;
  g_calling = this;
  entry_(selector, params.data(), &g_host_data, &result);
  g_calling = previous;
  outcome.result = result;

  for (size_t i = 0; i < args.size(); ++i) ReadSlot(i, slots[i], &args[i], &outcome.faults);
  if (command != nullptr) {
    for (size_t i = 0; i < args.size(); ++i) {
      const ParamSpec& param = command->params[i];
      if (!Writes(param) && !(args[i] == before[i])) {
        outcome.faults.push_back(std::string(command->name) + " changed its in parameter " +
                                 std::to_string(i + 1) + " (" + param.name + ")");
      }
    }
  }
  // The parameters' own texts and storages go first; what is left was lost or kept.
  for (Slot& slot : slots) {
    if (slot.text.units != nullptr) {
      auto it = texts_.find(slot.text.units);
      if (it != texts_.end() && it->second.owner == TextOwner::kVariable) {
        DisposeUnits(slot.text.units);
      }
    }
    if (slot.array.storage != nullptr) {
      auto it = arrays_.find(slot.array.storage);
      if (it != arrays_.end()) DisposeStorage(it->second.get());
    }
  }
  Reclaim(&outcome.faults);
  return outcome;
}

CallOutcome HostCore::CallSelector(int32_t selector, std::span<Value> args, int32_t result_before) {
  return Run(selector, args, result_before, nullptr);
}

CallOutcome HostCore::Call(const CommandSpec& command, std::span<Value> args,
                           int32_t result_before) {
  CallOutcome outcome;
  outcome.result = result_before;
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
  Reclaim(&outcome.faults);
  return outcome;
}

}  // namespace korva::host
