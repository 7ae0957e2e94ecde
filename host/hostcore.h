// The host core: the host's side of include/korva/host_abi.h, usable in-process by korva-host, the
// tests and the benchmarks.
//
// A HostCore loads the plug-in (or is handed its entry point), initialises it with the host
// callback, and calls its commands with host values (host/value.h). For each call it builds the
// parameter records the plug-in sees (int32_t, KorvaText, KorvaArray), owns every host text and
// array storage, answers the callback, and afterwards reads the records back into the values and
// checks that the plug-in kept the host's rules.
//
// Ownership rules the host enforces (a breach is answered with an error word, see below, or
// reported as a fault of the call):
//  1. Every units buffer and every array storage is the host's; the host frees all of them by the
//     end of each call. Nothing of the ABI lives between calls: the values are the variables.
//  2. A text made by KORVA_OP_NEW_TEXT or KORVA_OP_HOST_FOLDER belongs to the plug-in until it
//  hands
//     it to KORVA_OP_WRITE_TEXT_ELEMENT or disposes of it with KORVA_OP_FREE_TEXT. One still held
//     when the command returns is a fault ("kept N texts"); the host reclaims it.
//  3. KORVA_OP_FREE_TEXT takes only such a text; a parameter's or an element's text is refused.
//  4. KORVA_OP_RESIZE_ARRAY always gives the array a new storage and disposes of the old one, so a
//     command that resizes its copy of an array must write the copy back into the parameter; a
//     parameter left with the old storage is a fault ("array parameter N was not written back").
//  5. Elements are 0 ... count; element 0 may be written and read like any other.
//
// Error words (the 16-bit word at the start of every area), all negative:
//   kHostErrorNoCall            the callback ran while no HostCore was calling the plug-in
//   kHostErrorUnknownOperation  the operation code is none of host_abi.h
//   kHostErrorBadText           NULL units to copy; a text record pointer that is NULL; a text the
//                               host did not make; FREE_TEXT or WRITE_TEXT_ELEMENT of a text that
//                               is not the plug-in's to give
//   kHostErrorBadArray          NULL array pointer, or a record whose storage is not a live host
//                               storage, or whose kind or count disagree with it
//   kHostErrorWrongKind         an element operation on the other kind of array
//   kHostErrorBadIndex          an element index outside 0 ... count (the operation is ignored)
//   kHostErrorBadCount          a negative count to KORVA_OP_RESIZE_ARRAY (nothing changes)
//   kHostErrorNoMemory          a count above kHostMaxArrayCount, or memory exhausted
// The area's out fields on failure: NEW_TEXT / HOST_FOLDER give a text without units (NULL, 0),
// READ_TEXT_ELEMENT an empty text (never NULL), READ_LONG_ELEMENT 0.
//
// The callback has no context argument, so it reaches the HostCore through one process-wide
// pointer that is set while a HostCore calls the plug-in: one host calls at a time, and calls do
// not nest.
#pragma once

#include <cstdint>
#include <memory>
#include <span>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "host/catalogue.h"
#include "host/plugin_library.h"
#include "host/pointer_map.h"
#include "host/value.h"
#include "korva/host_abi.h"

