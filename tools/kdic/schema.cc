/*
 * Reads schema text line by line into archives, fields, groups and keys, and writes archive codes
 * back as text. SplitWords cuts a line into words, and Parser chooses a handler by the first one.
 * The parser remembers the open archive and the open group between lines, which decides where a
 * field goes and what an 'end' closes. Errors are collected with file and line, and reading goes
 * on, so one run can report several. Finish must follow the last line, to catch blocks left open.
 */
#include "kdic/schema.h"

#include <cctype>
#include <sstream>

#include "records/archive_code.h"

namespace korva::kdic {
namespace {

struct TypeName {
  const char* name;
  uint16_t code;
  uint32_t implied_size;  // 0: a size must be given
};
// A date without a size takes 2 bytes and a time takes 4; the other types must state theirs.
constexpr TypeName kTypes[] = {
    {"text", 0, 0},  {"int", 3, 0},  {"date", 5, 2},     {"time", 7, 4},
    {"text8", 8, 0}, {"int9", 9, 0}, {"decimal", 11, 0},
};

// Accepts decimal, or hexadecimal after 0x: "0x1F" gives 31, while "010" is ten because a leading
// zero does not mean octal. Signs, spaces and empty text are refused, and *out is left alone on
// failure.
bool ParseNumber(const std::string& text, uint32_t* out) {
  if (text.empty()) return false;
  uint64_t v = 0;
  size_t i = 0;
  int base = 10;
  // A bare "0x" is too short for this test, so it is read as decimal and refused at the 'x'.
  if (text.size() > 2 && text[0] == '0' && (text[1] == 'x' || text[1] == 'X')) {
    base = 16;
    i = 2;
  }
  for (; i < text.size(); ++i) {
    const char c = text[i];
    int digit;
    if (c >= '0' && c <= '9') {
      digit = c - '0';
    } else if (base == 16 && std::isxdigit(static_cast<unsigned char>(c))) {
      digit = std::tolower(static_cast<unsigned char>(c)) - 'a' + 10;
    } else {
      return false;
    }
    v = v * base + digit;
    // Tested after each digit, so v stays below 2 to the 32nd before the next step and the 64-bit
    // product cannot overflow, however long the text is.
    if (v > 0xFFFFFFFFu) return false;
  }
  *out = static_cast<uint32_t>(v);
  return true;
}

// Names have exactly four characters and keep their case. Since '=' and '@' are not allowed, a
// name cannot be confused with the option words of a key.
bool ValidFieldName(const std::string& name) {
  if (name.size() != 4 || std::isdigit(static_cast<unsigned char>(name[0]))) return false;
  for (const char c : name) {
    if (!std::isalnum(static_cast<unsigned char>(c)) && c != '_') return false;
  }
  return true;
}

// Splits a line into words; a double-quoted word may hold spaces (no escapes). A '#' outside
// quotes ends the line. Returns false on an unterminated quote.
bool SplitWords(const std::string& line, std::vector<std::string>* words) {
  size_t i = 0;
  while (i < line.size()) {
    const char c = line[i];
    if (c == '#') break;
    // This also drops the carriage return that getline leaves at the end of a line with Windows
    // line ends.
    if (std::isspace(static_cast<unsigned char>(c))) {
      ++i;
      continue;
    }
    std::string word;
    if (c == '"') {
      const size_t end = line.find('"', i + 1);
      if (end == std::string::npos) return false;
      // The mark keeps a quoted word apart from a plain one, so "end" in quotes is not the
      // statement. It also means that no word is empty, not even from "", and handlers may look at
      // the first character without a test.
      word = "\"";  // marked as quoted by its first character
      word.append(line, i + 1, end - i - 1);
      i = end + 1;
    } else {
      while (i < line.size() && !std::isspace(static_cast<unsigned char>(line[i])) &&
             line[i] != '#') {
        word += line[i++];
      }
    }
    words->push_back(word);
  }
  return true;
}

// Holds the state that lasts from one line to the next. Handlers report through Error and return,
// so a faulty statement does not stop the lines after it from being read.
class Parser {
 public:
  Parser(const std::string& file, Schema* out, std::vector<std::string>* errors)
      : file_(file), out_(out), errors_(errors) {}

  void Line(int number, const std::string& text) {
    line_ = number;
    std::vector<std::string> words;
    if (!SplitWords(text, &words)) return Error("unterminated quoted text");
    if (words.empty()) return;
    const std::string& verb = words[0];
    // An archive statement is tried before the test for an open archive, because it is the one
    // that opens it. The handlers below can then use archive_ without a null test.
    if (verb == "archive") return Archive(words);
    if (archive_ == nullptr) return Error("'" + verb + "' outside an archive");
    if (verb == "end") return End();
    if (verb == "field") return Field(words);
    if (verb == "group") return Group(words);
    if (verb == "record") return Record(words);
    if (verb == "key") return Key(words);
    Error("unknown statement '" + verb + "'");
  }

