/*
 * Turns the timings of the B-tree runs into an SVG line chart with logarithmic axes. Collect looks
 * up each run by its name in the results map, divides its processor time by the number of
 * operations, and groups the costs into one series per operation and engine. WriteBtreePlot then
 * takes the vertical range from those costs and the horizontal one from kBtreeSizes, and writes
 * grid, curves and legend in that order, so that the curves lie over the grid.
 */
#include "plot.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <fstream>
#include <vector>

#include "btree_sizes.h"

namespace korva::bench {
namespace {

// Both values must be above zero, because the plot takes their logarithms. The cost is kept in
// seconds and turned into nanoseconds when drawn.
struct Point {
  double keys;
  double seconds_per_operation;
};

struct Series {
  std::string label;
  const char* colour;
  bool dashed;  // lookups dashed, inserts solid
  std::vector<Point> points;
};

// Builds the series in drawing and legend order: the inserts of the engines first, then their
// lookups. The name in the engine table is part of the run name, so it must match the registered
// runs; the label is only shown.
std::vector<Series> Collect(const std::map<std::string, RunResult>& results) {
  struct Engine {
    const char* name;
    const char* label;
    const char* colour;
  };
  const Engine engines[] = {{"korva", "ours", "#d62728"},
                            {"sqlite", "SQLite", "#1f77b4"},
                            {"lmdb", "LMDB", "#2ca02c"},
                            {"bdb", "Berkeley DB", "#9467bd"}};
  std::vector<Series> all;
  for (const char* operation : {"insert", "lookup"}) {
    const bool lookup = std::string(operation) == "lookup";
    for (const Engine& e : engines) {
      Series s{std::string(e.label) + (lookup ? " lookup" : " insert"), e.colour, lookup, {}};
      for (size_t n : kBtreeSizes) {
        auto it = results.find(std::string("btree/") + operation + "/" + e.name + "/" +
                               std::to_string(n));
        // A run that is absent, was skipped or has no measurable time leaves a gap, and the line
        // joins its neighbours. A zero cost would have no logarithm.
        if (it == results.end() || !it->second.skipped.empty() || it->second.cpu_seconds <= 0) {
          continue;
        }
        // An insert run is divided by the n keys it inserts, a lookup run by a fixed number of
        // lookups. For example, 0.05 s for 100000 inserts is 500 ns each.
        const double operations = lookup ? static_cast<double>(kBtreeLookups) : n;
        s.points.push_back({static_cast<double>(n), it->second.cpu_seconds / operations});
      }
      // Leaving out empty series keeps blank entries out of the legend and lets the caller detect
      // that nothing was measured.
      if (!s.points.empty()) all.push_back(s);
    }
  }
  return all;
}

std::string Num(double v) {
  char text[32];
  std::snprintf(text, sizeof text, "%.1f", v);
  return text;
}

}  // namespace

bool WriteBtreePlot(const std::map<std::string, RunResult>& results, const std::string& path) {
  const std::vector<Series> series = Collect(results);
  if (series.empty()) return false;
  double lo = 1e9, hi = 0;
  for (const Series& s : series) {
    for (const Point& p : s.points) {
      lo = std::min(lo, p.seconds_per_operation * 1e9);
      hi = std::max(hi, p.seconds_per_operation * 1e9);
    }
  }
  // Decades of nanoseconds around the measured costs.
  const double y0 = std::floor(std::log10(lo)), y1 = std::ceil(std::log10(hi)) + (lo == hi);
  // The first and last sizes span the axis, so kBtreeSizes has to be ascending and its ends must
  // differ, or X would divide by zero.
  const double x0 = std::log10(static_cast<double>(kBtreeSizes[0]));
  const double x1 = std::log10(static_cast<double>(kBtreeSizes[std::size(kBtreeSizes) - 1]));
  const double left = 70, top = 30, width = 520, height = 360;
  auto X = [&](double keys) { return left + (std::log10(keys) - x0) / (x1 - x0) * width; };
  // SVG's y grows downwards, hence the subtraction: with y0 = 2 and y1 = 4, 1000 ns lands at 30 +
  // 360 - 180 = 210. When a single cost was measured, y1 is one decade higher, so the divisor is
  // never zero.
  auto Y = [&](double ns) { return top + height - (std::log10(ns) - y0) / (y1 - y0) * height; };

  // Opened only after the check for series, so a plot already at this path survives when nothing
  // was measured.
  std::ofstream out(path);
  if (!out) return false;
  out << "<svg xmlns=\"http://www.w3.org/2000/svg\" width=\"820\" height=\"440\" "
         "font-family=\"sans-serif\" font-size=\"12\">\n"
      << "<rect width=\"820\" height=\"440\" fill=\"white\"/>\n"
      << "<text x=\"" << left << "\" y=\"18\" font-size=\"14\">B-tree: cost per operation "
         "against the number of keys (processor time, both axes logarithmic)</text>\n";
  // The bounds are whole numbers, so the steps are exact and the top decade gets its line too.
  // From d = 3 the label changes to microseconds: 1000 ns reads 1.0 us.
  for (double d = y0; d <= y1; ++d) {
    const double y = Y(std::pow(10, d));
    out << "<line x1=\"" << left << "\" y1=\"" << Num(y) << "\" x2=\"" << left + width
        << "\" y2=\"" << Num(y) << "\" stroke=\"#ddd\"/>\n"
        << "<text x=\"" << left - 6 << "\" y=\"" << Num(y + 4) << "\" text-anchor=\"end\">"
        << (d >= 3 ? Num(std::pow(10, d - 3)) + " us" : Num(std::pow(10, d)) + " ns")
        << "</text>\n";
  }
  // The label rounds the logarithm to a whole exponent, so it is exact only for sizes that are
  // powers of ten.
  for (size_t n : kBtreeSizes) {
    const double x = X(static_cast<double>(n));
    out << "<line x1=\"" << Num(x) << "\" y1=\"" << top << "\" x2=\"" << Num(x) << "\" y2=\""
        << top + height << "\" stroke=\"#ddd\"/>\n"
        << "<text x=\"" << Num(x) << "\" y=\"" << top + height + 16
        << "\" text-anchor=\"middle\">10^" << static_cast<int>(std::lround(std::log10(n)))
        << " keys</text>\n";
  }
  int legend = 0;
  for (const Series& s : series) {
    out << "<polyline fill=\"none\" stroke=\"" << s.colour << "\" stroke-width=\"2\""
        << (s.dashed ? " stroke-dasharray=\"6 4\"" : "") << " points=\"";
    for (const Point& p : s.points) {
      out << Num(X(p.keys)) << "," << Num(Y(p.seconds_per_operation * 1e9)) << " ";
    }
    out << "\"/>\n";
    // The circles mark the measured sizes, and are all that shows of a series with a single point.
    for (const Point& p : s.points) {
      out << "<circle cx=\"" << Num(X(p.keys)) << "\" cy=\""
          << Num(Y(p.seconds_per_operation * 1e9)) << "\" r=\"3\" fill=\"" << s.colour << "\"/>\n";
    }
    // Legend rows are 18 units apart, at 40, 58, 76 and so on, to the right of the plot area.
    const double ly = top + 10 + 18 * legend++;
    out << "<line x1=\"" << left + width + 20 << "\" y1=\"" << ly << "\" x2=\""
        << left + width + 50 << "\" y2=\"" << ly << "\" stroke=\"" << s.colour
        << "\" stroke-width=\"2\"" << (s.dashed ? " stroke-dasharray=\"6 4\"" : "") << "/>\n"
        << "<text x=\"" << left + width + 56 << "\" y=\"" << ly + 4 << "\">" << s.label
        << "</text>\n";
  }
  out << "</svg>\n";
  return static_cast<bool>(out);
}

}  // namespace korva::bench