namespace korva::host {

inline constexpr int16_t kHostOk = 0;
inline constexpr int16_t kHostErrorNoCall = -1;
inline constexpr int16_t kHostErrorUnknownOperation = -2;
inline constexpr int16_t kHostErrorBadText = -3;
inline constexpr int16_t kHostErrorBadArray = -4;
inline constexpr int16_t kHostErrorWrongKind = -5;
inline constexpr int16_t kHostErrorBadIndex = -6;
inline constexpr int16_t kHostErrorBadCount = -7;
inline constexpr int16_t kHostErrorNoMemory = -108;

// The largest count KORVA_OP_RESIZE_ARRAY grants.
inline constexpr int32_t kHostMaxArrayCount = 1000000;

// The plug-in's file name inside the Plugins folder.
inline constexpr const char* kPluginFileName = "Korva4DExt.4DX";

// `folder` ending with a path separator ('/' on POSIX; '\' on Windows, where '/' also counts as
// one); an empty folder stays empty.
std::string WithSeparator(std::string folder);

// <folder>Plugins<sep>Korva4DExt.4DX for a folder that ends with a separator.
std::string DefaultPluginPath(const std::string& folder);

// The folder holding the running executable, ending with a separator, as the operating system
// writes it ("/home/me/build/app/" or "C:\app\"). Empty when the system does not say.
std::string ExecutableFolder();

struct InitOutcome {
  // The value the plug-in left in word KORVA_INIT_ANSWER_INDEX of the block (0 before the call).
  uintptr_t answer = 0;
  bool answered() const { return answer == KORVA_INIT_ANSWER; }
  // Breaches seen: host words (0 ... 3 and those after the callback) changed.
  std::vector<std::string> faults;
};

struct CallOutcome {
  // The long at the result location after the call (it held `result_before` before).
  int32_t result = 0;
  // Non-empty when the host refused to make the call (no entry point; wrong arguments for the
  // command); nothing was called then.
  std::string refused;
  // Breaches of the host's rules seen during or after the call, one line each.
  std::vector<std::string> faults;
  bool ok() const { return refused.empty() && faults.empty(); }
};

class HostCore {
 public:
  // `folder`: the host folder as the operating system writes it; WithSeparator is applied. It is
  // what KORVA_OP_HOST_FOLDER answers (decoded from UTF-8).
  explicit HostCore(std::string folder);
  // Frees every host text and storage. A loaded library stays loaded (see PluginLibrary).
  // REQUIRES: no call of this host is running.
  ~HostCore();
  HostCore(const HostCore&) = delete;
  HostCore& operator=(const HostCore&) = delete;

  // Loads the plug-in library at `path` and finds its entry point. On success returns true and
  // the host is attached to it. On failure returns false with a one-line reason in *error and the
  // host stays as it was. REQUIRES: not attached yet.
  bool Load(const std::string& path, std::string* error);

  // Attaches the host to `entry` directly (a plug-in linked into the test or benchmark).
  // REQUIRES: not attached yet; entry != nullptr.
  void Attach(KorvaEntryPoint entry);

  bool attached() const { return entry_ != nullptr; }
  const std::string& folder() const { return folder_; }

  // Calls the entry point with `selector` (normally KORVA_SELECTOR_INIT or KORVA_SELECTOR_INIT_ALT)
  // and a fresh initialisation block carrying the host callback.
  // REQUIRES: attached().
  InitOutcome Initialise(int32_t selector = KORVA_SELECTOR_INIT);

  // Calls `command` with `args`, one value per parameter in order, each of the kind the parameter
  // takes (ValueKindFor). Afterwards every argument holds what the plug-in left in its record (a
  // value the command does not write comes back as it went in, or the call reports a fault).
  // Refuses (outcome.refused, nothing called) when not attached, when the number of arguments
  // differs from the command's parameters or an argument has the wrong kind.
  CallOutcome Call(const CommandSpec& command, std::span<Value> args, int32_t result_before = 0);

  // As Call with the command of that name; refuses an unknown name.
  CallOutcome Call(std::string_view name, std::span<Value> args, int32_t result_before = 0);

  // Calls the entry point with any selector and any arguments, unchecked against the catalogue
  // (for tests of selectors outside it). Refuses only when not attached.
  CallOutcome CallSelector(int32_t selector, std::span<Value> args, int32_t result_before = 0);

  // The fault seam: the `nth` callback of `operation` from now (1 = the next) answers `error` and
  // does nothing else. One armed failure per operation; nth 0 disarms.
  void FailOperation(int32_t operation, int16_t error, int32_t nth = 1);

  // The operation codes of the callbacks during the last Initialise or call, in order.
  const std::vector<int32_t>& operation_log() const { return log_; }

