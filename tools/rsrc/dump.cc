/*
 * Formats a byte string sixteen bytes at a time, building the hex part in a fixed buffer and
 * streaming the characters straight after it.
 */
#include "rsrc/dump.h"

#include <cstdio>

namespace korva::rsrc {

void HexDump(const std::string& bytes, std::ostream& out) {
  const size_t n = bytes.size();
  bool starred = false;
  for (size_t at = 0; at < n; at += 16) {
    const size_t len = n - at < 16 ? n - at : 16;
    // A whole line equal to the whole line before it is folded into a "*".
    if (at >= 16 && len == 16 && bytes.compare(at, 16, bytes, at - 16, 16) == 0) {
      // Only the first folded line prints the star; the comparison is with the bytes just before,
      // folded or not.
      if (!starred) out << "*\n";
      starred = true;
      continue;
    }
    starred = false;
    char line[100];
    int pos = std::snprintf(line, sizeof line, "%08zx ", at);
    for (size_t i = 0; i < 16; ++i) {
      if (i == 8) line[pos++] = ' ';
      if (i < len) {
        pos += std::snprintf(line + pos, sizeof line - static_cast<size_t>(pos), " %02x",
                             static_cast<unsigned char>(bytes[at + i]));
      } else {
        // Pads a short last line so its opening bar lines up: 5 bytes leave 11 blanks of three
        // columns.
        pos += std::snprintf(line + pos, sizeof line - static_cast<size_t>(pos), "   ");
      }
    }
    out << line << "  |";
    for (size_t i = 0; i < len; ++i) {
      const unsigned char c = static_cast<unsigned char>(bytes[at + i]);
      out << (c >= 0x20 && c <= 0x7e ? static_cast<char>(c) : '.');
    }
    out << "|\n";
  }
  if (n > 0) {
    char last[24];
    std::snprintf(last, sizeof last, "%08zx", n);
    out << last << "\n";
  }
}

}  // namespace korva::rsrc
