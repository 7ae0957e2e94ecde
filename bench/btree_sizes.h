// The sizes of the B-tree runs (btree_bench.cc), shared with the plot that draws them (plot.cc).
#pragma once

#include <cstddef>

namespace korva::bench {

// Keys in an index, smallest first: the growth row compares the first and the last.
constexpr size_t kBtreeSizes[] = {10000, 100000, 1000000};
// Point lookups per lookup run, of keys present.
constexpr size_t kBtreeLookups = 100000;

}  // namespace korva::bench
