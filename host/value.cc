/*
 * Builds the values that scripts and commands work with, and maps parameter kinds to value kinds.
 * Each factory starts from a default Value and fills the member that belongs to its kind. Arrays
 * carry an extra element 0, which the factories add and count() leaves out.
 */
#include "host/value.h"

#include "host/host_text.h"

namespace korva::host {

const char* ValueKindName(ValueKind kind) {
  switch (kind) {
    case ValueKind::kLong:
      return "long";
    case ValueKind::kText:
      return "text";
    case ValueKind::kTextArray:
      return "text array";
    case ValueKind::kLongArray:
      return "long array";
  }
  return "?";
}

ValueKind ValueKindFor(ParamKind kind) {
  switch (kind) {
    case ParamKind::kLong:
      return ValueKind::kLong;
    case ParamKind::kText:
    case ParamKind::kRecordText:
      return ValueKind::kText;
    case ParamKind::kTextArray:
      return ValueKind::kTextArray;
    case ParamKind::kLongArray:
      return ValueKind::kLongArray;
  }
  return ValueKind::kLong;
}

Value Value::Long(int32_t v) {
  Value value;
  // Sets no kind, so a default Value has to be a long already.
  value.number = v;
  return value;
}

Value Value::Text(std::u16string units) {
  Value value;
  value.kind = ValueKind::kText;
  value.text = std::move(units);
  return value;
}

Value Value::Utf8(std::string_view utf8) {
  return Text(FromUtf8(utf8));
}

Value Value::NoText() {
  Value value = Text(u"");
  // Tells this value apart from an ordinary empty text, which has the same kind and the same
  // units.
  value.no_units = true;
  return value;
}

Value Value::TextArray(int32_t n) {
  Value value;
  value.kind = ValueKind::kTextArray;
  // A negative size counts as 0. The addition is done in size_t, so the largest int32_t does not
  // overflow: n = 3 gives 4 elements, and count() returns 3.
  value.texts.resize(static_cast<size_t>(n < 0 ? 0 : n) + 1);
  return value;
}

Value Value::LongArray(int32_t n) {
  Value value;
  value.kind = ValueKind::kLongArray;
  value.longs.resize(static_cast<size_t>(n < 0 ? 0 : n) + 1);
  return value;
}

Value Value::EmptyOf(ValueKind kind) {
  switch (kind) {
    case ValueKind::kLong:
      return Long(0);
    case ValueKind::kText:
      return Text(u"");
    case ValueKind::kTextArray:
      return TextArray(0);
    case ValueKind::kLongArray:
      return LongArray(0);
  }
  return Long(0);
}

int32_t Value::count() const {
  switch (kind) {
    case ValueKind::kTextArray:
      // Without the test for an empty vector, size() - 1 would wrap around.
      return texts.empty() ? 0 : static_cast<int32_t>(texts.size() - 1);
    case ValueKind::kLongArray:
      return longs.empty() ? 0 : static_cast<int32_t>(longs.size() - 1);
    default:
      return 0;
  }
}

std::string Value::utf8() const {
  return ToUtf8(text);
}

}  // namespace korva::host
