// The control interface for tests (ozr_control.h).
#include "ozr_control.h"

#include <cstdio>
#include <cstring>
#include <string>

#include "config.h"
#include "model.h"

namespace ozr {
namespace {

// Runs `body(model)` under the model's lock after loading the configuration; never throws.
template <typename Body>
int32_t Control(Body body, int32_t on_failure = OZR_STANDIN_INTERNAL) {
  // An exception from taking the lock, loading or the body ends here and becomes `on_failure`. The
  // callers that return a count, a flag or a length pass 0 or -1 for it, so that an error code is
  // not mistaken for a result.
  try {
    Model& model = TheModel();
    // Held through the loading and the whole body. A std::mutex cannot be taken twice by one
    // thread, so a body must not call Control, Force or another OzrControl function.
    std::lock_guard<std::mutex> guard(model.lock);
    EnsureLoaded(model);
    return body(model);
  } catch (...) {
    return on_failure;
  }
}

// Capturing by reference is fine here because Control runs the body before it returns. The text in
// `error` is dropped; the caller gets only the number.
int32_t Configure(const std::string& text, const std::string& folder, bool from_file) {
  return Control([&](Model& m) {
    std::string error;
    return ConfigureModel(m, text, folder, from_file, &error);
  });
}

// Does not check the name: OzrControlForceAnswer has done so, and the other callers pass a
// literal. A second call for the same function replaces the first answer.
void Force(const char* function, int32_t answer) {
  Control([&](Model& m) {
    m.forced[function] = answer;
    return OZR_STANDIN_OK;
  });
}

}  // namespace
}  // namespace ozr

using namespace ozr;

void OzrControlReset(void) {
  // Control loads the configuration first, so a reset also works as the very first call.
  Control([](Model& m) {
    ResetModel(m);
    return OZR_STANDIN_OK;
  });
}

int32_t OzrControlClearData(void) {
  return Control([](Model& m) { return ClearDataFile(m); });
}

int32_t OzrControlConfigure(const char* json) {
  if (json == nullptr) return OZR_STANDIN_BAD_CONFIG;
  return Configure(json, std::string(), false);
}

int32_t OzrControlLoadConfig(const char* path) {
  std::string text;
  // The null test must stay first, since it keeps a null path from ReadTextFile. An unreadable
  // file returns before Configure, so the current configuration stays.
  if (path == nullptr || !ReadTextFile(path, &text)) return OZR_STANDIN_BAD_CONFIG;
  return Configure(text, FolderOf(path), true);
}

int32_t OzrControlSetServerCount(int32_t count) {
  // Checked before the list is cleared, so a bad count changes nothing. A count of 0 is valid and
  // leaves an empty list.
  if (count < 0 || count > OZR_STANDIN_SERVERS_MAX) return OZR_STANDIN_BAD_ARGUMENT;
  return Control([&](Model& m) {
    m.servers.clear();
    for (int32_t i = 1; i <= count; ++i) {
      char name[32];
      char description[40];
      std::snprintf(name, sizeof name, "Server %02d", i);
      std::snprintf(description, sizeof description, "Generated server %02d", i);
      Server s;
      s.name = name;
      s.description = description;
      // Cycles through 1, 2 and 3: server 3 gets 1 + 2 % 3 = 3 and server 4 gets 1 + 3 % 3 = 1
      // again.
      s.protocol = 1 + (i - 1) % 3;
      // The first part of the address sits in the top byte: i = 5 gives 0x0A000005, which is
      // 10.0.0.5. The limit on the count keeps i within the lowest byte.
      s.address = static_cast<int32_t>((10u << 24) | static_cast<uint32_t>(i));
      s.port = 1100 + i;
      m.servers.push_back(s);
    }
    // The chosen server is an index into the list just replaced; kept, it could name another
    // server or none.
    m.session.server = -1;
    return OZR_STANDIN_OK;
  });
}

int32_t OzrControlForceAnswer(const char* function, int32_t answer) {
  if (function == nullptr || !IsOzrFunction(function)) return OZR_STANDIN_BAD_ARGUMENT;
  Force(function, answer);
  return OZR_STANDIN_OK;
}

int32_t OzrControlClearAnswer(const char* function) {
  if (function == nullptr || !IsOzrFunction(function)) return OZR_STANDIN_BAD_ARGUMENT;
  return Control([&](Model& m) {
    // Erasing a name that has no forced answer does nothing and still counts as success.
    m.forced.erase(function);
    return OZR_STANDIN_OK;
  });
}