  // Host texts and storages alive now (0 whenever no call is running).
  size_t live_texts() const { return texts_.size(); }
  size_t live_arrays() const { return arrays_.size(); }

  // The host callback handed to the plug-in (KorvaHostCallback).
  static void KORVA_STDCALL Callback(int32_t operation, void* area);

 private:
  enum class TextOwner : uint8_t { kPlugin, kVariable, kElement };
  // A host text's units: whose they are, and how many the host made them with (a text of the
  // script may hold U+0000, so its length is not where its first zero unit lies).
  struct HostText {
    TextOwner owner = TextOwner::kPlugin;
    size_t length = 0;
  };
  struct ArrayStorage {
    int32_t kind;
    std::vector<KorvaText> texts;  // KORVA_ARRAY_TEXT: elements 0 ... count
    std::vector<int32_t> longs;    // KORVA_ARRAY_LONG: elements 0 ... count
    int32_t count() const;
  };
  struct Failure {
    int32_t countdown = 0;
    int16_t error = 0;
  };
  // The parameters a call keeps its records of on the stack (the catalogue's commands take at
  // most six).
  static constexpr size_t kInlineParameters = 8;
  // One parameter record of a call. Without member initialisers, so that a call clears only the
  // records it uses (Slot{} is all zero).
  struct Slot {
    int32_t number;
    KorvaText text;
    KorvaArray array;
    bool changed;  // reading the record back changed the caller's value
  };

  int16_t Dispatch(int32_t operation, void* area);
  int16_t AnswerNewText(KorvaNewTextArea* area);
  int16_t AnswerReplaceText(KorvaReplaceTextArea* area);
  int16_t AnswerFreeText(KorvaFreeTextArea* area);
  int16_t AnswerHostFolder(KorvaHostFolderArea* area);
  int16_t AnswerResizeArray(KorvaResizeArrayArea* area);
  int16_t AnswerReadTextElement(KorvaReadTextElementArea* area);
  int16_t AnswerWriteTextElement(KorvaWriteTextElementArea* area);
  int16_t AnswerWriteLongElement(KorvaWriteLongElementArea* area);
  int16_t AnswerReadLongElement(KorvaReadLongElementArea* area);
  bool Injected(int32_t operation, int16_t* error);

  // A new host text: a copy of `length` units and a zero unit, recorded in the table of texts.
  KorvaUnichar* MakeUnits(const KorvaUnichar* units, size_t length, TextOwner owner);
  void DisposeUnits(KorvaUnichar* units);
  // The storage of `array` when the record agrees with it, else nullptr.
  ArrayStorage* StorageOf(const KorvaArray* array);
  void DisposeStorage(ArrayStorage* storage);

  // Builds the record of `value` in `slot` and returns the pointer the parameter list carries.
  void* BuildSlot(const Value& value, Slot* slot);
  // Reads the record in `slot` back into `value`, reporting breaches seen in it, and returns
  // whether `value` changed (it is left as it is when the record says what it already holds).
  bool ReadSlot(size_t index, const Slot& slot, Value* value, std::vector<std::string>* faults);
  // Ends a call: reports what the plug-in kept or lost and frees every host text and storage.
  void Reclaim(std::vector<std::string>* faults);
  CallOutcome Run(int32_t selector, std::span<Value> args, int32_t result_before,
                  const CommandSpec* command);

  std::string folder_;
  PluginLibrary library_;
  KorvaEntryPoint entry_ = nullptr;
  // Every live host text by its units pointer. Emptied, at its first size, at the end of every
  // call, so that a call costs the same whatever the calls before it held.
  PointerMap<HostText> texts_;
  std::unordered_map<const void*, std::unique_ptr<ArrayStorage>> arrays_;
  // Storages disposed of by a resize during the running call; freed when it ends.
  std::vector<std::unique_ptr<ArrayStorage>> retired_;
  std::unordered_map<int32_t, Failure> failures_;
  std::vector<int32_t> log_;
};

}  // namespace korva::host
