// The canonical hex-and-characters view of bytes (as `hexdump -C` shows them).
#pragma once

#include <ostream>
#include <string>

namespace korva::rsrc {

// Writes `bytes` as lines of 16: the offset in 8 hex digits, two groups of eight hex bytes, the
// printable characters between bars ('.' for the others). A run of lines equal to the one before
// is shown as a single "*". The last line is the total length in 8 hex digits (none for no bytes).
void HexDump(const std::string& bytes, std::ostream& out);

}  // namespace korva::rsrc
