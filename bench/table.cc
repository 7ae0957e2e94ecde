/*
 * Collects the declared figures in one process-wide list and, once the runs have been measured,
 * turns each into a row of finished text. Figures and results meet only through the run name, the
 * key of the results map. Evaluation first looks for a reason a row cannot be computed, and only
 * rows without one go on to the arithmetic. Rows keep the order in which figures were added, and
 * printing needs nothing but the rows. The list has no lock, so adding and evaluating must not
 * overlap in different threads.
 */
#include "table.h"

#include <algorithm>
#include <cstdio>
#include <utility>

namespace korva::bench {
namespace {

// The list is built on the first call, so a static initialiser in another source file can add a
// figure whatever the initialisation order.
std::vector<Figure>& Figures() {
  static std::vector<Figure> figures;
  return figures;
}

const char kNotYetPrefix[] = "not yet: needs ";

// `format` must hold exactly one conversion for a double. Results longer than 63 characters are
// cut.
std::string Format(const char* format, double value) {
  char text[64];
  std::snprintf(text, sizeof text, format, value);
  return text;
}

// A time in the unit that keeps it between 1 and 1000: "38.1 ns", "2.41 ms".
std::string Duration(double seconds) {
  const char* units[] = {"s", "ms", "us", "ns"};
  int u = 0;
  // Stops at ns even when the value is still below 1. 0.00241 s takes one step and gives "2.41
  // ms"; 0 ends as "0.00 ns".
  while (u < 3 && seconds < 1.0) {
    seconds *= 1000;
    ++u;
  }
  return Format(seconds < 10 ? "%.2f " : seconds < 100 ? "%.1f " : "%.0f ", seconds) + units[u];
}

// "2", "0.5", "100": a target without trailing zeros.
std::string Number(double value) {
  // The fixed two decimals guarantee a point, which stops the loop from eating zeros of the whole
  // part: 100 goes "100.00", "100.", "100". Further decimals are rounded away.
  std::string text = Format("%.2f", value);
  while (text.back() == '0') text.pop_back();
  if (text.back() == '.') text.pop_back();
  return text;
}

// A trailing "x" marks a target that is a ratio; kCountAtMost compares a plain count and so has
// none.
std::string TargetText(const Figure& f) {
  switch (f.goal) {
    case Goal::kTimeAtMost:
      return "time <= " + Number(f.target) + "x";
    case Goal::kSpeedAtLeast:
      return "speed >= " + Number(f.target) + "x";
    case Goal::kCountAtMost:
      return f.counter + " <= " + Number(f.target);
    case Goal::kCountRatioAtMost:
      return f.counter + " <= " + Number(f.target) + "x";
    case Goal::kTimeInfo:
    case Goal::kCountRatioInfo:
      return "-";
    case Goal::kGrowthAtMost:
      return "growth <= " + Number(f.target) + "x the reference's";
  }
  return "-";
}

// The reason a row cannot be evaluated, or empty.
std::string Missing(const Figure& f, const std::map<std::string, RunResult>& results) {
  // Comes first because such a figure has no runs behind it and would otherwise read "not run".
  if (!f.not_yet.empty()) return kNotYetPrefix + f.not_yet;
  for (const std::string* name : {&f.subject_run, &f.reference_run, &f.floor_run,
                                  &f.subject_base_run, &f.reference_base_run}) {
    // An empty name means the figure does not use that run, which is no reason to hold the row
    // back.
    if (name->empty()) continue;
    auto it = results.find(*name);
    if (it == results.end()) return "not run";
    if (!it->second.skipped.empty()) return it->second.skipped;
  }
  const std::pair<const std::string*, const std::string*> timed[] = {
      {&f.subject_run, &f.subject_time_counter},
      {&f.reference_run, &f.reference_time_counter},
      {&f.floor_run, &f.floor_time_counter}};
  for (const auto& [run, time_counter] : timed) {
    if (time_counter->empty() || run->empty()) continue;
    // at() cannot throw here, since the loop above has found every named run.
    if (results.at(*run).counters.count(*time_counter) == 0) return "no counter " + *time_counter;
  }
  return "";
}

}  // namespace

benchmark::internal::Benchmark* AddRun(const std::string& name,
                                       std::function<void(benchmark::State&)> body) {
  // The lambda holds its own copy of `body`, because the benchmark runs long after this call has
  // returned.
  return benchmark::RegisterBenchmark(name.c_str(),
                                      [body](benchmark::State& state) { body(state); });
}

void AddFigure(Figure figure) {
  Figures().push_back(std::move(figure));
}

std::string NotYet(const std::string& what) {
  return kNotYetPrefix + what;
}

std::vector<Row> EvaluateFigures(const std::map<std::string, RunResult>& results) {
  std::vector<Row> rows;
  for (const Figure& f : Figures()) {
    Row row{f.what, f.reference, "", TargetText(f), ""};
    std::string missing = Missing(f, results);
    if (!missing.empty()) {
      row.ratio = missing;
      // The verdict is "not yet" for whatever reason is shown, including "not run" and a missing
      // time counter.
      row.met = f.goal == Goal::kTimeInfo || f.goal == Goal::kCountRatioInfo ? "-" : "not yet";
      rows.push_back(row);
      continue;
    }
    const RunResult& subject = results.at(f.subject_run);
    // Null for a figure without a reference run. Both count ratio goals dereference it, so their
    // figures must name one.
    const RunResult* reference = f.reference_run.empty() ? nullptr : &results.at(f.reference_run);
    double ratio = 0;
    bool met = false;
    auto counter = [&f](const RunResult& r, double* value) {
      auto it = r.counters.find(f.counter);
      if (it == r.counters.end()) return false;
      *value = it->second;
      return true;
    };
    // An unnamed run counts as 0 seconds, so these times can be read before the switch for every
    // goal, including those that ignore them.
    auto seconds = [&f, &results](const std::string& run, const std::string& time_counter = "") {
      if (run.empty()) return 0.0;
      const RunResult& r = results.at(run);
      if (!time_counter.empty()) {
        auto it = r.counters.find(time_counter);
        return it == r.counters.end() ? 0.0 : it->second;
      }
      return f.clock == Clock::kCpu ? r.cpu_seconds : r.real_seconds;
    };
    const double floor_seconds = seconds(f.floor_run, f.floor_time_counter);
    const double subject_seconds = seconds(f.subject_run, f.subject_time_counter);
    const double reference_seconds = seconds(f.reference_run, f.reference_time_counter);
    switch (f.goal) {
      case Goal::kTimeAtMost:
      case Goal::kTimeInfo:
        if (!f.floor_run.empty()) {
          // Each above the floor; a reference at or below it leaves nothing to compare.
          const double ours = subject_seconds - floor_seconds;
          const double theirs = reference_seconds - floor_seconds;
          // With 5 ms against 3 ms and a floor of 1 ms, the ratio is 4 / 2 = 2.00x. The 1e9
          // exceeds any realistic target, so the row fails.
          ratio = theirs > 0 ? ours / theirs : 1e9;
          met = ratio <= f.target;
          row.ratio = "time above the floor " + Format("%.2fx", ratio) + " (" + Duration(ours) +
                      " vs " + Duration(theirs) + "; floor " + Duration(floor_seconds) + ")";
          break;
        }
        ratio = subject_seconds / reference_seconds;
        met = ratio <= f.target;
        row.ratio = "time " + Format("%.2fx", ratio) + " (" + Duration(subject_seconds) + " vs " +
                    Duration(reference_seconds) + ")";
        break;
      case Goal::kGrowthAtMost: {
        // Runs of 12 ms and 1 ms with 10 times the operations give 12 / 1 / 10 = 1.20x.
        // `operations_ratio` cancels out of `ratio`, so it changes the growths shown but not the
        // verdict.
        const double ours =
            subject_seconds / seconds(f.subject_base_run) / f.operations_ratio;
        const double theirs =
            reference_seconds / seconds(f.reference_base_run) / f.operations_ratio;
        ratio = ours / theirs;
        met = ratio <= f.target;
        row.ratio = "growth " + Format("%.2fx", ours) + " vs " + Format("%.2fx", theirs);
        break;
      }
      case Goal::kSpeedAtLeast:
        // Inverted against the time goals, so larger is better: 2 ms against 10 ms is 5.00x.
        ratio = reference_seconds / subject_seconds;
        met = ratio >= f.target;
        row.ratio = "speed " + Format("%.2fx", ratio) + " (" + Duration(subject_seconds) + " vs " +
                    Duration(reference_seconds) + ")";
        break;
      case Goal::kCountAtMost:
        // `met` stays false here, so a missing counter ends as "NO", not "not yet".
        if (!counter(subject, &ratio)) {
          row.ratio = "no counter " + f.counter;
          break;
        }
        met = ratio <= f.target;
        row.ratio = Format("%.2f", ratio);
        break;
      case Goal::kCountRatioInfo: {
        double ours = 0, theirs = 0;
        if (!counter(subject, &ours) || !counter(*reference, &theirs)) {
          row.ratio = "no counter " + f.counter;
          break;
        }
        row.ratio = Format("%.2fx", theirs > 0 ? ours / theirs : 0.0) + " (" +
                    Format("%.1f", ours) + " vs " + Format("%.1f", theirs) + ")";
        break;
      }
      case Goal::kCountRatioAtMost: {
        double ours = 0, theirs = 0;
        if (!counter(subject, &ours) || !counter(*reference, &theirs)) {
          row.ratio = "no counter " + f.counter;
          break;
        }
        // Equal counts meet a target of 1 even when both are 0.
        ratio = theirs > 0 ? ours / theirs : (ours > 0 ? 1e9 : 1.0);
        // Against a reference of 0, a count of 3 gives 1e9 and fails.
        met = ratio <= f.target;
        row.ratio = Format("%.2f", ours) + " vs " + Format("%.2f", theirs);
        break;
      }
    }
    const bool info = f.goal == Goal::kTimeInfo || f.goal == Goal::kCountRatioInfo;
    row.met = info ? "-" : (met ? "yes" : "NO");
    rows.push_back(row);
  }
  return rows;
}

void PrintTable(const std::vector<Row>& rows, std::ostream& out, bool markdown) {
  const Row header{"figure", "reference", "ratio", "target", "met?"};
  // The header goes through as row 0, so its titles count towards the column widths.
  std::vector<Row> all = {header};
  all.insert(all.end(), rows.begin(), rows.end());
  if (markdown) {
    for (size_t i = 0; i < all.size(); ++i) {
      const Row& r = all[i];
      out << "| " << r.what << " | " << r.reference << " | " << r.ratio << " | " << r.target
          << " | " << r.met << " |\n";
      if (i == 0) out << "|---|---|---|---|---|\n";
    }
    return;
  }
  size_t w[5] = {};
  for (const Row& r : all) {
    const std::string* cells[5] = {&r.what, &r.reference, &r.ratio, &r.target, &r.met};
    // Widths are in bytes, so a multi-byte character takes more room than it shows.
    for (int c = 0; c < 5; ++c) w[c] = std::max(w[c], cells[c]->size());
  }
  for (const Row& r : all) {
    const std::string* cells[5] = {&r.what, &r.reference, &r.ratio, &r.target, &r.met};
    for (int c = 0; c < 5; ++c) {
      out << *cells[c];
      // Two spaces separate columns, and the last is left unpadded to avoid trailing blanks. The
      // subtraction cannot wrap, as `w` is the maximum over these same rows.
      if (c < 4) out << std::string(w[c] - cells[c]->size() + 2, ' ');
    }
    out << '\n';
  }
}

}  // namespace korva::bench
