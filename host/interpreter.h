// The korva-host script interpreter: runs statements (host/script_syntax.h) against a HostCore.
//
// Variables hold host values (host/value.h) and live as long as the interpreter. A command's
// parameters are checked against the catalogue before the plug-in is called: an in parameter
// takes any operand of its kind (a literal, a variable, an element); a parameter the command
// writes takes a variable, created with the parameter's kind when it does not exist yet (an
// in/out parameter needs an existing one).
//
// Outcomes of a line, as exit codes:
//   kScriptOk        the statement ran
//   kScriptMismatch  an expect did not match ("expected W, got G"), or the plug-in broke a rule of
//                    the host during a command ("plug-in fault: ...")
//   kScriptError     a syntax error, an unknown command, or a wrong argument
//   kScriptUnavailable  the plug-in could not be loaded or did not answer its initialisation (and,
//                       for korva-host, the script could not be read)
// Every message goes to the error stream as "line L: message".
#pragma once

#include <functional>
#include <map>
#include <ostream>
#include <string>
#include <string_view>

#include "host/hostcore.h"
#include "host/script_syntax.h"
#include "host/value.h"

namespace korva::host {

inline constexpr int kScriptOk = 0;
inline constexpr int kScriptMismatch = 1;
inline constexpr int kScriptError = 2;
inline constexpr int kScriptUnavailable = 3;

class Interpreter {
 public:
  // Makes `host` ready for commands (attached and initialised). On failure returns false with a
  // one-line reason in *error.
  using Prepare = std::function<bool(HostCore* host, std::string* error)>;

  // `prepare` runs once, before the first command of the script; the plug-in is not touched by a
  // script without commands. `out` receives print's lines, `err` the messages.
  // REQUIRES: host, out and err outlive the interpreter.
  Interpreter(HostCore* host, Prepare prepare, std::ostream* out, std::ostream* err);

  // Runs one line numbered `line_number`; returns its outcome.
  int RunLine(std::string_view line, int line_number);

  // Runs the lines of `source` in order (line ends "\n" or "\r\n"; a leading UTF-8 byte-order mark
  // is skipped) and stops at the first line whose outcome is not kScriptOk. Returns that outcome,
  // or kScriptOk at the end.
  int RunScript(std::string_view source);

  // The variable `name` (with its '$'), or nullptr.
  const Value* Find(const std::string& name) const;

 private:
  struct Element {
    Value* array;
    size_t index;
  };

  bool Fail(int code, std::string message);
  bool Run(const Statement& s);
  bool RunArray(const Statement& s);
  bool RunAssign(const Statement& s);
  bool RunCall(const Statement& s);
  bool RunPrint(const Statement& s);
  bool RunExpect(const Statement& s);
  bool Store(const Operand& target, const Value& value);
  bool Evaluate(const Operand& operand, Value* value);
  bool ResolveElement(const Operand& operand, Element* element);
  Value* Lookup(const std::string& name);
  // "$a{2}" for an element (its index resolved), the name for a variable.
  std::string Label(const Operand& operand);
  void PrintValue(const std::string& label, const Value& value);

  HostCore* host_;
  Prepare prepare_;
  bool prepared_ = false;
  std::ostream* out_;
  std::ostream* err_;
  std::map<std::string, Value> variables_;
  int code_ = kScriptOk;
  std::string message_;
};

// A long or a text as print and expect write it (FormatLong, FormatText); an array as
// "text array of N elements".
std::string FormatValue(const Value& value);

}  // namespace korva::host
