// Start-up: CmdStartup building the dictionary of 500 archives from its two sources, and CmdStartup
// with the dictionary there already; each followed by CmdShutdown outside the timed part. The
// plug-in runs in a host folder of its own, with the record commands' session shut down meanwhile.
//
// References, on the same files through file access: for the build, reading both sources whole and
// writing a file of their size (the bytes the build moves, without the work on them); for the
// start-up, reading the dictionary whole.
#include <fcntl.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "dictionary/dictionary.h"
#include "figures.h"
#include "fileaccess/fileio.h"
#include "fileaccess/filespec.h"
#include "host/hostcore.h"
#include "kdic/compile.h"
#include "kdic/files.h"
#include "kdic/schema.h"
#include "support/temp_folder.h"
#include "table.h"

extern "C" void KORVA_STDCALL FourDPackex(int32_t selector, void* block, void* data,
                                          int32_t* result);

namespace korva::bench {
namespace {

using host::Value;

constexpr int kArchives = 500;
constexpr char kDataSource[] = "DSKorva.kdic";
constexpr char kProgramSource[] = "KorvaDic.kdic";

// 500 archives of a text key, a number, a date, a description and an amount.
std::string Schema() {
  std::string text;
  char line[128];
  for (int i = 0; i < kArchives; ++i) {
    std::snprintf(line, sizeof line, "archive X%03d \"Archive %d\"\n", i, i);
    text += line;
    text +=
        "  field KEYF text 10 @0\n"
        "  field NUMF int 4 @10\n"
        "  field DATF date @14\n"
        "  field DESC text 40 @16\n"
        "  field AMNT decimal 8 @56\n"
        "  key KEYF\n"
        "  key NUMF\n"
        "end\n";
  }
  return text;
}

struct Startup {
  korva::testing::TempFolder folder;
  std::unique_ptr<host::HostCore> host;
  FAFileSpec exe{};
  std::string failure;
};

Startup& TheStartup() {
  static Startup s;
  static bool made = false;
  if (made) return s;
  made = true;
  if (!s.folder.ok()) {
    s.failure = "no temporary folder";
    return s;
  }
  s.folder.MakeFolder("Plugins");
  kdic::Schema schema;
  kdic::CompiledSources sources;
  std::vector<std::string> errors;
  std::string error;
  if (!kdic::ParseSchema(Schema(), "startup.kds", &schema, &errors) ||
      !kdic::CompileSchema(schema, &sources, &errors)) {
    s.failure = "the schema: " + (errors.empty() ? std::string() : errors[0]);
    return s;
  }
  if (!kdic::WriteSources(sources, s.folder.Native("Plugins"), &error)) {
    s.failure = error;
    return s;
  }
  FAPathToSpec(&s.exe, s.folder.Path("korva-host").c_str(), true);
  s.host = std::make_unique<host::HostCore>(s.folder.Native());
  s.host->Attach(&FourDPackex);
  if (!s.host->Initialise().answered()) s.failure = "the entry point did not initialise";
  return s;
}

std::string DictionaryPath(const Startup& s) {
  return s.folder.Native(std::string("Plugins/") + kDictionaryFileName);
}

// Standard output goes to /dev/null for its life: the build prints a line per archive.
class QuietOutput {
 public:
  QuietOutput() {
    std::fflush(stdout);
    saved_ = dup(STDOUT_FILENO);
    const int null = open("/dev/null", O_WRONLY);
    if (null >= 0) {
      dup2(null, STDOUT_FILENO);
      close(null);
    }
  }
  ~QuietOutput() {
    std::fflush(stdout);
    if (saved_ >= 0) {
      dup2(saved_, STDOUT_FILENO);
      close(saved_);
    }
  }
  QuietOutput(const QuietOutput&) = delete;
  QuietOutput& operator=(const QuietOutput&) = delete;

