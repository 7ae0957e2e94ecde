// Calls through ozr-server against the embedded stand-in.
//
// Settings: the shipped configuration and demo data of the application tree (build-bench/app),
// company 1, customers read by key and then by record id (OZRKey2RecID, OZRGetRecordFromRecID of
// 'DBCL'): reads only, so no commit on either side and the same cache budget (the stand-in's
// defaults) for both. Each iteration makes 256 calls.
// - subject: an ozr-server process on 127.0.0.1 (a port the system chose) with its own copy of
//   the data file; 1, 4 or 16 clients, each a connection of its own (logged in once per run) on a
//   thread of its own, started for the iteration, making 256 / clients of the calls, each call
//   waiting for its reply (as a host does);
// - reference: the embedded stand-in's same calls in this process, one after the other (one
//   session, as a host has), on a data file of its own made from the same seed.
// Elapsed time is compared. Latency per call (median and 99th percentile, microseconds) is counted
// in both, per call, over the whole run.
#include <arpa/inet.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstring>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "call_frame.h"
#include "config.h"
#include "figures.h"
#include "korva/ozr.h"
#include "local_calls.h"
#include "model.h"
#include "ozr_control.h"
#include "platform/endian.h"
#include "support/environment.h"
#include "support/fourcc.h"
#include "support/served_processes.h"
#include "support/temp_folder.h"
#include "table.h"

