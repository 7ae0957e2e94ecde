// The syntax of korva-host scripts: one statement per line, parsed into a Statement.
//
//   line       := [statement] [comment]            comment: "//" to the end of the line
//   statement  := "ARRAY" ("TEXT" | "LONGINT") "(" variable ";" operand ")"
//               | "print" "(" operand {";" operand} ")"
//               | "expect" "(" operand ";" literal ")"
//               | target ":=" (operand | call)
//               | call
//   call       := Name ["(" [operand {";" operand}] ")"]
//   target     := variable | element
//   operand    := literal | variable | element
//   element    := variable "{" (number | variable) "}"
//   literal    := number | text
//   variable   := "$" [A-Za-z0-9_]+
//   number     := ["-"] digits                     a 32-bit signed value
//   text       := '"' ... '"'                      escapes \" \\ \n \r \t \uXXXX (one UTF-16 unit)
//
// Names and keywords are case-sensitive. Spaces and tabs separate tokens.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "host/value.h"

namespace korva::host {

enum class OperandKind : uint8_t { kNumber, kText, kVariable, kElement };

struct Operand {
  OperandKind kind = OperandKind::kNumber;
  int32_t number = 0;   // kNumber
  std::u16string text;  // kText
  std::string name;     // kVariable, kElement: the variable's name with its '$'
  // kElement: the index, a number or (when index_name is not empty) a variable.
  int32_t index = 0;
  std::string index_name;

  bool literal() const { return kind == OperandKind::kNumber || kind == OperandKind::kText; }
};

enum class StatementKind : uint8_t {
  kNothing,  // blank or comment
  kArray,    // ARRAY TEXT / ARRAY LONGINT
  kAssign,   // target := operand
  kCall,     // [target :=] command call
  kPrint,
  kExpect,
};

struct Statement {
  StatementKind kind = StatementKind::kNothing;
  ValueKind array_kind = ValueKind::kTextArray;  // kArray
  bool has_target = false;  // kAssign always; kCall when the result is assigned
  Operand target;           // kArray: the array variable; kAssign, kCall: where the value goes
  std::string command;      // kCall
  std::vector<Operand> operands;  // kArray: the size; kAssign: the source; kCall, kPrint, kExpect:
                                  // the arguments in order
};

// Parses one line (without its line end). On success returns true and fills *statement. On a
// syntax error returns false with the message in *error ("syntax error: ...").
bool ParseLine(std::string_view line, Statement* statement, std::string* error);

// A value as print and expect write it: a long in decimal; a text in double quotes with \" \\ \n
// \r \t, the printable ASCII characters as they are, and every other unit as \uXXXX (lower-case
// hexadecimal), so that the output is plain ASCII.
std::string FormatLong(int32_t value);
std::string FormatText(std::u16string_view text);

}  // namespace korva::host
