// The record commands through the host ABI: the plug-in's entry point linked in, called by the
// host core in process, against the client-library stand-in; records of 1 KiB (a record text of
// 2,120 digits). The reference is a call through the same host core to an entry point that only
// reads the record text parameter (narrow and decode into the record work buffer), so that a
// ratio says what a command costs beyond taking its record in.
//
// The host core's own part of every call (the parameter records built, the texts copied in and
// checked after the call) is the floor: a call through the same host core, with the reference's
// parameter, to an entry point that does nothing. The rows compare each command's time above the
// floor with the reference's time above it, so that a large shared floor cannot make a command
// look closer to its reference than it is.
//
// Each run also counts the plug-in's allocating calls (OsAlloc and its kin) per command.
#include <fcntl.h>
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

// The reference as the host core sees it: one record text that is only read, checked by the host
// as the commands' parameters are.
constexpr host::ParamSpec kReadTextParams[] = {
    {"record", host::ParamKind::kRecordText, host::ParamDirection::kIn, 0}};
constexpr host::CommandSpec kReadText = {1, "ReadRecordText", kReadTextParams, true};

// Reads its text parameter 1 as a record into the record work buffer, and nothing else.
void KORVA_STDCALL ReadRecordTextOnly(int32_t, void* block, void* data, int32_t* result) {
  const HostParameters params{static_cast<void**>(block), result, data};
  int32_t length = kRecordWorkBufferSize;
  ReadRecordParameter(ReadTextParameter(params, 1), RecordWorkBuffer, &length);
  *result = length;
}

// Answers as ReadRecordTextOnly does and reads nothing: the host core's floor.
void KORVA_STDCALL DoNothing(int32_t, void*, void*, int32_t* result) {
  *result = 1060;
}

// The started plug-in with a user logged in, made on first use; `failure` says why it is not.
struct Session {
  korva::testing::TempFolder folder;
  std::unique_ptr<host::HostCore> host;
  std::unique_ptr<host::HostCore> probe;
  std::unique_ptr<host::HostCore> floor;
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
  s.host->Attach(&FourDPackex);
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
  s.probe = std::make_unique<host::HostCore>(s.folder.Native());
  s.probe->Attach(&ReadRecordTextOnly);
  s.floor = std::make_unique<host::HostCore>(s.folder.Native());
  s.floor->Attach(&DoNothing);
  return s;
}

// The catalogue's entry of a command (the host checks its parameters as for any host's call).
const host::CommandSpec& Command(std::string_view name) {
  return *host::FindCommand(name);
}

// Runs `call` once an iteration; counts the plug-in's allocating calls per iteration. A call that
// does work of its own outside the timed part (state.PauseTiming) takes `uncounted` the
// allocations made there.
template <typename Call>
void Measure(benchmark::State& state, Call call) {
  Session& s = TheSession();
  if (s.failure.empty() && !s.started) RestartCommandSession();
  if (!s.failure.empty()) {
    state.SkipWithError(s.failure.c_str());
    return;
  }
  long allocations = 0;
  bool ok = true;
  for (auto _ : state) {
    long uncounted = 0;
    const long before = OsFaultAllocCount();
    ok &= call(s, &uncounted);
    allocations += OsFaultAllocCount() - before - uncounted;
  }
  if (!ok) state.SkipWithError("a call did not answer as expected");
  state.counters["allocations"] =
      benchmark::Counter(static_cast<double>(allocations), benchmark::Counter::kAvgIterations);
}

void RunReadText(benchmark::State& state) {
  std::vector<Value> args = {Value::Text(u"")};
  bool set = false;
  Measure(state, [&](Session& s, long*) {
    if (!set) args[0] = Value::Text(s.record), set = true;
    return s.probe->Call(kReadText, args).result == 1060;
  });
}

void RunFloor(benchmark::State& state) {
  std::vector<Value> args = {Value::Text(u"")};
  bool set = false;
  Measure(state, [&](Session& s, long*) {
    if (!set) args[0] = Value::Text(s.record), set = true;
    return s.floor->Call(kReadText, args).result == 1060;
  });
}

void RunGetField(benchmark::State& state) {
  const host::CommandSpec& cmd = Command("CmdGetFieldValue");
  std::vector<Value> args = {Value::Text(u""), Value::Text(u"BKRS"), Value::Text(u"")};
  bool set = false;
  Measure(state, [&](Session& s, long*) {
    if (!set) args[0] = Value::Text(s.record), set = true;
    return s.host->Call(cmd, args).result == 0;
  });
}

void RunSetField(benchmark::State& state) {
  const host::CommandSpec& cmd = Command("CmdSetFieldValue");
  std::vector<Value> args = {Value::Text(u""), Value::Text(u"BKRS"),
                             Value::Text(u"Another customer")};
  bool set = false;
  Measure(state, [&](Session& s, long*) {
    if (!set) args[0] = Value::Text(s.record), set = true;
    return s.host->Call(cmd, args).result == 0;
  });
}

void RunReadRecord(benchmark::State& state) {
  const host::CommandSpec& cmd = Command("CmdReadRecord");
  std::vector<Value> args = {Value::Long(1), Value::Text(u"BKRC"), Value::Long(1),
                             Value::Text(Wide(KeyOf(500))), Value::Text(u"")};
  Measure(state, [&](Session& s, long*) { return s.host->Call(cmd, args).result == 0; });
}

// Walks the archive in key order; at its end the scan is closed and opened again, outside the
// timed part.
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
  // Reopens outside the timed and counted part.
  auto untimed_reopen = [&](Session& s, long* uncounted) {
    state.PauseTiming();
    const long before = OsFaultAllocCount();
    const bool reopened = reopen(s);
    next[0] = scan[3];
    *uncounted += OsFaultAllocCount() - before;
    state.ResumeTiming();
    return reopened;
  };
  Measure(state, [&](Session& s, long* uncounted) {
    if (!open && !untimed_reopen(s, uncounted)) return false;
    const int32_t status = s.host->Call(cmd, next).result;
    if (status == 1) return true;
    return untimed_reopen(s, uncounted) && status < 0;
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
  AddRun("command/read-text", RunReadText)->Repetitions(5);
  AddRun("command/floor", RunFloor)->Repetitions(5);
  AddFigure({"host-core floor (a command doing nothing), 1 KiB record text",
             "reading the record text alone", "command/floor", "command/read-text",
             Goal::kTimeInfo, 0, "", ""});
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
  for (const Command& c : commands) {
    AddRun(c.run, c.body)->Repetitions(5);
    Figure row{std::string(c.name) + ", 1 KiB record, above the floor",
               "reading the record text alone, above the floor",
               c.run,
               "command/read-text",
               c.target ? Goal::kTimeAtMost : Goal::kTimeInfo,
               2.0,
               "",
               ""};
    row.floor_run = "command/floor";
    AddFigure(row);
    AddFigure({std::string(c.name) + ", allocations per call", "-", c.run, "", Goal::kCountAtMost,
               1.0, "allocations", ""});
  }
}

}  // namespace korva::bench
