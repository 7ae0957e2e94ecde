// The record commands through the host ABI: the plug-in's entry point linked in, called by the
// host core in process, against the client-library stand-in; records of 1 KiB (a record text of
// 2,120 digits).
//
// Three kinds of call go through one HostCore, attached to one entry point that passes the
// commands to the plug-in and answers two selectors of its own:
//  - the command measured;
//  - the reference: an entry point that only reads the record text parameter (narrow and decode
//    into the record work buffer), so that a ratio says what a command costs beyond taking its
//    record in;
//  - the floor: the host core's own part of a call (the parameter record built, the text copied
//    in, compared with the caller's value after the call and freed), a call with the reference's
//    one parameter to an entry point that does nothing.
// The rows compare each command's time above the floor with the reference's time above it, so
// that a large shared floor cannot make a command look closer to its reference than it is. The
// floor keeps the reference's parameter and not the command's: the host core's handling of a
// command's further parameters (more texts to copy, compare and free, the replaced result text)
// is part of what a host pays for the command, and counting it in the floor would hide it.
//
// A row is the ratio of two differences of about a microsecond or less, so each command's run
// takes all three times itself, side by side: an iteration is a round of 64 floor calls, 64
// reference calls and 64 command calls, the order of the three blocks turning from round to
// round, each block timed by the processor time of the thread. A change of the machine's load or
// frequency during the run falls on the three alike, and all three see the same host core, the
// same plug-in state and the same heap. The clock read before and after each block costs every
// block the same, so it falls out of the differences (and adds a sixty-fourth of it to each time
// shown). The run's counters `floor`, `reference` and `command` are the seconds per call; the rows
// and the floor's own row read them (from the CmdGetFieldValue run for the floor's row). The runs
// command/floor and command/read-text time floor and reference alone, for a look at the host
// core's cost without the rest.
//
// Each command run also counts the plug-in's allocating calls (OsAlloc and its kin) per command
// call.
#include <fcntl.h>
#include <time.h>
#include <unistd.h>

#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include "dictionary/dictionary.h"
#include "entry/host.h"
#include "entry/marshal.h"
#include "entry/state.h"
#include "figures.h"
#include "fileaccess/filespec.h"
#include "host/hostcore.h"
#include "kdic/compile.h"
#include "kdic/files.h"
#include "kdic/schema.h"
#include "korva/ozr.h"
#include "ozr_control.h"
#include "platform/platform.h"
#include "support/temp_folder.h"
#include "table.h"
#include "testing/os_seam.h"

extern "C" void KORVA_STDCALL FourDPackex(int32_t selector, void* block, void* data,
                                          int32_t* result);

namespace korva::bench {
namespace {

using host::Value;

// One archive of 1024-byte records: a text key, a number, a date, and texts that fill the rest.
constexpr char kSchema[] = R"(archive BKRC "Bench records"
  field BKCO text 10 @0
  field BKNU int 4 @10
  field BKRS text 40 @14
  field BKDT date @54
  field BKT1 text 200 @56
  field BKT2 text 200 @256
  field BKT3 text 200 @456
  field BKT4 text 200 @656
  field BKT5 text 168 @856
  key BKCO
  record 1024
end
)";

constexpr int kRecords = 1000;

std::string KeyOf(int i) {
  char key[16];
  std::snprintf(key, sizeof key, "K%06d", i);
  return key;
}

std::u16string Wide(const std::string& s) {
  return std::u16string(s.begin(), s.end());
}

std::string Config(const std::string& schema_path) {
  std::string records = "[";
  for (int i = 1; i <= kRecords; ++i) {
    if (i > 1) records += ",";
    records += R"({"company": 1, "archive": "BKRC", "fields": {"BKCO": ")" + KeyOf(i) +
               R"(", "BKNU": ")" + std::to_string(i) +
               R"(", "BKRS": "Customer with a longer name", "BKDT": "15/03/25", "BKT1": "text"}})";
  }
  records += "]";
  return R"({"needs_user_name": false,
  "servers": [{"name": "S", "description": "d", "protocol": 1, "address": "10.0.0.1", "port": 1}],
  "companies": [{"number": 1, "name": "One"}],
  "schema": ")" +
         schema_path + R"(", "records": )" + records + "}";
}

// The selectors of the reference and the floor, outside the catalogue's 1 ... 24.
constexpr int32_t kReadTextSelector = 901;
constexpr int32_t kFloorSelector = 902;

