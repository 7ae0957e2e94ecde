// Fuzz target: one line of a korva-host script through the parser.
//
// Whatever the bytes, ParseLine returns; a refusal carries a "syntax error: " message. A line it
// accepts is written back in a canonical form (texts and numbers as print writes them) and parsed
// again: the second parse must succeed and give the same statement, and writing that again must
// give the same text, so that no literal, name or index is lost or changed on the way.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>

#include "host/script_syntax.h"

namespace {

using korva::host::Operand;
using korva::host::OperandKind;
using korva::host::Statement;
using korva::host::StatementKind;
using korva::host::ValueKind;

std::string WriteOperand(const Operand& o) {
  switch (o.kind) {
    case OperandKind::kNumber:
      return korva::host::FormatLong(o.number);
    case OperandKind::kText:
      return korva::host::FormatText(o.text);
    case OperandKind::kVariable:
      return o.name;
    case OperandKind::kElement:
      return o.name + "{" +
             (o.index_name.empty() ? korva::host::FormatLong(o.index) : o.index_name) + "}";
  }
  return "?";
}

std::string WriteList(const Statement& s) {
  std::string out = "(";
  for (size_t i = 0; i < s.operands.size(); ++i) {
    if (i > 0) out += "; ";
    out += WriteOperand(s.operands[i]);
  }
  return out + ")";
}

std::string WriteStatement(const Statement& s) {
  switch (s.kind) {
    case StatementKind::kNothing:
      return "";
    case StatementKind::kArray:
      return std::string("ARRAY ") + (s.array_kind == ValueKind::kLongArray ? "LONGINT" : "TEXT") +
             "(" + WriteOperand(s.target) + "; " +
             (s.operands.empty() ? std::string() : WriteOperand(s.operands[0])) + ")";
    case StatementKind::kAssign:
      return WriteOperand(s.target) +
             " := " + (s.operands.empty() ? std::string() : WriteOperand(s.operands[0]));
    case StatementKind::kCall:
      return (s.has_target ? WriteOperand(s.target) + " := " : std::string()) + s.command +
             WriteList(s);
    case StatementKind::kPrint:
      return "print" + WriteList(s);
    case StatementKind::kExpect:
      return "expect" + WriteList(s);
  }
  return "?";
}

bool SameOperand(const Operand& a, const Operand& b) {
  return a.kind == b.kind && a.number == b.number && a.text == b.text && a.name == b.name &&
         a.index == b.index && a.index_name == b.index_name;
}

bool SameStatement(const Statement& a, const Statement& b) {
  if (a.kind != b.kind || a.array_kind != b.array_kind || a.has_target != b.has_target ||
      a.command != b.command || a.operands.size() != b.operands.size()) {
    return false;
  }
  if ((a.kind != StatementKind::kNothing && a.kind != StatementKind::kPrint &&
       a.kind != StatementKind::kExpect) &&
      (a.has_target || a.kind == StatementKind::kArray) && !SameOperand(a.target, b.target)) {
    return false;
  }
  for (size_t i = 0; i < a.operands.size(); ++i) {
    if (!SameOperand(a.operands[i], b.operands[i])) return false;
  }
  return true;
}

[[noreturn]] void Fail(const char* what, std::string_view line, const std::string& detail) {
  std::fprintf(stderr, "%s\n  line: %.*s\n  %s\n", what, static_cast<int>(line.size()), line.data(),
               detail.c_str());
  std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string_view line(reinterpret_cast<const char*>(data), size);
  Statement first;
  std::string error;
  if (!korva::host::ParseLine(line, &first, &error)) {
    if (error.rfind("syntax error: ", 0) != 0) Fail("a refusal without its prefix", line, error);
    return 0;
  }
  const std::string written = WriteStatement(first);
  Statement second;
  if (!korva::host::ParseLine(written, &second, &error)) {
    Fail("the canonical form of an accepted line is refused", line, written + " -> " + error);
  }
  if (!SameStatement(first, second)) {
    Fail("the canonical form parses to another statement", line, written);
  }
  const std::string again = WriteStatement(second);
  if (again != written) Fail("the canonical form is not stable", line, written + " / " + again);
  return 0;
}
