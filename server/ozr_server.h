// ozr-server: the client-library stand-in served to many client libraries at once over TCP.
//
// Each connection is one session (served_calls.h). A connection first sends the greeting, then one
// request frame per call and reads its reply (call_frame.h). The server closes, with one line on
// its log, a connection that sends no greeting in time, a frame longer than the bound, a frame
// that is not a well-formed request, or nothing for the idle timeout; every other session goes
// on. Beyond the most sessions at once, a new connection is refused (closed at once).
//
// The log (the error output): one line per connection, end of a session, log-in (the user name
// and the answer, never the password), refusal and error.
#pragma once

#include <cstdint>
#include <functional>
#include <string>

namespace ozr {

struct ServerOptions {
  std::string config_path;  // the configuration file
  // "ADDRESS:PORT" ("[ADDRESS]:PORT" for IPv6) to listen on; empty: the address and port of the
  // configuration's served server. Port 0: a free port, chosen by the system.
  std::string listen;
  int32_t max_sessions = 256;
  int32_t threads = 4;  // threads serving the connections
};

// Loads the configuration, listens, calls `listening(text)` with the address and port listened
// on (the caller says it: the log does not), and serves until SIGINT or SIGTERM: then the calls in flight finish (with their commits),
// the data file is closed and it returns 0. Returns 2 for a configuration or listen address that
// cannot be used and 1 when it cannot listen or the data file cannot be opened, with a message
// on the error output.
int RunServer(const ServerOptions& options,
              const std::function<void(const std::string&)>& listening);

}  // namespace ozr