  // Reports a group left open before its archive, each at the line where it began, since the last
  // line of the file would not help the reader.
  void Finish() {
    if (group_ != nullptr) {
      line_ = group_->line;
      field_ = group_->name;
      Error("group without 'end'");
    }
    if (archive_ != nullptr) {
      line_ = archive_->line;
      field_.clear();
      Error("archive without 'end'");
    }
  }

 private:
  void Error(const std::string& what) {
    std::ostringstream s;
    s << file_ << ":" << line_ << ": ";
    if (archive_ != nullptr) s << "archive '" << archive_->code_text << "', ";
    if (!field_.empty()) s << "field '" << field_ << "': ";
    s << what;
    errors_->push_back(s.str());
  }

  void Archive(const std::vector<std::string>& w) {
    field_.clear();
    if (archive_ != nullptr) {
      Error("archive inside an archive (missing 'end')");
      return;
    }
    if (w.size() < 2 || w.size() > 3) return Error("usage: archive CODE [\"description\"]");
    // The archive is opened before its code is checked. A bad code then gives one error, and the
    // statements that follow are still read as part of the archive instead of each being reported
    // as outside one.
    out_->archives.emplace_back();
    // This pointer stays valid while the archive is open, because a second archive is refused
    // until then and the vector cannot grow.
    archive_ = &out_->archives.back();
    archive_->line = line_;
    archive_->code_text = w[1];
    if (ParseArchiveCodeChars(w[1].data(), w[1].size(), &archive_->code) != 0) {
      Error("bad archive code (four characters, or one to four digits)");
    }
    if (w.size() == 3) {
      if (w[2][0] != '"') return Error("the description must be quoted");
      archive_->description = w[2].substr(1);
      if (archive_->description.size() > 63) Error("description longer than 63 characters");
    }
  }

  void End() {
    // One 'end' closes the innermost block: the group if one is open, otherwise the archive.
    if (group_ != nullptr) {
      group_ = nullptr;
      field_.clear();
      return;
    }
    archive_ = nullptr;
    field_.clear();
  }

  // Reads the options x N, @N, size=N after the fixed words.
  bool Options(const std::vector<std::string>& w, size_t from, SchemaField* f, bool group) {
    // Options may come in any order, and a repeated one replaces the earlier value. "x3" sets the
    // count to 3 and "@16" the offset to 16; size= is taken for groups alone, as a field has its
    // own place for the size.
    for (size_t i = from; i < w.size(); ++i) {
      const std::string& o = w[i];
      uint32_t v;
      if (o.size() > 1 && (o[0] == 'x' || o[0] == 'X') && ParseNumber(o.substr(1), &v)) {
        f->count = v;
      } else if (o.size() > 1 && o[0] == '@' && ParseNumber(o.substr(1), &v)) {
        f->offset = v;
      } else if (group && o.rfind("size=", 0) == 0 && ParseNumber(o.substr(5), &v)) {
        f->element_size = v;
      } else {
        Error("unknown option '" + o + "'");
        return false;
      }
    }
    return true;
  }

  void Field(const std::vector<std::string>& w) {
    field_ = w.size() > 1 ? w[1] : "";
    if (w.size() < 3) return Error("usage: field NAME TYPE [SIZE] [xCOUNT] [@OFFSET]");
    SchemaField f;
    f.name = w[1];
    f.line = line_;
    if (!ValidFieldName(f.name)) {
      return Error("a field name is four letters, digits or '_', the first not a digit");
    }
    uint32_t implied = 0;
    bool known = false;
    for (const TypeName& t : kTypes) {
      if (w[2] == t.name) {
        f.type = t.code;
        implied = t.implied_size;
        known = true;
      }
    }
    uint32_t code;
    if (!known) {
      // A type may also be given as a number up to 0x3FFF. Such a type has no implied size: "date"
      // can stand alone, but its code 5 needs a size after it.
      if (!ParseNumber(w[2], &code) || code > 0x3FFF) {
        return Error("unknown type '" + w[2] + "'");
      }
      f.type = static_cast<uint16_t>(code);
    }
    size_t next = 3;
    uint32_t size;
    // A size is optional for types that imply one, and a given size takes precedence. In "field
    // DAY1 date x3" the word "x3" is not a number, so the size becomes 2 and "x3" is left for
    // Options.
    if (w.size() > 3 && ParseNumber(w[3], &size)) {
      f.element_size = size;
      next = 4;
    } else if (implied != 0) {
      f.element_size = implied;
    } else {
      return Error("type '" + w[2] + "' needs a size");
    }
    if (!Options(w, next, &f, false)) return;
    Add(std::move(f));
  }

