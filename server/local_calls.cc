// The client library's functions answered from the model of this process (local_calls.h). Each
// call takes the model's lock, loads the configuration at the first call, writes one line to the
// call log and never lets an exception out.
#include "local_calls.h"

#include <algorithm>
#include <cstring>
#include <optional>
#include <string>

#include "call_format.h"
#include "korva/ozr.h"
#include "model.h"
#include "ozr_control.h"
#include "password.h"

namespace ozr {
namespace {

// Runs `body(model)` under the lock; it answers the call and fills `line` with the logged
// arguments. What the call changed is committed to the data file (FinishChange), and the log line
// "NAME(ARGUMENTS) -> ANSWER" is written whatever the answer.
template <typename Body>
OzrLong Call(const char* name, Body body) {
  try {
    Model& model = TheModel();
    // The lock is held until the answer is logged, which keeps log lines in the order of the
    // calls. It is not recursive: a body that called another function built on Call would
    // deadlock.
    std::lock_guard<std::mutex> guard(model.lock);
    EnsureLoaded(model);
    std::string arguments;
    // A call that changed records is committed before it answers.
    OzrLong answer = FinishChange(model, body(model, &arguments));
    // The logged answer is the one FinishChange gives back, so it is what the caller sees even if
    // that differs from what the body answered.
    AppendLog(model, std::string(name) + "(" + arguments + ") -> " + std::to_string(answer));
    return answer;
  } catch (...) {
    // An exception skips whatever was left to do, the log line included; the guard has released
    // the lock by the time this answer is returned.
    return OZR_STANDIN_INTERNAL;
  }
}

// No separator is written while the output is still empty, so an empty first part leaves no
// leading comma.
std::string Join(std::initializer_list<std::string> parts) {
  std::string out;
  for (const std::string& p : parts) {
    if (!out.empty()) out += ", ";
    out += p;
  }
  return out;
}

std::string N(int32_t v) {
  return std::to_string(v);
}

// Copied by memcpy because the caller's record need not be aligned for a 4-byte read; the bytes
// are taken in the machine's own order.
int32_t LoadLong(const void* record, int32_t offset) {
  int32_t v;
  std::memcpy(&v, static_cast<const uint8_t*>(record) + offset, sizeof v);
  return v;
}

void StoreLong(uint8_t* record, int32_t offset, int32_t v) {
  std::memcpy(record + offset, &v, sizeof v);
}

// Writes `text` into a field of `size` bytes: at most size - 1 characters and zero bytes after.
void StoreText(uint8_t* record, int32_t offset, int32_t size, const std::string& text) {
  // One byte is kept back for the terminating zero: a text of 40 characters in a field of 32 bytes
  // keeps its first 31. The size must be at least 1.
  size_t n = text.size() < static_cast<size_t>(size - 1) ? text.size() : size - 1;
  std::memset(record + offset, 0, static_cast<size_t>(size));
  std::memcpy(record + offset, text.data(), n);
}

// `text` filled with spaces to `width` (false when it is longer).
bool Padded(const std::string& text, size_t width, std::string* out) {
  // A longer text is refused and not cut, since a cut name could equal the field of another user
  // with the same beginning.
  if (text.size() > width) return false;
  *out = text + std::string(width - text.size(), ' ');
  return true;
}

// The user is an index into the model's users, where 0 is a real one, so -1 stands for none;
// companies are numbered from 1, so 0 does. Record work is not ended here: callers that need that
// call EndRecordSession as well.
void LogOut(Session& s) {
  s.authenticated = false;
  s.user = -1;
  s.company = 0;
}

// What closing the services does to the session.
void CloseSession(Model& m) {
  // The caller holds the model's lock. The chosen server is forgotten as well, so after reopening
  // the services OZRSetServer must be called again before a log-in can succeed.
  Session& s = m.session;
  s.services_open = false;
  s.initialised = false;
  s.started = false;
  s.server = -1;
  LogOut(s);
  EndRecordSession(m);
}

}  // namespace
}  // namespace ozr

