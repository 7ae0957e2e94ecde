// The client library's remote mode (remote_calls.h), on Asio: one connection, each exchange run
// on the connection's own io_context with a time limit.
#include "remote_calls.h"

#include <asio.hpp>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "config.h"
#include "endpoint.h"
#include "local_calls.h"
#include "model.h"
#include "ozr_control.h"
#include "platform/endian.h"

namespace ozr::remote {
namespace {

using asio::ip::tcp;

constexpr char kServerVariable[] = "KORVA_OZR_SERVER";
constexpr std::chrono::seconds kConnectTimeout{5};
constexpr std::chrono::seconds kCallTimeout{30};
// The calls of a session before its log-in that are repeated on the server it logs in to.
constexpr size_t kReplayMax = 64;

void Report(const std::string& line) {
  std::fprintf(stderr, "ozrcli8: %s\n", line.c_str());
}

class Connection {
 public:
  // Connects and greets. False (with a message) when it cannot.
  bool Open(const std::string& address, uint16_t port) {
    asio::error_code error;
    const tcp::endpoint endpoint(asio::ip::make_address(address, error), port);
    if (error) return false;
    socket_ = std::make_unique<tcp::socket>(io_);
    asio::error_code result = asio::error::would_block;
    socket_->async_connect(endpoint, [&](const asio::error_code& e) { result = e; });
    if (!Finish(&result, kConnectTimeout) || result) {
      Report("cannot connect to ozr-server at " + address + ":" + std::to_string(port) + ": " +
             (result ? result.message() : std::string("no answer")));
      Close();
      return false;
    }
    socket_->set_option(tcp::no_delay(true), error);
    FrameBytes reply;
    if (!Exchange(GreetingFrame(), &reply) || reply.size() != 5 || reply[0] != 'L' ||
        korva::LoadLE32(reply.data() + 1) != 0) {
      Report("ozr-server at " + address + ":" + std::to_string(port) +
             " did not take the greeting");
      Close();
      return false;
    }
    return true;
  }

  bool open() const { return socket_ != nullptr; }

  void Close() {
    if (socket_ == nullptr) return;
    asio::error_code ignored;
    socket_->close(ignored);
    socket_.reset();
  }

  // Sends `frame` and reads the reply's body. False (the connection closed) when either fails or
  // the reply is not there in time.
  bool Exchange(const FrameBytes& frame, FrameBytes* body) {
    if (socket_ == nullptr) return false;
    asio::error_code result = asio::error::would_block;
    uint8_t header[kFrameHeaderSize];
    asio::async_write(*socket_, asio::buffer(frame), [&](const asio::error_code& e, size_t) {
      if (e) {
        result = e;
        return;
      }
      asio::async_read(*socket_, asio::buffer(header), [&](const asio::error_code& e2, size_t) {
        if (e2) {
          result = e2;
          return;
        }
        const uint32_t length = FrameLength(header);
        if (length > kFrameBodyMax) {
          result = asio::error::message_size;
          return;
        }
        body->resize(length);
        asio::async_read(*socket_, asio::buffer(*body),
                         [&](const asio::error_code& e3, size_t) { result = e3; });
      });
    });
    if (!Finish(&result, kCallTimeout) || result) {
      Close();
      return false;
    }
    return true;
  }

 private:
  // Runs the io_context until *result is set or `limit` passes (then the socket is closed and
  // the operations are finished). Whether the result came in time.
  bool Finish(asio::error_code* result, std::chrono::seconds limit) {
    io_.restart();
    io_.run_for(limit);
    if (*result != asio::error::would_block) return true;
    asio::error_code ignored;
    socket_->close(ignored);
    io_.restart();
    io_.run();
    return false;
  }

