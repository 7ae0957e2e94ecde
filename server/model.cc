#include "model.h"

#include <cstdio>

#include "config.h"
#include "dictionary/layout.h"
#include "korva/ozr.h"
#include "ozr_control.h"
#include "records/field_access.h"
#include "records/field_table.h"

namespace ozr {
namespace {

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

}  // namespace

Model& TheModel() {
  static Model* model = new Model();  // never destroyed: calls may come during process exit
  return *model;
}

void EnsureLoaded(Model& model) {
  if (model.config_loaded) return;
  model.config_loaded = true;
  std::string path = DefaultConfigPath();
  std::string text;
  if (ReadTextFile(path, &text)) {
    std::string error;
    if (!ParseConfig(text, &model.config, &error)) {
      std::fprintf(stderr, "ozrcli8: %s: %s; running without servers, users or companies\n",
                   path.c_str(), error.c_str());
    } else {
      model.config.folder = FolderOf(path);
      if (!LoadArchiveData(model.config, &model.archive_data, &error)) {
        std::fprintf(stderr, "ozrcli8: %s: %s; running without archives\n", path.c_str(),
                     error.c_str());
        model.archive_data = ArchiveData();
      }
    }
  }
  ResetModel(model);
}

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

void ResetModel(Model& model) {
  model.servers = model.config.servers;
  model.users = model.config.users;
  model.companies.clear();
  const ArchiveData& data = model.archive_data;
  const uint32_t system = korva::FourCharCode("SYST");
  for (const Company& configured : model.config.companies) {
    Company& c = model.companies[configured.number];
    c.number = configured.number;
    c.name = configured.name;
    for (const auto& [code, layout] : data.layouts) c.archives.emplace(code, RecordStore(layout));
    if (c.archives.count(system) == 0) {
      ArchiveLayout layout;
      layout.code = system;
      layout.record_length = kSystemRecordLength;
      c.archives.emplace(system, RecordStore(layout));
    }
  }
  for (const SeedData& seed : data.seeds) {
    RecordStore& store = model.companies[seed.company].archives.at(seed.archive);
    if (seed.id == 0 || !store.InsertWithId(seed.id, seed.data)) store.Insert(seed.data);
  }
  for (auto& [number, c] : model.companies) {
    RecordStore& store = c.archives.at(system);
    if (store.Find(kSystemRecordId) != nullptr) continue;
    Bytes empty(store.layout().record_length, 0);
    auto entry = data.entries.find(system);
    if (entry != data.entries.end()) {
      korva::FieldTableView table;
      if (korva::FieldTableOfArchive(entry->second.data(), entry->second.size(), &table)) {
        korva::initRecordFields(table, empty.data());
      }
    }
    store.InsertWithId(kSystemRecordId, std::move(empty));
  }
  model.session = Session();
  model.records = RecordSession();
  model.forced.clear();
  model.log.clear();
}

std::optional<int32_t> ForcedAnswer(const Model& model, const std::string& function) {
  auto it = model.forced.find(function);
  if (it == model.forced.end()) return std::nullopt;
  return it->second;
}

void AppendLog(Model& model, std::string line) {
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
  int32_t needs = ForcedAnswer(model, "OZRNeedsUserName").value_or(NeedsUserNameAnswer(model));
  return needs == OZR_NO_USER_NAME_NEEDED;
}

int32_t SelectedStore(Model& m, int32_t archive, RecordStore** out) {
  const Session& s = m.session;
  if (!s.started) return OZR_STANDIN_NOT_STARTED;
  if (!LoggedIn(m)) return OZR_STANDIN_NOT_LOGGED_IN;
  auto company = m.companies.find(s.company);
  if (s.company == 0 || company == m.companies.end()) return OZR_STANDIN_NO_COMPANY;
  auto found = company->second.archives.find(static_cast<uint32_t>(archive));
  if (found == company->second.archives.end()) return OZR_STANDIN_NO_ARCHIVE;
  *out = &found->second;
  return OZR_STANDIN_OK;
}

bool IsOzrFunction(const std::string& name) {
  for (const char* f : kOzrFunctions) {
    if (name == f) return true;
  }
  return false;
}

}  // namespace ozr
