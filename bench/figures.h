// The figure families of run-bench, one registration function per bench file. Each registers its
// runs and its rows (table.h); run-bench calls them in this order, which is the table's order.
#pragma once

namespace korva::bench {

// Record text: HexEncode and HexDecode against memcpy (hex_bench.cc).
void RegisterHexFigures();
// The record commands through the host ABI (command_bench.cc). Their session of the plug-in is
// shut down and started again around the runs that need the plug-in stopped.
void RegisterCommandFigures();
void StopCommandSession();
void RestartCommandSession();
// The dictionary build and the start-up (startup_bench.cc).
void RegisterStartupFigures();
// B-tree indexes against SQLite, LMDB and Berkeley DB (btree_bench.cc).
void RegisterBtreeFigures();
// Stored files against plain files (stored_file_bench.cc).
void RegisterStoredFileFigures();
// A journaled commit against SQLite's rollback journal (commit_bench.cc).
void RegisterCommitFigures();
// Calls through ozr-server for 1, 4 and 16 clients against the embedded stand-in
// (served_bench.cc).
void RegisterServedFigures();

}  // namespace korva::bench
