/*
 * Prints a broken invariant's source position and text to standard error, then aborts the process.
 */
#include "storage/invariant.h"

#include <cstdio>
#include <cstdlib>

namespace korva {

void InvariantBroken(const char* what, const char* file, int line) {
  std::fprintf(stderr, "%s:%d: storage invariant broken: %s\n", file, line, what);
  std::fflush(stderr);
  std::abort();
}

}  // namespace korva