// The reference and the floor as the host core sees them: one record text that is only read,
// checked by the host as the commands' parameters are.
constexpr host::ParamSpec kRecordParam[] = {
    {"record", host::ParamKind::kRecordText, host::ParamDirection::kIn, 0}};
constexpr host::CommandSpec kReadText = {kReadTextSelector, "ReadRecordText", kRecordParam, true};
constexpr host::CommandSpec kFloor = {kFloorSelector, "DoNothing", kRecordParam, true};

// Reads its text parameter 1 as a record into the record work buffer, and nothing else. What the
// commands know to be zero in the buffer stays true: only the record's own bytes are written.
void ReadRecordTextOnly(void* block, void* data, int32_t* result) {
  const HostParameters params{static_cast<void**>(block), result, data};
  int32_t length = kRecordWorkBufferSize;
  ReadRecordParameter(ReadTextParameter(params, 1), RecordWorkBuffer, &length);
  if (RecordWorkBufferZeroOf == RecordWorkBuffer && RecordWorkBufferZeroFrom < length) {
    RecordWorkBufferZeroFrom = length;
  }
  *result = length;
}

// The one entry point of the benchmark's host: the reference, the floor (answers as the
// reference does and reads nothing), and the plug-in for everything else.
void KORVA_STDCALL BenchEntry(int32_t selector, void* block, void* data, int32_t* result) {
  if (selector == kReadTextSelector) {
    ReadRecordTextOnly(block, data, result);
  } else if (selector == kFloorSelector) {
    *result = 1060;
  } else {
    FourDPackex(selector, block, data, result);
  }
}

// The started plug-in with a user logged in, made on first use; `failure` says why it is not.
struct Session {
  korva::testing::TempFolder folder;
  std::unique_ptr<host::HostCore> host;
  std::u16string record;  // the record text of K000001
  std::string failure;
  bool started = false;
};

Session& Fail(Session& s, const std::string& why) {
  s.failure = why;
  return s;
}

Session& TheSession() {
  static Session s;
  static bool made = false;
  if (made) return s;
  made = true;
  if (!s.folder.ok()) return Fail(s, "no temporary folder");
  s.folder.MakeFolder("Plugins");
  s.folder.WriteFile("bench.kds", kSchema);
  kdic::Schema schema;
  kdic::CompiledSources sources;
  std::vector<std::string> errors;
  std::string error;
  if (!kdic::ParseSchema(kSchema, "bench.kds", &schema, &errors) ||
      !kdic::CompileSchema(schema, &sources, &errors)) {
    return Fail(s, "the schema: " + (errors.empty() ? std::string() : errors[0]));
  }
  if (!kdic::WriteSources(sources, s.folder.Native("Plugins"), &error)) return Fail(s, error);
  FAFileSpec exe{};
  FAPathToSpec(&exe, s.folder.Path("korva-host").c_str(), true);
  SetHostExecutableSpec(&exe);
  if (OzrControlConfigure(Config(s.folder.Native("bench.kds")).c_str()) != OZR_STANDIN_OK) {
    return Fail(s, "the stand-in refused its configuration");
  }
  s.host = std::make_unique<host::HostCore>(s.folder.Native());
  s.host->Attach(&BenchEntry);
  if (!s.host->Initialise().answered()) return Fail(s, "the entry point did not initialise");
  std::vector<Value> none;
  // The start-up builds the dictionary and prints its lines; they are not part of the table.
  std::fflush(stdout);
  const int saved = dup(STDOUT_FILENO);
  const int null = open("/dev/null", O_WRONLY);
  if (null >= 0) dup2(null, STDOUT_FILENO);
  const int32_t started = s.host->Call("CmdStartup", none).result;
  std::fflush(stdout);
  if (saved >= 0) dup2(saved, STDOUT_FILENO);
  if (null >= 0) close(null);
  if (saved >= 0) close(saved);
  if (started != 0) return Fail(s, "the start-up failed");
  std::vector<Value> login = {Value::Text(u""), Value::Text(u""), Value::Long(0),
                              Value::Long(0x0A000001), Value::Long(1)};
  if (s.host->Call("CmdLogin", login).result != 0) return Fail(s, "the log-in failed");
  std::vector<Value> read = {Value::Long(1), Value::Text(u"BKRC"), Value::Long(1),
                             Value::Text(Wide(KeyOf(1))), Value::Text(u"")};
  const int32_t status = s.host->Call("CmdReadRecord", read).result;
  if (status != 0) return Fail(s, "CmdReadRecord answered " + std::to_string(status));
  s.record = read[4].text;
  s.started = true;
  return s;
}

