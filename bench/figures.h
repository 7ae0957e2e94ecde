// The figure families of run-bench, one registration function per bench file. Each registers its
// runs and its rows (table.h); run-bench calls them in this order, which is the table's order.
#pragma once

namespace korva::bench {

// Record text: HexEncode and HexDecode against memcpy (hex_bench.cc).
void RegisterHexFigures();
// The record commands through the host ABI (command_bench.cc).
void RegisterCommandFigures();
// B-tree indexes against SQLite, LMDB and Berkeley DB (btree_bench.cc).
void RegisterBtreeFigures();
// Stored files against plain files (stored_file_bench.cc).
void RegisterStoredFileFigures();
// A journaled commit against SQLite's rollback journal (commit_bench.cc).
void RegisterCommitFigures();
// The rows whose subsystems are not in the build yet (pending_figures.cc).
void RegisterPendingFigures();

}  // namespace korva::bench
