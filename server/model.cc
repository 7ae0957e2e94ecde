/*
 * Builds and resets the state that the calls of this process work on: configuration, archive
 * layouts, companies with their record stores, session and call log. A configuration comes in
 * through EnsureLoaded or ConfigureModel, LoadArchiveData turns its schema and records into
 * layouts and seeds, and ResetModel opens the data file and has OpenStores fill it. After that,
 * SelectedStore leads a call from the session to one store, and FinishChange commits or rolls back
 * what the call did. The stores work on the one open data file, so CloseDataFile drops them before
 * it closes the file.
 */
#include "model.h"

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <set>
#include <system_error>
#include <utility>

#if defined(_WIN32)
#include <windows.h>
#else
#include <unistd.h>
#endif

#include "call_format.h"
#include "config.h"
#include "dictionary/layout.h"
#include "korva/ozr.h"
#include "ozr_control.h"
#include "records/field_access.h"
#include "records/field_table.h"
#include "storage/errors.h"

namespace ozr {
namespace {

// The names IsOzrFunction accepts; a function added to the library is unknown to it until its name
// stands here too.
const char* const kOzrFunctions[] = {
    "OZRExtOpenServices",
    "OZRExtCloseServices",
    "OZRInit",
    "OZRStart",
    "OZREnd",
    "OZRGetServerList",
    "OZRSetCurrentClientType",
    "OZRSetServer",
    "OZRNeedsUserName",
    "OZRAuthenticateUser",
    "OZRLogout",
    "OZRClientSetCurrentAzienda",
    "OZRKey2RecID",
    "OZRKeyLocateRecSpec",
    "OZRGetRecDataFromKey",
    "OZRGetArchDataFromKey",
    "OZRGetRecordFromRecID",
    "OZRGetArchFromRecID",
    "OZRPutRecordFromRecID",
    "OZRUpdateArch",
    "OZRAddMasterDetailEx",
    "OZRLock",
    "OZRUnlock",
    "OZRDeleteArc",
    "OZRConfirmDOC",
    "OZRScanOpen",
    "OZRScanArchOpen",
    "OZRScanNext",
    "OZRScanArchNext",
    "OZRScanLocate",
    "OZRScanArchLocate",
    "OZRScanClose",
};

// The process's model, once made.
Model* g_model = nullptr;

// At the process's exit (or when the library is unloaded) the data file is closed: a temporary
// one is deleted, the journal of a kept one goes. The model itself stays, without archives, for
// calls that may still come.
struct CloseAtExit {
  ~CloseAtExit() {
    // Only tries the lock: a thread that still holds it at exit would otherwise make the process
    // hang here. In that case the data file is left unclosed.
    if (g_model == nullptr || !g_model->lock.try_lock()) return;
    CloseDataFile(*g_model);
    g_model->lock.unlock();
  }
} g_close_at_exit;

long ProcessId() {
#if defined(_WIN32)
  return static_cast<long>(GetCurrentProcessId());
#else
  return static_cast<long>(getpid());
#endif
}

// Where a temporary data file goes: $TMPDIR when set, else memory-backed storage where the system
// has it (/dev/shm: the file is flushed at every commit, and nothing of it is kept), else the
// system's temporary folder.
std::filesystem::path TemporaryFolder() {
  // The overloads that take an error code are used below so that a missing folder does not throw.
  std::error_code error;
  const char* variable = std::getenv("TMPDIR");
  // An empty TMPDIR counts as unset.
  if (variable == nullptr || variable[0] == '\0') {
    const std::filesystem::path memory = "/dev/shm";
    if (std::filesystem::is_directory(memory, error)) return memory;
  }
  std::filesystem::path folder = std::filesystem::temp_directory_path(error);
  // On an error the folder is empty, so the current directory is taken instead.
  return error ? std::filesystem::path(".") : folder;
}

void Report(const std::string& path, const std::string& what) {
  std::fprintf(stderr, "ozrcli8: %s: %s\n", path.c_str(), what.c_str());
}

// Why the data file at `path` cannot be used, told from the engine's or the stand-in's status:
// a failure of the open (`store` empty) or of the open of one store.
void ReportUnusable(const std::string& path, const std::string& store, int32_t status) {
  const std::string code = " (status " + std::to_string(status) + ")";
  std::string what;
  // The order goes from causes the user can act on to the general case. Only the last branch
  // serves a status not listed here, so a new damage status must join the list above it to get the
  // hint about kstore check.
  if (status == korva::kStatusSharingViolation) {
    what = "the data file is in use by another process" + code;
  } else if (status == korva::kStoreNotStorageFile) {
    what = "the data file is not a storage file" + code + "; it is left as it is";
  } else if (status == kDataFileDamaged || status == korva::kStatusEndOfFile ||
             status == korva::kStoreBadBlockRef || status == korva::kStoreBadListBlock ||
             status == korva::kIdxBadAddress || status == korva::kIdxBadNode ||
             status == korva::kIdxWrongTag || status == korva::kIdxWrongAddress) {
    what = "the data file is damaged" +
           (store.empty() ? std::string() : ": the store " + store + " does not read") + code +
           "; it is left as it is, and kstore check " + path + " tells what is wrong";
  } else {
    what = (store.empty() ? "the data file" : "the store " + store) + " cannot be opened" + code;
  }
  Report(path, what + "; the client library does not start");
}

// Opens the store of every archive of every company; the stores the open made get the seed
// records. OZR_STANDIN_OK, or OZR_STANDIN_STORE_FAILED when a store could not be opened or the
// seeding could not be committed (then no store is left open, the data file is closed and what
// the opens made is rolled back).
int32_t OpenStores(Model& model) {
  DataFile& data = model.data_file;
  const ArchiveData& archives = model.archive_data;
  const uint32_t system = korva::FourCharCode("SYST");
  // A copy, so that the layout added for SYST serves the opens only and archive_data keeps just
  // what the schema gave.
  std::map<uint32_t, ArchiveLayout> layouts = archives.layouts;
  // Every company needs a SYST store even when the schema does not describe one; the bare layout
  // has a code and a record length but no more.
  if (layouts.count(system) == 0) {
    ArchiveLayout layout;
    layout.code = system;
    layout.record_length = kSystemRecordLength;
    layouts.emplace(system, layout);
  }
  std::set<std::pair<int32_t, uint32_t>> made;  // (company, archive) of the new stores
  for (auto& [number, company] : model.companies) {
    for (const auto& [code, layout] : layouts) {
      const std::string name = StoreNameOf(number, code);
      RecordStore store;
      StoreOpening opening = StoreOpening::kOpened;
      const int32_t status = store.Open(&data, name, layout, &opening);
      if (status != korva::kStatusOk) {
        // Reported first, while the data file is still open and its path at hand.
        ReportUnusable(data.path, name, status);
        CloseDataFile(model);
        return OZR_STANDIN_STORE_FAILED;
      }
      if (opening == StoreOpening::kReplaced) {
        Report(data.path, "the store " + name + " was kept for another layout of archive " +
                              ArchiveText(static_cast<int32_t>(code)) +
                              ": made anew with its seed records");
      }
      // A store made new or made anew counts as made; one found with its layout intact does not.
      if (opening != StoreOpening::kOpened) made.insert({number, code});
      company.archives.emplace(code, std::move(store));
    }
  }
  for (const SeedData& seed : archives.seeds) {
    // A kept store gets no seeds. On a second start with the same file, a seed record that a call
    // deleted or changed in between therefore does not come back.
    if (made.count({seed.company, seed.archive}) == 0) continue;
    auto company = model.companies.find(seed.company);
    if (company == model.companies.end()) continue;
    auto found = company->second.archives.find(seed.archive);
    if (found == company->second.archives.end()) continue;
    RecordStore& store = found->second;
    // Id 0 means the seed asks for no particular id. When the wanted id is refused, the record
    // still goes in, through Insert and without that id.
    if (seed.id == 0 || !store.InsertWithId(seed.id, seed.data)) store.Insert(seed.data);
  }
  for (auto& [number, c] : model.companies) {
    auto found = c.archives.find(system);
    // Unlike the seeds, this also covers kept stores: any SYST store that lacks the record gets
    // it, and one that has it is left alone.
    if (found == c.archives.end() || found->second.Contains(kSystemRecordId)) continue;
    RecordStore& store = found->second;
    // The record starts as zero bytes of the full record length. It stays so unless the schema has
    // a SYST entry with a field table, whose initial values are then written over it.
    Bytes empty(store.layout().record_length, 0);
    auto entry = archives.entries.find(system);
    if (entry != archives.entries.end()) {
      korva::FieldTableView table;
      if (korva::FieldTableOfArchive(entry->second.data(), entry->second.size(), &table)) {
        korva::initRecordFields(table, empty.data());
      }
    }
    store.InsertWithId(kSystemRecordId, std::move(empty));
  }
  // New stores, seeds and SYST records are committed together, so a failure leaves no half-seeded
  // store to be taken for a kept one at the next start.
  if (FinishChange(model, OZR_STANDIN_OK) != OZR_STANDIN_OK) {
    Report(data.path, "the seed records cannot be written; the client library does not start");
    CloseDataFile(model);
    return OZR_STANDIN_STORE_FAILED;
  }
  return OZR_STANDIN_OK;
}

}  // namespace

Model::~Model() {
  // Does no harm when no file is open, since CloseDataFile then only empties the archives.
  CloseDataFile(*this);
}

// The static is initialised once even when several threads make the first call together. Setting
// g_model in the same step tells the exit handler that there is a model to close.
Model& TheModel() {
  // Never destroyed: calls may come during process exit.
  static Model* model = g_model = new Model();
  return *model;
}

// Picks the path by where the configuration came from. From a file: the environment variable, then
// the configured store, then kDataFileName, and the data file is kept. Otherwise: the configured
// store, or else a temporary file, and the environment variable is not looked at.
std::string DataFilePlace(const Config& config, bool* temporary) {
  *temporary = false;
  if (config.from_file) {
    const char* variable = std::getenv(kDataFileVariable);
    // Returned as given, not resolved against the configuration's folder, so a relative path
    // depends on the working directory.
    if (variable != nullptr && variable[0] != '\0') return variable;
    return ResolvePath(config.folder, config.store.empty() ? kDataFileName : config.store);
  }
  if (!config.store.empty()) return ResolvePath(config.folder, config.store);
  *temporary = true;
  // The process id keeps processes running side by side apart: process 4321 gets
  // ozr-store-4321.kst.
  return (TemporaryFolder() / ("ozr-store-" + std::to_string(ProcessId()) + ".kst")).string();
}

int32_t ConfigureModel(Model& model, const std::string& text, const std::string& folder,
                       bool from_file, std::string* error, const std::string& default_store) {
  // Parsed and loaded into locals first, so a bad configuration returns with the model and its
  // open data file untouched.
  Config config;
  ArchiveData data;
  if (!ParseConfig(text, &config, error)) return OZR_STANDIN_BAD_CONFIG;
  if (config.store.empty()) config.store = default_store;
  config.folder = folder;
  config.from_file = from_file;
  if (!LoadArchiveData(config, &data, error)) return OZR_STANDIN_BAD_CONFIG;
  model.config = std::move(config);
  model.archive_data = std::move(data);
  // Keeps EnsureLoaded from reading the default configuration over this one.
  model.config_loaded = true;
  return ResetModel(model);
}

// Starts over with an empty data file: ResetModel finds none at the path, makes the stores new and
// so seeds them again. Session, forced answers and log are reset as well.
int32_t ClearDataFile(Model& model) {
  CloseDataFile(model);
  bool temporary = false;
  const std::string path = DataFilePlace(model.config, &temporary);
  std::error_code ignored;
  // A file that does not exist is no error here. The journal goes too, because it belongs to the
  // deleted file and not to the one made next.
  std::filesystem::remove(path, ignored);
  std::filesystem::remove(JournalPathOf(path), ignored);
  return ResetModel(model);
}

void CloseDataFile(Model& model) {
  // The stores go first because they were opened on this data file. The companies themselves stay,
  // with their numbers and names.
  for (auto& [number, company] : model.companies) company.archives.clear();
  if (model.data_file.file == nullptr) return;
  const std::string path = model.data_file.path;
  const int32_t status = DataFileClose(&model.data_file);
  if (status != korva::kStatusOk) {
    Report(path, "closing the data file failed (status " + std::to_string(status) + ")");
  }
}

// Ends a call that may have changed the data file and gives the answer to return. The given answer
// does not decide the outcome: a change made under an error answer is committed too. Only a
// recorded failure or a broken file leads to the rollback.
int32_t FinishChange(Model& model, int32_t answer) {
  DataFile& data = model.data_file;
  // While the file is broken, even a call that changed nothing gets past this line and is answered
  // OZR_STANDIN_STORE_FAILED.
  if (data.file == nullptr || (!data.changed && data.failure == 0 && !data.broken)) return answer;
  if (data.failure == 0 && !data.broken) {
    if (DataFileCommit(&data) == korva::kStatusOk) return answer;
  } else {
    DataFileRollback(&data);
  }
  if (data.broken) {
    Report(data.path, "a failed change cannot be rolled back; no more changes are made");
  }
  return OZR_STANDIN_STORE_FAILED;
}

void EnsureLoaded(Model& model) {
  if (model.config_loaded) return;
  // Set before the reading, so a missing or bad file is tried once and not again at every call.
  model.config_loaded = true;
  std::string path = DefaultConfigPath();
  std::string text;
  if (ReadTextFile(path, &text)) {
    std::string error;
    if (!ParseConfig(text, &model.config, &error)) {
      std::fprintf(stderr, "ozrcli8: %s: %s; running without servers, users or companies\n",
                   path.c_str(), error.c_str());
    } else {
      // Needed before LoadArchiveData, which resolves the schema and data paths against this
      // folder.
      model.config.folder = FolderOf(path);
      model.config.from_file = true;
      // When this fails the configured companies remain, and OpenStores gives each of them only
      // its SYST store.
      if (!LoadArchiveData(model.config, &model.archive_data, &error)) {
        std::fprintf(stderr, "ozrcli8: %s: %s; running without archives\n", path.c_str(),
                     error.c_str());
        model.archive_data = ArchiveData();
      }
    }
  }
  // Runs in every case, also without a configuration file, so that the model is in a defined
  // state. The result is kept in data_file_result, as nothing is returned here.
  ResetModel(model);
}

// Collects everything in a local and writes *out only at the end, so a failure leaves *out as it
// was. The schema comes first because each seed record is built from its archive's entry. Without
// a schema there are no entries, and any record is then an error.
bool LoadArchiveData(const Config& config, ArchiveData* out, std::string* error) {
  ArchiveData loaded;
  if (!config.schema.empty()) {
    const std::string path = ResolvePath(config.folder, config.schema);
    std::string text;
    if (!ReadTextFile(path, &text)) {
      *error = "the schema " + path + " cannot be read";
      return false;
    }
    if (!EntriesFromSchema(text, path, &loaded.entries, error)) return false;
    for (const auto& [code, entry] : loaded.entries) {
      ArchiveLayout layout;
      if (!LayoutFromArchiveDictionary(code, entry.data(), entry.size(), &layout)) {
        *error = path + ": an archive entry is malformed";
        return false;
      }
      std::string why;
      if (!LayoutFitsStore(layout, &why)) {
        *error = path + ": archive " + ArchiveText(static_cast<int32_t>(code)) + " has " + why;
        return false;
      }
      loaded.layouts.emplace(code, std::move(layout));
    }
  }
  std::vector<SeedRecord> seeds;
  if (!config.data.empty()) {
    const std::string path = ResolvePath(config.folder, config.data);
    std::string text;
    if (!ReadTextFile(path, &text)) {
      *error = "the data file " + path + " cannot be read";
      return false;
    }
    if (!ParseSeedRecords(text, &seeds, error)) {
      *error = path + ": " + *error;
      return false;
    }
  }
  // Records of the data file come before those written in the configuration itself, and OpenStores
  // inserts them in this order.
  seeds.insert(seeds.end(), config.records.begin(), config.records.end());
  for (const SeedRecord& seed : seeds) {
    bool known = false;
    for (const Company& c : config.companies) known = known || c.number == seed.company;
    if (!known) {
      *error = "a record of company " + std::to_string(seed.company) + ", which is not configured";
      return false;
    }
    auto entry = loaded.entries.find(seed.archive);
    if (entry == loaded.entries.end()) {
      *error = "a record of archive '" + seed.archive_text + "', which the schema lacks";
      return false;
    }
    SeedData built{seed.company, seed.archive, seed.id, {}};
    if (!BuildSeedRecord(entry->second, seed, &built.data, error)) return false;
    loaded.seeds.push_back(std::move(built));
  }
  *out = std::move(loaded);
  return true;
}

// Brings the model back to its configuration: servers and users are copied afresh, companies
// rebuilt and the data file reopened. Everything after the open is cleared even when the open
// fails.
int32_t ResetModel(Model& model) {
  model.servers = model.config.servers;
  model.users = model.config.users;
  CloseDataFile(model);
  model.companies.clear();
  for (const Company& configured : model.config.companies) {
    // A number configured twice gives one company, with the name of the later entry.
    Company& c = model.companies[configured.number];
    c.number = configured.number;
    c.name = configured.name;
  }
  int32_t result = OZR_STANDIN_OK;
  // Without companies there is nothing to store, so no data file is opened and the result is OK.
  if (!model.companies.empty()) {
    bool temporary = false;
    const std::string path = DataFilePlace(model.config, &temporary);
    bool created = false;
    const int32_t status = DataFileOpen(&model.data_file, path, temporary, &created);
    if (status != korva::kStatusOk) {
      ReportUnusable(path, std::string(), status);
      result = OZR_STANDIN_STORE_FAILED;
    } else {
      result = OpenStores(model);
    }
  }
  model.data_file_result = result;
  model.session = Session();
  model.records = RecordSession();
  model.documents_given.clear();
  model.forced.clear();
  model.log.clear();
  return result;
}

// An empty result means nothing is forced, which differs from a forced answer of 0.
std::optional<int32_t> ForcedAnswer(const Model& model, const std::string& function) {
  auto it = model.forced.find(function);
  if (it == model.forced.end()) return std::nullopt;
  return it->second;
}

void AppendLog(Model& model, std::string line) {
  // Dropping the oldest line at the limit keeps the log at kLogLinesMax lines at most.
  if (model.log.size() >= kLogLinesMax) model.log.pop_front();
  model.log.push_back(std::move(line));
}

int32_t NeedsUserNameAnswer(const Model& model) {
  return model.config.needs_user_name ? 1 : OZR_NO_USER_NAME_NEEDED;
}

bool LoggedIn(const Model& model) {
  const Session& s = model.session;
  if (!s.started || s.server < 0) return false;
  if (s.authenticated) return true;
  // A forced answer counts here as it does for the caller: if OZRNeedsUserName is forced to
  // OZR_NO_USER_NAME_NEEDED, the session passes without authentication even when the configuration
  // asks for a user name.
  int32_t needs = ForcedAnswer(model, "OZRNeedsUserName").value_or(NeedsUserNameAnswer(model));
  return needs == OZR_NO_USER_NAME_NEEDED;
}

// Checks in the order a client sets up its session, so the answer names the first step lacking.
// *out is set only with OZR_STANDIN_OK, and the pointer holds only until CloseDataFile empties the
// archives.
int32_t SelectedStore(Model& m, int32_t archive, RecordStore** out) {
  const Session& s = m.session;
  if (!s.started) return OZR_STANDIN_NOT_STARTED;
  if (!LoggedIn(m)) return OZR_STANDIN_NOT_LOGGED_IN;
  auto company = m.companies.find(s.company);
  // Company 0 stands for none selected.
  if (s.company == 0 || company == m.companies.end()) return OZR_STANDIN_NO_COMPANY;
  // The stores are keyed by unsigned codes, so a negative archive is converted first: -1 looks up
  // 4294967295.
  auto found = company->second.archives.find(static_cast<uint32_t>(archive));
  if (found == company->second.archives.end()) return OZR_STANDIN_NO_ARCHIVE;
  *out = &found->second;
  return OZR_STANDIN_OK;
}

// Compares the whole name, case included.
bool IsOzrFunction(const std::string& name) {
  for (const char* f : kOzrFunctions) {
    if (name == f) return true;
  }
  return false;
}

}  // namespace ozr
