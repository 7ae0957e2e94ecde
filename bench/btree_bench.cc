// B-tree indexes against SQLite, LMDB and Berkeley DB: random 16-byte keys with 4-byte values,
// inserted into an empty index, looked up, scanned in key order, and reached by position.
//
// Every engine gets the same keys and the same work, with a page cache of 64 KiB where it has one,
// and every engine that can reads its file through a memory map, as ours does:
//   ours         a block file (1024-byte nodes, the engine's cache of 64 blocks), deferred writing,
//                index 1 of the root cluster with ordinal counts, key type 0, no data; the cache's
//                misses are read from the storage file's read view (a memory map; the first two
//                reads of each 64 KiB chunk of a freshly opened file from the system)
//   SQLite       page_size 1024, cache_size 64, mmap_size 2147418112 (above every file here, so
//                its pages are read from a memory map, inside the insert transaction too), a
//                WITHOUT ROWID table, one transaction for the inserts and one read transaction for
//                the whole of every read run (as ours reads with one open cursor and no per-call
//                locking: a transaction per lookup would cost SQLite a read of its header each),
//                synchronous OFF, journal_mode OFF; the n-th entry through ORDER BY ... OFFSET,
//                shown for information
//   LMDB         MDB_NOSYNC, one write transaction; one read transaction for every read run
//                (a memory map: no cache of its own)
//   Berkeley DB  btree of 1 KiB pages, 64 KiB cache, DB_RECNUM for the n-th entry (the peer that
//                keeps record numbers: the n-th entry's reference); no environment, so no locking
//                or transactions at all; the lookups and the scan open the database read-only with
//                a map size of 1 GiB, so that it maps the file (it maps only read-only databases);
//                the inserts and the n-th entry read through its cache: 20 positions on a freshly
//                opened file cost it about three times as much through the map (a page fault per
//                page touched: 354 us against 119 us at 10^6 keys, two runs of one build), and
//                the comparison takes its faster way
// Sizes 10^4, 10^5 and 10^6 keys; the growth row compares how the cost per insert grows from
// 10^4 to 10^6 keys, ours against SQLite's.
// An insert run starts from an empty file and ends with everything written (a close). The other
// runs open a file built once and close it afterwards, outside the timed part.
#include <db.h>
#include <lmdb.h>
#include <sqlite3.h>

#include <algorithm>
#include <array>
#include <cstring>
#include <filesystem>
#include <map>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "btree_sizes.h"
#include "figures.h"
#include "korva/status.h"
#include "storage/btree.h"
#include "storage/cluster.h"
#include "storage/errors.h"
#include "storage/store.h"
#include "support/temp_folder.h"
#include "table.h"

namespace korva::bench {
namespace {

using Key = std::array<uint8_t, 16>;

constexpr size_t kLookups = kBtreeLookups;
constexpr size_t kSmall = kBtreeSizes[0];  // the growth row's ends
constexpr size_t kLarge = kBtreeSizes[std::size(kBtreeSizes) - 1];
constexpr int32_t kIndexNumber = 1;

// The keys of one size, in the order they are inserted, and what the other runs ask for.
struct KeySet {
  size_t n = 0;
  std::vector<Key> keys;           // random, distinct; value of keys[i] is i
  std::vector<uint32_t> lookups;   // indexes into keys
  std::vector<int64_t> positions;  // 1-based positions for the n-th entry runs
  uint64_t value_sum = 0;          // of all values, to check a scan
};

const KeySet& Keys(size_t n) {
  static std::map<size_t, std::unique_ptr<KeySet>> sets;
  std::unique_ptr<KeySet>& set = sets[n];
  if (set) return *set;
  set = std::make_unique<KeySet>();
  set->n = n;
  std::mt19937_64 random(n);
  std::vector<Key> keys(n);
  for (Key& k : keys) {
    for (size_t i = 0; i < k.size(); i += 8) {
      const uint64_t r = random();
      std::memcpy(k.data() + i, &r, 8);
    }
  }
  // 128 random bits collide practically never; make sure all the same.
  std::vector<Key> sorted = keys;
  std::sort(sorted.begin(), sorted.end());
  if (std::adjacent_find(sorted.begin(), sorted.end()) != sorted.end()) std::abort();
  set->keys = std::move(keys);
  for (size_t i = 0; i < kLookups; ++i) set->lookups.push_back(static_cast<uint32_t>(random() % n));
  // SQLite's OFFSET walks the table: 20 positions a run keep its run to seconds at 10^6.
  for (int i = 0; i < 20; ++i) set->positions.push_back(static_cast<int64_t>(random() % n) + 1);
  for (size_t i = 0; i < n; ++i) set->value_sum += i;
  return *set;
}

korva::testing::TempFolder& Folder() {
  static korva::testing::TempFolder folder;
  return folder;
}

std::string PathFor(const std::string& engine, size_t n) {
  return Folder().Native(engine + "-" + std::to_string(n));
}

// ---- Ours ---------------------------------------------------------------------------------------

class PathSpec {
 public:
  explicit PathSpec(const std::string& path) { FAPathToSpec(&spec_, path.c_str(), true); }
  operator const FAFileSpec*() const { return &spec_; }

