// Checks of the storage engine's invariants as it runs: the ones btree.cc states for a tree and
// journal.h for the journal's protocol. They are compiled in when KORVA_CHECK_INVARIANTS is set
// (the KORVA_INVARIANTS build option, on in the sanitizer build the tests run) and cost nothing
// in the product.
//
// A check tests only what the engine itself has just made true: damage read from a file is
// reported by status, as ever, and never reaches a check. A check that fails is a fault of this
// code: it names the invariant, the file and the line on standard error and ends the process.
#pragma once

namespace korva {

// Reports the broken invariant `what` at `file`:`line` and ends the process.
[[noreturn]] void InvariantBroken(const char* what, const char* file, int line);

}  // namespace korva

#if defined(KORVA_CHECK_INVARIANTS) && KORVA_CHECK_INVARIANTS
#define KORVA_INVARIANT(condition, what) \
  ((condition) ? static_cast<void>(0) : ::korva::InvariantBroken(what, __FILE__, __LINE__))
#else
#define KORVA_INVARIANT(condition, what) static_cast<void>(0)
#endif