void OzrControlSetServicesVersion(int32_t version) {
  Force("OZRExtOpenServices", version);
}
void OzrControlSetStartResult(int32_t result) {
  Force("OZRStart", result);
}
void OzrControlSetAuthenticationAnswer(int32_t answer) {
  Force("OZRAuthenticateUser", answer);
}
void OzrControlSetNeedsUserName(int32_t answer) {
  Force("OZRNeedsUserName", answer);
}

void OzrControlGetSession(OzrControlSession* out) {
  if (out == nullptr) return;
  // Cleared before Control runs, so that the caller reads zeros, not uninitialised memory, if
  // loading throws.
  std::memset(out, 0, sizeof *out);
  Control([&](Model& m) {
    const Session& s = m.session;
    out->services_open = s.services_open;
    out->initialised = s.initialised;
    out->started = s.started;
    out->client_type = s.client_type;
    out->server = s.server;
    out->logged_in = LoggedIn(m);
    out->company = s.company;
    return OZR_STANDIN_OK;
  });
}

int32_t OzrControlLogCount(void) {
  return Control([](Model& m) { return static_cast<int32_t>(m.log.size()); }, 0);
}

int32_t OzrControlLogLine(int32_t index, char* buffer, int32_t capacity) {
  return Control(
      [&](Model& m) -> int32_t {
        if (index < 0 || static_cast<size_t>(index) >= m.log.size()) return -1;
        const std::string& line = m.log[static_cast<size_t>(index)];
        if (buffer != nullptr && capacity > 0) {
          // Leaves room for the zero byte: a line of 10 bytes with capacity 8 copies 7, puts the
          // zero at buffer[7] and still returns 10. A caller can thus pass a null buffer to learn
          // the length first.
          size_t n = line.size() < static_cast<size_t>(capacity - 1) ? line.size() : capacity - 1;
          std::memcpy(buffer, line.data(), n);
          buffer[n] = '\0';
        }
        return static_cast<int32_t>(line.size());
      },
      -1);
}

void OzrControlClearLog(void) {
  Control([](Model& m) {
    m.log.clear();
    return OZR_STANDIN_OK;
  });
}

int32_t OzrControlSetPassAnswer(const char* function, int32_t mode, int32_t answer) {
  if (function == nullptr) return OZR_STANDIN_BAD_ARGUMENT;
  const std::string name = function;
  if (name != "OZRUpdateArch" && name != "OZRAddMasterDetailEx") return OZR_STANDIN_BAD_ARGUMENT;
  if (mode != -1 && mode != 0) return OZR_STANDIN_BAD_ARGUMENT;
  return Control([&](Model& m) {
    // Keyed by function and mode together, so the two passes of one function are forced
    // independently.
    m.records.pass_answers[{name, mode}] = answer;
    return OZR_STANDIN_OK;
  });
}

int32_t OzrControlSetForeignLock(int32_t company, int32_t archive, int32_t record_id,
                                 int32_t locked) {
  return Control([&](Model& m) {
    // The archive is cast to unsigned here as in OzrControlLockCount and OzrControlIsConfirmed, so
    // a negative int32_t stands for the same 32 bits in each lookup.
    const RecordRef ref{company, static_cast<uint32_t>(archive), record_id};
    if (locked != 0) {
      // Foreign locks carry no count, unlike the session's own in `locks`: one release ends them
      // however often they were set.
      m.records.foreign_locks.insert(ref);
    } else {
      m.records.foreign_locks.erase(ref);
    }
    return OZR_STANDIN_OK;
  });
}

int32_t OzrControlLockCount(int32_t company, int32_t archive, int32_t record_id) {
  return Control(
      [&](Model& m) {
        // Uses find, not operator[], so that asking about an unlocked record adds no entry to the
        // map.
        auto held = m.records.locks.find({company, static_cast<uint32_t>(archive), record_id});
        return held == m.records.locks.end() ? 0 : held->second;
      },
      0);
}

int32_t OzrControlSetNextDocumentNumber(int32_t number) {
  if (number < 1) return OZR_STANDIN_BAD_ARGUMENT;
  return Control([&](Model& m) {
    m.records.next_document = number;
    return OZR_STANDIN_OK;
  });
}

int32_t OzrControlIsConfirmed(int32_t company, int32_t archive, int32_t number) {
  return Control(
      [&](Model& m) {
        return m.records.confirmed.count({company, static_cast<uint32_t>(archive), number}) != 0
                   ? 1
                   : 0;
      },
      0);
}

int32_t OzrControlOpenScanCount(void) {
  return Control([](Model& m) { return static_cast<int32_t>(m.records.scans.size()); }, 0);
}
