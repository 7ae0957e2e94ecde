/*
 * Turns one script line into a Statement and writes values back in the script's notation.
 * ParseLine first has the Lexer split the whole line into tokens closed by kEnd, then hands them
 * to the Parser, which descends through the grammar by looking at the next token. Since lexing
 * runs to the end first, a bad character late in the line is reported ahead of a grammar error
 * before it. The first error ends the work, and the Statement may then be partly filled.
 */
#include "host/script_syntax.h"

#include <cstdio>

#include "host/host_text.h"

namespace korva::host {

namespace {

enum class TokenKind : uint8_t {
  kEnd,
  kName,
  kVariable,
  kNumber,
  kText,
  kAssign,  // :=
  kOpen,    // (
  kClose,   // )
  kSemicolon,
  kOpenBrace,
  kCloseBrace,
};

struct Token {
  TokenKind kind = TokenKind::kEnd;
  // Stays 0 for kEnd, because Next returns before setting it; Describe names that token without a
  // column.
  int column = 0;    // of the token's first character, from 1
  std::string word;  // kName, kVariable (with '$')
  int32_t number = 0;
  std::u16string text;
};

bool IsNameChar(char c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_';
}
bool IsDigit(char c) {
  return c >= '0' && c <= '9';
}

// Gives -1 for anything but a hexadecimal digit, so that ReadText can treat a wrong character and
// the end of the line alike.
int HexValue(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// A token as a message names it: its kind (with the word of a name or variable, the value of a
// number) and its column. A text is never quoted: what it holds (a password in a malformed log-in
// line) must not reach the error output.
std::string Describe(const Token& token) {
  std::string what;
  switch (token.kind) {
    case TokenKind::kEnd:
      return "the end of the line";
    case TokenKind::kName:
      what = "the name " + token.word;
      break;
    case TokenKind::kVariable:
      what = "the variable " + token.word;
      break;
    case TokenKind::kNumber:
      what = "the number " + FormatLong(token.number);
      break;
    case TokenKind::kText:
      what = "a text";
      break;
    case TokenKind::kAssign:
      what = "':='";
      break;
    case TokenKind::kOpen:
      what = "'('";
      break;
    case TokenKind::kClose:
      what = "')'";
      break;
    case TokenKind::kSemicolon:
      what = "';'";
      break;
    case TokenKind::kOpenBrace:
      what = "'{'";
      break;
    case TokenKind::kCloseBrace:
      what = "'}'";
      break;
  }
  return what + " at column " + std::to_string(token.column);
}

// Splits one line into tokens from left to right. pos_ is the next unread byte, and each
// successful read leaves it just after the token.
class Lexer {
 public:
  explicit Lexer(std::string_view line) : line_(line) {}

  // Reads the tokens of the whole line.
  bool Tokenise(std::vector<Token>* tokens, std::string* error) {
    for (;;) {
      Token token;
      if (!Next(&token, error)) return false;
      tokens->push_back(token);
      // kEnd is pushed before the return, so the list is never empty and always closes with kEnd;
      // the Parser's Peek and Take depend on that.
      if (token.kind == TokenKind::kEnd) return true;
    }
  }

 private:
  bool Next(Token* token, std::string* error) {
    while (pos_ < line_.size() && (line_[pos_] == ' ' || line_[pos_] == '\t')) ++pos_;
    // Comments are recognised only between tokens: ReadText consumes a text whole, so "//" inside
    // quotes stays part of it. A single '/' is no comment and ends as an unexpected character.
    if (pos_ >= line_.size() || line_.substr(pos_, 2) == "//") {
      token->kind = TokenKind::kEnd;
      return true;
    }
    token->column = Column(pos_);
    const char c = line_[pos_];
    if (c == '"') return ReadText(token, error);
    if (c == '$') {
      size_t end = pos_ + 1;
      while (end < line_.size() && IsNameChar(line_[end])) ++end;
      if (end == pos_ + 1) return Fail(error, "a variable name must follow '$'");
      token->kind = TokenKind::kVariable;
      token->word = std::string(line_.substr(pos_, end - pos_));
      pos_ = end;
      return true;
    }
    // Must come before the name test, because digits are name characters too and 12 would
    // otherwise become a name. A '-' counts only directly before a digit, so "- 5" is an error.
    if (IsDigit(c) || (c == '-' && pos_ + 1 < line_.size() && IsDigit(line_[pos_ + 1]))) {
      return ReadNumber(token, error);
    }
    if (IsNameChar(c)) {
      size_t end = pos_;
      while (end < line_.size() && IsNameChar(line_[end])) ++end;
      token->kind = TokenKind::kName;
      token->word = std::string(line_.substr(pos_, end - pos_));
      pos_ = end;
      return true;
    }
    // A ':' without '=' falls through to the switch and is reported there as unexpected.
    if (line_.substr(pos_, 2) == ":=") {
      token->kind = TokenKind::kAssign;
      pos_ += 2;
      return true;
    }
    switch (c) {
      case '(':
        token->kind = TokenKind::kOpen;
        break;
      case ')':
        token->kind = TokenKind::kClose;
        break;
      case ';':
        token->kind = TokenKind::kSemicolon;
        break;
      case '{':
        token->kind = TokenKind::kOpenBrace;
        break;
      case '}':
        token->kind = TokenKind::kCloseBrace;
        break;
      default: {
        const auto byte = static_cast<unsigned char>(c);
        // Only printable ASCII is quoted as it is. Other bytes are shown in hexadecimal, since one
        // byte of a UTF-8 sequence would break the message: an "é" outside a text gives
        // "unexpected byte 0xc3".
        if (byte >= 0x20 && byte < 0x7F) {
          return Fail(error, std::string("unexpected character '") + c + "'");
        }
        char code[8];
        std::snprintf(code, sizeof code, "0x%02x", byte);
        return Fail(error, std::string("unexpected byte ") + code);
      }
    }
    ++pos_;
    return true;
  }

  // Reads an optional '-' and decimal digits. The caller has checked that at least one digit is
  // there.
  bool ReadNumber(Token* token, std::string* error) {
    const bool negative = line_[pos_] == '-';
    size_t end = pos_ + (negative ? 1 : 0);
    int64_t magnitude = 0;
    bool overflow = false;
    while (end < line_.size() && IsDigit(line_[end])) {
      magnitude = magnitude * 10 + (line_[end] - '0');
      // Capping the magnitude keeps the 64-bit sum from overflowing however many digits follow,
      // while the flag remembers that the number was too large. The loop goes on so that the
      // message can show all the digits.
      if (magnitude > 2147483648LL) overflow = true, magnitude = 2147483648LL;
      ++end;
    }
    // Digits running into name characters are one bad number: 12ab is refused as a whole instead
    // of being read as 12 and the name ab.
    if (end < line_.size() && IsNameChar(line_[end])) {
      while (end < line_.size() && IsNameChar(line_[end])) ++end;
      return Fail(error, "bad number '" + std::string(line_.substr(pos_, end - pos_)) + "'");
    }
    // The magnitude 2147483648 is within range only with a sign: -2147483648 passes, 2147483648
    // fails here. The negation below is done in 64 bits, where it cannot overflow.
    if (overflow || (!negative && magnitude > 2147483647LL)) {
      return Fail(error, "number " + std::string(line_.substr(pos_, end - pos_)) +
                             " is outside -2147483648 ... 2147483647");
    }
    token->kind = TokenKind::kNumber;
    token->number = static_cast<int32_t>(negative ? -magnitude : magnitude);
    pos_ = end;
    return true;
  }

  // Copies plain characters in runs and decodes escapes between them. For a\tb the run "a" is
  // converted, the tab is added, and a new run starts at b. Scanning byte by byte is sound because
  // the bytes of a multi-byte UTF-8 sequence never equal a quote or a backslash.
  bool ReadText(Token* token, std::string* error) {
    std::u16string out;
    size_t run = ++pos_;  // start of the current run of plain UTF-8
    for (;;) {
      if (pos_ >= line_.size()) return Fail(error, "unterminated text");
      const char c = line_[pos_];
      if (c == '"' || c == '\\') {
        out += FromUtf8(line_.substr(run, pos_ - run));
        if (c == '"') {
          ++pos_;
          break;
        }
        // A backslash as the last character of the line has nothing to escape, and the closing
        // quote is missing as well.
        if (pos_ + 1 >= line_.size()) return Fail(error, "unterminated text");
        const char e = line_[pos_ + 1];
        pos_ += 2;
        switch (e) {
          case '"':
            out += u'"';
            break;
          case '\\':
            out += u'\\';
            break;
          case 'n':
            out += u'\n';
            break;
          case 'r':
            out += u'\r';
            break;
          case 't':
            out += u'\t';
            break;
          case 'u': {
            int unit = 0;
            for (int i = 0; i < 4; ++i) {
              int h = pos_ < line_.size() ? HexValue(line_[pos_]) : -1;
              if (h < 0) return Fail(error, "\\u needs four hexadecimal digits");
              unit = unit * 16 + h;
              ++pos_;
            }
            out += static_cast<char16_t>(unit);
            break;
          }
          // pos_ already stands after the escape's two characters, so pos_ - 2 is the backslash.
          default:
            // The escape's character stays unsaid: it belongs to the text.
            return Fail(error, "unknown escape at column " + std::to_string(Column(pos_ - 2)) +
                                   " (the escapes are \\\" \\\\ \\n \\r \\t \\uXXXX)");
        }
        // The next run begins after the escape; otherwise its raw characters would be copied too.
        run = pos_;
        continue;
      }
      ++pos_;
    }
    token->kind = TokenKind::kText;
    token->text = std::move(out);
    return true;
  }

  static bool Fail(std::string* error, const std::string& message) {
    *error = "syntax error: " + message;
    return false;
  }

  // The column of the byte at `at`, from 1, counted in characters (UTF-8 sequences).
  int Column(size_t at) const {
    int column = 1;
    for (size_t i = 0; i < at && i < line_.size(); ++i) {
      // Continuation bytes have the form 10xxxxxx and are not counted. In "é(" the parenthesis is
      // at byte 2: the first byte of é raises the column to 2, the second leaves it there.
      if ((static_cast<unsigned char>(line_[i]) & 0xC0) != 0x80) ++column;
    }
    return column;
  }

  std::string_view line_;
  size_t pos_ = 0;
};

// Recursive descent over the token list, with pos_ at the next token. Each parsing method returns
// false once Fail has stored the message, and its callers pass that on without trying another
// rule.
class Parser {
 public:
  explicit Parser(std::vector<Token> tokens) : tokens_(std::move(tokens)) {}

  bool Parse(Statement* s, std::string* error) {
    // Kept in a member so that Fail can reach it from the nested methods; it must be set before
    // any of them runs.
    error_ = error;
    if (Peek().kind == TokenKind::kEnd) {
      s->kind = StatementKind::kNothing;
      return true;
    }
    bool ok = false;
    const Token& first = Peek();
    // The keywords are tested before the general name case, which would otherwise take them for
    // commands. The comparison is exact, so Print is an ordinary command name.
    if (first.kind == TokenKind::kName && first.word == "ARRAY") {
      ok = ParseArray(s);
    } else if (first.kind == TokenKind::kName && first.word == "print") {
      Take();
      s->kind = StatementKind::kPrint;
      ok = ParseArguments(&s->operands, true);
      if (ok && s->operands.empty()) ok = Fail("print needs at least one argument");
    } else if (first.kind == TokenKind::kName && first.word == "expect") {
      ok = ParseExpect(s);
    } else if (first.kind == TokenKind::kName) {
      ok = ParseCall(s);
    } else if (first.kind == TokenKind::kVariable) {
      ok = ParseAssignment(s);
    } else {
      ok = Fail("a statement cannot begin with " + Describe(first));
    }
    // Each form stops after its own last token, so leftovers such as the 2 in "$a := 1 2" are
    // caught here. After a failure the check is skipped, to keep the first message.
    if (ok && Peek().kind != TokenKind::kEnd) {
      ok = Fail("unexpected " + Describe(Peek()) + " after the statement");
    }
    return ok;
  }

 private:
  const Token& Peek() const { return tokens_[pos_]; }
  const Token& Take() {
    const Token& t = tokens_[pos_];
    // Never moves past kEnd, so Peek has a valid token however often Take is called at the end of
    // the line.
    if (t.kind != TokenKind::kEnd) ++pos_;
    return t;
  }
  bool Expect(TokenKind kind, const char* what) {
    if (Peek().kind != kind)
      return Fail(std::string("expected ") + what + ", found " + Describe(Peek()));
    Take();
    return true;
  }
  bool Fail(const std::string& message) {
    *error_ = "syntax error: " + message;
    return false;
  }

  bool ParseArray(Statement* s) {
    Take();
    const Token& kind = Peek();
    if (kind.kind == TokenKind::kName && kind.word == "TEXT") {
      s->array_kind = ValueKind::kTextArray;
    } else if (kind.kind == TokenKind::kName && kind.word == "LONGINT") {
      s->array_kind = ValueKind::kLongArray;
    } else {
      return Fail("expected TEXT or LONGINT after ARRAY, found " + Describe(kind));
    }
    Take();
    s->kind = StatementKind::kArray;
    if (!Expect(TokenKind::kOpen, "'('")) return false;
    // Only a whole variable can be declared: in $a{1} the '{' then fails the check for ';'.
    if (Peek().kind != TokenKind::kVariable) {
      return Fail("expected the array variable, found " + Describe(Peek()));
    }
    s->target.kind = OperandKind::kVariable;
    s->target.name = Take().word;
    if (!Expect(TokenKind::kSemicolon, "';'")) return false;
    Operand size;
    if (!ParseOperand(&size)) return false;
    s->operands.push_back(size);
    return Expect(TokenKind::kClose, "')'");
  }

  bool ParseExpect(Statement* s) {
    Take();
    s->kind = StatementKind::kExpect;
    if (!ParseArguments(&s->operands, true)) return false;
    // Counted after the whole list is read, so that the message can give the real number. It also
    // guards the access to operands[1] below.
    if (s->operands.size() != 2) {
      return Fail("expect takes 2 arguments, got " + std::to_string(s->operands.size()));
    }
    if (!s->operands[1].literal()) {
      return Fail("the second argument of expect must be a literal");
    }
    return true;
  }

  bool ParseCall(Statement* s) {
    const Token& name = Take();
    // Parse has already dealt with these words at the start of a line, so this check serves the
    // right side of an assignment, as in "$a := print(1)".
    if (name.word == "ARRAY" || name.word == "print" || name.word == "expect") {
      return Fail(name.word + " gives no value");
    }
    s->kind = StatementKind::kCall;
    s->command = name.word;
    if (Peek().kind != TokenKind::kOpen) return true;  // a command without parameters
    return ParseArguments(&s->operands, true);
  }

  // Parse comes here only when the line begins with a variable, so the target is a variable or an
  // element, never a literal.
  bool ParseAssignment(Statement* s) {
    if (!ParseOperand(&s->target)) return false;
    if (Peek().kind != TokenKind::kAssign) {
      return Fail("expected ':=' after " + s->target.name + ", found " + Describe(Peek()));
    }
    Take();
    s->has_target = true;
    // An operand never begins with a name, so a name here must be a command. ParseCall sets the
    // kind to kCall and leaves the target as stored.
    if (Peek().kind == TokenKind::kName) return ParseCall(s);
    s->kind = StatementKind::kAssign;
    Operand source;
    if (!ParseOperand(&source)) return false;
    s->operands.push_back(source);
    return true;
  }

  // "(" [operand {";" operand}] ")"
  bool ParseArguments(std::vector<Operand>* out, bool parenthesised) {
    if (parenthesised && !Expect(TokenKind::kOpen, "'('")) return false;
    // An empty list is accepted here; print and expect check the count themselves. After a ';' an
    // operand is required, so "(1;)" fails at the ')'.
    if (Peek().kind == TokenKind::kClose) {
      Take();
      return true;
    }
    for (;;) {
      Operand operand;
      if (!ParseOperand(&operand)) return false;
      out->push_back(operand);
      if (Peek().kind == TokenKind::kSemicolon) {
        Take();
        continue;
      }
      return Expect(TokenKind::kClose, "';' or ')'");
    }
  }

  bool ParseOperand(Operand* out) {
    const Token& t = Peek();
    switch (t.kind) {
      case TokenKind::kNumber:
        out->kind = OperandKind::kNumber;
        out->number = Take().number;
        return true;
      case TokenKind::kText:
        out->kind = OperandKind::kText;
        out->text = Take().text;
        return true;
      case TokenKind::kVariable:
        out->kind = OperandKind::kVariable;
        out->name = Take().word;
        if (Peek().kind != TokenKind::kOpenBrace) return true;
        Take();
        out->kind = OperandKind::kElement;
        // An index is a number or a plain variable, without nesting: in $a{$b{1}} the second '{'
        // is found where '}' is expected. The range is not checked, so a negative number parses.
        if (Peek().kind == TokenKind::kNumber) {
          out->index = Take().number;
        } else if (Peek().kind == TokenKind::kVariable) {
          out->index_name = Take().word;
        } else {
          return Fail("expected an index (a number or a variable), found " + Describe(Peek()));
        }
        return Expect(TokenKind::kCloseBrace, "'}'");
      default:
        return Fail("expected a value, found " + Describe(t));
    }
  }

  std::vector<Token> tokens_;
  size_t pos_ = 0;
  std::string* error_ = nullptr;
};

}  // namespace

// Starts from a fresh Statement because the parser appends to operands and sets only the fields
// its form needs; a reused one would keep arguments from the line before.
bool ParseLine(std::string_view line, Statement* statement, std::string* error) {
  *statement = Statement{};
  std::vector<Token> tokens;
  Lexer lexer(line);
  if (!lexer.Tokenise(&tokens, error)) return false;
  Parser parser(std::move(tokens));
  return parser.Parse(statement, error);
}

std::string FormatLong(int32_t value) {
  return std::to_string(value);
}

std::string FormatText(std::u16string_view text) {
  std::string out = "\"";
  for (char16_t unit : text) {
    switch (unit) {
      case u'"':
        out += "\\\"";
        break;
      case u'\\':
        out += "\\\\";
        break;
      case u'\n':
        out += "\\n";
        break;
      case u'\r':
        out += "\\r";
        break;
      case u'\t':
        out += "\\t";
        break;
      default:
        if (unit >= 0x20 && unit < 0x7F) {
          out += static_cast<char>(unit);
        } else {
          // Holds the longest result: backslash, u, four digits and the terminating null make 7
          // bytes.
          char buffer[8];
          std::snprintf(buffer, sizeof buffer, "\\u%04x", static_cast<unsigned>(unit));
          out += buffer;
        }
    }
  }
  out += '"';
  return out;
}

}  // namespace korva::host
