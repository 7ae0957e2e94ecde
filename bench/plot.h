// The B-tree plot of run-bench: cost per operation against the number of keys, for ours and each
// peer, inserts and point lookups, drawn as an SVG file from the runs of btree_bench.cc.
#pragma once

#include <map>
#include <string>

#include "table.h"

namespace korva::bench {

// One series of the plot: the runs "btree/<operation>/<engine>/<n>" whose cost per operation is
// their processor time over `operations(n)`.
struct PlotSeries {
  std::string operation;  // "insert" or "lookup"
  std::string engine;     // "korva", "sqlite", "lmdb", "bdb"
};

// Writes the plot of every series with at least one measured size to `path` (both axes
// logarithmic). false when the file cannot be written or no run of the plot was measured.
bool WriteBtreePlot(const std::map<std::string, RunResult>& results, const std::string& path);

}  // namespace korva::bench