  void Group(const std::vector<std::string>& w) {
    field_ = w.size() > 1 ? w[1] : "";
    if (group_ != nullptr) return Error("a group inside a group");
    if (w.size() < 2) return Error("usage: group NAME [xCOUNT] [@OFFSET] [size=N]");
    SchemaField g;
    g.name = w[1];
    g.line = line_;
    g.is_group = true;
    if (!ValidFieldName(g.name)) {
      return Error("a group name is four letters, digits or '_', the first not a digit");
    }
    if (!Options(w, 2, &g, true)) return;
    archive_->fields.push_back(std::move(g));
    // Points into the archive's field vector, so nothing may be added to that vector while the
    // group is open. Add sends fields to the members instead, and a nested group is refused.
    group_ = &archive_->fields.back();
  }

  void Add(SchemaField f) {
    if (group_ != nullptr) {
      group_->members.push_back(std::move(f));
    } else {
      archive_->fields.push_back(std::move(f));
    }
  }

  void Record(const std::vector<std::string>& w) {
    field_.clear();
    uint32_t v;
    if (w.size() != 2 || !ParseNumber(w[1], &v)) return Error("usage: record LENGTH");
    if (archive_->record_length) return Error("record length given twice");
    archive_->record_length = v;
  }

  void Key(const std::vector<std::string>& w) {
    field_.clear();
    if (group_ != nullptr) return Error("a key inside a group");
    SchemaKey k;
    k.line = line_;
    for (size_t i = 1; i < w.size(); ++i) {
      const std::string& o = w[i];
      uint32_t v;
      if (o.rfind("id=", 0) == 0 && ParseNumber(o.substr(3), &v)) {
        k.id = v;
      } else if (o.rfind("length=", 0) == 0 && ParseNumber(o.substr(7), &v)) {
        k.length = v;
      } else if (o[0] == '@') {
        SchemaSegment s;
        // For "@4:2:0" the colons are at 2 and 4, which gives offset 4, length 2 and type 0.
        // Without a first colon the second search starts past the end and finds nothing, so the
        // segment is refused.
        const size_t a = o.find(':'), b = o.find(':', a == std::string::npos ? a : a + 1);
        if (a == std::string::npos || b == std::string::npos ||
            !ParseNumber(o.substr(1, a - 1), &s.offset) ||
            !ParseNumber(o.substr(a + 1, b - a - 1), &s.length) ||
            !ParseNumber(o.substr(b + 1), &s.type)) {
          return Error("bad segment '" + o + "' (@OFFSET:LENGTH:TYPE)");
        }
        k.segments.push_back(s);
      } else if (ValidFieldName(o)) {
        SchemaSegment s;
        // Just the name is stored; whether the archive has such a field is not checked here, so a
        // key may come before the fields it names.
        s.field = o;
        k.segments.push_back(s);
      } else {
        return Error("bad key word '" + o + "'");
      }
    }
    if (k.segments.empty()) return Error("a key needs at least one segment");
    // The key is stored once all its words have been read, so one with a bad word is left out
    // whole. Segments keep the order in which they were written.
    archive_->keys.push_back(std::move(k));
  }

  // A reference, so the name passed to the constructor must outlive the parser.
  const std::string& file_;
  Schema* out_;
  std::vector<std::string>* errors_;
  int line_ = 0;
  SchemaArchive* archive_ = nullptr;
  SchemaField* group_ = nullptr;
  std::string field_;  // the field or group the current line is about
};

}  // namespace

bool ParseSchema(const std::string& text, const std::string& file, Schema* out,
                 std::vector<std::string>* errors) {
  // The list may already hold messages from earlier work, so success is judged by whether this
  // parse added any.
  const size_t before = errors->size();
  out->file = file;
  out->archives.clear();
  Parser parser(file, out, errors);
  std::istringstream in(text);
  std::string line;
  int number = 0;
  while (std::getline(in, line)) parser.Line(++number, line);
  parser.Finish();
  return errors->size() == before;
}

std::string ArchiveCodeText(uint32_t code) {
  std::string s;
  // A code below this value has a zero first byte and cannot be four characters. So 12 gives "12",
  // and 0x41424344 gives "ABCD".
  bool printable = code >= 0x1000000u;
  for (int shift = 24; shift >= 0; shift -= 8) {
    const char c = static_cast<char>((code >> shift) & 0xFF);
    if (!std::isprint(static_cast<unsigned char>(c))) printable = false;
    s += c;
  }
  // A code whose first character is a digit is written as a number, so that it does not look like
  // a numeric code: 0x31424344 gives "826426180" and not "1BCD".
  if (printable && !std::isdigit(static_cast<unsigned char>(s[0]))) return s;
  return std::to_string(code);
}

}  // namespace korva::kdic
