// Raw bytes through the standard streams. On Windows these are text streams: a "\n" written
// becomes CR LF and a byte 0x1A read ends the input. A tool that passes a file's bytes through
// one makes it binary first; elsewhere there is nothing to do.
#pragma once

#include <cstdio>

#ifdef _WIN32
#include <fcntl.h>
#include <io.h>
#endif

namespace korva::tools {

// Makes `stream` (stdin or stdout) carry bytes unchanged from now on.
inline void MakeBinary(std::FILE* stream) {
#ifdef _WIN32
  std::fflush(stream);
  _setmode(_fileno(stream), _O_BINARY);
#else
  (void)stream;
#endif
}

}  // namespace korva::tools