  asio::io_context io_;
  std::unique_ptr<tcp::socket> socket_;
};

struct Client {
  std::mutex lock;
  Connection connection;
  bool tried = false;   // KORVA_OZR_SERVER: a connection was tried since the last open services
  std::string endpoint;  // KORVA_OZR_SERVER: the value the connection was made for
  bool broken = false;  // served log-in: the connection was lost; calls fail until the close
  std::vector<FrameBytes> replay;  // this session's calls before the log-in
};

Client& TheClient() {
  // Never destroyed: calls may come during process exit.
  static Client* client = new Client();
  return *client;
}

// The request frame of a call, or false when it would be over the bound.
bool RequestOf(CallId call, std::initializer_list<Arg> args, FrameBytes* out) {
  FrameWriter w;
  uint8_t number[4];
  korva::StoreLE32(number, static_cast<uint32_t>(call));
  w.Raw(number, sizeof number);
  size_t total = sizeof number;
  for (const Arg& a : args) {
    total += 5 + (a.kind == 'L' ? 0 : a.size);
    if (total > kFrameBodyMax) return false;
  }
  for (const Arg& a : args) {
    if (a.kind == 'L') {
      w.Long(a.value);
    } else {
      w.Buffer(a.kind, a.in, a.size);
    }
  }
  *out = w.Frame();
  return true;
}

// Takes a reply: its buffers into the call's output buffers and its line into the call log.
// False for a reply that does not fit the call.
bool TakeReply(const FrameBytes& body, std::initializer_list<Arg> args, OzrLong* answer) {
  FrameReader reader(body.data(), body.size());
  const int32_t value = static_cast<int32_t>(reader.U32());
  std::vector<FrameBytes> outputs;
  for (const Arg& a : args) {
    if (a.kind != 'B' || a.out == nullptr) continue;
    outputs.push_back(reader.Sized());
    if (!reader.ok() || outputs.back().size() != a.size) return false;
  }
  const FrameBytes line = reader.Sized();
  if (!reader.done()) return false;
  size_t next = 0;
  for (const Arg& a : args) {
    if (a.kind != 'B' || a.out == nullptr) continue;
    if (a.size > 0) std::memcpy(a.out, outputs[next].data(), a.size);
    ++next;
  }
  local::AppendServedLine(std::string(line.begin(), line.end()));
  *answer = value;
  return true;
}

// One call through the open connection; OZR_STANDIN_NO_CONNECTION (the connection closed) when
// it fails.
OzrLong Send(Client& c, CallId call, std::initializer_list<Arg> args) {
  FrameBytes request;
  if (!RequestOf(call, args, &request)) return OZR_STANDIN_BAD_ARGUMENT;
  FrameBytes reply;
  OzrLong answer = OZR_STANDIN_NO_CONNECTION;
  if (!c.connection.Exchange(request, &reply) || !TakeReply(reply, args, &answer)) {
    Report(std::string("the connection to ozr-server was lost during ") +
           kCallShapes[static_cast<size_t>(call)].name);
    c.connection.Close();
    return OZR_STANDIN_NO_CONNECTION;
  }
  return answer;
}

// Whether the configuration lets the library connect beyond loopback addresses.
bool ConfigAllowsNetwork() {
  std::string text;
  Config config;
  std::string error;
  return ReadTextFile(DefaultConfigPath(), &text) && ParseConfig(text, &config, &error) &&
         config.allow_network;
}

bool Connect(Client& c, const std::string& address, uint16_t port, bool allow_network) {
  if (!IsLoopbackAddress(address) && !allow_network) {
    Report("refusing to connect to " + address +
           ": not a loopback address, and the configuration does not set allow_network");
    return false;
  }
  return c.connection.Open(address, port);
}

bool IsReplayed(CallId call) {
  return call == CallId::kExtOpenServices || call == CallId::kInit || call == CallId::kStart ||
         call == CallId::kEnd || call == CallId::kSetCurrentClientType;
}

OzrLong DispatchToVariable(Client& c, const char* variable, CallId call,
                           std::initializer_list<Arg> args) {
  // Another server named: a connection of its own, tried afresh.
  if (c.endpoint != variable) {
    c.connection.Close();
    c.tried = false;
  }
  if (call == CallId::kExtOpenServices && !c.connection.open()) c.tried = false;
  if (!c.connection.open() && !c.tried) {
    c.endpoint = variable;
    c.tried = true;
    std::string address;
    uint16_t port = 0;
    if (!SplitEndpoint(variable, &address, &port)) {
      Report(std::string(kServerVariable) + "=" + variable +
             ": not ADDRESS:PORT with a numeric address");
    } else {
      Connect(c, address, port, ConfigAllowsNetwork());
    }
  }
  if (!c.connection.open()) return OZR_STANDIN_NO_CONNECTION;
  const OzrLong answer = Send(c, call, args);
  // The session ends with its services: the next one has a connection of its own.
  if (call == CallId::kExtCloseServices) c.connection.Close();
  return answer;
}

OzrLong DispatchServed(Client& c, CallId call, std::initializer_list<Arg> args,
                       const std::function<OzrLong()>& local) {
  if (c.connection.open() || c.broken) {
    const OzrLong answer = c.broken ? OZR_STANDIN_NO_CONNECTION : Send(c, call, args);
    if (!c.connection.open()) c.broken = true;
    if (call == CallId::kExtCloseServices) {
      // Back to this process's own answers, from a closed session.
      c.connection.Close();
      c.broken = false;
      c.replay.clear();
      local::CloseSessionQuietly();
    }
    return answer;
  }
  if (call == CallId::kSetServer) {
    local::ServedServer served;
    if (local::FindServedServer(args.begin()->in, &served)) {
      if (!Connect(c, AddressText(served.address), static_cast<uint16_t>(served.port),
                   served.allow_network)) {
        c.broken = true;
        return OZR_STANDIN_NO_CONNECTION;
      }
      FrameBytes ignored;
      for (const FrameBytes& frame : c.replay) {
        if (!c.connection.Exchange(frame, &ignored)) break;
      }
      const OzrLong answer = Send(c, call, args);
      if (!c.connection.open()) c.broken = true;
      return answer;
    }
  }
  const OzrLong answer = local();
  if (call == CallId::kExtCloseServices) c.replay.clear();
  FrameBytes frame;
  if (IsReplayed(call) && c.replay.size() < kReplayMax && RequestOf(call, args, &frame)) {
    c.replay.push_back(std::move(frame));
  }
  return answer;
}

}  // namespace

OzrLong Dispatch(CallId call, std::initializer_list<Arg> args,
                 const std::function<OzrLong()>& local) {
  try {
    Client& c = TheClient();
    std::lock_guard<std::mutex> guard(c.lock);
    const char* variable = std::getenv(kServerVariable);
    if (variable != nullptr && variable[0] != '\0') {
      return DispatchToVariable(c, variable, call, args);
    }
    return DispatchServed(c, call, args, local);
  } catch (...) {
    return OZR_STANDIN_INTERNAL;
  }
}

}  // namespace ozr::remote