 private:
  int saved_ = -1;
};

// Builds the dictionary unless it is there: a start-up and a shut-down. REQUIRES: the command
// session is stopped and the executable's file specification is the startup folder's.
bool EnsureDictionary(Startup& s) {
  if (std::filesystem::exists(DictionaryPath(s))) return true;
  std::vector<Value> none;
  QuietOutput quiet;
  const bool ok = s.host->Call("CmdStartup", none).result == 0;
  s.host->Call("CmdShutdown", none);
  return ok && std::filesystem::exists(DictionaryPath(s));
}

void RunStartup(benchmark::State& state, bool build) {
  Startup& s = TheStartup();
  if (!s.failure.empty()) {
    state.SkipWithError(s.failure.c_str());
    return;
  }
  StopCommandSession();
  SetHostExecutableSpec(&s.exe);
  std::vector<Value> none;
  bool ok = build || EnsureDictionary(s);
  {
    QuietOutput quiet;
    for (auto _ : state) {
      if (build) {
        state.PauseTiming();
        std::filesystem::remove(DictionaryPath(s));
        state.ResumeTiming();
      }
      ok &= s.host->Call("CmdStartup", none).result == 0;
      state.PauseTiming();
      s.host->Call("CmdShutdown", none);
      state.ResumeTiming();
    }
  }
  ok &= std::filesystem::exists(DictionaryPath(s));
  RestartCommandSession();
  if (!ok) state.SkipWithError("a start-up failed");
}

// Reads the whole file at `path` through file access into `buffer`; the bytes read, or -1.
int64_t ReadWhole(const std::string& path, std::vector<uint8_t>* buffer) {
  FAFileSpec spec{};
  FAPathToSpec(&spec, path.c_str(), true);
  FAHandle* h = FAOpen(&spec, kFAOpenRead);
  if (h == nullptr) return -1;
  const int32_t size = FAGetSize(h);
  if (size < 0) {
    FAClose(h);
    return -1;
  }
  buffer->resize(static_cast<size_t>(size));
  const int32_t got = FARead(h, buffer->data(), size, kFAFromStart, 0);
  FAClose(h);
  return got == size ? size : -1;
}

void RunMoveSources(benchmark::State& state) {
  Startup& s = TheStartup();
  if (!s.failure.empty()) {
    state.SkipWithError(s.failure.c_str());
    return;
  }
  const std::string copy = s.folder.Native("sources.copy");
  FAFileSpec spec{};
  FAPathToSpec(&spec, copy.c_str(), true);
  std::vector<uint8_t> data, program;
  bool ok = true;
  for (auto _ : state) {
    ok &= ReadWhole(s.folder.Native(std::string("Plugins/") + kDataSource), &data) >= 0 &&
          ReadWhole(s.folder.Native(std::string("Plugins/") + kProgramSource), &program) >= 0;
    FADelete(&spec);
    ok &= FACreate(&spec, 0, 0) == kStatusOk;
    FAHandle* h = FAOpen(&spec, kFAOpenWrite);
    ok &= h != nullptr;
    if (h == nullptr) break;
    ok &= FAWrite(h, data.data(), static_cast<int32_t>(data.size()), kFAFromCurrent, 0) ==
          static_cast<int32_t>(data.size());
    ok &= FAWrite(h, program.data(), static_cast<int32_t>(program.size()), kFAFromCurrent, 0) ==
          static_cast<int32_t>(program.size());
    ok &= FAClose(h) == kStatusOk;
  }
  FADelete(&spec);
  if (!ok) state.SkipWithError("the copy failed");
}

void RunReadDictionary(benchmark::State& state) {
  Startup& s = TheStartup();
  if (!s.failure.empty()) {
    state.SkipWithError(s.failure.c_str());
    return;
  }
  if (!std::filesystem::exists(DictionaryPath(s))) {
    StopCommandSession();
    SetHostExecutableSpec(&s.exe);
    const bool made = EnsureDictionary(s);
    RestartCommandSession();
    if (!made) {
      state.SkipWithError("the dictionary could not be built");
      return;
    }
  }
  std::vector<uint8_t> bytes;
  bool ok = true;
  for (auto _ : state) ok &= ReadWhole(DictionaryPath(s), &bytes) > 0;
  if (!ok) state.SkipWithError("the read failed");
}

}  // namespace

void RegisterStartupFigures() {
  AddRun("startup/build", [](benchmark::State& s) { RunStartup(s, true); })->Repetitions(3);
  AddRun("startup/existing", [](benchmark::State& s) { RunStartup(s, false); })->Repetitions(3);
  AddRun("startup/move-sources", RunMoveSources)->Repetitions(3);
  AddRun("startup/read-dictionary", RunReadDictionary)->Repetitions(3);
  Figure build{"dictionary build, 500 archives (CmdStartup)",
               "reading both sources and writing their bytes",
               "startup/build",
               "startup/move-sources",
               Goal::kTimeInfo,
               0,
               "",
               ""};
  build.clock = Clock::kReal;
  AddFigure(build);
  Figure existing{"start-up with an existing dictionary (CmdStartup)",
                  "reading the dictionary whole",
                  "startup/existing",
                  "startup/read-dictionary",
                  Goal::kTimeInfo,
                  0,
                  "",
                  ""};
  existing.clock = Clock::kReal;
  AddFigure(existing);
}

}  // namespace korva::bench
