// Types and ids as the rsrc tool reads and writes them.
//
// A TYPE is four characters ("fdic"). An ID is a number (decimal, or hexadecimal after 0x, with an
// optional minus sign, within 32 bits) or four characters ("DBSK"); four characters in single
// quotes ("'1234'") are always characters. Codes print as their four characters when all four are
// printable (ids in quotes), else as a number (ids) or 0x and eight hex digits (types); what prints
// parses back to the same code.
#pragma once

#include <cstdint>
#include <string>

namespace korva::rsrc {

// The code of a four-character text; false when `text` is not four characters.
bool ParseType(const std::string& text, uint32_t* type);
// A number or a four-character code; false otherwise.
bool ParseId(const std::string& text, uint32_t* id);

// Whether the four characters of `code` are printable (space to '~').
bool IsPrintableCode(uint32_t code);
// "fdic", or "0x0000abcd" for a type that is not printable.
std::string TypeText(uint32_t type);
// "'DBSK'" for a printable code, else the id as a signed decimal number.
std::string IdText(uint32_t id);

}  // namespace korva::rsrc
