// The stand-in's model of a server: its configuration, the live data (servers and users from the
// configuration; companies -> archives -> records kept in the data file and seeded into it) and
// the client session. The C functions of ozr.h and of ozr_control.h work on the one process-wide
// Model under its lock.
//
// The data file (data_file.h) holds the records of every company and archive; locks, scans,
// remembered passes and the call log are the session's, in memory. Every call that changed
// records is committed when it is done (FinishChange), so that a crash loses at most the change
// in flight.
#pragma once

#include <cstdint>
#include <deque>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "archive_source.h"
#include "data_file.h"
#include "record_ops.h"
#include "record_store.h"
#include "seed.h"

namespace ozr {

struct Server {
  std::string name;
  std::string description;
  int32_t protocol = 0;
  int32_t address = 0;
  int32_t port = 0;
  // Marked "served": a log-in on this server sends every call to the ozr-server listening at its
  // address and port (remote_calls.h).
  bool served = false;
};

struct User {
  std::string name;
  std::string password_hash;  // "SALT:DIGEST" (password.h); empty: no password matches
};

struct Company {
  int32_t number = 0;
  std::string name;
  // The records of each archive of the dictionary, by archive code (open stores of the data
  // file; empty in the configuration).
  std::map<uint32_t, RecordStore> archives;
};

// The data file's default name, beside the configuration file.
constexpr char kDataFileName[] = "ozr-store.kst";
// The environment variable that names the data file of a configuration read from a file.
constexpr char kDataFileVariable[] = "KORVA_OZR_STORE";

// What the configuration file says; the live data is rebuilt from it at every reset.
struct Config {
  int32_t services_version = 96000;
  bool needs_user_name = true;
  std::vector<Server> servers;
  std::vector<User> users;
  std::vector<Company> companies;
  // The folder of the configuration file (ending with a separator), against which the paths
  // below are taken; empty: the current folder.
  std::string folder;
  // The kdic schema of the archives the server keeps ("schema"), and a file of seed records
  // ("data"); empty: none.
  std::string schema;
  std::string data;
  // Seed records given in the configuration itself ("records").
  std::vector<SeedRecord> records;
  // The data file ("store"); empty: the default place (DataFilePlace).
  std::string store;
  // Whether the configuration was read from a file (else given as text).
  bool from_file = false;
  // Served sessions ("allow_network"): whether ozr-server may listen, and the client library
  // connect, on addresses other than loopback ones (127.0.0.0/8, ::1). Nothing shipped sets it.
  bool allow_network = false;
  // ozr-server closes a session that sends nothing for this long ("idle_timeout_seconds").
  int32_t idle_timeout_seconds = 600;
};

// Where the data file of `config` lies: for a configuration read from a file, the path in
// $KORVA_OZR_STORE when it is set, else "store" taken against the configuration's folder, else
// ozr-store.kst in that folder; for a configuration given as text, "store" taken against the
// current folder, else a temporary file of the process's own (*temporary set: made anew at each
// reset and deleted when closed; in $TMPDIR, else in /dev/shm where there is one, else in the
// system's temporary folder).
std::string DataFilePlace(const Config& config, bool* temporary);

// One seed record, built.
struct SeedData {
  int32_t company = 0;
  uint32_t archive = 0;
  int32_t id = 0;  // 0: the next record id
  Bytes data;
};

// The archives and records read with the configuration: the dictionary entry and the layout of
// every archive of the schema, and the seed records built against them.
struct ArchiveData {
  ArchiveEntries entries;
  std::map<uint32_t, ArchiveLayout> layouts;
  std::vector<SeedData> seeds;
};

struct Session {
  bool services_open = false;
  bool initialised = false;
  bool started = false;
  int32_t client_type = 0;
  int32_t server = -1;  // index into Model::servers; -1 none or unknown
  int32_t user = -1;    // index into Model::users when authenticated by name; -1 none
  bool authenticated = false;
  int32_t company = 0;  // selected company number; 0 none
};

struct Model {
  Model() = default;
  ~Model();  // closes the data file
  Model(const Model&) = delete;
  Model& operator=(const Model&) = delete;