 private:
  FAFileSpec spec_{};
};

struct KorvaIndex {
  std::unique_ptr<StorageFile> file = std::make_unique<StorageFile>();
  IndexCursor cursor{};
  bool open = false;

  int32_t Create(const std::string& path) {
    int32_t status = StoreCreateBlockFile(PathSpec(path), 0, 0, 0);
    if (status == kStatusOk) status = Open(path, false);
    if (status == kStatusOk) {
      status = IndexDefine(file.get(), nullptr, kIndexNumber, kIndexOrdinals, 0, 16, 0);
    }
    if (status == kStatusOk) status = IndexOpen(file.get(), nullptr, &cursor, kIndexNumber, 0);
    return status;
  }
  int32_t Open(const std::string& path, bool with_cursor) {
    int32_t status =
        StoreOpenBlockFile(file.get(), PathSpec(path), kStoreNoBuiltinCursor | kStoreDeferred);
    if (status != kStatusOk) return status;
    open = true;
    if (with_cursor) status = IndexOpen(file.get(), nullptr, &cursor, kIndexNumber, 0);
    return status;
  }
  int32_t Close() {
    if (!open) return kStatusOk;
    open = false;
    IndexClose(&cursor, 0);
    return StoreCloseBlockFile(file.get());
  }
  ~KorvaIndex() { Close(); }
};

int32_t KorvaInsertAll(const KeySet& set, const std::string& path) {
  std::filesystem::remove(path);
  KorvaIndex index;
  int32_t status = index.Create(path);
  IndexEntry entry{};
  for (size_t i = 0; i < set.n && status == kStatusOk; ++i) {
    IdxMakeKey(&index.cursor, &entry, set.keys[i].data(), static_cast<uint32_t>(i));
    status = IdxInsert(&index.cursor, &entry);
  }
  const int32_t closed = index.Close();
  return status != kStatusOk ? status : closed;
}

// ---- SQLite -------------------------------------------------------------------------------------

struct Sqlite {
  sqlite3* db = nullptr;
  ~Sqlite() {
    if (db != nullptr) sqlite3_close(db);
  }
  bool Open(const std::string& path) {
    if (sqlite3_open(path.c_str(), &db) != SQLITE_OK) return false;
    return Exec("PRAGMA page_size=1024") && Exec("PRAGMA cache_size=64") &&
           Exec("PRAGMA synchronous=OFF") && Exec("PRAGMA journal_mode=OFF") && MapWhole();
  }
  // Our engine reads its storage files through a memory map: SQLite reads through one as well,
  // large enough for the whole file (inside write transactions too). The library may cap the
  // size it accepts; it must accept one that holds the largest file of these runs.
  bool MapWhole() {
    if (!Exec("PRAGMA mmap_size=2147418112")) return false;
    sqlite3_stmt* query = Prepare("PRAGMA mmap_size");
    const bool mapped = query != nullptr && sqlite3_step(query) == SQLITE_ROW &&
                        sqlite3_column_int64(query, 0) >= (int64_t{1} << 30);
    sqlite3_finalize(query);
    return mapped;
  }
  bool Exec(const char* sql) {
    return sqlite3_exec(db, sql, nullptr, nullptr, nullptr) == SQLITE_OK;
  }
  sqlite3_stmt* Prepare(const char* sql) {
    sqlite3_stmt* statement = nullptr;
    sqlite3_prepare_v2(db, sql, -1, &statement, nullptr);
    return statement;
  }
};

bool SqliteInsertAll(const KeySet& set, const std::string& path) {
  std::filesystem::remove(path);
  Sqlite s;
  if (!s.Open(path) || !s.Exec("CREATE TABLE t(k BLOB PRIMARY KEY, v INTEGER) WITHOUT ROWID") ||
      !s.Exec("BEGIN")) {
    return false;
  }
  sqlite3_stmt* insert = s.Prepare("INSERT INTO t(k, v) VALUES(?, ?)");
  bool ok = insert != nullptr;
  for (size_t i = 0; i < set.n && ok; ++i) {
    sqlite3_bind_blob(insert, 1, set.keys[i].data(), 16, SQLITE_STATIC);
    sqlite3_bind_int64(insert, 2, static_cast<sqlite3_int64>(i));
    ok = sqlite3_step(insert) == SQLITE_DONE;
    sqlite3_reset(insert);
  }
  sqlite3_finalize(insert);
  return ok && s.Exec("COMMIT");
}

// ---- LMDB ---------------------------------------------------------------------------------------

struct Lmdb {
  MDB_env* env = nullptr;
  MDB_dbi dbi = 0;
  ~Lmdb() {
    if (env != nullptr) mdb_env_close(env);
  }
  bool Open(const std::string& path) {
    if (mdb_env_create(&env) != 0) return false;
    mdb_env_set_mapsize(env, size_t{1} << 32);
    if (mdb_env_open(env, path.c_str(), MDB_NOSUBDIR | MDB_NOSYNC, 0644) != 0) return false;
    MDB_txn* txn = nullptr;
    if (mdb_txn_begin(env, nullptr, 0, &txn) != 0) return false;
    if (mdb_dbi_open(txn, nullptr, 0, &dbi) != 0) {
      mdb_txn_abort(txn);
      return false;
    }
    return mdb_txn_commit(txn) == 0;
  }
};

bool LmdbInsertAll(const KeySet& set, const std::string& path) {
  std::filesystem::remove(path);
  std::filesystem::remove(path + "-lock");
  Lmdb l;
  if (!l.Open(path)) return false;
  MDB_txn* txn = nullptr;
  if (mdb_txn_begin(l.env, nullptr, 0, &txn) != 0) return false;
  bool ok = true;
  for (size_t i = 0; i < set.n && ok; ++i) {
    uint32_t value = static_cast<uint32_t>(i);
    MDB_val k{16, const_cast<uint8_t*>(set.keys[i].data())};
    MDB_val v{4, &value};
    ok = mdb_put(txn, l.dbi, &k, &v, 0) == 0;
  }
  if (!ok) {
    mdb_txn_abort(txn);
    return false;
  }
  return mdb_txn_commit(txn) == 0;
}

// ---- Berkeley DB --------------------------------------------------------------------------------

struct Bdb {
  DB* db = nullptr;
  ~Bdb() {
    if (db != nullptr) db->close(db, 0);
  }
  // How a run opens the database: a new one for the inserts; the read runs' database read-only
  // with a map size above the file's (Berkeley DB maps only a read-only database no larger than
  // its map size), or read-write through its cache as the inserts left it.
  enum Mode { kCreate, kReadMapped, kReadCached };
  bool Open(const std::string& path, Mode mode) {
    if (db_create(&db, nullptr, 0) != 0) return false;
    db->set_cachesize(db, 0, 64 * 1024, 1);
    db->set_pagesize(db, 1024);
    db->set_flags(db, DB_RECNUM);
    if (mode == kReadMapped) {
      // Without an environment of ours the database has a private one, reached before the open.
      DB_ENV* env = db->get_env(db);
      if (env == nullptr || env->set_mp_mmapsize(env, size_t{1} << 30) != 0) return false;
    }
    const uint32_t flags = mode == kCreate ? DB_CREATE : mode == kReadMapped ? DB_RDONLY : 0;
    return db->open(db, nullptr, path.c_str(), nullptr, DB_BTREE, flags, 0644) == 0;
  }
  bool Close() {
    const int r = db->close(db, 0);
    db = nullptr;
    return r == 0;
  }
};

DBT Dbt(const void* data, uint32_t size) {
  DBT d;
  std::memset(&d, 0, sizeof d);
  d.data = const_cast<void*>(data);
  d.size = size;
  return d;
}

bool BdbInsertAll(const KeySet& set, const std::string& path) {
  std::filesystem::remove(path);
  Bdb b;
  if (!b.Open(path, Bdb::kCreate)) return false;
  bool ok = true;
  for (size_t i = 0; i < set.n && ok; ++i) {
    uint32_t value = static_cast<uint32_t>(i);
    DBT k = Dbt(set.keys[i].data(), 16);
    DBT v = Dbt(&value, 4);
    ok = b.db->put(b.db, nullptr, &k, &v, 0) == 0;
  }
  return b.Close() && ok;
}

// ---- The built files the read runs share --------------------------------------------------------

enum class Engine { kKorva, kSqlite, kLmdb, kBdb };
const char* const kEngineNames[] = {"korva", "sqlite", "lmdb", "bdb"};

bool InsertAll(Engine e, const KeySet& set, const std::string& path) {
  switch (e) {
    case Engine::kKorva:
      return KorvaInsertAll(set, path) == kStatusOk;
    case Engine::kSqlite:
      return SqliteInsertAll(set, path);
    case Engine::kLmdb:
      return LmdbInsertAll(set, path);
    case Engine::kBdb:
      return BdbInsertAll(set, path);
  }
  return false;
}

// The path of a file of `e` holding the keys of `set`, built on first use; empty when the build
// failed.
std::string Built(Engine e, const KeySet& set) {
  static std::map<std::pair<int, size_t>, std::string> built;
  auto key = std::make_pair(static_cast<int>(e), set.n);
  auto it = built.find(key);
  if (it != built.end()) return it->second;
  std::string path = PathFor(std::string(kEngineNames[static_cast<int>(e)]) + "-read", set.n);
  if (!InsertAll(e, set, path)) path.clear();
  built[key] = path;
  return path;
}

// ---- The runs -----------------------------------------------------------------------------------

void RunInsert(benchmark::State& state, Engine e, size_t n) {
  const KeySet& set = Keys(n);
  const std::string path = PathFor(std::string(kEngineNames[static_cast<int>(e)]) + "-insert", n);
  for (auto _ : state) {
    if (!InsertAll(e, set, path)) {
      state.SkipWithError("insert failed");
      break;
    }
  }
  std::filesystem::remove(path);
  std::filesystem::remove(path + "-lock");
}

// Looks every key of set.lookups up; the values found must be the keys' own.
void RunLookup(benchmark::State& state, Engine e, size_t n) {
  const KeySet& set = Keys(n);
  const std::string path = Built(e, set);
  if (path.empty()) {
    state.SkipWithError("build failed");
    return;
  }
  bool ok = true;
  switch (e) {
    case Engine::kKorva: {
      KorvaIndex index;
      ok = index.Open(path, true) == kStatusOk;
      IndexEntry entry{};
      for (auto _ : state) {
        for (uint32_t i : set.lookups) {
          IdxMakeKey(&index.cursor, &entry, set.keys[i].data(), 0);
          ok &= IdxFind(&index.cursor, &entry) == kStatusOk && IdxGetValue(&entry) == i;
        }
      }
      break;
    }
    case Engine::kSqlite: {
      Sqlite s;
      ok = s.Open(path) && s.Exec("BEGIN");
      sqlite3_stmt* select = s.Prepare("SELECT v FROM t WHERE k = ?");
      for (auto _ : state) {
        for (uint32_t i : set.lookups) {
          sqlite3_bind_blob(select, 1, set.keys[i].data(), 16, SQLITE_STATIC);
          ok &= sqlite3_step(select) == SQLITE_ROW && sqlite3_column_int64(select, 0) == i;
          sqlite3_reset(select);
        }
      }
      sqlite3_finalize(select);
      ok &= s.Exec("COMMIT");
      break;
    }
    case Engine::kLmdb: {
      Lmdb l;
      ok = l.Open(path);
      MDB_txn* txn = nullptr;
      ok = ok && mdb_txn_begin(l.env, nullptr, MDB_RDONLY, &txn) == 0;
      for (auto _ : state) {
        for (uint32_t i : set.lookups) {
          MDB_val k{16, const_cast<uint8_t*>(set.keys[i].data())};
          MDB_val v{};
          uint32_t value = 0;
          ok &= mdb_get(txn, l.dbi, &k, &v) == 0;
          if (v.mv_size == 4) std::memcpy(&value, v.mv_data, 4);
          ok &= value == i;
        }
      }
      if (txn != nullptr) mdb_txn_abort(txn);
      break;
    }
    case Engine::kBdb: {
      Bdb b;
      ok = b.Open(path, Bdb::kReadMapped);
      for (auto _ : state) {
        for (uint32_t i : set.lookups) {
          uint32_t value = 0;
          DBT k = Dbt(set.keys[i].data(), 16);
          DBT v = Dbt(nullptr, 0);
          v.data = &value;
          v.ulen = 4;
          v.flags = DB_DBT_USERMEM;
          ok &= b.db->get(b.db, nullptr, &k, &v, 0) == 0 && value == i;
        }
      }
      break;
    }
  }
  if (!ok) state.SkipWithError("a lookup failed");
}

// Walks every entry in key order; the values seen must add up to those inserted.
void RunScan(benchmark::State& state, Engine e, size_t n) {
  const KeySet& set = Keys(n);
  const std::string path = Built(e, set);
  if (path.empty()) {
    state.SkipWithError("build failed");
    return;
  }
  bool ok = true;
  uint64_t sum = 0;
  uint64_t expected = 0;
  switch (e) {
    case Engine::kKorva: {
      KorvaIndex index;
      ok = index.Open(path, true) == kStatusOk;
      IndexEntry entry{};
      for (auto _ : state) {
        IdxFirst(&index.cursor);
        while (IdxNext(&index.cursor, &entry) == kStatusOk) sum += IdxGetValue(&entry);
        expected += set.value_sum;
      }
      break;
    }
    case Engine::kSqlite: {
      Sqlite s;
      ok = s.Open(path) && s.Exec("BEGIN");
      sqlite3_stmt* select = s.Prepare("SELECT k, v FROM t ORDER BY k");
      for (auto _ : state) {
        while (sqlite3_step(select) == SQLITE_ROW) {
          benchmark::DoNotOptimize(sqlite3_column_blob(select, 0));
          sum += static_cast<uint64_t>(sqlite3_column_int64(select, 1));
        }
        sqlite3_reset(select);
        expected += set.value_sum;
      }
      sqlite3_finalize(select);
      ok &= s.Exec("COMMIT");
      break;
    }
    case Engine::kLmdb: {
      Lmdb l;
      ok = l.Open(path);
      MDB_txn* txn = nullptr;
      MDB_cursor* cursor = nullptr;
      ok = ok && mdb_txn_begin(l.env, nullptr, MDB_RDONLY, &txn) == 0 &&
           mdb_cursor_open(txn, l.dbi, &cursor) == 0;
      for (auto _ : state) {
        MDB_val k{}, v{};
        for (int r = mdb_cursor_get(cursor, &k, &v, MDB_FIRST); r == 0 && ok;
             r = mdb_cursor_get(cursor, &k, &v, MDB_NEXT)) {
          uint32_t value = 0;
          std::memcpy(&value, v.mv_data, 4);
          sum += value;
        }
        expected += set.value_sum;
      }
      if (cursor != nullptr) mdb_cursor_close(cursor);
      if (txn != nullptr) mdb_txn_abort(txn);
      break;
    }
    case Engine::kBdb: {
      Bdb b;
      ok = b.Open(path, Bdb::kReadMapped);
      DBC* cursor = nullptr;
      ok = ok && b.db->cursor(b.db, nullptr, &cursor, 0) == 0;
      for (auto _ : state) {
        DBT k = Dbt(nullptr, 0), v = Dbt(nullptr, 0);
        while (cursor->get(cursor, &k, &v, DB_NEXT) == 0) {
          uint32_t value = 0;
          std::memcpy(&value, v.data, 4);
          sum += value;
        }
        expected += set.value_sum;
      }
      if (cursor != nullptr) cursor->close(cursor);
      break;
    }
  }
  if (!ok || sum != expected) state.SkipWithError("the scan did not see every entry");
}

// Reaches the entries at set.positions; each must be the one at that place in key order.
void RunNth(benchmark::State& state, Engine e, size_t n) {
  const KeySet& set = Keys(n);
  const std::string path = Built(e, set);
  if (path.empty()) {
    state.SkipWithError("build failed");
    return;
  }
  // The keys in order, to check what each engine answers.
  static std::map<size_t, std::vector<Key>> sorted_sets;
  std::vector<Key>& sorted = sorted_sets[n];
  if (sorted.empty()) {
    sorted = set.keys;
    std::sort(sorted.begin(), sorted.end());
  }
  bool ok = true;
  switch (e) {
    case Engine::kKorva: {
      KorvaIndex index;
      ok = index.Open(path, true) == kStatusOk;
      IndexEntry entry{};
      uint8_t key[16];
      for (auto _ : state) {
        for (int64_t p : set.positions) {
          ok &= IdxSeekOrdinal(&index.cursor, p, &entry) == kStatusOk &&
                IdxGetKey(&index.cursor, &entry, key, 16) == 16 &&
                std::memcmp(key, sorted[static_cast<size_t>(p - 1)].data(), 16) == 0;
        }
      }
      break;
    }
    case Engine::kSqlite: {
      Sqlite s;
      ok = s.Open(path) && s.Exec("BEGIN");
      sqlite3_stmt* select = s.Prepare("SELECT k, v FROM t ORDER BY k LIMIT 1 OFFSET ?");
      for (auto _ : state) {
        for (int64_t p : set.positions) {
          sqlite3_bind_int64(select, 1, p - 1);
          ok &= sqlite3_step(select) == SQLITE_ROW &&
                std::memcmp(sqlite3_column_blob(select, 0),
                            sorted[static_cast<size_t>(p - 1)].data(), 16) == 0;
          sqlite3_reset(select);
        }
      }
      sqlite3_finalize(select);
      ok &= s.Exec("COMMIT");
      break;
    }
    case Engine::kBdb: {
      Bdb b;
      // Its cache, not its map: on a freshly opened file the map costs a page fault per page
      // touched, about three times the cache's reads; the comparison takes its faster way.
      ok = b.Open(path, Bdb::kReadCached);
      DBC* cursor = nullptr;
      ok = ok && b.db->cursor(b.db, nullptr, &cursor, 0) == 0;
      for (auto _ : state) {
        for (int64_t p : set.positions) {
          db_recno_t recno = static_cast<db_recno_t>(p);
          DBT k = Dbt(&recno, sizeof recno);
          DBT v = Dbt(nullptr, 0);
          ok &= cursor->get(cursor, &k, &v, DB_SET_RECNO) == 0 && k.size == 16 &&
                std::memcmp(k.data, sorted[static_cast<size_t>(p - 1)].data(), 16) == 0;
        }
      }
      if (cursor != nullptr) cursor->close(cursor);
      break;
    }
    case Engine::kLmdb:
      state.SkipWithError("LMDB has no positional access");
      return;
  }
  if (!ok) state.SkipWithError("an n-th entry was wrong");
}

std::string RunName(const char* what, Engine e, size_t n) {
  return std::string("btree/") + what + "/" + kEngineNames[static_cast<int>(e)] + "/" +
         std::to_string(n);
}

}  // namespace

void RegisterBtreeFigures() {
  if (!Folder().ok()) return;
  StoreInit();
  struct Size {
    size_t n;
    const char* label;
    int repetitions;
  };
  static_assert(std::size(kBtreeSizes) == 3, "a label and repetitions for each size below");
  for (const Size& size : {Size{kBtreeSizes[0], "10^4", 5}, Size{kBtreeSizes[1], "10^5", 5},
                           Size{kBtreeSizes[2], "10^6", 3}}) {
    const size_t n = size.n;
    const std::string label = std::string(", ") + size.label + " keys";
    for (Engine e : {Engine::kKorva, Engine::kSqlite, Engine::kLmdb, Engine::kBdb}) {
      AddRun(RunName("insert", e, n), [e, n](benchmark::State& s) { RunInsert(s, e, n); })
          ->Iterations(1)
          ->Repetitions(size.repetitions);
      AddRun(RunName("lookup", e, n), [e, n](benchmark::State& s) { RunLookup(s, e, n); })
          ->Iterations(1)
          ->Repetitions(size.repetitions);
      AddRun(RunName("scan", e, n), [e, n](benchmark::State& s) { RunScan(s, e, n); })
          ->Iterations(1)
          ->Repetitions(size.repetitions);
      if (e != Engine::kLmdb) {
        // A run of 20 positions on a freshly opened file lasts a fraction of a millisecond, so
        // one wait of the machine moves a repetition a lot: ours and Berkeley DB's (the row's
        // reference) take the median of 15. SQLite's OFFSET walks the table and keeps the size's.
        const int repetitions = e == Engine::kSqlite ? size.repetitions : 15;
        AddRun(RunName("nth", e, n), [e, n](benchmark::State& s) { RunNth(s, e, n); })
            ->Iterations(1)
            ->Repetitions(repetitions);
      }
    }
    auto row = [&](const char* what, const char* run, Engine ref, const char* ref_label, Goal goal,
                   double target) {
      AddFigure({std::string("B-tree ") + what + label, ref_label, RunName(run, Engine::kKorva, n),
                 RunName(run, ref, n), goal, target, "", ""});
    };
    row("insert", "insert", Engine::kSqlite, "SQLite", Goal::kSpeedAtLeast, 1.0);
    row("insert", "insert", Engine::kLmdb, "LMDB", Goal::kTimeInfo, 0);
    row("insert", "insert", Engine::kBdb, "Berkeley DB", Goal::kTimeInfo, 0);
    row("point lookup", "lookup", Engine::kSqlite, "SQLite", Goal::kSpeedAtLeast, 1.0);
    row("point lookup", "lookup", Engine::kLmdb, "LMDB", Goal::kTimeAtMost, 2.0);
    row("point lookup", "lookup", Engine::kBdb, "Berkeley DB", Goal::kTimeInfo, 0);
    row("ordered scan", "scan", Engine::kSqlite, "SQLite", Goal::kSpeedAtLeast, 1.0);
    row("ordered scan", "scan", Engine::kLmdb, "LMDB", Goal::kTimeInfo, 0);
    row("ordered scan", "scan", Engine::kBdb, "Berkeley DB", Goal::kTimeInfo, 0);
    row("n-th entry", "nth", Engine::kBdb, "Berkeley DB (DB_RECNUM)", Goal::kTimeAtMost, 1.0);
    row("n-th entry", "nth", Engine::kSqlite, "SQLite (OFFSET)", Goal::kTimeInfo, 0);
  }
  Figure growth{"B-tree cost per insert, 10^4 to 10^6 keys", "SQLite",
                RunName("insert", Engine::kKorva, kLarge), RunName("insert", Engine::kSqlite, kLarge),
                Goal::kGrowthAtMost, 1.0, "", ""};
  growth.subject_base_run = RunName("insert", Engine::kKorva, kSmall);
  growth.reference_base_run = RunName("insert", Engine::kSqlite, kSmall);
  growth.operations_ratio = static_cast<double>(kLarge) / kSmall;
  AddFigure(growth);
}

}  // namespace korva::bench
