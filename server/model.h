// The stand-in's model of a server: its configuration, the live data seeded from it (servers,
// users, companies -> archives -> records) and the client session. The C functions of ozr.h and
// of ozr_control.h work on the one process-wide Model under its lock.
#pragma once

#include <cstdint>
#include <deque>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

namespace ozr {

struct Server {
  std::string name;
  std::string description;
  int32_t protocol = 0;
  int32_t address = 0;
  int32_t port = 0;
};

struct User {
  std::string name;
  std::string password;
};

// One record of an archive: its identifier and its bytes after the 36-byte record header.
struct Record {
  int32_t id = 0;
  std::vector<uint8_t> data;
};

// One archive of a company, by its four-character code or number.
struct Archive {
  uint32_t code = 0;
  std::map<int32_t, Record> records;  // by record identifier
  int32_t next_id = 1;
};

struct Company {
  int32_t number = 0;
  std::string name;
  std::map<uint32_t, Archive> archives;  // by archive code
};

// What the configuration file says; the live data is rebuilt from it at every reset.
struct Config {
  int32_t services_version = 96000;
  bool needs_user_name = true;
  std::vector<Server> servers;
  std::vector<User> users;
  std::vector<Company> companies;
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
  std::mutex lock;
  bool config_loaded = false;
  Config config;
  // Live data.
  std::vector<Server> servers;
  std::vector<User> users;
  std::map<int32_t, Company> companies;  // by company number
  Session session;
  std::map<std::string, int32_t> forced;  // forced answers by function name
  std::deque<std::string> log;
};

// The one model of the process.
Model& TheModel();

// REQUIRES: model.lock held. Loads the configuration file at the first use (KORVA_OZR_CONFIG, or
// ozr-server.json beside the running executable; none: an empty configuration).
void EnsureLoaded(Model& model);

// REQUIRES: model.lock held. Rebuilds the live data and the session from model.config and empties
// the forced answers and the log.
void ResetModel(Model& model);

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

// The names of every OZR… function (for the forced answers).
bool IsOzrFunction(const std::string& name);

}  // namespace ozr