  std::mutex lock;
  bool config_loaded = false;
  Config config;
  ArchiveData archive_data;  // loaded with the configuration
  // Live data. The data file outlives the stores of `companies`, which are its stored files.
  std::vector<Server> servers;
  std::vector<User> users;
  DataFile data_file;
  // What the last ResetModel answered: when the data file could not be used, OZRStart answers it
  // (the client library does not start without its records).
  int32_t data_file_result = 0;
  std::map<int32_t, Company> companies;  // by company number
  Session session;
  RecordSession records;  // locks, scans, two-pass calls, documents; also their controls
  // The highest internal number handed to a document since the start-up, by company and master
  // archive: a number is not handed out again after its document was deleted (record_ops.h).
  std::map<std::pair<int32_t, uint32_t>, int32_t> documents_given;
  std::map<std::string, int32_t> forced;  // forced answers by function name
  std::deque<std::string> log;
};

// The one model of the process.
Model& TheModel();

// REQUIRES: model.lock held. Loads the configuration file at the first use (KORVA_OZR_CONFIG, or
// ozr-server.json beside the running executable; none: an empty configuration).
void EnsureLoaded(Model& model);

// Reads the schema and the data file that `config` names and builds its seed records (those of
// the data file, then those of the configuration) into *out. Returns true; false with a message
// in *error (a file that cannot be read, a schema that does not compile, a seed record for an
// unknown company or archive, a field or value refused).
bool LoadArchiveData(const Config& config, ArchiveData* out, std::string* error);

// The record id of the system record, and its length when the dictionary has no 'SYST' archive.
constexpr int32_t kSystemRecordId = 1;
constexpr uint16_t kSystemRecordLength = 942;

// REQUIRES: model.lock held. Rebuilds the live data and the session from model.config and
// model.archive_data, and empties the forced answers and the log. The data file is closed and
// opened again (a temporary one made anew); every company gets a store in it for every archive of
// the dictionary; a store that the open made (a new data file, an archive it did not have, or one
// kept for another layout) receives the seed records of its company and archive, the others keep
// what they hold. The 'SYST' store always holds record id 1 (the empty system record when no seed
// gives it). Without companies no data file is opened. Returns OZR_STANDIN_OK, or
// OZR_STANDIN_STORE_FAILED when the data file cannot be used: it cannot be opened, another process
// has it open, it is damaged (a store that does not read, or whose header does not hold together,
// is damage, never another layout), a store cannot be opened or the seeding cannot be committed.
// A message on the error output says why, naming the data file; the companies then have no
// archives, nothing was written to the data file, and the answer stays in data_file_result.
int32_t ResetModel(Model& model);

// REQUIRES: model.lock held. Takes the configuration `text` (its relative paths against `folder`;
// `from_file`: read from a file, see DataFilePlace) and resets (ResetModel). A non-empty
// `default_store` is the data file's path when the configuration gives no "store". OZR_STANDIN_OK;
// OZR_STANDIN_BAD_CONFIG with the reason in *error and nothing changed; or ResetModel's
// OZR_STANDIN_STORE_FAILED.
int32_t ConfigureModel(Model& model, const std::string& text, const std::string& folder,
                       bool from_file, std::string* error,
                       const std::string& default_store = std::string());

// REQUIRES: model.lock held. Deletes the data file (with its journal) and resets (ResetModel): the
// stores start again from their seed records. ResetModel's answer.
int32_t ClearDataFile(Model& model);

// REQUIRES: model.lock held. Closes every store and the data file (what was not committed is
// rolled back); the companies keep no archives.
void CloseDataFile(Model& model);

// REQUIRES: model.lock held. Ends a call that may have changed records: when it did, commits the
// data file and answers `answer`; when a change or its commit failed, rolls the data file back to
// the commit before the call and answers OZR_STANDIN_STORE_FAILED. A call that changed nothing
// gets `answer` back.
int32_t FinishChange(Model& model, int32_t answer);

// REQUIRES: model.lock held. The forced answer of `function`, if any.
std::optional<int32_t> ForcedAnswer(const Model& model, const std::string& function);

// REQUIRES: model.lock held. Appends one line to the call log (keeping the last kLogLinesMax).
constexpr size_t kLogLinesMax = 10000;
void AppendLog(Model& model, std::string line);

// REQUIRES: model.lock held. Whether a user is logged in on a known server: authenticated, or the
// library needs no user name.
bool LoggedIn(const Model& model);

// REQUIRES: model.lock held. OZRNeedsUserName's own answer: 1 needed, 2 not needed.
int32_t NeedsUserNameAnswer(const Model& model);

// REQUIRES: model.lock held. The store of `archive` in the selected company: OZR_STANDIN_OK and
// *out, or the answer that says why there is none (not started, not logged in, no company, no
// such archive).
int32_t SelectedStore(Model& model, int32_t archive, RecordStore** out);

// The names of every OZR… function (for the forced answers).
bool IsOzrFunction(const std::string& name);

}  // namespace ozr
