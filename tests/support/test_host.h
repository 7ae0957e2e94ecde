// A minimal in-process host for driving the plug-in's entry point in tests: it implements the
// callback operations of include/korva/host_abi.h (texts, arrays, the host folder) over its own
// storage, checks what the plug-in hands back, and counts the callbacks it receives.
//
// One TestHost is current at a time (the callback has no context of its own); constructing one
// makes it current, destroying it frees everything it made.
#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "korva/host_abi.h"

namespace korva::testing {

class TestHost {
 public:
  TestHost();
  ~TestHost();
  TestHost(const TestHost&) = delete;
  TestHost& operator=(const TestHost&) = delete;

  // The callback the host hands over in its initialisation block.
  static KorvaHostCallback Callback();

  // ---- Values the test passes as parameters (owned by the host) ----
  // A text parameter holding `units`.
  KorvaText* Text(const std::u16string& units);
  // A text parameter from 8-bit text (each byte widened).
  KorvaText* Text(const std::string& narrow);
  // A text array of elements 1 ... values.size() (element 0 empty).
  KorvaArray* TextArray(const std::vector<std::u16string>& values);
  // A long array of elements 1 ... values.size() (element 0 is 0).
  KorvaArray* LongArray(const std::vector<int32_t>& values);

  // ---- Reading back ----
  static std::u16string UnitsOf(const KorvaText& text);
  // Each unit's low byte (for texts that are plain ASCII).
  static std::string NarrowOf(const KorvaText& text);
  // Elements 1 ... count of a text array / long array.
  std::vector<std::u16string> TextElements(const KorvaArray& array) const;
  std::vector<int32_t> LongElements(const KorvaArray& array) const;

  // ---- Behaviour ----
  // The folder path answered to KORVA_OP_HOST_FOLDER.
  void SetFolder(const std::u16string& folder) { folder_ = folder; }
  // The next calls of `operation` fail with `error` (negative) and change nothing; 0 stops that.
  void FailOperation(int32_t operation, int16_t error) { failures_[operation] = error; }

  // Callbacks received, in all and per operation.
  int32_t CallCount() const { return static_cast<int32_t>(calls_.size()); }
  int32_t CallCount(int32_t operation) const;
  void ClearCalls() { calls_.clear(); }
  // Texts made by the host that are alive now (parameters, elements and the plug-in's own).
  int32_t LiveTexts() const { return static_cast<int32_t>(live_.size()); }
  // Operations that received something the host did not make or cannot accept.
  int32_t Misuses() const { return misuses_; }

 private:
  struct ArrayStore {
    std::vector<KorvaText> texts;  // 0 ... count for text arrays
    std::vector<int32_t> longs;    // 0 ... count for long arrays
  };

  static void KORVA_STDCALL Dispatch(int32_t operation, void* area);
  void Handle(int32_t operation, void* area);

  KorvaText MakeText(const KorvaUnichar* units);
  void DropText(KorvaText* text);
  bool Owns(const KorvaUnichar* units) const { return live_.count(units) != 0; }
  ArrayStore* StoreOf(const KorvaArray* array) const;

  std::u16string folder_ = u"C:\\Korva\\";
  std::map<int32_t, int16_t> failures_;
  std::vector<int32_t> calls_;
  std::map<const KorvaUnichar*, std::unique_ptr<KorvaUnichar[]>> live_;
  std::vector<std::unique_ptr<KorvaText>> texts_;
  std::vector<std::unique_ptr<KorvaArray>> arrays_;
  std::map<const void*, std::unique_ptr<ArrayStore>> stores_;
  int32_t misuses_ = 0;
};

}  // namespace korva::testing