namespace ozr::local {

// ---- Services, start and end -------------------------------------------------------------------

OzrLong OZRExtOpenServices(OzrLong zero) {
  return Call("OZRExtOpenServices", [&](Model& m, std::string* args) {
    *args = N(zero);
    // The session changes before the forced answer is looked up, so forcing alters only what the
    // caller is told: the services count as open even under a forced failure.
    m.session.services_open = true;
    return ForcedAnswer(m, "OZRExtOpenServices").value_or(m.config.services_version);
  });
}

OzrLong OZRExtCloseServices(void) {
  return Call("OZRExtCloseServices", [&](Model& m, std::string*) {
    // The session is closed even when a failure is forced as the answer.
    CloseSession(m);
    return ForcedAnswer(m, "OZRExtCloseServices").value_or(OZR_STANDIN_OK);
  });
}

OzrLong OZRInit(OzrLong zero) {
  return Call("OZRInit", [&](Model& m, std::string* args) {
    *args = N(zero);
    // Calling this with the services closed clears the flag as well as answering an error. The
    // forced answer does not touch the flag.
    m.session.initialised = m.session.services_open;
    OzrLong own = m.session.services_open ? OZR_STANDIN_OK : OZR_STANDIN_NOT_STARTED;
    return ForcedAnswer(m, "OZRInit").value_or(own);
  });
}

OzrLong OZRStart(OzrLong a, OzrLong b, OzrLong c) {
  return Call("OZRStart", [&](Model& m, std::string* args) {
    *args = Join({N(a), N(b), N(c)});
    Session& s = m.session;
    // Without its data file the library does not start (the reason was told at the reset).
    OzrLong own = !s.services_open ? OZR_STANDIN_NOT_STARTED : m.data_file_result;
    OzrLong answer = ForcedAnswer(m, "OZRStart").value_or(own);
    // Here the forced answer does count. A forced negative one leaves the library not started, and
    // a forced 0 starts it even if the data file failed, but only while the services are open.
    s.started = s.services_open && answer >= 0;
    return answer;
  });
}

OzrLong OZREnd(void) {
  return Call("OZREnd", [&](Model& m, std::string*) {
    // The services stay open and the server stays chosen, so OZRStart can follow directly; the
    // user then has to log in again and select the company again.
    m.session.started = false;
    LogOut(m.session);
    EndRecordSession(m);
    return ForcedAnswer(m, "OZREnd").value_or(OZR_STANDIN_OK);
  });
}

// ---- Servers and log-in
// --------------------------------------------------------------------------

OzrLong OZRGetServerList(void* records, OzrLong a, OzrLong b, OzrLong c, OzrLong d, OzrLong max,
                         OzrLong e) {
  return Call("OZRGetServerList", [&](Model& m, std::string* args) -> OzrLong {
    *args = Join({PointerText(records, "records"), N(a), N(b), N(c), N(d), N(max), N(e)});
    // A forced answer is returned as it is, with the caller's buffer untouched, so a forced count
    // comes without records.
    if (auto forced = ForcedAnswer(m, "OZRGetServerList")) return *forced;
    if (records == nullptr) return OZR_STANDIN_BAD_ARGUMENT;
    int32_t n = static_cast<int32_t>(m.servers.size());
    // The buffer must hold as many records as are written. With three servers, max 2 writes two,
    // and max -1 writes none and answers 0.
    if (n > max) n = max < 0 ? 0 : max;
    auto* out = static_cast<uint8_t*>(records);
    for (int32_t i = 0; i < n; ++i) {
      const Server& server = m.servers[static_cast<size_t>(i)];
      uint8_t* r = out + static_cast<size_t>(i) * OZR_SERVER_RECORD_SIZE;
      // Cleared first, so the bytes between the fields set below are zero and not left over from
      // the caller's buffer.
      std::memset(r, 0, OZR_SERVER_RECORD_SIZE);
      // The position counted from 1. OZRSetServer does not go by it: it finds the server again by
      // address and port.
      StoreLong(r, 0, i + 1);
      StoreLong(r, OZR_SERVER_ADDRESS_OFFSET, server.address);
      StoreLong(r, OZR_SERVER_PORT_OFFSET, server.port);
      StoreLong(r, OZR_SERVER_PORT_AGAIN_OFFSET, server.port);
      StoreLong(r, OZR_SERVER_PROTOCOL_OFFSET, server.protocol);
      StoreText(r, OZR_SERVER_NAME_OFFSET, OZR_SERVER_NAME_SIZE, server.name);
      StoreText(r, OZR_SERVER_DESCRIPTION_OFFSET, OZR_SERVER_DESCRIPTION_SIZE, server.description);
    }
    return n;
  });
}

OzrLong OZRSetCurrentClientType(OzrLong client_type) {
  return Call("OZRSetCurrentClientType", [&](Model& m, std::string* args) {
    *args = N(client_type);
    // The type is only stored; it is not checked, and a forced failure does not take it back.
    m.session.client_type = client_type;
    return ForcedAnswer(m, "OZRSetCurrentClientType").value_or(OZR_STANDIN_OK);
  });
}

OzrLong OZRSetServer(const void* server) {
  return Call("OZRSetServer", [&](Model& m, std::string* args) -> OzrLong {
    if (server == nullptr) {
      *args = "NULL";
      // A null record leaves the session alone: the server chosen before and the log-in both stay.
      return ForcedAnswer(m, "OZRSetServer").value_or(OZR_STANDIN_BAD_ARGUMENT);
    }
    // This long and the second port are read for the log line only; the search below uses the
    // address and the first port.
    int32_t first = LoadLong(server, OZR_SERVER_FIRST_LONG_OFFSET);
    int32_t address = LoadLong(server, OZR_SERVER_ADDRESS_OFFSET);
    int32_t port = LoadLong(server, OZR_SERVER_PORT_OFFSET);
    int32_t port_again = LoadLong(server, OZR_SERVER_PORT_AGAIN_OFFSET);
    *args =
        "[4]=" + N(first) + ", [8]=" + N(address) + ", [12]=" + N(port) + ", [16]=" + N(port_again);
    Session& s = m.session;
    // The log-in belongs to the server it was made on, so it is dropped before the search, even if
    // the same server is chosen again or none matches.
    LogOut(s);
    s.server = -1;
    // The first match wins, so of two servers with the same address and port the later one cannot
    // be chosen.
    for (size_t i = 0; i < m.servers.size(); ++i) {
      if (m.servers[i].address == address && m.servers[i].port == port) {
        s.server = static_cast<int32_t>(i);
        break;
      }
    }
    OzrLong own = s.server >= 0 ? OZR_STANDIN_OK : OZR_STANDIN_NO_SERVER;
    // A forced answer does not undo the search: the server found stays chosen under a forced
    // failure, and a forced success chooses none.
    return ForcedAnswer(m, "OZRSetServer").value_or(own);
  });
}

OzrLong OZRNeedsUserName(void) {
  return Call("OZRNeedsUserName", [&](Model& m, std::string*) {
    return ForcedAnswer(m, "OZRNeedsUserName").value_or(NeedsUserNameAnswer(m));
  });
}

OzrLong OZRAuthenticateUser(const char* user, const char* password, OzrLong* record_id) {
  return Call("OZRAuthenticateUser", [&](Model& m, std::string* args) -> OzrLong {
    *args = Join({QuotedBytes(user, OZR_USER_FIELD_SIZE),
                  password == nullptr ? std::string("NULL") : std::string(kMaskedPassword),
                  PointerText(record_id, "record_id")});
    Session& s = m.session;
    // Any earlier log-in ends before the new one is tried, so a refused attempt leaves nobody
    // logged in and no company selected.
    LogOut(s);
    if (auto forced = ForcedAnswer(m, "OZRAuthenticateUser")) {
      // A forced success logs in without naming a user: s.user stays -1, and *record_id is not
      // written.
      s.authenticated = *forced >= 0;
      return *forced;
    }
    // The order decides which error is told when several apply: bad arguments first, then a
    // library not started, then no server.
    if (user == nullptr || password == nullptr) return OZR_STANDIN_BAD_ARGUMENT;
    if (!s.started) return OZR_STANDIN_NOT_STARTED;
    if (s.server < 0) return OZR_STANDIN_NO_SERVER;
    // The fields have a fixed width and need no terminating zero. The full width is read, so the
    // caller must pass buffers at least that long.
    const std::string user_field(user, OZR_USER_FIELD_SIZE);
    const std::string password_field(password, OZR_PASSWORD_FIELD_SIZE);
    for (size_t i = 0; i < m.users.size(); ++i) {
      std::string name;
      // The stored name is padded with spaces to the field's width before comparing, so the
      // caller's field must be filled the same way. A user whose name is too long is skipped.
      if (!Padded(m.users[i].name, OZR_USER_FIELD_SIZE, &name)) continue;
      // Name and password must match in the same entry. On a wrong password the search goes on, so
      // a second entry with the same name can still match.
      if (name == user_field && PasswordFieldMatches(m.users[i].password_hash, password_field)) {
        s.authenticated = true;
        s.user = static_cast<int32_t>(i);
        // Ids count from 1: the user at index 0 gets record id 1.
        if (record_id != nullptr) *record_id = static_cast<OzrLong>(i + 1);
        return OZR_STANDIN_OK;
      }
    }
    // An unknown name and a wrong password get the same answer, so the caller cannot tell them
    // apart.
    return OZR_STANDIN_REFUSED;
  });
}

OzrLong OZRLogout(void) {
  return Call("OZRLogout", [&](Model& m, std::string*) {
    // The library stays started and the server chosen, so OZRAuthenticateUser can be called again
    // at once.
    LogOut(m.session);
    EndRecordSession(m);
    return ForcedAnswer(m, "OZRLogout").value_or(OZR_STANDIN_OK);
  });
}

OzrLong OZRClientSetCurrentAzienda(OzrLong company) {
  return Call("OZRClientSetCurrentAzienda", [&](Model& m, std::string* args) -> OzrLong {
    *args = N(company);
    Session& s = m.session;
    if (auto forced = ForcedAnswer(m, "OZRClientSetCurrentAzienda")) {
      // Success starts at 1 for this call, not at 0, so a forced 0 deselects the company. Under a
      // forced success the number is taken without looking it up among the companies.
      s.company = *forced >= 1 ? company : 0;
      return *forced;
    }
    if (!s.started) return OZR_STANDIN_NOT_STARTED;
    if (!LoggedIn(m)) return OZR_STANDIN_NOT_LOGGED_IN;
    if (m.companies.count(company) == 0) {
      // An unknown number also drops the company selected before, so later record calls do not go
      // on working in the old one.
      s.company = 0;
      return OZR_STANDIN_NO_COMPANY;
    }
    s.company = company;
    return OZR_STANDIN_COMPANY_SELECTED;
  });
}

// ---- Record access ----------------------------------------------------------------------------

namespace {

// The arguments shared by the key calls, written the same way in their log lines. The key is shown
// in hexadecimal over its given length.
std::string KeyArgs(OzrLong archive, OzrLong key_number, const void* key, OzrLong key_length) {
  return Join({ArchiveText(archive), N(key_number), HexBytes(key, key_length), N(key_length)});
}

// The record id of the key in the selected company's archive, 0 for none, or a negative answer.
OzrLong KeyToRecordId(Model& m, OzrLong archive, OzrLong key_number, const void* key,
                      OzrLong key_length) {
  RecordStore* store = nullptr;
  // SelectedStore decides whether the session can reach the archive; store is used only after it
  // answers OK.
  const OzrLong selected = SelectedStore(m, archive, &store);
  if (selected != OZR_STANDIN_OK) return selected;
  // A key of length 0 passes this check and is left to FindByKey to judge.
  if (key == nullptr || key_length < 0) return OZR_STANDIN_BAD_ARGUMENT;
  return store->FindByKey(key_number, static_cast<const uint8_t*>(key), key_length);
}

// Copies record `id` of the selected company's archive into `data` (at most `length` bytes).
OzrLong ReadById(Model& m, OzrLong archive, OzrLong id, void* data, OzrLong length) {
  RecordStore* store = nullptr;
  const OzrLong selected = SelectedStore(m, archive, &store);
  if (selected != OZR_STANDIN_OK) return selected;
  if (data == nullptr || length < 0) return OZR_STANDIN_BAD_ARGUMENT;
  const std::optional<StoredRecord> record = store->Find(id);
  if (!record) return OZR_STANDIN_NO_RECORD;
  // The shorter length wins. A record of 100 bytes read into 40 gives its first 40 with no sign of
  // the cut; one of 40 read into 100 leaves the last 60 bytes of the buffer as they were.
  const size_t n = std::min(record->data.size(), static_cast<size_t>(length));
  // An empty record may have a null data pointer, which memcpy must not be given even for 0 bytes.
  if (n > 0) std::memcpy(data, record->data.data(), n);
  return OZR_STANDIN_OK;
}

// The record of the key: its data into `data`, its id into *record_id (0 when there is none).
OzrLong ReadByKey(Model& m, OzrLong archive, OzrLong key_number, const void* key,
                  OzrLong key_length, void* data, OzrLong length, OzrLong* record_id) {
  // Checked before the search, since *record_id is written on every path after it.
  if (record_id == nullptr) return OZR_STANDIN_BAD_ARGUMENT;
  // The key is searched before *record_id is cleared, so the lookup still sees the whole key if
  // the two share storage.
  const OzrLong id = KeyToRecordId(m, archive, key_number, key, key_length);
  *record_id = 0;
  if (id < 0) return id;
  // "Not found" is 0 from the lookup but becomes an error here, because this call promises data.
  if (id == 0) return OZR_STANDIN_NO_RECORD;
  const OzrLong answer = ReadById(m, archive, id, data, length);
  // The id is handed out only when the data was copied too; after a bad buffer *record_id stays 0.
  if (answer >= 0) *record_id = id;
  return answer;
}

// What the record-spec locate writes: the archive and the record id, 4 bytes each in
// the machine's order (zero when there is no record).
void WriteRecordSpec(void* spec, OzrLong archive, OzrLong id) {
  // A null spec is allowed, so a caller can ask for the id alone.
  if (spec == nullptr) return;
  // Both words go to zero together: archive 3 with id 7 writes 3 and 7, while id 0 writes 0 and 0
  // and not a 3 with no record behind it.
  const OzrLong words[2] = {id > 0 ? archive : 0, id > 0 ? id : 0};
  std::memcpy(spec, words, sizeof words);
}

}  // namespace

OzrLong OZRKey2RecID(OzrLong archive, OzrLong key_number, const void* key, OzrLong key_length) {
  return Call("OZRKey2RecID", [&](Model& m, std::string* args) {
    *args = KeyArgs(archive, key_number, key, key_length);
    if (auto forced = ForcedAnswer(m, "OZRKey2RecID")) return *forced;
    // A missing key answers 0 here, not OZR_STANDIN_NO_RECORD as the calls that read data do.
    return KeyToRecordId(m, archive, key_number, key, key_length);
  });
}

OzrLong OZRKeyLocateRecSpec(OzrLong archive, OzrLong key_number, const void* key,
                            OzrLong key_length, void* spec) {
  return Call("OZRKeyLocateRecSpec", [&](Model& m, std::string* args) {
    *args = Join({KeyArgs(archive, key_number, key, key_length), PointerText(spec, "spec")});
    if (auto forced = ForcedAnswer(m, "OZRKeyLocateRecSpec")) return *forced;
    const OzrLong id = KeyToRecordId(m, archive, key_number, key, key_length);
    // An id of 0 still clears the spec, but an error leaves it as the caller had it.
    if (id >= 0) WriteRecordSpec(spec, archive, id);
    return id;
  });
}

OzrLong OZRGetRecDataFromKey(OzrLong archive, OzrLong key_number, const void* key,
                             OzrLong key_length, void* data, OzrLong length, OzrLong* record_id) {
  return Call("OZRGetRecDataFromKey", [&](Model& m, std::string* args) {
    *args = Join({KeyArgs(archive, key_number, key, key_length), PointerText(data, "data"),
                  N(length), PointerText(record_id, "record_id")});
    // A forced answer leaves both the data and *record_id unwritten, so after a forced success
    // they hold what the caller put there.
    if (auto forced = ForcedAnswer(m, "OZRGetRecDataFromKey")) return *forced;
    return ReadByKey(m, archive, key_number, key, key_length, data, length, record_id);
  });
}

OzrLong OZRGetArchDataFromKey(OzrLong archive, OzrLong key_number, const void* key,
                              OzrLong key_length, void* data, OzrLong length, OzrLong* record_id) {
  return Call("OZRGetArchDataFromKey", [&](Model& m, std::string* args) {
    *args = Join({KeyArgs(archive, key_number, key, key_length), PointerText(data, "data"),
                  N(length), PointerText(record_id, "record_id")});
    if (auto forced = ForcedAnswer(m, "OZRGetArchDataFromKey")) return *forced;
    // The same read as OZRGetRecDataFromKey. The two differ only in the name they log and the name
    // under which an answer is forced.
    return ReadByKey(m, archive, key_number, key, key_length, data, length, record_id);
  });
}

OzrLong OZRGetRecordFromRecID(OzrLong archive, OzrLong record_id, void* data, OzrLong length) {
  return Call("OZRGetRecordFromRecID", [&](Model& m, std::string* args) {
    *args = Join({ArchiveText(archive), N(record_id), PointerText(data, "data"), N(length)});
    if (auto forced = ForcedAnswer(m, "OZRGetRecordFromRecID")) return *forced;
    // The id is taken as given, without a key search; an id with no record answers
    // OZR_STANDIN_NO_RECORD.
    return ReadById(m, archive, record_id, data, length);
  });
}

OzrLong OZRGetArchFromRecID(OzrLong archive, OzrLong record_id, void* data, OzrLong length) {
  return Call("OZRGetArchFromRecID", [&](Model& m, std::string* args) {
    *args = Join({ArchiveText(archive), N(record_id), PointerText(data, "data"), N(length)});
    if (auto forced = ForcedAnswer(m, "OZRGetArchFromRecID")) return *forced;
    // The same read as OZRGetRecordFromRecID, with its own name for the log and the forced answer.
    return ReadById(m, archive, record_id, data, length);
  });
}

// ---- Writing, locks, documents, scans (record_ops.h) --------------------------------------------

namespace {

// The answer of a call: the forced one with nothing done, or what `own()` does and answers.
template <typename Own>
OzrLong ForcedOr(Model& m, const char* name, Own own) {
  // own runs only when nothing is forced, so a forced success on a write reports it as done with
  // no record changed.
  if (auto forced = ForcedAnswer(m, name)) return *forced;
  return own();
}

}  // namespace

OzrLong OZRPutRecordFromRecID(OzrLong archive, OzrLong record_id, const void* data,
                              OzrLong length) {
  return Call("OZRPutRecordFromRecID", [&](Model& m, std::string* args) {
    *args = Join({ArchiveText(archive), N(record_id), PointerText(data, "data"), N(length)});
    // PutRecord only makes the change; Call commits it before the answer goes out, as for the
    // other writing calls below.
    return ForcedOr(m, "OZRPutRecordFromRecID",
                    [&] { return PutRecord(m, archive, record_id, data, length); });
  });
}

OzrLong OZRUpdateArch(OzrLong archive, OzrLong zero, const void* data, OzrLong length,
                      OzrLong record_id, OzrLong mode) {
  return Call("OZRUpdateArch", [&](Model& m, std::string* args) {
    *args = Join({ArchiveText(archive), N(zero), PointerText(data, "data"), N(length), N(record_id),
                  N(mode)});
    // The zero argument is passed on to UpdateRecord as well as logged, so what it accepts is
    // decided there.
    return ForcedOr(m, "OZRUpdateArch",
                    [&] { return UpdateRecord(m, archive, zero, data, length, record_id, mode); });
  });
}

OzrLong OZRAddMasterDetailEx(OzrLong archive, OzrLong option, const void* master,
                             OzrLong master_length, const void* detail, OzrLong detail_length,
                             OzrLong count, OzrLong mode, OzrLong minus_one,
                             OzrLong* internal_number) {
  return Call("OZRAddMasterDetailEx", [&](Model& m, std::string* args) {
    // Runs before the arguments are written, the reverse of the other calls, because the internal
    // number is an output. Under a forced answer the log shows the value the caller passed in.
    const OzrLong answer = ForcedOr(m, "OZRAddMasterDetailEx", [&] {
      // minus_one is not passed on; it appears in the log line only.
      return AddDocument(m, archive, option, master, master_length, detail, detail_length, count,
                         mode, internal_number);
    });
    // The internal number as the call leaves it.
    const std::string number =
        internal_number == nullptr ? std::string("NULL") : "internal_number=" + N(*internal_number);
    *args = Join({ArchiveText(archive), N(option), PointerText(master, "master"), N(master_length),
                  PointerText(detail, "detail"), N(detail_length), N(count), N(mode), N(minus_one),
                  number});
    return answer;
  });
}

OzrLong OZRLock(OzrLong archive, OzrLong record_id) {
  return Call("OZRLock", [&](Model& m, std::string* args) {
    *args = Join({ArchiveText(archive), N(record_id)});
    return ForcedOr(m, "OZRLock", [&] { return LockRecord(m, archive, record_id); });
  });
}

OzrLong OZRUnlock(OzrLong archive, OzrLong record_id) {
  return Call("OZRUnlock", [&](Model& m, std::string* args) {
    *args = Join({ArchiveText(archive), N(record_id)});
    return ForcedOr(m, "OZRUnlock", [&] { return UnlockRecord(m, archive, record_id); });
  });
}

OzrLong OZRDeleteArc(OzrLong archive, OzrLong record_id) {
  return Call("OZRDeleteArc", [&](Model& m, std::string* args) {
    *args = Join({ArchiveText(archive), N(record_id)});
    return ForcedOr(m, "OZRDeleteArc", [&] { return DeleteRecord(m, archive, record_id); });
  });
}

OzrLong OZRConfirmDOC(OzrLong archive, OzrLong document_number) {
  return Call("OZRConfirmDOC", [&](Model& m, std::string* args) {
    *args = Join({ArchiveText(archive), N(document_number)});
    return ForcedOr(m, "OZRConfirmDOC",
                    [&] { return ConfirmDocument(m, archive, document_number); });
  });
}

OzrLong OZRScanOpen(OzrLong archive, OzrLong key_number) {
  return Call("OZRScanOpen", [&](Model& m, std::string* args) {
    *args = Join({ArchiveText(archive), N(key_number)});
    // The last argument is the only thing besides the name that sets this call apart from
    // OZRScanArchOpen. The Next and Locate pairs below pass the same flag, false for OZRScan and
    // true for OZRScanArch.
    return ForcedOr(m, "OZRScanOpen", [&] { return OpenScan(m, archive, key_number, false); });
  });
}

OzrLong OZRScanArchOpen(OzrLong archive, OzrLong key_number) {
  return Call("OZRScanArchOpen", [&](Model& m, std::string* args) {
    *args = Join({ArchiveText(archive), N(key_number)});
    return ForcedOr(m, "OZRScanArchOpen", [&] { return OpenScan(m, archive, key_number, true); });
  });
}

OzrLong OZRScanNext(OzrLong archive, OzrLong scan, void* data, OzrLong length) {
  return Call("OZRScanNext", [&](Model& m, std::string* args) {
    *args = Join({ArchiveText(archive), N(scan), PointerText(data, "data"), N(length)});
    // A forced answer skips NextScanRecord altogether, so the scan does not move and data is not
    // written.
    return ForcedOr(m, "OZRScanNext",
                    [&] { return NextScanRecord(m, archive, scan, data, length, false); });
  });
}

OzrLong OZRScanArchNext(OzrLong archive, OzrLong scan, void* data, OzrLong length) {
  return Call("OZRScanArchNext", [&](Model& m, std::string* args) {
    *args = Join({ArchiveText(archive), N(scan), PointerText(data, "data"), N(length)});
    return ForcedOr(m, "OZRScanArchNext",
                    [&] { return NextScanRecord(m, archive, scan, data, length, true); });
  });
}

OzrLong OZRScanLocate(OzrLong archive, OzrLong scan, const void* key, OzrLong key_length,
                      void* data, OzrLong length) {
  return Call("OZRScanLocate", [&](Model& m, std::string* args) {
    *args = Join({ArchiveText(archive), N(scan), HexBytes(key, key_length), N(key_length),
                  PointerText(data, "data"), N(length)});
    return ForcedOr(m, "OZRScanLocate", [&] {
      // The key and its length go on unchecked, null or negative included; LocateScan has to judge
      // them.
      return LocateScan(m, archive, scan, key, key_length, data, length, false);
    });
  });
}

OzrLong OZRScanArchLocate(OzrLong archive, OzrLong scan, const void* key, OzrLong key_length,
                          void* data, OzrLong length) {
  return Call("OZRScanArchLocate", [&](Model& m, std::string* args) {
    *args = Join({ArchiveText(archive), N(scan), HexBytes(key, key_length), N(key_length),
                  PointerText(data, "data"), N(length)});
    return ForcedOr(m, "OZRScanArchLocate", [&] {
      return LocateScan(m, archive, scan, key, key_length, data, length, true);
    });
  });
}

OzrLong OZRScanClose(OzrLong scan) {
  return Call("OZRScanClose", [&](Model& m, std::string* args) {
    *args = N(scan);
    // A scan is closed by its number alone; unlike the other scan calls this one takes no archive.
    return ForcedOr(m, "OZRScanClose", [&] { return CloseScan(m, scan); });
  });
}

// ---- For the remote mode ------------------------------------------------------------------------

bool FindServedServer(const void* server, ServedServer* out) {
  // The search leaves the session unchanged and writes no log line, so asking does not count as
  // choosing the server.
  if (server == nullptr) return false;
  try {
    Model& m = TheModel();
    std::lock_guard<std::mutex> guard(m.lock);
    EnsureLoaded(m);
    const int32_t address = LoadLong(server, OZR_SERVER_ADDRESS_OFFSET);
    const int32_t port = LoadLong(server, OZR_SERVER_PORT_OFFSET);
    for (const Server& s : m.servers) {
      // Being listed is not enough: an entry with served false is passed over, although
      // OZRSetServer would choose it. The search goes on, so a later served entry with the same
      // address and port is found.
      if (s.served && s.address == address && s.port == port) {
        *out = ServedServer{s.address, s.port, m.config.allow_network};
        return true;
      }
    }
  } catch (...) {
  }
  // An exception ends here too, so false means either "not served" or "could not be told".
  return false;
}

// Unlike OZRExtCloseServices this writes no log line, looks up no forced answer and does not load
// the configuration first. A failure is dropped, since there is no answer to carry it.
void CloseSessionQuietly() {
  try {
    Model& m = TheModel();
    std::lock_guard<std::mutex> guard(m.lock);
    CloseSession(m);
  } catch (...) {
  }
}

// The line is logged as it is given, with no name or answer added. It takes the model's lock
// itself, so it must not be called from inside a Call body.
void AppendServedLine(const std::string& line) {
  try {
    Model& m = TheModel();
    std::lock_guard<std::mutex> guard(m.lock);
    AppendLog(m, line);
  } catch (...) {
  }
}

}  // namespace ozr::local
