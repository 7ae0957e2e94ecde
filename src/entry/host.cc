/*
 * Reaches a command's parameters and result directly through the host's pointers, and sends the
 * remaining operations through one callback. Each of those fills a zeroed area, passes it to
 * CallHost with an operation code and, where there is an answer, reads it back from the same area.
 * CallHost records the outcome in HostLastError, so a caller must check LastHostError before the
 * next operation replaces it. The parameter functions make no callback and leave that error alone.
 */
#include "entry/host.h"

#include "entry/state.h"

namespace korva {
namespace {

// Static storage lets ReadTextElement return this pointer; it also stands in for null units passed
// to the host.
const KorvaUnichar kEmptyUnits[1] = {0};

// Calls the host with `area`, whose first member is the error word, and keeps the error word the
// host left there. Without a callback nothing is called and the last error says so.
template <typename Area>
void CallHost(int32_t operation, Area* area) {
  // A callback that leaves the error word alone therefore reads back as 0, which counts as
  // success.
  area->error = 0;
  if (HostCallback == nullptr) {
    area->error = kHostErrorNoCallback;
  } else {
    HostCallback(operation, area);
  }
  HostLastError = area->error;
}

// Parameter 1 is element 0. The element itself may be null, so callers test the result too.
void* ParameterPointer(const HostParameters& params, int32_t n) {
  if (params.parameters == nullptr || n < 1) return nullptr;
  return params.parameters[n - 1];
}

}  // namespace

int32_t ReadLongParameter(const HostParameters& params, int32_t n) {
  auto* p = static_cast<const int32_t*>(ParameterPointer(params, n));
  return p == nullptr ? 0 : *p;
}

void WriteLongParameter(const HostParameters& params, int32_t n, int32_t value) {
  auto* p = static_cast<int32_t*>(ParameterPointer(params, n));
  if (p != nullptr) *p = value;
}

KorvaText* ReadTextParameter(const HostParameters& params, int32_t n) {
  return static_cast<KorvaText*>(ParameterPointer(params, n));
}

// Only the record is copied: a later resize of *array does not show in the parameter until
// WriteArrayParameter stores it back.
void ReadArrayParameter(const HostParameters& params, int32_t n, KorvaArray* array) {
  auto* p = static_cast<const KorvaArray*>(ParameterPointer(params, n));
  if (p == nullptr) {
    *array = KorvaArray{0, 0, 0, nullptr};
    return;
  }
  *array = *p;
}

void WriteArrayParameter(const HostParameters& params, int32_t n, const KorvaArray& array,
                         bool clear_first) {
  (void)clear_first;  // always false: the copy replaces the variable as it is
  auto* p = static_cast<KorvaArray*>(ParameterPointer(params, n));
  if (p == nullptr) return;
  *p = array;
}

void WriteResult(const HostParameters& params, int32_t value) {
  if (params.result != nullptr) *params.result = value;
}

KorvaText NewHostText(const KorvaUnichar* units) {
  KorvaNewTextArea area{};
  area.units = units == nullptr ? kEmptyUnits : units;
  CallHost(KORVA_OP_NEW_TEXT, &area);
  // Only a negative word is a failure; with 0 or a positive one the host's text is returned.
  if (area.error < 0) return KorvaText{nullptr, 0, 0};
  return area.text;
}

void ReplaceHostText(KorvaText* text, const KorvaUnichar* units) {
  if (text == nullptr) return;
  KorvaReplaceTextArea area{};
  area.text = text;
  area.units = units == nullptr ? kEmptyUnits : units;
  CallHost(KORVA_OP_REPLACE_TEXT, &area);
}

// A text without units causes no callback, so the last host error keeps its earlier value.
void FreeHostText(KorvaText* text) {
  if (text == nullptr || text->units == nullptr) return;
  KorvaFreeTextArea area{};
  area.text = text;
  CallHost(KORVA_OP_FREE_TEXT, &area);
}

void ResizeHostArray(KorvaArray* array, int32_t n) {
  KorvaResizeArrayArea area{};
  area.array = array;
  area.count = n;
  CallHost(KORVA_OP_RESIZE_ARRAY, &area);
}

const KorvaUnichar* ReadTextElement(const KorvaArray& array, int32_t i) {
  KorvaReadTextElementArea area{};
  area.array = &array;
  area.index = i;
  CallHost(KORVA_OP_READ_TEXT_ELEMENT, &area);
  // Both are tested, so a host that reports no error but gives no units still yields a readable
  // empty text.
  if (area.error < 0 || area.units == nullptr) return kEmptyUnits;
  return area.units;
}

void WriteTextElement(KorvaArray* array, int32_t i, KorvaText text) {
  KorvaWriteTextElementArea area{};
  area.array = array;
  area.index = i;
  area.text = text;
  CallHost(KORVA_OP_WRITE_TEXT_ELEMENT, &area);
  if (area.error < 0) {
    // The host kept nothing: the text is still ours to dispose of. The refusal stays the last
    // host error.
    int16_t refused = HostLastError;
    // This makes a callback of its own, which overwrites HostLastError; hence the copy taken
    // before it.
    FreeHostText(&text);
    HostLastError = refused;
  }
}

void WriteLongElement(KorvaArray* array, int32_t i, int32_t value) {
  KorvaWriteLongElementArea area{};
  area.array = array;
  area.index = i;
  area.value = value;
  CallHost(KORVA_OP_WRITE_LONG_ELEMENT, &area);
}

KorvaText HostFolderPath() {
  KorvaHostFolderArea area{};
  CallHost(KORVA_OP_HOST_FOLDER, &area);
  if (area.error < 0) return KorvaText{nullptr, 0, 0};
  return area.text;
}

int16_t LastHostError() {
  return HostLastError;
}

}  // namespace korva
