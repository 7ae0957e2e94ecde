// The demo session as the fault sweeps run it: samples/demo.4dm, without its expect lines and with
// calls of the three commands it does not use (the address from text and from bytes, the log-out)
// before its shut-down, through
// the script interpreter and the host core, against the plug-in linked into the test and the
// client-library stand-in with the demo configuration and data. Every run starts from the same
// state: the two demo sources in the Plugins folder of a temporary host folder and no dictionary
// there (so the start-up builds it), the stand-in reset, the plug-in as just loaded.
#pragma once

#include <cstdint>
#include <functional>
#include <set>
#include <string>
#include <vector>

#include "support/temp_folder.h"

namespace korva::testing {

// One command call of the session: its line, the command, its result.
struct SessionCall {
  int line = 0;
  std::string command;
  int32_t result = 0;
  // Whether the armed fault had acted by the end of this call (the seam fired during it or before).
  bool faulted = false;
};

struct SessionRun {
  std::vector<SessionCall> calls;
  // The interpreter's messages: a breach of the host's rules, an argument it refused.
  std::string errors;
  // What print wrote.
  std::string output;
  // What the plug-in wrote on standard output (the dictionary build's lines).
  std::string build_output;
  // The dictionary file as the session left it; empty when there is none.
  std::string dictionary;
  // The plug-in's heap blocks alive after the session (which ends with the shut-down) less those
  // alive before it.
  long leaked_blocks = 0;
  // The index in `calls` of the first call during which the fault acted; -1 when none did.
  int first_faulted = -1;
  // Whether the dictionary was still open after the session's shut-down.
  bool dictionary_left_open = false;
};

class DemoSession {
 public:
  DemoSession();
  ~DemoSession();
  DemoSession(const DemoSession&) = delete;
  DemoSession& operator=(const DemoSession&) = delete;

  bool ok() const { return ok_; }

  // Runs the session from its start state. `arm` runs right before the first line (it arms the
  // seam under test); `fired` says after each command whether the armed fault has acted so far.
  // `disarm` runs after the last line. The dictionary build's lines on standard output are
  // swallowed.
  SessionRun Run(const std::function<void()>& arm, const std::function<bool()>& fired,
                 const std::function<void()>& disarm);

 private:
  void Reset();

  TempFolder folder_{MemoryTempBase()};
  std::vector<std::string> lines_;
  bool ok_ = false;
};

// The statuses a command may answer under a fault, beside its fault-free answer.
using AllowedStatuses = std::function<std::set<int32_t>(const std::string& command)>;

// Checks a run in which a fault acted against the fault-free run (gtest failures, each naming
// `where`):
//  - no message (the host's rules were kept), no block of the plug-in left, the dictionary closed;
//  - the same answers as the fault-free run before the call during which the fault acted;
//  - in that call the fault-free answer or one of `allowed`.
// (The start-up does not report a dictionary it could not open or build; the dictionary sweep
// judges the build where its status can be seen.)
void ExpectSoundRun(const SessionRun& baseline, const SessionRun& run, const std::string& where,
                    const AllowedStatuses& allowed);

// Whether two runs answered the same: the same commands in the same order with the same results,
// the same printed output and no messages. Empty when they did, else what differs first.
std::string DifferenceFrom(const SessionRun& expected, const SessionRun& actual);

}  // namespace korva::testing
