/*
 * Turns the JSON configuration text into a Config and works out where files are found. ParseConfig
 * fills a local Config through small member readers, some of which report a wrong type by throwing
 * a JSON exception that its one catch turns into an error message. The caller's Config is replaced
 * only at the end, once the seed records have been parsed too. The path helpers do not depend on
 * the parser; they pass folders around with the trailing separator, so joining is plain
 * concatenation.
 */
#include "config.h"

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <nlohmann/json.hpp>
#include <sstream>

#include "password.h"

#if defined(_WIN32)
#include <windows.h>
#else
#include <unistd.h>
#endif

namespace ozr {
namespace {

using nlohmann::json;

constexpr char kConfigFileName[] = "ozr-server.json";
constexpr char kConfigVariable[] = "KORVA_OZR_CONFIG";

// "a.b.c.d" with each part 0 ... 255, or a long; false for anything else.
bool ReadAddress(const json& value, int32_t* address) {
  // Only the low 32 bits count, so the signed and unsigned spellings of an address agree:
  // 3232235777 and -1062731519 both give 192.168.1.1.
  if (value.is_number_integer()) {
    *address = static_cast<int32_t>(value.get<int64_t>());
    return true;
  }
  if (!value.is_string()) return false;
  const std::string text = value.get<std::string>();
  uint32_t parts[4];
  size_t at = 0;
  for (int i = 0; i < 4; ++i) {
    if (at >= text.size() || text[at] < '0' || text[at] > '9') return false;
    uint32_t part = 0;
    // The loop stops once part passes 255, so part never exceeds 2559 and a long run of digits
    // cannot overflow it. Leading zeros are read as decimal: "010" is 10.
    while (at < text.size() && text[at] >= '0' && text[at] <= '9' && part <= 255) {
      part = part * 10 + static_cast<uint32_t>(text[at] - '0');
      ++at;
    }
    if (part > 255) return false;
    parts[i] = part;
    if (i < 3) {
      if (at >= text.size() || text[at] != '.') return false;
      ++at;
    }
  }
  // Text after the fourth part, as in "1.2.3.4.5", makes the address invalid.
  if (at != text.size()) return false;
  *address = static_cast<int32_t>((parts[0] << 24) | (parts[1] << 16) | (parts[2] << 8) | parts[3]);
  return true;
}

// An absent member reads as empty text, but one that is present and not a string throws, which
// ParseConfig reports as a wrong type.
std::string Text(const json& object, const char* member) {
  auto it = object.find(member);
  if (it == object.end()) return std::string();
  return it->get<std::string>();
}

// The array `member` of `root` (an empty one when absent); false when it is not an array of
// objects.
bool ObjectArray(const json& root, const char* member, json* out) {
  auto it = root.find(member);
  if (it == root.end()) {
    *out = json::array();
    return true;
  }
  if (!it->is_array()) return false;
  // The library's find answers "absent" on a value that is no object, so without this check a
  // stray number in the array would become an entry made of defaults.
  for (const json& element : *it) {
    if (!element.is_object()) return false;
  }
  *out = *it;
  return true;
}

// The fallback covers an absent member only; a null or a string throws.
int32_t Long(const json& object, const char* member, int32_t fallback) {
  auto it = object.find(member);
  if (it == object.end()) return fallback;
  return static_cast<int32_t>(it->get<int64_t>());
}

std::string ExecutableFolder() {
#if defined(_WIN32)
  char path[MAX_PATH + 1];
  DWORD n = GetModuleFileNameA(nullptr, path, MAX_PATH);
  // A result equal to the buffer size means the path was cut, so it counts as unknown.
  if (n == 0 || n >= MAX_PATH) return std::string();
  std::string s(path, n);
  size_t cut = s.find_last_of("\\/");
  return cut == std::string::npos ? std::string() : s.substr(0, cut + 1);
#else
  char path[4096];
  ssize_t n = readlink("/proc/self/exe", path, sizeof path - 1);
  if (n <= 0) return std::string();
  // readlink writes no terminating zero, so the string is built from the returned length.
  std::string s(path, static_cast<size_t>(n));
  size_t cut = s.find_last_of('/');
  return cut == std::string::npos ? std::string() : s.substr(0, cut + 1);
#endif
}

}  // namespace

bool ParseConfig(const std::string& text, Config* config, std::string* error) {
  json root = json::parse(text, nullptr, /*allow_exceptions=*/false);
  if (root.is_discarded() || !root.is_object()) {
    *error = "not a JSON object";
    return false;
  }
  try {
    Config parsed;
    parsed.services_version = Long(root, "services_version", parsed.services_version);
    if (auto it = root.find("needs_user_name"); it != root.end()) {
      parsed.needs_user_name = it->get<bool>();
    }
    json servers, users, companies;
    if (!ObjectArray(root, "servers", &servers) || !ObjectArray(root, "users", &users) ||
        !ObjectArray(root, "companies", &companies)) {
      *error = "servers, users and companies must be arrays of objects";
      return false;
    }
    for (const json& s : servers) {
      Server server;
      server.name = Text(s, "name");
      server.description = Text(s, "description");
      server.protocol = Long(s, "protocol", 0);
      server.port = Long(s, "port", 0);
      if (auto served = s.find("served"); served != s.end()) server.served = served->get<bool>();
      if (auto a = s.find("address"); a != s.end() && !ReadAddress(*a, &server.address)) {
        *error = "server \"" + server.name + "\": bad address";
        return false;
      }
      parsed.servers.push_back(server);
    }
    for (const json& u : users) {
      User user{Text(u, "name"), Text(u, "password_hash")};
      // With both members given, password_hash wins and the plain password is not looked at.
      if (user.password_hash.empty() && u.contains("password")) {
        // A plain password (tests) is kept only as its digest; one longer than the field can
        // never be typed, so it matches nothing.
        if (!MakePasswordHash("plain", Text(u, "password"), &user.password_hash)) {
          user.password_hash.clear();
        }
      } else if (!user.password_hash.empty() && user.password_hash.find(':') == std::string::npos) {
        *error = "user \"" + user.name + "\": password_hash must be SALT:DIGEST";
        return false;
      }
      parsed.users.push_back(user);
    }
    for (const json& c : companies) {
      Company company;
      company.number = Long(c, "number", 0);
      company.name = Text(c, "name");
      // A missing number reads as 0 and is refused here too. The session uses company 0 for "none
      // selected", so no real company may have it.
      if (company.number < 1) {
        *error = "company \"" + company.name + "\": number below 1";
        return false;
      }
      parsed.companies.push_back(std::move(company));
    }
    parsed.schema = Text(root, "schema");
    parsed.data = Text(root, "data");
    parsed.store = Text(root, "store");
    if (auto it = root.find("allow_network"); it != root.end()) {
      parsed.allow_network = it->get<bool>();
    }
    parsed.idle_timeout_seconds = Long(root, "idle_timeout_seconds", parsed.idle_timeout_seconds);
    if (parsed.idle_timeout_seconds < 1) {
      *error = "idle_timeout_seconds below 1";
      return false;
    }
    // The seed records are parsed from the raw text, not from root. This comes before the move
    // below, so a failure here still leaves *config as it was.
    if (!ParseSeedRecords(text, &parsed.records, error)) return false;
    *config = std::move(parsed);
    return true;
  } catch (const json::exception&) {
    // The library's message may quote the text; say only that a member has the wrong type.
    *error = "a member has the wrong type";
    return false;
  }
}

bool ReadTextFile(const std::string& path, std::string* text) {
  std::ifstream in(path, std::ios::binary);
  if (!in) return false;
  std::ostringstream content;
  // An empty file sets the fail state of content, not of in, so it is read successfully as empty
  // text.
  content << in.rdbuf();
  if (in.bad()) return false;
  *text = content.str();
  return true;
}

// For example, "/etc/ozr.json" gives "/etc/" and "ozr.json" gives an empty folder.
std::string FolderOf(const std::string& path) {
  const size_t cut = path.find_last_of("\\/");
  return cut == std::string::npos ? std::string() : path.substr(0, cut + 1);
}

// An empty path stays empty, so an unset setting does not turn into the folder itself. A second
// character ':' marks a Windows drive: "C:\data" is kept, while "data" against "/srv/" becomes
// "/srv/data".
std::string ResolvePath(const std::string& folder, const std::string& path) {
  if (path.empty() || folder.empty()) return path;
  if (path[0] == '/' || path[0] == '\\' || (path.size() > 1 && path[1] == ':')) return path;
  return folder + path;
}

std::string DefaultConfigPath() {
  const char* variable = std::getenv(kConfigVariable);
  // A variable that is set but empty counts as unset. If the executable's folder is unknown too,
  // the bare file name is left, relative to the current directory.
  if (variable != nullptr && variable[0] != '\0') return variable;
  return ExecutableFolder() + kConfigFileName;
}

}  // namespace ozr
