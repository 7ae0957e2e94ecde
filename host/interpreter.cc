/*
 * Executes script lines against a map of named host values, reaching the plug-in only for command
 * statements. A line is parsed, dispatched by statement kind, and reads its operands through
 * Evaluate, which copies, so a statement works on its own values until it writes back to the map.
 * Elements, whether read or written, pass through ResolveElement, which checks array and index. A
 * failing step records a code and message through Fail and returns false; callers pass that up,
 * and RunLine reports from those two fields. Nothing is rolled back: variables stored before a
 * failure keep their new values.
 */
#include "host/interpreter.h"

#include <utility>

namespace korva::host {

namespace {

std::string Elements(int32_t n) {
  return std::to_string(n) + (n == 1 ? " element" : " elements");
}

// "a long", "a text", "a text array", "a long array".
std::string WithArticle(ValueKind kind) {
  return std::string("a ") + ValueKindName(kind);
}

// Expects one of the two array kinds: whatever is not a text array comes out as kLong, so the
// caller must have checked IsArray first, as ResolveElement does for Store.
ValueKind ElementKind(ValueKind array) {
  return array == ValueKind::kTextArray ? ValueKind::kText : ValueKind::kLong;
}

bool IsArray(ValueKind kind) {
  return kind == ValueKind::kTextArray || kind == ValueKind::kLongArray;
}

}  // namespace

std::string FormatValue(const Value& value) {
  switch (value.kind) {
    case ValueKind::kLong:
      return FormatLong(value.number);
    case ValueKind::kText:
      return FormatText(value.text);
    case ValueKind::kTextArray:
    case ValueKind::kLongArray:
      return std::string(ValueKindName(value.kind)) + " of " + Elements(value.count());
  }
  return "?";
}

Interpreter::Interpreter(HostCore* host, Prepare prepare, std::ostream* out, std::ostream* err)
    : host_(host), prepare_(std::move(prepare)), out_(out), err_(err) {}

const Value* Interpreter::Find(const std::string& name) const {
  auto it = variables_.find(name);
  return it == variables_.end() ? nullptr : &it->second;
}

// The pointer stays good while other variables are added, because std::map does not move its
// entries. ResolveElement relies on this when it hands out a pointer to the array.
Value* Interpreter::Lookup(const std::string& name) {
  auto it = variables_.find(name);
  return it == variables_.end() ? nullptr : &it->second;
}

// The false result lets a caller write "return Fail(...)" and stop in one step. A later Fail in
// the same line replaces the earlier code and message.
bool Interpreter::Fail(int code, std::string message) {
  code_ = code;
  message_ = std::move(message);
  return false;
}

int Interpreter::RunLine(std::string_view line, int line_number) {
  // RunScript splits at "\n" only, so the "\r" of a "\r\n" line end arrives here. Just one is
  // removed.
  if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
  // Cleared for each line, since the outcome is read from code_ and not from the result of Run.
  // Without this a prompt session would report an old failure again.
  code_ = kScriptOk;
  message_.clear();
  Statement statement;
  std::string error;
  if (!ParseLine(line, &statement, &error)) {
    Fail(kScriptError, error);
  } else {
    Run(statement);
  }
  if (code_ != kScriptOk) *err_ << "line " << line_number << ": " << message_ << "\n";
  return code_;
}

int Interpreter::RunScript(std::string_view source) {
  // substr shortens its range for a source under three bytes, so the comparison is valid even for
  // an empty script, and the prefix is removed only when all three bytes matched.
  if (source.substr(0, 3) == "\xef\xbb\xbf") source.remove_prefix(3);
  int line_number = 0;
  while (!source.empty()) {
    ++line_number;
    size_t end = source.find('\n');
    std::string_view line = source.substr(0, end);
    // For "a\nb" the first pass finds end = 1, runs "a" and leaves "b"; the second finds no line
    // end, runs "b" and empties the source. A final "\n" leaves nothing behind it, so it adds no
    // extra empty line.
    source = end == std::string_view::npos ? std::string_view() : source.substr(end + 1);
    int code = RunLine(line, line_number);
    if (code != kScriptOk) return code;
  }
  return kScriptOk;
}

bool Interpreter::Run(const Statement& s) {
  switch (s.kind) {
    case StatementKind::kNothing:
      return true;
    case StatementKind::kArray:
      return RunArray(s);
    case StatementKind::kAssign:
      return RunAssign(s);
    case StatementKind::kCall:
      return RunCall(s);
    case StatementKind::kPrint:
      return RunPrint(s);
    case StatementKind::kExpect:
      return RunExpect(s);
  }
  return true;
}

// ---- Values -------------------------------------------------------------------------------------

bool Interpreter::ResolveElement(const Operand& operand, Element* element) {
  Value* array = Lookup(operand.name);
  if (array == nullptr) return Fail(kScriptError, operand.name + " is not defined");
  if (!IsArray(array->kind)) {
    return Fail(kScriptError, operand.name + " is " + WithArticle(array->kind) + ", not an array");
  }
  int32_t index = operand.index;
  // An index given by name takes precedence over the literal one and must be a long variable at
  // the time the statement runs.
  if (!operand.index_name.empty()) {
    const Value* i = Lookup(operand.index_name);
    if (i == nullptr) return Fail(kScriptError, operand.index_name + " is not defined");
    if (i->kind != ValueKind::kLong) {
      return Fail(kScriptError, "the index " + operand.index_name + " is " + WithArticle(i->kind) +
                                    ", not a long");
    }
    index = i->number;
  }
  // Both ends are allowed because element 0 exists beside 1 ... count: an array of 3 accepts 0, 1,
  // 2 and 3, and refuses -1 and 4. The vectors therefore need count + 1 slots, which RunArray
  // keeps to when it resizes.
  if (index < 0 || index > array->count()) {
    return Fail(kScriptError, operand.name + " has no element " + std::to_string(index) +
                                  " (it has " + Elements(array->count()) + ")");
  }
  *element = Element{array, static_cast<size_t>(index)};
  return true;
}

bool Interpreter::Evaluate(const Operand& operand, Value* value) {
  switch (operand.kind) {
    case OperandKind::kNumber:
      *value = Value::Long(operand.number);
      return true;
    case OperandKind::kText:
      *value = Value::Text(operand.text);
      return true;
    case OperandKind::kVariable: {
      const Value* v = Lookup(operand.name);
      if (v == nullptr) return Fail(kScriptError, operand.name + " is not defined");
      *value = *v;
      return true;
    }
    case OperandKind::kElement: {
      Element e;
      if (!ResolveElement(operand, &e)) return false;
      *value = e.array->kind == ValueKind::kTextArray ? Value::Text(e.array->texts[e.index])
                                                      : Value::Long(e.array->longs[e.index]);
      return true;
    }
  }
  return false;
}

// A variable target is created or replaced whatever kind it held, so assignment may turn a long
// into a text. An element target must already exist and match the kind of its array; no conversion
// takes place.
bool Interpreter::Store(const Operand& target, const Value& value) {
  if (target.kind == OperandKind::kVariable) {
    variables_[target.name] = value;
    return true;
  }
  Element e;
  if (!ResolveElement(target, &e)) return false;
  const ValueKind wanted = ElementKind(e.array->kind);
  if (value.kind != wanted) {
    return Fail(kScriptError, "cannot store " + WithArticle(value.kind) + " in " + Label(target) +
                                  " of " + WithArticle(e.array->kind));
  }
  if (wanted == ValueKind::kText) {
    e.array->texts[e.index] = value.text;
  } else {
    e.array->longs[e.index] = value.number;
  }
  return true;
}

// Never fails: an index variable that is missing or not a long is shown by its name. With $i = 2,
// the element $a{$i} becomes "$a{2}". A literal gives an empty label, which PrintValue takes as a
// sign to print the value alone.
std::string Interpreter::Label(const Operand& operand) {
  if (operand.kind == OperandKind::kVariable) return operand.name;
  if (operand.kind != OperandKind::kElement) return "";
  std::string index = std::to_string(operand.index);
  if (!operand.index_name.empty()) {
    const Value* i = Lookup(operand.index_name);
    index = i != nullptr && i->kind == ValueKind::kLong ? std::to_string(i->number)
                                                        : operand.index_name;
  }
  return operand.name + "{" + index + "}";
}

// ---- Statements
// -----------------------------------------------------------------------------------

bool Interpreter::RunArray(const Statement& s) {
  const char* statement = s.array_kind == ValueKind::kTextArray ? "ARRAY TEXT" : "ARRAY LONGINT";
  Value size;
  if (!Evaluate(s.operands[0], &size)) return false;
  if (size.kind != ValueKind::kLong) {
    return Fail(kScriptError,
                std::string(statement) + " needs a long size, got " + WithArticle(size.kind));
  }
  // The upper limit is the one KORVA_OP_RESIZE_ARRAY grants, so a script cannot declare an array
  // larger than the plug-in could ask for. Checking before the + 1 below also keeps the slot count
  // from 1 to 1000001.
  if (size.number < 0 || size.number > kHostMaxArrayCount) {
    return Fail(kScriptError, std::string(statement) + " needs a size of 0 ... " +
                                  std::to_string(kHostMaxArrayCount) + ", got " +
                                  std::to_string(size.number));
  }
  Value* existing = Lookup(s.target.name);
  if (existing != nullptr && existing->kind == s.array_kind) {
    // Declaring an existing array again resizes it and keeps its elements.
    if (s.array_kind == ValueKind::kTextArray) {
      // The extra slot is element 0: a size of 3 needs 4 slots. Shrinking drops the elements at
      // the end; growing appends empty texts.
      existing->texts.resize(static_cast<size_t>(size.number) + 1);
    } else {
      existing->longs.resize(static_cast<size_t>(size.number) + 1);
    }
    return true;
  }
  // Reached for a new name or a variable of another kind, whose old value is lost.
  variables_[s.target.name] = s.array_kind == ValueKind::kTextArray ? Value::TextArray(size.number)
                                                                    : Value::LongArray(size.number);
  return true;
}

bool Interpreter::RunAssign(const Statement& s) {
  Value value;
  if (!Evaluate(s.operands[0], &value)) return false;
  // Tested ahead of Store so that an array value gets this message even when the target element
  // does not exist.
  if (s.target.kind == OperandKind::kElement && IsArray(value.kind)) {
    return Fail(kScriptError, "cannot store " + WithArticle(value.kind) + " in an element");
  }
  return Store(s.target, value);
}

// Checks the command, the parameter count and every argument before the plug-in is called. The
// call works on copies in args, so a refused call leaves the script's variables as they were; only
// afterwards are the written parameters copied back by name.
bool Interpreter::RunCall(const Statement& s) {
  const CommandSpec* command = FindCommand(s.command);
  if (command == nullptr) return Fail(kScriptError, "unknown command " + s.command);
  if (s.has_target && !command->returns_result) {
    return Fail(kScriptError, s.command + " returns no result");
  }
  const size_t n = command->params.size();
  if (s.operands.size() != n) {
    return Fail(kScriptError, s.command + " takes " + std::to_string(n) +
                                  (n == 1 ? " parameter" : " parameters") + ", got " +
                                  std::to_string(s.operands.size()));
  }
  std::vector<Value> args(n);
  for (size_t i = 0; i < n; ++i) {
    const ParamSpec& param = command->params[i];
    const Operand& operand = s.operands[i];
    const ValueKind wanted = ValueKindFor(param.kind);
    const std::string which =
        "parameter " + std::to_string(i + 1) + " (" + param.name + ") of " + s.command;
    // The copy back after the call stores by variable name alone, so a literal or an element
    // cannot stand here.
    if (Writes(param)) {
      if (operand.kind != OperandKind::kVariable) {
        return Fail(kScriptError, which + " must be a variable");
      }
      const Value* v = Lookup(operand.name);
      if (v == nullptr) {
        // Created with the parameter's kind once the call is made.
        if (param.direction == ParamDirection::kInOut) {
          return Fail(kScriptError, operand.name + " is not defined");
        }
        args[i] = Value::EmptyOf(wanted);
        continue;
      }
      // An existing variable must have the right kind even when the command only writes it; it is
      // not replaced by one of the wanted kind.
      if (v->kind != wanted) {
        return Fail(kScriptError, which + " takes " + WithArticle(wanted) + ", " + operand.name +
                                      " is " + WithArticle(v->kind));
      }
      // The current value goes in for a pure out parameter too, so it survives when the command
      // does not write it.
      args[i] = *v;
    } else {
      if (!Evaluate(operand, &args[i])) return false;
      if (args[i].kind != wanted) {
        return Fail(kScriptError,
                    which + " takes " + WithArticle(wanted) + ", got " + WithArticle(args[i].kind));
      }
    }
  }
  // Comes after the argument checks, so a script whose first command is wrong is told so without
  // the plug-in being loaded.
  if (!prepared_) {
    std::string error;
    if (!prepare_(host_, &error)) return Fail(kScriptUnavailable, error);
    prepared_ = true;
  }
  CallOutcome outcome = host_->Call(*command, args);
  if (!outcome.refused.empty()) return Fail(kScriptError, outcome.refused);
  // Runs before the faults are looked at, so the variables show what the plug-in left even when
  // the line then fails. If one variable is passed for two written parameters, the later parameter
  // wins.
  for (size_t i = 0; i < n; ++i) {
    if (Writes(command->params[i])) variables_[s.operands[i].name] = args[i];
  }
  // Stored after the parameters: a target that is also a written parameter ends up with the
  // result, and an element target is resolved against the arrays and index as the command left
  // them.
  if (s.has_target && !Store(s.target, Value::Long(outcome.result))) return false;
  if (!outcome.faults.empty()) {
    std::string message = "plug-in fault in " + s.command + ": " + outcome.faults[0];
    for (size_t i = 1; i < outcome.faults.size(); ++i) message += "; " + outcome.faults[i];
    return Fail(kScriptMismatch, message);
  }
  return true;
}

void Interpreter::PrintValue(const std::string& label, const Value& value) {
  if (IsArray(value.kind)) {
    *out_ << label << ": " << Elements(value.count()) << "\n";
    // Starts at 1, so element 0 is not printed, though a script can print it by naming it. An
    // array of size 0 prints only its heading.
    for (int32_t i = 1; i <= value.count(); ++i) {
      const size_t at = static_cast<size_t>(i);
      *out_ << label << "{" << i << "} = "
            << (value.kind == ValueKind::kTextArray ? FormatText(value.texts[at])
                                                    : FormatLong(value.longs[at]))
            << "\n";
    }
    return;
  }
  if (!label.empty()) *out_ << label << " = ";
  *out_ << FormatValue(value) << "\n";
}

bool Interpreter::RunPrint(const Statement& s) {
  // All arguments are evaluated first, so that a wrong one prints nothing.
  std::vector<std::pair<std::string, Value>> lines;
  for (const Operand& operand : s.operands) {
    Value value;
    if (!Evaluate(operand, &value)) return false;
    // Taken after Evaluate has succeeded, so an element's index variable is known to be a long and
    // the label shows its number.
    lines.emplace_back(Label(operand), std::move(value));
  }
  for (const auto& [label, value] : lines) PrintValue(label, value);
  return true;
}

bool Interpreter::RunExpect(const Statement& s) {
  Value got;
  if (!Evaluate(s.operands[0], &got)) return false;
  if (IsArray(got.kind)) {
    return Fail(kScriptError, "expect compares a long or a text, " + s.operands[0].name + " is " +
                                  WithArticle(got.kind));
  }
  Value wanted;
  Evaluate(s.operands[1], &wanted);
  // Values of different kinds count as a mismatch, not a script error: the long 1 does not equal
  // the text "1". Arrays were turned away above, so equal kinds that are not long must be text.
  const bool same =
      got.kind == wanted.kind &&
      (got.kind == ValueKind::kLong ? got.number == wanted.number : got.text == wanted.text);
  if (!same) {
    return Fail(kScriptMismatch, "expected " + FormatValue(wanted) + ", got " + FormatValue(got));
  }
  return true;
}

}  // namespace korva::host
