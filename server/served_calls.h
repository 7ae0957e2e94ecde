// The sessions ozr-server serves: each connection is one session of the stand-in's model, with
// its own services, log-in, company, locks, scans, remembered passes and confirmations, and all of
// them work on the one model and its one data file.
//
// A call of a session runs the stand-in's own function (local_calls.h) with that session's state
// in the model, and with the records every other session has locked as records held by another
// session: a record locked by one session is refused to all the others until the unlock, that
// session's log-out or end, or its close (Close: its connection dropped or ended). Every call
// that changed records is committed before its reply is made, as in the embedded stand-in.
#pragma once

#include <cstdint>
#include <map>
#include <mutex>
#include <string>
#include <vector>

#include "call_frame.h"
#include "model.h"
#include "record_ops.h"

namespace ozr {

// What a served call was, for the server's log.
struct CallNote {
  CallId call = CallId::kCount;
  int32_t answer = 0;
  std::string user;  // OZRAuthenticateUser: the user name as given, without its padding
};

// The data file of a served configuration without "store", beside the configuration: a file of
// the server's own, so that embedded stand-ins in the same folder keep theirs
// (KORVA_OZR_STORE still wins).
constexpr char kServedDataFileName[] = "ozr-served.kst";

class ServedSessions {
 public:
  ServedSessions() = default;
  ServedSessions(const ServedSessions&) = delete;
  ServedSessions& operator=(const ServedSessions&) = delete;

  // Reads the configuration file at `path` into the process's model and opens its data file
  // ($KORVA_OZR_STORE, else the configuration's "store", else kServedDataFileName beside it).
  // OZR_STANDIN_OK; OZR_STANDIN_BAD_CONFIG with the reason in *error; OZR_STANDIN_STORE_FAILED
  // when the data file cannot be opened (a message on the error output says why).
  int32_t Load(const std::string& path, std::string* error);
  // What the server takes from the configuration loaded.
  struct Settings {
    std::vector<Server> servers;
    bool allow_network = false;
    int32_t idle_timeout_seconds = 0;
  };
  Settings settings();

  // A new session, as after a start-up: services closed, nobody logged in. Its number.
  int64_t Open();
  // Ends session `id`: its locks, scans and remembered passes are gone.
  void Close(int64_t id);
  // The sessions open.
  size_t count();

  // Runs the request `body` as a call of session `id` and makes its reply body. False when the
  // body is not a well-formed request (an unknown call, a field of the wrong kind, a buffer whose
  // size is not the one its call's arguments give, bytes left over) or `id` is not open: nothing
  // is run then.
  bool Serve(int64_t id, const uint8_t* body, size_t size, FrameBytes* reply, CallNote* note);

 private:
  struct State {
    Session session;
    RecordSession records;
  };

  // Every call into the model (and so into the storage engine beneath it) runs under this one
  // mutex, one call at a time, whichever connection it came from: the model holds one session's
  // state at a time, swapped in for the call, and a call with its commit is one step of the data
  // file.
  std::mutex engine_;
  std::map<int64_t, State> sessions_;
  int64_t next_ = 1;
};

}  // namespace ozr
