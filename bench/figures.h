// The figure families of run-bench, one registration function per bench file. Each registers its
// runs and its rows (table.h); run-bench calls them in this order, which is the table's order.
#pragma once

namespace korva::bench {

// Record text: HexEncode and HexDecode against memcpy (hex_bench.cc).
void RegisterHexFigures();
// B-tree indexes against SQLite, LMDB and Berkeley DB (btree_bench.cc).
void RegisterBtreeFigures();
// The rows whose subsystems are not in the build yet (pending_figures.cc).
void RegisterPendingFigures();

}  // namespace korva::bench
