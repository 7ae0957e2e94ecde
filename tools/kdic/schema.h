// The kdic schema: a readable text that describes the archives of a dictionary, and its parser.
//
// The format is line based; '#' starts a comment that runs to the end of the line. An archive:
//
//   archive DBSK "Articles"          code (four characters, or one to four digits), description
//     field CODE text 10             name, type, element size
//     field PREZ decimal 8
//     field QTAS int 4 x12           x12: an array of 12 elements
//     field DTUL date                date (2 bytes) and time (4 bytes) need no size
//     field NOTE text 20 @100        @100: at offset 100 (else right after the previous field)
//     group RIGH x5                  a group repeated 5 times; size=N gives its element size
//       field ARTI text 10           members: offsets (and @N) count from the group's start
//       field QTA_ int 4
//     end
//     record 300                     record length (else the end of the last field)
//     key CODE                       a key of one segment: the field's offset, size and type
//     key CODE DTUL id=7             several segments; id=N the key identifier (else its number)
//     key @0:10:0 length=10          a segment by offset:length:type; length=N the key length
//   end                              (else the sum of the segment lengths)
//
// Types: text (0), int (3), date (5), time (7), text8 (8), int9 (9), decimal (11), or a type code
// as a number (0 to 16383; codes other than those are kept but not converted). Numbers are decimal
// or 0x-prefixed hexadecimal. Field names are four characters of letters, digits and '_', the first
// not a digit.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace korva::kdic {

struct SchemaField {
  std::string name;
  int line = 0;
  bool is_group = false;
  uint16_t type = 0;                     // plain field: value type code
  std::optional<uint32_t> element_size;  // plain field: required unless the type implies it;
                                         // group: the element size when given
  uint32_t count = 1;                    // element count as written (x N)
  std::optional<uint32_t> offset;        // @N
  std::vector<SchemaField> members;      // group
};

struct SchemaSegment {
  std::string field;  // a field name, or empty for an explicit segment
  uint32_t offset = 0, length = 0, type = 0;
};

struct SchemaKey {
  int line = 0;
  std::vector<SchemaSegment> segments;
  std::optional<uint32_t> length;
  std::optional<uint32_t> id;
};

struct SchemaArchive {
  std::string code_text;
  uint32_t code = 0;
  std::string description;
  int line = 0;
  std::optional<uint32_t> record_length;
  std::vector<SchemaField> fields;
  std::vector<SchemaKey> keys;
};

struct Schema {
  std::string file;  // the name used in messages
  std::vector<SchemaArchive> archives;
};

// Parses `text`. On success returns true and fills *out. On failure returns false and appends one
// message per error to *errors, each "FILE:LINE: archive 'CODE', field 'NAME': what" (the archive
// and field parts when the error lies inside one).
bool ParseSchema(const std::string& text, const std::string& file, Schema* out,
                 std::vector<std::string>* errors);

// The text form of an archive code: its four characters when the first is not a digit and all are
// printable, otherwise its decimal value.
std::string ArchiveCodeText(uint32_t code);

}  // namespace korva::kdic
