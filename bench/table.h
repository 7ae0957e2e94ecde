// The figures of run-bench: each row of its table compares one measured run with a reference run
// of the same process on the same data, and says whether the row's target is met.
//
// A bench file registers its Google Benchmark runs with AddRun and describes the rows built from
// them with AddFigure; run-bench runs everything and prints the table. A row whose subsystem is
// not in the build yet is added with `not_yet` set and no runs behind it, so the table says so
// instead of showing a figure.
#pragma once

#include <benchmark/benchmark.h>

#include <functional>
#include <map>
#include <ostream>
#include <string>
#include <vector>

namespace korva::bench {

enum class Goal {
  // ratio = time(subject) / time(reference); met when ratio <= target.
  kTimeAtMost,
  // ratio = time(reference) / time(subject), the subject's speed-up; met when ratio >= target.
  kSpeedAtLeast,
  // value = counter of the subject; met when value <= target. No reference run.
  kCountAtMost,
  // ratio = counter of the subject / the same counter of the reference; met when ratio <= target.
  kCountRatioAtMost,
  // ratio = time(subject) / time(reference), shown without a target.
  kTimeInfo,
  // How the cost per operation grows from a smaller size to a larger one, ours against the
  // reference's: ratio = growth(subject) / growth(reference), where growth = cost per operation
  // of the larger run / that of the smaller run (the `_base_run`s); met when ratio <= target.
  kGrowthAtMost,
  // the counter of the subject and of the reference, and their ratio, shown without a target.
  kCountRatioInfo,
};

// Which time a figure compares: the processor time of the benchmark's thread (for work that
// computes; less disturbed by other processes of a busy machine) or the elapsed time (for work
// that waits on the disk).
enum class Clock { kCpu, kReal };

struct Figure {
  std::string what;       // first column: what is measured
  std::string reference;  // second column: against what, in words
  std::string subject_run;
  std::string reference_run;  // empty for kCountAtMost
  Goal goal = Goal::kTimeAtMost;
  double target = 0;
  std::string counter;  // the user counter the count goals read
  std::string not_yet;  // non-empty: the row shows "not yet: needs <not_yet>" and nothing runs
  Clock clock = Clock::kCpu;
  // kTimeAtMost and kTimeInfo: a run of the same path doing no work (a command that does nothing,
  // through the same host core). When set, the times compared are each run's time above it.
  std::string floor_run = "";
  // kTimeAtMost and kTimeInfo: when set, the time of the subject (reference, floor) is that
  // counter of its run, in seconds per operation, instead of the run's own time. For a run that
  // times subject, reference and floor side by side in one loop, naming itself as all three runs.
  std::string subject_time_counter = "";
  std::string reference_time_counter = "";
  std::string floor_time_counter = "";
  // kGrowthAtMost: the smaller runs, and the operations of a larger run per operation of a
  // smaller one (the times are per whole run).
  std::string subject_base_run = "";
  std::string reference_base_run = "";
  double operations_ratio = 1;
};

// What one run gave: the medians over its repetitions of the processor and the elapsed time per
// iteration (seconds) and of its counters, and the message of a run that skipped itself.
struct RunResult {
  double cpu_seconds = 0;
  double real_seconds = 0;
  std::map<std::string, double> counters;
  std::string skipped;
  int repetitions = 0;
};

// Registers a Google Benchmark run under `name` (also the key the figures use).
benchmark::internal::Benchmark* AddRun(const std::string& name,
                                       std::function<void(benchmark::State&)> body);

void AddFigure(Figure figure);

// The message a run gives to SkipWithError when what it measures is not available yet; the row
// then reads "not yet: needs <what>".
std::string NotYet(const std::string& what);

// One row of the table, evaluated.
struct Row {
  std::string what, reference, ratio, target, met;
};

// Evaluates every figure against the results (keyed by run name).
std::vector<Row> EvaluateFigures(const std::map<std::string, RunResult>& results);

// Prints the rows aligned in columns, and as a Markdown table when `markdown` is set.
void PrintTable(const std::vector<Row>& rows, std::ostream& out, bool markdown);

}  // namespace korva::bench
