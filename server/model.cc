#include "model.h"

#include <cstdio>

#include "config.h"
#include "korva/ozr.h"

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
    }
  }
  ResetModel(model);
}

void ResetModel(Model& model) {
  model.servers = model.config.servers;
  model.users = model.config.users;
  model.companies.clear();
  for (const Company& c : model.config.companies) model.companies[c.number] = c;
  model.session = Session();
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

bool IsOzrFunction(const std::string& name) {
  for (const char* f : kOzrFunctions) {
    if (name == f) return true;
  }
  return false;
}

}  // namespace ozr
