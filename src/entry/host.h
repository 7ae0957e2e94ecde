// The host interface: everything the commands ask of the host. Parameters and the result are
// reached in place through the pointers of HostParameters; every other operation goes through the
// host callback (include/korva/host_abi.h), after which the host's 16-bit error word becomes the
// last host error (LastHostError).
//
// Order within a command: parameters are read first, in parameter order; results are written after
// the command's operation has run; the long result is written last.
//
// Before the host gave its callback (selector -1 or -200) no callback is made: an operation then
// changes nothing, answers as the host would for a failure (no text, empty element) and sets the
// last host error to kHostErrorNoCallback.
#pragma once

#include <cstdint>

#include "korva/host_abi.h"

namespace korva {

// The last host error when an operation found no host callback to call.
constexpr int16_t kHostErrorNoCallback = -1;

// The record the entry point builds on its stack for each call and hands to the dispatcher and
// the command. Its members, in this order:
struct HostParameters {
  // The host's array of pointers to the command's parameters; parameter N (from 1) is element N-1.
  void** parameters;
  // The long in which the command's result is returned to the host.
  int32_t* result;
  // The host's own data word, kept and passed on, never read.
  void* data;
};

// ---- Parameters and result (in place) ----------------------------------------------------------

// The long of parameter n (from 1); 0 when the host gave no parameter list or no pointer there.
int32_t ReadLongParameter(const HostParameters& params, int32_t n);
// Replaces the long of parameter n by `value` (ignored when the host gave no pointer there).
void WriteLongParameter(const HostParameters& params, int32_t n, int32_t value);
// The host text of parameter n, or nullptr when the host gave none. Its units are read in place
// up to the zero unit and stay the host's; the plug-in changes it only with ReplaceHostText.
KorvaText* ReadTextParameter(const HostParameters& params, int32_t n);
// Copies the array variable of parameter n into *array. With no array there, *array becomes an
// empty array of kind 0 (count 0), which the array operations leave alone.
void ReadArrayParameter(const HostParameters& params, int32_t n, KorvaArray* array);
// Copies `array` back into parameter n. `clear_first` is accepted for the host's interface and
// always false: the variable is overwritten, never emptied first.
void WriteArrayParameter(const HostParameters& params, int32_t n, const KorvaArray& array,
                         bool clear_first);
// Stores the command's long result (ignored when the host gave no result location).
void WriteResult(const HostParameters& params, int32_t value);

// ---- Texts (callback) -------------------------------------------------------------------------

// A new host text holding a copy of `units` (ended by a zero unit). On success the text has units
// and belongs to the caller until handed to WriteTextElement or freed with FreeHostText; on
// failure its units are nullptr and LastHostError() is negative.
KorvaText NewHostText(const KorvaUnichar* units);
// Replaces the units of `text` by a copy of `units` (ended by a zero unit).
void ReplaceHostText(KorvaText* text, const KorvaUnichar* units);
// Disposes of a text made by NewHostText or HostFolderPath; it is left without units.
void FreeHostText(KorvaText* text);

// ---- Arrays (callback) ------------------------------------------------------------------------

// Resizes `array` to elements 1 ... n (new text elements empty, new long elements 0).
void ResizeHostArray(KorvaArray* array, int32_t n);
// Element i of a text array, ended by a zero unit and owned by the array (valid until the array
// changes); an empty text when i lies outside 0 ... count, the array holds no texts or the host
// failed. Never nullptr.
const KorvaUnichar* ReadTextElement(const KorvaArray& array, int32_t i);
// Element i of a text array becomes `text` and the array disposes of its previous text. When the
// host refuses (i outside 0 ... count, another kind of array) the text is freed here, so it never
// leaks; either way the caller no longer owns it.
void WriteTextElement(KorvaArray* array, int32_t i, KorvaText text);
// Element i of a long array becomes `value`; ignored outside 0 ... count or for another kind.
void WriteLongElement(KorvaArray* array, int32_t i, int32_t value);

// ---- Host ---------------------------------------------------------------------------------------

// The path of the folder that holds the host's Plugins folder, ending with a path separator, as a
// host text the caller frees with FreeHostText. Units nullptr when the host failed.
KorvaText HostFolderPath();
// The error word of the last callback as a signed 16-bit value; negative is a failure.
int16_t LastHostError();

}  // namespace korva