namespace korva::bench {
namespace {

using Steady = std::chrono::steady_clock;
constexpr int kCallsPerIteration = 256;
constexpr int32_t kCustomers = testing::Code("DBCL");
constexpr int32_t kCustomerLength = 197;
const char* const kCodes[] = {"C0001   ", "C0002   ", "C0003   "};

const std::string kApp = KORVA_APP_DIR;

testing::TempFolder& Folder() {
  static testing::TempFolder folder;
  return folder;
}

// One client's connection: blocking, one call at a time.
class Client {
 public:
  explicit Client(uint16_t port) {
    fd_ = socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in to{};
    to.sin_family = AF_INET;
    to.sin_port = htons(port);
    to.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    int one = 1;
    setsockopt(fd_, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
    ok_ = connect(fd_, reinterpret_cast<sockaddr*>(&to), sizeof to) == 0;
    ozr::FrameBytes reply;
    ok_ = ok_ && Exchange(ozr::GreetingFrame(), &reply);
    ok_ = ok_ && LogIn();
  }
  ~Client() { close(fd_); }
  bool ok() const { return ok_; }

  // The answer of a call of longs (and of one buffer of `size` bytes at `buffer`, when given).
  int32_t Call(ozr::CallId call, std::initializer_list<int32_t> longs, const void* in = nullptr,
               size_t in_size = 0, int in_at = -1, std::vector<uint8_t>* out = nullptr,
               int out_at = -1) {
    ozr::FrameWriter w;
    uint8_t number[4];
    StoreLE32(number, static_cast<uint32_t>(call));
    w.Raw(number, 4);
    int i = 0;
    for (int32_t v : longs) {
      if (i == in_at) w.Buffer('I', in, in_size);
      if (i == out_at) w.Buffer('B', out->data(), out->size());
      w.Long(v);
      ++i;
    }
    if (i == in_at) w.Buffer('I', in, in_size);
    if (i == out_at) w.Buffer('B', out->data(), out->size());
    ozr::FrameBytes reply;
    if (!Exchange(w.Frame(), &reply)) {
      ok_ = false;
      return INT32_MIN;
    }
    ozr::FrameReader r(reply.data(), reply.size());
    const int32_t answer = static_cast<int32_t>(r.U32());
    if (out != nullptr) *out = r.Sized();
    return answer;
  }

 private:
  bool Exchange(const ozr::FrameBytes& frame, ozr::FrameBytes* body) {
    if (send(fd_, frame.data(), frame.size(), MSG_NOSIGNAL) != static_cast<ssize_t>(frame.size())) {
      return false;
    }
    uint8_t header[4];
    if (!Receive(header, 4)) return false;
    body->resize(LoadLE32(header));
    return Receive(body->data(), body->size());
  }
  bool Receive(uint8_t* at, size_t n) {
    while (n > 0) {
      const ssize_t got = recv(fd_, at, n, 0);
      if (got <= 0) return false;
      at += got;
      n -= static_cast<size_t>(got);
    }
    return true;
  }
  bool LogIn() {
    using ozr::CallId;
    Call(CallId::kExtOpenServices, {0});
    Call(CallId::kInit, {0});
    Call(CallId::kStart, {2, 0, 2});
    uint8_t server[ozr::kServerRecordExtent] = {};
    const int32_t address = static_cast<int32_t>(0xC0A80114), port = 1133;  // 192.168.1.20
    std::memcpy(server + OZR_SERVER_ADDRESS_OFFSET, &address, 4);
    std::memcpy(server + OZR_SERVER_PORT_OFFSET, &port, 4);
    if (Call(CallId::kSetServer, {}, server, sizeof server, 0) != 0) return false;
    std::string user = "ADMIN", password = "korva";
    user.resize(OZR_USER_FIELD_SIZE, ' ');
    password.resize(OZR_PASSWORD_FIELD_SIZE, ' ');
    ozr::FrameWriter w;
    uint8_t number[4];
    StoreLE32(number, static_cast<uint32_t>(CallId::kAuthenticateUser));
    w.Raw(number, 4);
    w.Buffer('I', user.data(), user.size());
    w.Buffer('I', password.data(), password.size());
    uint8_t id[4] = {};
    w.Buffer('B', id, 4);
    ozr::FrameBytes reply;
    if (!Exchange(w.Frame(), &reply) || LoadLE32(reply.data()) != 0) return false;
    return Call(CallId::kClientSetCurrentAzienda, {1}) == 1;
  }

  int fd_ = -1;
  bool ok_ = false;
};

// The served side: one ozr-server for every run.
struct Served {
  testing::ServerProcess server;
  bool started = false;
};

Served& TheServer() {
  static Served served;
  if (!served.started) {
    served.started = served.server.Start(kApp + "/ozr-server", kApp + "/ozr-server.json",
                                         Folder().Native("served.kst"), Folder().Native(""));
  }
  return served;
}

void SetLatencies(benchmark::State& state, std::vector<double>* us) {
  if (us->empty()) return;
  std::sort(us->begin(), us->end());
  state.counters["median_us"] = (*us)[us->size() / 2];
  state.counters["p99_us"] = (*us)[std::min(us->size() - 1, us->size() * 99 / 100)];
}

void RunServed(benchmark::State& state, int clients) {
  Served& served = TheServer();
  if (!served.started) {
    state.SkipWithError("ozr-server did not start");
    return;
  }
  std::vector<std::unique_ptr<Client>> connections;
  for (int c = 0; c < clients; ++c) {
    connections.push_back(std::make_unique<Client>(served.server.port()));
    if (!connections.back()->ok()) {
      state.SkipWithError("a client could not log in");
      return;
    }
  }
  std::vector<std::vector<double>> latencies(static_cast<size_t>(clients));
  bool ok = true;
  std::mutex failures;
  for (auto _ : state) {
    std::vector<std::thread> threads;
    for (int c = 0; c < clients; ++c) {
      threads.emplace_back([&, c] {
        Client& client = *connections[static_cast<size_t>(c)];
        std::vector<uint8_t> record(kCustomerLength);
        for (int i = 0; i < kCallsPerIteration / clients / 2; ++i) {
          const char* code = kCodes[(i + c) % 3];
          auto start = Steady::now();
          const int32_t id = client.Call(ozr::CallId::kKey2RecID, {kCustomers, 1, 8}, code, 8, 2);
          auto middle = Steady::now();
          const int32_t read =
              client.Call(ozr::CallId::kGetRecordFromRecID, {kCustomers, id, kCustomerLength},
                          nullptr, 0, -1, &record, 2);
          auto end = Steady::now();
          latencies[static_cast<size_t>(c)].push_back(
              std::chrono::duration<double, std::micro>(middle - start).count());
          latencies[static_cast<size_t>(c)].push_back(
              std::chrono::duration<double, std::micro>(end - middle).count());
          if (id < 1 || read != 0) {
            std::lock_guard<std::mutex> guard(failures);
            ok = false;
          }
        }
      });
    }
    for (std::thread& t : threads) t.join();
  }
  if (!ok) state.SkipWithError("a served call failed");
  std::vector<double> all;
  for (const auto& l : latencies) all.insert(all.end(), l.begin(), l.end());
  SetLatencies(state, &all);
}

// The embedded stand-in of this process (its own model, apart from the client library's), set up
// for one run. Its data file is journaled, and the engine journals one storage file at a time in a
// process: the run closes it again (CloseEmbedded), so that the runs of other figures that journal
// a storage file of their own can, whatever order the runs take.
bool OpenEmbedded() {
  std::string text;
  std::string error;
  testing::SetEnv("KORVA_OZR_STORE", Folder().Native("embedded.kst"));
  ozr::Model& m = ozr::TheModel();
  bool done = false;
  {
    std::lock_guard<std::mutex> guard(m.lock);
    done = ozr::ReadTextFile(kApp + "/ozr-server.json", &text) &&
           ozr::ConfigureModel(m, text, kApp + "/", true, &error) == OZR_STANDIN_OK;
  }
  testing::UnsetEnv("KORVA_OZR_STORE");
  namespace local = ozr::local;
  local::OZRExtOpenServices(0);
  local::OZRInit(0);
  local::OZRStart(2, 0, 2);
  uint8_t server[OZR_SERVER_RECORD_SIZE] = {};
  const int32_t address = static_cast<int32_t>(0xC0A80114), port = 1133;
  std::memcpy(server + OZR_SERVER_ADDRESS_OFFSET, &address, 4);
  std::memcpy(server + OZR_SERVER_PORT_OFFSET, &port, 4);
  std::string user = "ADMIN", password = "korva";
  user.resize(OZR_USER_FIELD_SIZE, ' ');
  password.resize(OZR_PASSWORD_FIELD_SIZE, ' ');
  OzrLong id = 0;
  return done && local::OZRSetServer(server) == 0 &&
         local::OZRAuthenticateUser(user.data(), password.data(), &id) == 0 &&
         local::OZRClientSetCurrentAzienda(1) == 1;
}

void CloseEmbedded() {
  ozr::local::OZRExtCloseServices();
  ozr::Model& m = ozr::TheModel();
  std::lock_guard<std::mutex> guard(m.lock);
  ozr::CloseDataFile(m);
}

void RunEmbedded(benchmark::State& state) {
  if (!OpenEmbedded()) {
    CloseEmbedded();
    state.SkipWithError("the embedded stand-in could not be configured");
    return;
  }
  std::vector<double> latencies;
  std::vector<uint8_t> record(kCustomerLength);
  bool ok = true;
  for (auto _ : state) {
    for (int i = 0; i < kCallsPerIteration / 2; ++i) {
      auto start = Steady::now();
      const int32_t id = ozr::local::OZRKey2RecID(kCustomers, 1, kCodes[i % 3], 8);
      auto middle = Steady::now();
      const int32_t read =
          ozr::local::OZRGetRecordFromRecID(kCustomers, id, record.data(), kCustomerLength);
      auto end = Steady::now();
      latencies.push_back(std::chrono::duration<double, std::micro>(middle - start).count());
      latencies.push_back(std::chrono::duration<double, std::micro>(end - middle).count());
      ok = ok && id >= 1 && read == 0;
    }
  }
  CloseEmbedded();
  if (!ok) state.SkipWithError("an embedded call failed");
  SetLatencies(state, &latencies);
}

}  // namespace

void RegisterServedFigures() {
  if (!Folder().ok()) return;
  AddRun("served/embedded", [](benchmark::State& s) { RunEmbedded(s); })
      ->Repetitions(3)
      ->UseRealTime();
  for (int clients : {1, 4, 16}) {
    const std::string k = std::to_string(clients);
    AddRun("served/clients/" + k, [clients](benchmark::State& s) { RunServed(s, clients); })
        ->Repetitions(3)
        ->UseRealTime();
    Figure time{"256 reads through ozr-server, " + k + (clients == 1 ? " client" : " clients"),
                "embedded stand-in, one session",
                "served/clients/" + k,
                "served/embedded",
                Goal::kTimeInfo,
                0,
                "",
                ""};
    time.clock = Clock::kReal;
    AddFigure(time);
  }
  for (int clients : {1, 16}) {
    const std::string k = std::to_string(clients);
    for (const char* counter : {"median_us", "p99_us"}) {
      const std::string which = std::string(counter) == "median_us" ? "median" : "99th percentile";
      AddFigure(Figure{
          "latency per call, " + which + " (us), " + k + (clients == 1 ? " client" : " clients"),
          "embedded stand-in, one session", "served/clients/" + k, "served/embedded",
          Goal::kCountRatioInfo, 0, counter, ""});
    }
  }
}

}  // namespace korva::bench