// The catalogue's entry of a command (the host checks its parameters as for any host's call).
const host::CommandSpec& Command(std::string_view name) {
  return *host::FindCommand(name);
}

// The processor time of the calling thread, in seconds.
double ThreadSeconds() {
  timespec ts{};
  clock_gettime(CLOCK_THREAD_CPUTIME_ID, &ts);
  return static_cast<double>(ts.tv_sec) + static_cast<double>(ts.tv_nsec) * 1e-9;
}

// The session, or nullptr after telling `state` why there is none.
Session* Started(benchmark::State& state) {
  Session& s = TheSession();
  if (s.failure.empty() && !s.started) RestartCommandSession();
  if (!s.failure.empty()) {
    state.SkipWithError(s.failure.c_str());
    return nullptr;
  }
  return &s;
}

// Runs one call of `command` with the record text alone, once an iteration (the floor and the
// reference timed on their own).
void RunRecordCall(benchmark::State& state, const host::CommandSpec& command) {
  Session* s = Started(state);
  if (s == nullptr) return;
  std::vector<Value> args = {Value::Text(s->record)};
  bool ok = true;
  for (auto _ : state) ok &= s->host->Call(command, args).result == 1060;
  if (!ok) state.SkipWithError("a call did not answer as expected");
}

// The calls of each kind in one block of a round.
constexpr int kCallsPerBlock = 64;

// Time a command call spent outside the measure (a scan closed and opened again), in seconds of
// the thread's processor time, and the plug-in's allocations made there.
struct Untimed {
  double seconds = 0;
  long allocations = 0;
};

// Measures `call` (one command call: returns whether it answered as expected) against the floor
// and the reference, in rounds of three blocks as the header says. Counters: seconds per call of
// each kind, and the plug-in's allocations per command call.
template <typename Call>
void Measure(benchmark::State& state, Call call) {
  Session* s = Started(state);
  if (s == nullptr) return;
  std::vector<Value> floor_args = {Value::Text(s->record)};
  std::vector<Value> reference_args = {Value::Text(s->record)};
  double spent[3] = {0, 0, 0};  // floor, reference, command
  long allocations = 0;
  long rounds = 0;
  bool ok = true;
  for (auto _ : state) {
    for (int b = 0; b < 3; ++b) {
      const int kind = static_cast<int>((rounds + b) % 3);
      Untimed untimed;
      const long allocations_before = OsFaultAllocCount();
      const double start = ThreadSeconds();
      for (int i = 0; i < kCallsPerBlock; ++i) {
        if (kind == 0) {
          ok &= s->host->Call(kFloor, floor_args).result == 1060;
        } else if (kind == 1) {
          ok &= s->host->Call(kReadText, reference_args).result == 1060;
        } else {
          ok &= call(*s, &untimed);
        }
      }
      spent[kind] += ThreadSeconds() - start - untimed.seconds;
      if (kind == 2) allocations += OsFaultAllocCount() - allocations_before - untimed.allocations;
    }
    ++rounds;
  }
  if (!ok) state.SkipWithError("a call did not answer as expected");
  const double calls = static_cast<double>(rounds) * kCallsPerBlock;
  if (calls == 0) return;
  state.counters["floor"] = spent[0] / calls;
  state.counters["reference"] = spent[1] / calls;
  state.counters["command"] = spent[2] / calls;
  state.counters["allocations"] = static_cast<double>(allocations) / calls;
}

void RunGetField(benchmark::State& state) {
  const host::CommandSpec& cmd = Command("CmdGetFieldValue");
  std::vector<Value> args = {Value::Text(u""), Value::Text(u"BKRS"), Value::Text(u"")};
  bool set = false;
  Measure(state, [&](Session& s, Untimed*) {
    if (!set) args[0] = Value::Text(s.record), set = true;
    return s.host->Call(cmd, args).result == 0;
  });
}

void RunSetField(benchmark::State& state) {
  const host::CommandSpec& cmd = Command("CmdSetFieldValue");
  std::vector<Value> args = {Value::Text(u""), Value::Text(u"BKRS"),
                             Value::Text(u"Another customer")};
  bool set = false;
  Measure(state, [&](Session& s, Untimed*) {
    if (!set) args[0] = Value::Text(s.record), set = true;
    return s.host->Call(cmd, args).result == 0;
  });
}

void RunReadRecord(benchmark::State& state) {
  const host::CommandSpec& cmd = Command("CmdReadRecord");
  std::vector<Value> args = {Value::Long(1), Value::Text(u"BKRC"), Value::Long(1),
                             Value::Text(Wide(KeyOf(500))), Value::Text(u"")};
  Measure(state, [&](Session& s, Untimed*) { return s.host->Call(cmd, args).result == 0; });
}

