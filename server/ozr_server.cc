// ozr-server's connections (ozr_server.h), on Asio: one coroutine per connection on a strand of
// its own, with a watchdog that closes it when its deadline passes.
#include "ozr_server.h"

#include <asio.hpp>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <memory>
#include <thread>
#include <vector>

#include "call_frame.h"
#include "endpoint.h"
#include "model.h"
#include "ozr_control.h"
#include "served_calls.h"

namespace ozr {
namespace {

using asio::ip::tcp;
using Clock = std::chrono::steady_clock;

// A client has this long to greet after it connected (or the idle timeout, when shorter).
constexpr std::chrono::seconds kGreetingTimeout{5};

// The line is put together first and written with one fputs, so that messages from several threads
// do not mix within a line.
void Log(const std::string& line) {
  const std::string text = "ozr-server: " + line + "\n";
  std::fputs(text.c_str(), stderr);
  std::fflush(stderr);
}

std::string PeerOf(const tcp::socket& socket) {
  // The peer may be gone already; with an error code the lookup reports that instead of throwing.
  asio::error_code error;
  const tcp::endpoint peer = socket.remote_endpoint(error);
  if (error) return "an unknown peer";
  return peer.address().to_string() + ":" + std::to_string(peer.port());
}

// Shared by Handle and Watchdog, and freed when the later of them ends. Both run on the socket's
// strand, so the fields need no lock.
struct Connection {
  Connection(tcp::socket s, int64_t n)
      : socket(std::move(s)), timer(socket.get_executor()), id(n) {}
  // Must stay declared before `timer`: members are initialised in this order, and the timer takes
  // its executor from the socket.
  tcp::socket socket;
  asio::steady_timer timer;
  // After changing it, cancel `timer`; otherwise the watchdog sleeps on until the old deadline.
  Clock::time_point deadline;
  int64_t id;
  bool greeted = false;
  std::string why;  // why the server closed it; empty: the client ended it
};

// Used by connections on different strands, hence the atomics. `idle` and `max_sessions` are plain
// because RunServer sets them before it accepts anything.
struct Served {
  ServedSessions sessions;
  std::chrono::seconds idle{600};
  int32_t max_sessions = 256;
  std::atomic<int32_t> live{0};
  std::atomic<int64_t> next{1};
};

// Closes the connection when its deadline passes.
asio::awaitable<void> Watchdog(std::shared_ptr<Connection> c) {
  while (c->socket.is_open()) {
    // Handle and Converse move the deadline and cancel the timer. The cancelled wait returns, the
    // test below finds the deadline still ahead, and the loop arms the timer again with the new
    // value.
    c->timer.expires_at(c->deadline);
    asio::error_code ignored;
    co_await c->timer.async_wait(asio::redirect_error(asio::use_awaitable, ignored));
    // Decided by the clock, not by the wait's error code: the timer may expire just as a new
    // request moves the deadline.
    if (c->socket.is_open() && Clock::now() >= c->deadline) {
      if (c->why.empty()) c->why = c->greeted ? "idle too long" : "no greeting in time";
      // Closing makes the pending read or write in Handle fail, so the connection ends through
      // Handle's own clean-up.
      c->socket.close(ignored);
    }
  }
}

// Reads one frame body into *body: false (with c->why) at the end of the connection or for a
// length over the bound.
asio::awaitable<bool> ReadFrame(Connection& c, FrameBytes* body) {
  uint8_t header[kFrameHeaderSize];
  asio::error_code error;
  // Completes only with a full header or an error. A client that hangs up gives the error and
  // leaves `why` empty, which the closing message relies on.
  co_await asio::async_read(c.socket, asio::buffer(header),
                            asio::redirect_error(asio::use_awaitable, error));
  if (error) co_return false;
  const uint32_t length = FrameLength(header);
  // Tested before the resize, so that a length announced by the peer cannot make the server
  // allocate more than the bound.
  if (length > kFrameBodyMax) {
    c.why = "a frame of " + std::to_string(length) + " bytes, over the bound";
    co_return false;
  }
  body->resize(length);
  co_await asio::async_read(c.socket, asio::buffer(*body),
                            asio::redirect_error(asio::use_awaitable, error));
  co_return !error;
}

asio::awaitable<bool> WriteFrame(Connection& c, const FrameBytes& body) {
  FrameWriter w;
  w.Raw(body.data(), body.size());
  // asio::buffer does not own its bytes; this local lives in the coroutine's frame and so lasts
  // until the write has completed.
  const FrameBytes frame = w.Frame();
  asio::error_code error;
  co_await asio::async_write(c.socket, asio::buffer(frame),
                             asio::redirect_error(asio::use_awaitable, error));
  co_return !error;
}

// Logs log-ins only, with the user name and the answer: -1 gives "refused (-1)", 0 or more
// "accepted".
void NoteCall(const Connection& c, const CallNote& note) {
  if (note.call != CallId::kAuthenticateUser) return;
  Log("session " + std::to_string(c.id) + ": log-in of \"" + note.user + "\" " +
      (note.answer >= 0 ? "accepted" : "refused (" + std::to_string(note.answer) + ")"));
}

// The calls of one session, until the connection ends.
asio::awaitable<void> Converse(std::shared_ptr<Connection> c, Served& served, int64_t session) {
  FrameBytes body;
  FrameBytes reply;
  for (;;) {
    // Renewed for each request, so the idle time covers waiting for it, serving it and sending the
    // reply.
    c->deadline = Clock::now() + served.idle;
    c->timer.cancel();
    if (!co_await ReadFrame(*c, &body)) co_return;
    CallNote note;
    // A malformed request gets no reply; the connection just ends.
    if (!served.sessions.Serve(session, body.data(), body.size(), &reply, &note)) {
      c->why = "a malformed request";
      co_return;
    }
    NoteCall(*c, note);
    if (!co_await WriteFrame(*c, reply)) co_return;
  }
}

asio::awaitable<void> Handle(std::shared_ptr<Connection> c, Served& served) {
  const std::string peer = PeerOf(c->socket);
  Log("session " + std::to_string(c->id) + ": connection from " + peer);
  // With an idle timeout of 600 seconds the client has 5 to greet, with one of 3 seconds it has 3.
  // Set before the watchdog starts, which reads it at once.
  c->deadline = Clock::now() + std::min<std::chrono::seconds>(kGreetingTimeout, served.idle);
  asio::co_spawn(c->socket.get_executor(), Watchdog(c), asio::detached);
  FrameBytes body;
  bool greeted = false;
  if (co_await ReadFrame(*c, &body)) {
    greeted = IsGreeting(body.data(), body.size());
    if (!greeted) c->why = "no greeting";
  } else if (c->why.empty()) {
    // Only when nothing else was noted: ReadFrame or the watchdog may have given the more exact
    // reason.
    c->why = "no greeting";
  }
  c->greeted = greeted;
  if (greeted) {
    // Opened only after a valid greeting, and closed below whether Converse returns or the first
    // write fails.
    const int64_t session = served.sessions.Open();
    FrameWriter ok;
    ok.Long(0);
    if (co_await WriteFrame(*c, ok.body())) co_await Converse(c, served, session);
    // Its locks, scans and passes end with it.
    served.sessions.Close(session);
  }
  Log("session " + std::to_string(c->id) + ": closed" + (c->why.empty() ? "" : ": " + c->why));
  asio::error_code ignored;
  c->socket.close(ignored);
  // Wakes the watchdog, which finds the socket closed and ends. Without this it would keep the
  // connection's memory until the old deadline.
  c->deadline = Clock::time_point::min();
  c->timer.cancel();
  // Gives back the place that Accept counted.
  served.live.fetch_sub(1);
}

asio::awaitable<void> Accept(tcp::acceptor& acceptor, Served& served) {
  for (;;) {
    asio::error_code error;
    // Each socket gets its own strand: the steps of one connection never overlap, while different
    // connections can run on different threads.
    tcp::socket socket =
        co_await acceptor.async_accept(asio::make_strand(acceptor.get_executor()),
                                       asio::redirect_error(asio::use_awaitable, error));
    if (error) {
      // A closed acceptor means the server is stopping; after another error the loop goes on
      // accepting.
      if (!acceptor.is_open()) co_return;
      Log("accept failed: " + error.message());
      continue;
    }
    const int64_t id = served.next.fetch_add(1);
    // Testing and then adding is no race, because only this coroutine raises `live`; the others
    // lower it.
    if (served.live.load() >= served.max_sessions) {
      Log("session " + std::to_string(id) + ": refused " + PeerOf(socket) + ": " +
          std::to_string(served.max_sessions) + " sessions open");
      socket.close(error);
      continue;
    }
    served.live.fetch_add(1);
    socket.set_option(tcp::no_delay(true), error);
    auto connection = std::make_shared<Connection>(std::move(socket), id);
    asio::co_spawn(connection->socket.get_executor(), Handle(connection, served), asio::detached);
  }
}

}  // namespace

int RunServer(const ServerOptions& options,
              const std::function<void(const std::string&)>& listening) {
  // Declared before `io`, so it is destroyed after it: coroutines still suspended at the stop hold
  // references to it.
  Served served;
  served.max_sessions = options.max_sessions;
  std::string error;
  const int32_t loaded = served.sessions.Load(options.config_path, &error);
  // Exit codes: 2 for a configuration or option that cannot be used, 1 for a data file or socket
  // that fails, 0 after a stop by signal.
  if (loaded == OZR_STANDIN_BAD_CONFIG) {
    Log(options.config_path + ": " + error);
    return 2;
  }
  if (loaded != OZR_STANDIN_OK) {
    Log(options.config_path + ": the data file cannot be opened");
    return 1;
  }
  const ServedSessions::Settings config = served.sessions.settings();
  served.idle = std::chrono::seconds(config.idle_timeout_seconds);

  std::string address;
  uint16_t port = 0;
  if (!options.listen.empty()) {
    if (!SplitEndpoint(options.listen, &address, &port)) {
      Log("--listen " + options.listen + ": not ADDRESS:PORT with a numeric address");
      return 2;
    }
  } else {
    // Without --listen the first server marked served gives the address; later ones are ignored.
    for (const Server& s : config.servers) {
      if (!s.served) continue;
      address = AddressText(s.address);
      port = static_cast<uint16_t>(s.port);
      break;
    }
    if (address.empty()) {
      Log(options.config_path + ": no server is marked \"served\"; give --listen ADDRESS:PORT");
      return 2;
    }
  }
  // Comes after both branches, so it holds for an address from --listen as well as one from the
  // configuration.
  if (!IsLoopbackAddress(address) && !config.allow_network) {
    Log("refusing to listen on " + address +
        ": not a loopback address, and the configuration does not set allow_network");
    return 2;
  }

  asio::io_context io;
  tcp::acceptor acceptor(io);
  asio::error_code failure;
  const tcp::endpoint endpoint(asio::ip::make_address(address), port);
  acceptor.open(endpoint.protocol(), failure);
  // Each step runs only if those before it succeeded, so `failure` keeps the first error. The
  // option must be set before bind to have an effect.
  if (!failure) acceptor.set_option(tcp::acceptor::reuse_address(true), failure);
  if (!failure) acceptor.bind(endpoint, failure);
  if (!failure) acceptor.listen(asio::socket_base::max_listen_connections, failure);
  if (failure) {
    Log("cannot listen on " + options.listen + address + ":" + std::to_string(port) + ": " +
        failure.message());
    return 1;
  }
  // Asked of the socket because port 0 lets the system choose; `listening` then gets the real
  // port.
  const tcp::endpoint bound = acceptor.local_endpoint(failure);
  const std::string shown =
      bound.address().is_v6()
          ? "[" + bound.address().to_string() + "]:" + std::to_string(bound.port())
          : bound.address().to_string() + ":" + std::to_string(bound.port());
  listening(shown);

  asio::signal_set signals(io, SIGINT, SIGTERM);
  signals.async_wait([&](const asio::error_code&, int signal) {
    Log(std::string("stopping on ") + (signal == SIGINT ? "SIGINT" : "SIGTERM"));
    asio::error_code ignored;
    acceptor.close(ignored);
    // Makes run() return in each thread without waiting for open connections to finish.
    io.stop();
  });
  asio::co_spawn(io, Accept(acceptor, served), asio::detached);

  std::vector<std::thread> threads;
  // Starts at 1 because this thread runs `io` too: 4 threads means 3 extra ones.
  for (int32_t i = 1; i < options.threads; ++i) threads.emplace_back([&io] { io.run(); });
  io.run();
  // Joined before the data file is closed, so that no call is still working on the model.
  for (std::thread& t : threads) t.join();

  // Every call answered was committed; what is left is closed.
  Model& m = TheModel();
  std::lock_guard<std::mutex> guard(m.lock);
  CloseDataFile(m);
  Log("stopped");
  return 0;
}

}  // namespace ozr
