/*
 * Plays the demo script line by line in a temporary folder and records what each command answered,
 * so that runs with injected faults can be held against a fault-free one. The constructor prepares
 * folder and lines once; each run then resets the process-wide state, attaches a new host, arms
 * the fault, interprets the lines and gathers results, output, dictionary and live blocks. One
 * function judges a faulted run against the baseline, another names the first difference between
 * two runs that should agree.
 */
#include "reliability/demo_session.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "connection/connection.h"
#include "dictionary/dictionary.h"
#include "entry/state.h"
#include "fileaccess/filespec.h"
#include "host/hostcore.h"
#include "host/interpreter.h"
#include "host/script_syntax.h"
#include "korva/host_abi.h"
#include "ozr_control.h"
#include "platform/platform.h"
#include "support/environment.h"
#include "testing/os_seam.h"

// C linkage carries no parameter types, so the linker would not notice a mismatch: this
// declaration must be kept equal to the definition by hand.
extern "C" void KORVA_STDCALL FourDPackex(int32_t selector, void* block, void* data,
                                          int32_t* result);

namespace korva::testing {
namespace {

// Calls that the demo session leaves out, so that the sweeps pass through every command.
constexpr const char* kExtraLines[] = {
    "$CmdAddressFromText := CmdAddressFromText(\"192.168.1.20:1133\"; $ip)",
    "CmdAddressFromBytes($ip; 10; 0; 0; 1)",
    "CmdAddressToText($ip; $address)",
    "$CmdLogout := CmdLogout",
};

}  // namespace

// The early returns skip the assignment of ok_ at the end, so callers ask ok() before the first
// run.
DemoSession::DemoSession() {
  if (!folder_.ok()) return;
  folder_.MakeFolder("Plugins");
  for (const char* name : {kDataSourceFileName, kProgramSourceFileName}) {
    std::error_code ec;
    std::filesystem::copy_file(std::string(KORVA_DEMO_PLUGINS_DIR) + "/" + name,
                               folder_.Native(std::string("Plugins/") + name), ec);
    if (ec) return;
  }
  std::ifstream script(KORVA_DEMO_SCRIPT);
  std::string line;
  while (std::getline(script, line)) {
    // The sweeps judge each command's result themselves; an expect would stop the session.
    if (line.rfind("expect(", 0) == 0) line.clear();
    // The commands the demo does not call, before its shut-down.
    if (line.rfind("$CmdShutdown := CmdShutdown", 0) == 0) {
      for (const char* extra : kExtraLines) lines_.push_back(extra);
    }
    // An emptied expect line is still added, so reported line numbers match the script up to the
    // shut-down; from there on they are four higher because of the inserted calls.
    lines_.push_back(line);
  }
  // The stand-in keeps the session's records in a data file of this folder (not the application
  // tree's), made anew from the seed records before every run.
  SetEnv("KORVA_OZR_STORE", folder_.Native("ozr-store.kst").c_str());
  ok_ = !lines_.empty() && OzrControlLoadConfig(KORVA_DEMO_CONFIG) == OZR_STANDIN_OK;
}

DemoSession::~DemoSession() {
  SetHostExecutableSpec(nullptr);
  OzrControlConfigure("{}");  // closes the data file before the folder goes
  UnsetEnv("KORVA_OZR_STORE");
}

// Puts the globals back to their values before a start and removes the dictionary, so that each
// run builds it again. An open dictionary is closed first, because some platforms refuse to delete
// a file in use.
void DemoSession::Reset() {
  if (IsDictionaryOpen()) CloseDictionary();
  std::error_code ec;
  // The error is ignored: before the first run there is no such file.
  std::filesystem::remove(folder_.Native(std::string("Plugins/") + kDictionaryFileName), ec);
  // The dictionary is built beside the host's executable: here, the temporary folder.
  FAFileSpec exe;
  FAPathToSpec(&exe, folder_.Path("korva-host").c_str(), true);
  SetHostExecutableSpec(&exe);
  OzrControlClearData();
  HostCallback = nullptr;
  HostLastError = 0;
  ClientType = kClientTypeBeforeStart;
}

SessionRun DemoSession::Run(const std::function<void()>& arm, const std::function<bool()>& fired,
                            const std::function<void()>& disarm) {
  Reset();
  SessionRun run;
  // Leaks are counted as a difference, so blocks already alive before the run do not weigh in.
  const long live_before = OsAllocLiveBlocks();
  std::ostringstream out;
  std::ostringstream err;
  {
    host::HostCore host(folder_.Native(""));
    host.Attach(&FourDPackex);
    host::Interpreter interpreter(
        &host,
        [](host::HostCore* h, std::string* error) {
          if (h->Initialise().answered()) return true;
          *error = "the plug-in did not answer its initialisation";
          return false;
        },
        &out, &err);
    ::testing::internal::CaptureStdout();
    // Armed after host and interpreter are constructed, so that their construction lies outside
    // the fault.
    arm();
    for (size_t i = 0; i < lines_.size(); ++i) {
      const int number = static_cast<int>(i + 1);
      interpreter.RunLine(lines_[i], number);
      host::Statement s;
      std::string error;
      // Parsed again just to learn whether the line was a call. Other lines add no entry, so an
      // index into run.calls is not a line index.
      if (!host::ParseLine(lines_[i], &s, &error) || s.kind != host::StatementKind::kCall) continue;
      SessionCall call;
      call.line = number;
      call.command = s.command;
      if (s.has_target) {
        const host::Value* v = interpreter.Find(s.target.name);
        // Without a target that holds a long, the result keeps its default and tells nothing about
        // the answer.
        if (v != nullptr && v->kind == host::ValueKind::kLong) call.result = v->number;
      }
      call.faulted = fired();
      // Taken before the push, the size is this call's own index: a fault in the third recorded
      // call gives 2. Later calls do not overwrite it, and a negative value means that no fault
      // acted.
      if (call.faulted && run.first_faulted < 0)
        run.first_faulted = static_cast<int>(run.calls.size());
      run.calls.push_back(call);
    }
    // Disarmed inside the block, so the destructors of interpreter and host run without the fault.
    disarm();
    run.build_output = ::testing::internal::GetCapturedStdout();
  }
  run.dictionary_left_open = IsDictionaryOpen();
  // Closed before blocks are counted and the file is read; the flag taken above still reports that
  // the session left it open.
  if (run.dictionary_left_open) CloseDictionary();
  run.leaked_blocks = OsAllocLiveBlocks() - live_before;
  run.dictionary = folder_.ReadFile(std::string("Plugins/") + kDictionaryFileName);
  run.errors = err.str();
  run.output = out.str();
  return run;
}

// Calls after the faulted one are not compared, since their answers may follow from the failure. A
// failed ASSERT leaves just this function, so a sweep has to check HasFailure itself.
void ExpectSoundRun(const SessionRun& baseline, const SessionRun& run, const std::string& where,
                    const AllowedStatuses& allowed) {
  EXPECT_EQ(run.errors, "") << where;
  EXPECT_EQ(run.leaked_blocks, 0) << where << "blocks left behind";
  EXPECT_FALSE(run.dictionary_left_open) << where;
  // Equal counts are required before both lists are indexed together below.
  ASSERT_EQ(run.calls.size(), baseline.calls.size()) << where;
  const int f = run.first_faulted;
  ASSERT_GE(f, 0) << where << "the fault did not act";
  for (int i = 0; i < f; ++i) {
    EXPECT_EQ(run.calls[i].result, baseline.calls[i].result)
        << where << "line " << run.calls[i].line << " before the fault";
  }
  const SessionCall& call = run.calls[f];
  const std::set<int32_t> statuses = allowed(call.command);
  EXPECT_TRUE(call.result == baseline.calls[f].result || statuses.count(call.result) != 0)
      << where << "line " << call.line << " " << call.command << " answered " << call.result << " ("
      << baseline.calls[f].result << " without the fault)";
}

// Returns the first difference in words, or an empty string when the runs agree. Any message in
// the actual run counts as a difference, whatever the expected run printed.
std::string DifferenceFrom(const SessionRun& expected, const SessionRun& actual) {
  if (!actual.errors.empty()) return "messages: " + actual.errors;
  if (expected.calls.size() != actual.calls.size()) return "another number of calls";
  for (size_t i = 0; i < expected.calls.size(); ++i) {
    const SessionCall& e = expected.calls[i];
    const SessionCall& a = actual.calls[i];
    if (e.command != a.command || e.result != a.result) {
      return "line " + std::to_string(a.line) + " " + a.command + " answered " +
             std::to_string(a.result) + ", " + std::to_string(e.result) + " expected";
    }
  }
  if (expected.output != actual.output) return "other printed output";
  if (expected.build_output != actual.build_output) return "other lines of the dictionary build";
  if (expected.dictionary != actual.dictionary) return "another dictionary";
  return "";
}

}  // namespace korva::testing