// Walks the archive in key order; at its end the scan is closed and opened again, outside the
// measure.
void RunScanNext(benchmark::State& state) {
  const host::CommandSpec& cmd = Command("CmdScanNext");
  std::vector<Value> scan = {Value::Long(1), Value::Text(u"BKRC"), Value::Long(1),
                             Value::Text(u"")};
  bool open = false;
  auto reopen = [&](Session& s) {
    if (open) {
      std::vector<Value> close = {scan[3]};
      s.host->Call("CmdScanClose", close);
    }
    scan[3] = Value::Text(u"");
    open = s.host->Call("CmdScanOpen", scan).result == 0;
    return open;
  };
  std::vector<Value> next = {Value::Text(u"")};
  auto untimed_reopen = [&](Session& s, Untimed* untimed) {
    const double start = ThreadSeconds();
    state.PauseTiming();
    const long before = OsFaultAllocCount();
    const bool reopened = reopen(s);
    next[0] = scan[3];
    untimed->allocations += OsFaultAllocCount() - before;
    state.ResumeTiming();
    untimed->seconds += ThreadSeconds() - start;
    return reopened;
  };
  Measure(state, [&](Session& s, Untimed* untimed) {
    if (!open && !untimed_reopen(s, untimed)) return false;
    const int32_t status = s.host->Call(cmd, next).result;
    if (status == 1) return true;
    return untimed_reopen(s, untimed) && status < 0;
  });
  if (open) {
    std::vector<Value> close = {next[0]};
    TheSession().host->Call("CmdScanClose", close);
  }
}

}  // namespace

void StopCommandSession() {
  Session& s = TheSession();
  if (s.failure.empty() && s.started) {
    std::vector<Value> none;
    s.host->Call("CmdShutdown", none);
    s.started = false;
  }
}

void RestartCommandSession() {
  Session& s = TheSession();
  if (!s.failure.empty() || s.started) return;
  FAFileSpec exe{};
  FAPathToSpec(&exe, s.folder.Path("korva-host").c_str(), true);
  SetHostExecutableSpec(&exe);
  std::vector<Value> none;
  std::vector<Value> login = {Value::Text(u""), Value::Text(u""), Value::Long(0),
                              Value::Long(0x0A000001), Value::Long(1)};
  if (s.host->Call("CmdStartup", none).result != 0 || s.host->Call("CmdLogin", login).result != 0) {
    s.failure = "the session could not be started again";
    return;
  }
  s.started = true;
}

void RegisterCommandFigures() {
  AddRun("command/read-text", [](benchmark::State& s) {
    RunRecordCall(s, kReadText);
  })->Repetitions(5);
  AddRun("command/floor", [](benchmark::State& s) { RunRecordCall(s, kFloor); })->Repetitions(5);
  struct Command {
    const char* name;
    const char* run;
    void (*body)(benchmark::State&);
    bool target;
  };
  const Command commands[] = {
      {"CmdGetFieldValue", "command/get-field", RunGetField, true},
      {"CmdSetFieldValue", "command/set-field", RunSetField, false},
      {"CmdReadRecord", "command/read-record", RunReadRecord, false},
      {"CmdScanNext", "command/scan-next", RunScanNext, false},
  };
  // The floor against the reference, as the CmdGetFieldValue run measured them side by side.
  Figure floor_row{"host-core floor (a command doing nothing), 1 KiB record text",
                   "reading the record text alone",
                   commands[0].run,
                   commands[0].run,
                   Goal::kTimeInfo,
                   0,
                   "",
                   ""};
  floor_row.subject_time_counter = "floor";
  floor_row.reference_time_counter = "reference";
  AddFigure(floor_row);
  for (const Command& c : commands) {
    AddRun(c.run, c.body)->Repetitions(5);
    Figure row{std::string(c.name) + ", 1 KiB record, above the floor",
               "reading the record text alone, above the floor",
               c.run,
               c.run,
               c.target ? Goal::kTimeAtMost : Goal::kTimeInfo,
               2.0,
               "",
               ""};
    row.floor_run = c.run;
    row.subject_time_counter = "command";
    row.reference_time_counter = "reference";
    row.floor_time_counter = "floor";
    AddFigure(row);
    AddFigure({std::string(c.name) + ", allocations per call", "-", c.run, "", Goal::kCountAtMost,
               1.0, "allocations", ""});
  }
}

}  // namespace korva::bench
