// run-bench: runs every benchmark of bench/ and prints the table of figures, each a ratio against
// a reference run in this same process on the same data.
//
//   run-bench [--markdown] [--plot FILE.svg] [Google Benchmark flags, e.g. --benchmark_filter=hex]
//
// The machine is named at the top, the Google Benchmark output follows, the table comes last
// (with --markdown also as a Markdown table, as bench/README.md keeps it). Each run is repeated
// (5 times for the short ones) and a figure uses the median of each run's repetitions. --plot
// draws the B-tree runs' cost per operation against the number of keys into an SVG file.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstring>
#include <fstream>
#include <iostream>
#include <map>
#include <string>
#include <vector>

#include "figures.h"
#include "plot.h"
#include "table.h"

namespace korva::bench {
namespace {

// The console output of Google Benchmark, and the results the table is made of.
class CollectingReporter : public benchmark::ConsoleReporter {
 public:
  void ReportRuns(const std::vector<Run>& runs) override {
    benchmark::ConsoleReporter::ReportRuns(runs);
    for (const Run& run : runs) {
      if (run.run_type != Run::RT_Iteration) continue;
      Collected& c = collected_[run.run_name.function_name];
      if (run.error_occurred) {
        c.skipped = run.error_message;
        continue;
      }
      if (run.iterations > 0) {
        const double n = static_cast<double>(run.iterations);
        c.real.push_back(run.real_accumulated_time / n);
        c.cpu.push_back(run.cpu_accumulated_time / n);
      }
      for (const auto& [name, counter] : run.counters) c.counters[name].push_back(counter.value);
    }
  }

  std::map<std::string, RunResult> Results() const {
    std::map<std::string, RunResult> results;
    for (const auto& [name, c] : collected_) {
      RunResult r;
      r.skipped = c.skipped;
      for (const auto& [counter, values] : c.counters) r.counters[counter] = Median(values);
      r.repetitions = static_cast<int>(c.real.size());
      if (!c.real.empty()) {
        r.real_seconds = Median(c.real);
        r.cpu_seconds = Median(c.cpu);
      } else if (r.skipped.empty()) {
        r.skipped = "no result";
      }
      results[name] = r;
    }
    return results;
  }

 private:
  static double Median(std::vector<double> s) {
    std::sort(s.begin(), s.end());
    return s.size() % 2 ? s[s.size() / 2] : (s[s.size() / 2 - 1] + s[s.size() / 2]) / 2;
  }

  struct Collected {
    std::vector<double> real, cpu;
    std::map<std::string, std::vector<double>> counters;
    std::string skipped;
  };
  std::map<std::string, Collected> collected_;
};

// "model name" of /proc/cpuinfo, or empty.
std::string ProcessorName() {
  std::ifstream in("/proc/cpuinfo");
  std::string line;
  while (std::getline(in, line)) {
    if (line.rfind("model name", 0) == 0) {
      size_t colon = line.find(':');
      if (colon != std::string::npos) return line.substr(colon + 2);
    }
  }
  return "";
}

void PrintMachine(std::ostream& out) {
  const benchmark::CPUInfo& cpu = benchmark::CPUInfo::Get();
  std::string name = ProcessorName();
  out << "machine: " << (name.empty() ? "unknown processor" : name) << ", " << cpu.num_cpus
      << " CPUs at " << static_cast<long>(cpu.cycles_per_second / 1e6) << " MHz";
  for (const benchmark::CPUInfo::CacheInfo& cache : cpu.caches) {
    out << ", L" << cache.level << (cache.type == "Instruction" ? "i " : " ") << cache.size / 1024
        << " KiB";
  }
  out << "\ncompiler: "
#if defined(__clang__)
      << "clang " << __clang_version__
#elif defined(__GNUC__)
      << "g++ " << __VERSION__
#endif
      << "\n";
}

}  // namespace
}  // namespace korva::bench

int main(int argc, char** argv) {
  using namespace korva::bench;
  bool markdown = false;
  std::string plot;
  // The repetitions of all runs are interleaved in random order by default, so that a change in
  // the machine's load during the run falls on a figure's subject and reference alike. Flags given
  // on the command line come later and win.
  static char interleave[] = "--benchmark_enable_random_interleaving=true";
  std::vector<char*> args = {argv[0], interleave};
  for (int i = 1; i < argc; ++i) {
    if (std::strcmp(argv[i], "--markdown") == 0) {
      markdown = true;
    } else if (std::strcmp(argv[i], "--plot") == 0) {
      if (i + 1 == argc) {
        std::cerr << "run-bench: --plot needs a file name\n";
        return 2;
      }
      plot = argv[++i];
    } else {
      args.push_back(argv[i]);
    }
  }
  int count = static_cast<int>(args.size());
  benchmark::Initialize(&count, args.data());
  if (benchmark::ReportUnrecognizedArguments(count, args.data())) return 2;

  PrintMachine(std::cout);
  RegisterHexFigures();
  RegisterCommandFigures();
  RegisterBtreeFigures();
  RegisterStoredFileFigures();
  RegisterCommitFigures();
  RegisterServedFigures();
  RegisterStartupFigures();

  CollectingReporter reporter;
  benchmark::RunSpecifiedBenchmarks(&reporter);
  benchmark::Shutdown();

  std::vector<Row> rows = EvaluateFigures(reporter.Results());
  std::cout << "\n";
  PrintTable(rows, std::cout, false);
  if (markdown) {
    std::cout << "\n";
    PrintTable(rows, std::cout, true);
  }
  if (!plot.empty()) {
    if (!WriteBtreePlot(reporter.Results(), plot)) {
      std::cerr << "run-bench: no B-tree plot in " << plot
                << " (no B-tree run measured, or the file cannot be written)\n";
      return 1;
    }
    std::cout << "\nThe B-tree plot: " << plot << "\n";
  }
  return 0;
}
