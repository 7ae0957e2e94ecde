// A host value: what a host variable holds between calls (a long, a text, a text array or a long
// array). For a call the host core turns each value into the parameter record the plug-in sees
// and reads it back afterwards.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "host/catalogue.h"

namespace korva::host {

enum class ValueKind : uint8_t { kLong, kText, kTextArray, kLongArray };

// "long", "text", "text array", "long array".
const char* ValueKindName(ValueKind kind);

// The kind of value that a parameter of `kind` takes (a record text is a text).
ValueKind ValueKindFor(ParamKind kind);

struct Value {
  ValueKind kind = ValueKind::kLong;
  int32_t number = 0;   // kLong
  std::u16string text;  // kText
  // kText: a text without units (the record's units pointer is NULL); reads as the empty text.
  bool no_units = false;
  // Arrays: elements 0 ... n (size n + 1); element 0 is the host's own.
  std::vector<std::u16string> texts;  // kTextArray
  std::vector<int32_t> longs;         // kLongArray
  int32_t current = 0;                // arrays: the selected element, kept across calls

  static Value Long(int32_t v);
  static Value Text(std::u16string units);
  static Value Utf8(std::string_view utf8);  // a text from UTF-8
  static Value NoText();                     // a text without units
  // An array of n elements (n >= 0): empty texts or zeros, element 0 included.
  static Value TextArray(int32_t n);
  static Value LongArray(int32_t n);
  // A value of the kind a parameter takes, empty: 0, "", or an array of 0 elements.
  static Value EmptyOf(ValueKind kind);

  // Arrays: n, the number of elements 1 ... n. 0 for other kinds.
  int32_t count() const;
  // The text as UTF-8 (kText).
  std::string utf8() const;

  bool operator==(const Value&) const = default;
};

}  // namespace korva::host
