// The client library's remote mode against an ozr-server process on loopback: every call gives
// the answers, output bytes and call-log lines of the embedded stand-in; a log-in on a server the
// configuration marks served goes to the server and back; connections that misbehave are closed
// while a session goes on; addresses beyond loopback are refused.
#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>

#include <atomic>
#include <cstring>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include "call_frame.h"
#include "korva/ozr.h"
#include "ozr_control.h"
#include "support/environment.h"
#include "support/json_text.h"
#include "support/ozr_login.h"
#include "support/records_data.h"
#include "support/served_processes.h"
#include "support/temp_folder.h"

namespace korva::testing {
namespace {

const std::string kApp = KORVA_APP_DIR;

// Two lowercase digits for each byte, the high half first: 0x1F gives "1f". No bytes give an empty
// string.
std::string Hex(const Bytes& bytes) {
  static const char digits[] = "0123456789abcdef";
  std::string out;
  for (uint8_t b : bytes) {
    out += digits[b >> 4];
    out += digits[b & 15];
  }
  return out;
}

// Runs a session of every kind of call, with refusals among them, and describes each call: its
// answer, the bytes of its output buffers, and the call-log line it left.
std::vector<std::string> EveryKindOfCall() {
  std::vector<std::string> out;
  // The log is read back as a whole at the end, so lines left by an earlier run would otherwise
  // count as this one's and spoil the comparison.
  OzrControlClearLog();
  // Describes one call as its label, its answer and its buffer in hex. A call without a buffer
  // still gets the separating blank, so opening the services reads "open -> 96000 " with a blank
  // at the end.
  auto note = [&](const std::string& what, int32_t answer, const Bytes& bytes = Bytes()) {
    out.push_back(what + " -> " + std::to_string(answer) + " " + Hex(bytes));
  };
  note("open", OZRExtOpenServices(0));
  note("init", OZRInit(0));
  note("start", OZRStart(2, 0, 2));
  // Output buffers are filled with a pattern first, here 0xAA, so bytes that a call leaves alone
  // show up in the description and must be the same ones in both modes.
  Bytes servers(3 * OZR_SERVER_RECORD_SIZE, 0xAA);
  note("list", OZRGetServerList(servers.data(), 12, 3, 0, 12, 3, 0), servers);
  note("list null", OZRGetServerList(nullptr, 12, 3, 0, 12, 3, 0));
  note("client type", OZRSetCurrentClientType(7));
  Bytes server(OZR_SERVER_RECORD_SIZE, 0);
  // The address goes into the record as a 32-bit number with the first octet in the high byte:
  // 0x0A000001 has the octets 10, 0, 0, 1.
  const int32_t address = 0x0A000001, port = 1;
  std::memcpy(server.data() + OZR_SERVER_ADDRESS_OFFSET, &address, 4);
  std::memcpy(server.data() + OZR_SERVER_PORT_OFFSET, &port, 4);
  note("set server", OZRSetServer(server.data()));
  note("needs user", OZRNeedsUserName());
  Bytes user = TextField("ADMIN", OZR_USER_FIELD_SIZE);
  Bytes password = TextField("nothing", OZR_PASSWORD_FIELD_SIZE);
  // The pattern 0x55 shows whether the call writes a user id at all, whatever it answers.
  Bytes user_id(4, 0x55);
  note("authenticate",
       OZRAuthenticateUser(reinterpret_cast<const char*>(user.data()),
                           reinterpret_cast<const char*>(password.data()),
                           reinterpret_cast<OzrLong*>(user_id.data())),
       user_id);
  note("company 9", OZRClientSetCurrentAzienda(9));
  // Company 1 is chosen last because the record calls below run under it.
  note("company 1", OZRClientSetCurrentAzienda(1));

  note("key", OZRKey2RecID(kDBCL, 1, "C00002", 6));
  // Five bytes of a six-byte key, to compare how a key of the wrong length is answered.
  note("key short", OZRKey2RecID(kDBCL, 1, "C0000", 5));
  Bytes spec(8, 0x11);
  // The key is a four-byte integer, low byte first: EA 03 00 00 is 0x03EA, or 1002.
  note("locate spec", OZRKeyLocateRecSpec(kDBCL, 2, "\xea\x03\x00\x00", 4, spec.data()), spec);
  // A buffer longer than the record: the bytes after it stay as they were.
  Bytes data(kLengthDBCL + 6, 0xAA);
  Bytes record_id(4, 0x33);
  note("by key",
       OZRGetRecDataFromKey(kDBCL, 1, "C00001", 6, data.data(), kLengthDBCL + 6,
                            reinterpret_cast<OzrLong*>(record_id.data())),
       data);
  // Not a call of its own: it records the id that the lookup above wrote, with 0 in the place of
  // an answer.
  note("by key id", 0, record_id);
  // The id buffer still holds the result of the lookup before, so the entry shows what a key
  // without a record does to it.
  note("arch by key none",
       OZRGetArchDataFromKey(kDBCL, 1, "ZZZZZZ", 6, data.data(), kLengthDBCL,
                             reinterpret_cast<OzrLong*>(record_id.data())),
       record_id);
  Bytes shorter(10, 0xAA);
  note("by id short", OZRGetRecordFromRecID(kDBCL, 2, shorter.data(), 10), shorter);
  // The data buffer is not filled anew between these calls. Its description therefore also covers
  // what earlier calls left beyond the shorter record.
  note("arch by id", OZRGetArchFromRecID(kDBSK, 1, data.data(), kLengthDBSK), data);
  note("by id null", OZRGetRecordFromRecID(kDBCL, 2, nullptr, 10));
  note("by id none", OZRGetRecordFromRecID(kDBCL, 99, data.data(), kLengthDBCL));

  // Starts from the stored customer and changes only the 20 bytes of the name at offset 6, so the
  // key and the other fields go back as they were read.
  Bytes customer(kLengthDBCL, 0);
  OZRGetRecordFromRecID(kDBCL, 1, customer.data(), kLengthDBCL);
  const Bytes name = TextField("Rossi e Figli", 20);
  std::memcpy(customer.data() + 6, name.data(), name.size());
  // The same write is made three times: before the lock, under the lock with a length one byte
  // short, and under the lock with the full length. The order matters, as the lock is what tells
  // the first from the last.
  note("put unlocked", OZRPutRecordFromRecID(kDBCL, 1, customer.data(), kLengthDBCL));
  note("lock", OZRLock(kDBCL, 1));
  note("put bad length", OZRPutRecordFromRecID(kDBCL, 1, customer.data(), kLengthDBCL - 1));
  note("put", OZRPutRecordFromRecID(kDBCL, 1, customer.data(), kLengthDBCL));
  // The update is made in two steps that differ in their last argument, -1 and then 0. The second
  // step is repeated to compare what a further call answers once the pair is done.
  note("update first", OZRUpdateArch(kDBCL, 0, customer.data(), kLengthDBCL, 1, -1));
  note("update second", OZRUpdateArch(kDBCL, 0, customer.data(), kLengthDBCL, 1, 0));
  note("update again", OZRUpdateArch(kDBCL, 0, customer.data(), kLengthDBCL, 1, 0));
  note("unlock", OZRUnlock(kDBCL, 1));
  note("unlock again", OZRUnlock(kDBCL, 1));

  Bytes master(kLengthDBCA, 0);
  const Bytes client = TextField("C00002", 8);
  std::memcpy(master.data() + 8, client.data(), client.size());
  Bytes rows(2 * kLengthDBRF, 0);
  // Both rows lie one after the other in a single buffer, and each carries its 16-bit number at
  // offset 4: row 1 at byte 4, row 2 at byte kLengthDBRF + 4.
  for (int16_t i = 1; i <= 2; ++i) std::memcpy(rows.data() + (i - 1) * kLengthDBRF + 4, &i, 2);
  Bytes number(4, 0);
  note("document first", OZRAddMasterDetailEx(kDBCA, 0, master.data(), kLengthDBCA, rows.data(),
                                              kLengthDBRF, 2, -1, -1, nullptr));
  note("document second",
       OZRAddMasterDetailEx(kDBCA, 0, master.data(), kLengthDBCA, rows.data(), kLengthDBRF, 2, 0,
                            -1, reinterpret_cast<OzrLong*>(number.data())),
       number);
  // The document to confirm is the one whose number the second step has just written, copied out
  // of the byte buffer. If nothing was written, it stays 0.
  int32_t document = 0;
  std::memcpy(&document, number.data(), 4);
  note("confirm", OZRConfirmDOC(kDBCA, document));
  note("confirm none", OZRConfirmDOC(kDBCA, 999));
  // From here on customer 2 is gone from the data this run works on. The two modes can be compared
  // only because each run has data of its own.
  note("delete", OZRDeleteArc(kDBCL, 2));
  note("delete again", OZRDeleteArc(kDBCL, 2));

  const int32_t scan = OZRScanOpen(kDBSK, 1);
  note("scan open", scan);
  Bytes row(kLengthDBSK, 0);
  note("scan next", OZRScanNext(kDBSK, scan, row.data(), kLengthDBSK), row);
  // The locate moves the scan, and the two calls after it go on from the place it found, so the
  // position kept between calls is compared as well as the rows.
  note("scan locate", OZRScanLocate(kDBSK, scan, "ART3", 4, row.data(), kLengthDBSK), row);
  note("scan next", OZRScanNext(kDBSK, scan, row.data(), kLengthDBSK), row);
  note("scan end", OZRScanNext(kDBSK, scan, row.data(), kLengthDBSK), row);
  // The handle comes from OZRScanOpen but is passed to a call of the OZRScanArch family, which
  // compares how the two kinds of scan are kept apart.
  note("scan other family", OZRScanArchNext(kDBSK, scan, row.data(), kLengthDBSK));
  const int32_t arch_scan = OZRScanArchOpen(kDBSK, 3);
  note("arch scan open", arch_scan);
  note("arch scan next", OZRScanArchNext(kDBSK, arch_scan, row.data(), kLengthDBSK), row);
  note("arch scan locate", OZRScanArchLocate(kDBSK, arch_scan, "", 0, row.data(), kLengthDBSK),
       row);
  // Closes only the first scan. The second is still open at the log-out, so ending a session with
  // an open scan is part of the run.
  note("scan close", OZRScanClose(scan));
  note("scan close again", OZRScanClose(scan));
  note("scan open bad key", OZRScanOpen(kDBSK, 9));
  note("logout", OZRLogout());
  note("key logged out", OZRKey2RecID(kDBCL, 1, "C00001", 6));
  note("end", OZREnd());
  note("close", OZRExtCloseServices());
  // Read after the services are closed, through this process's own control functions in both
  // modes. With a server, the lines must therefore have reached the local log.
  for (int32_t i = 0; i < OzrControlLogCount(); ++i) {
    char line[1024];
    OzrControlLogLine(i, line, sizeof line);
    out.push_back(std::string("log: ") + line);
  }
  return out;
}

// The stand-in's configuration for these tests (OzrConfig over the records schema), with
// `extra` members.
std::string TestConfig(const std::string& extra) {
  std::string config = SessionConfig(KORVA_RECORDS_SCHEMA);
  // Puts the members before the last closing brace, that of the whole object: {"a": 1} with "b": 2
  // as the extra text becomes {"a": 1, "b": 2}. The text must hold at least one member and no
  // comma in front, as the comma is added here.
  config.insert(config.rfind('}'), ", " + extra);
  return config;
}

// The stream is a temporary that is closed at the end of the statement, so the text is on disk
// before a server process is started to read it. Binary mode keeps the line ends as given.
void WriteFile(const std::string& path, const std::string& text) {
  std::ofstream(path, std::ios::binary) << text;
}

// Gives each test a temporary folder and a server process to run in it. The variable
// KORVA_OZR_SERVER sends the library's calls to that server. It belongs to the whole test process,
// so it is cleared after each test and cannot send the calls of the next one to a server that is
// gone.
class ServedCalls : public ::testing::Test {
 protected:
  void TearDown() override { UnsetEnv("KORVA_OZR_SERVER"); }

  // Writes the configuration and starts the server on it, with its data file in the same folder.
  // The default idle timeout of 60 seconds is long enough for a slow test to keep its session; a
  // test about idleness passes a shorter one.
  bool StartServer(const std::string& extra = "\"idle_timeout_seconds\": 60") {
    WriteFile(folder_.Native("server.json"), TestConfig(extra));
    return server_.Start(kApp + "/ozr-server", folder_.Native("server.json"),
                         folder_.Native("served.kst"), folder_.Native(""));
  }

  // Declared before the server because members are destroyed in reverse order: the server process
  // goes first, then the folder that holds its files.
  TempFolder folder_;
  ServerProcess server_;
};

// Runs the same session twice, first inside this process and then through the server, and compares
// the two descriptions entry by entry. The variable must be cleared for the first run and set
// before the second one begins.
TEST_F(ServedCalls, EveryCallAnswersThroughTheServerAsTheEmbeddedStandIn) {
  UnsetEnv("KORVA_OZR_SERVER");
  ASSERT_EQ(OzrControlConfigure(SessionConfig(KORVA_RECORDS_SCHEMA).c_str()), OZR_STANDIN_OK);
  const std::vector<std::string> embedded = EveryKindOfCall();
  ASSERT_TRUE(StartServer()) << server_.log();
  SetEnv("KORVA_OZR_SERVER", server_.endpoint());
  const std::vector<std::string> remote = EveryKindOfCall();
  EXPECT_EQ(remote, embedded);
  // Without this check two embedded runs would compare equal as well. The line in the server's log
  // shows that the second run really came over a connection.
  EXPECT_NE(server_.log().find("session 1: connection from 127.0.0.1"), std::string::npos);
  // The session's first line: the services opened with the configuration's version.
  ASSERT_FALSE(remote.empty());
  EXPECT_EQ(remote[0], "open -> 96000 ");
}

TEST_F(ServedCalls, TheServerKeepsADataFileOfItsOwnBesideItsConfiguration) {
  WriteFile(folder_.Native("server.json"), TestConfig("\"idle_timeout_seconds\": 60"));
  // No KORVA_OZR_STORE: the default place.
  ASSERT_TRUE(
      server_.Start(kApp + "/ozr-server", folder_.Native("server.json"), "", folder_.Native("")))
      << server_.log();
  EXPECT_TRUE(std::ifstream(folder_.Native("ozr-served.kst")).good());
  // An embedded stand-in on the same configuration starts beside it, on its own data file.
  UnsetEnv("KORVA_OZR_STORE");
  ASSERT_EQ(OzrControlLoadConfig(folder_.Native("server.json").c_str()), OZR_STANDIN_OK);
  OzrConnect(1);
  // A fatal failure inside a helper only ends the helper, so the test has to ask for it and stop
  // here itself.
  ASSERT_FALSE(HasFatalFailure());
  EXPECT_TRUE(std::ifstream(folder_.Native("ozr-store.kst")).good());
  EXPECT_EQ(OZRExtCloseServices(), 0);
  // Puts the usual configuration back, so that later tests in this process do not run on one
  // loaded from a folder that goes with this test.
  ASSERT_EQ(OzrControlConfigure(SessionConfig(KORVA_RECORDS_SCHEMA).c_str()), OZR_STANDIN_OK);
}

// Once the connection is lost, the calls answer no connection, and a server that is up again is
// reached by opening the services anew.
TEST_F(ServedCalls, ALostServerAnswersNoConnectionUntilTheServicesOpenAgain) {
  ASSERT_TRUE(StartServer()) << server_.log();
  SetEnv("KORVA_OZR_SERVER", server_.endpoint());
  ASSERT_EQ(OZRExtOpenServices(0), OZR_SERVICES_VERSION);
  // A process ended by a signal is reported as 128 plus its number, as a shell does. SIGKILL is 9,
  // so 137 is expected, and the server has no chance to say goodbye to its client.
  ASSERT_EQ(server_.Stop(SIGKILL), 128 + SIGKILL);
  EXPECT_EQ(OZRInit(0), OZR_STANDIN_NO_CONNECTION);
  EXPECT_EQ(OZRStart(2, 0, 2), OZR_STANDIN_NO_CONNECTION);
  EXPECT_EQ(OZRExtOpenServices(0), OZR_STANDIN_NO_CONNECTION);  // nothing listens
  ASSERT_TRUE(server_.Start(kApp + "/ozr-server", folder_.Native("server.json"),
                            folder_.Native("served.kst"), folder_.Native("")));
  // The endpoint is asked for again, as the new process may listen on another port than the one
  // before.
  SetEnv("KORVA_OZR_SERVER", server_.endpoint());
  EXPECT_EQ(OZRExtOpenServices(0), OZR_SERVICES_VERSION);
  EXPECT_EQ(OZRExtCloseServices(), OZR_STANDIN_OK);
}

// KORVA_OZR_SERVER is not set here. The server record chosen at the log-in decides where the calls
// go, and closing the services ends that choice.
TEST_F(ServedCalls, ALogInOnAServedServerGoesToTheServerUntilTheServicesClose) {
  // A free port for the served server: the system's choice, let go just before the server takes
  // it (tried again should another process take it in between).
  bool started = false;
  uint16_t port = 0;
  for (int attempt = 0; attempt < 5 && !started; ++attempt) {
    // Binding to port 0 lets the system pick a free port, and getsockname tells which one. The
    // probe has to be closed before the server can bind the same port.
    const int probe = socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in any{};
    any.sin_family = AF_INET;
    any.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t size = sizeof any;
    ASSERT_EQ(bind(probe, reinterpret_cast<sockaddr*>(&any), sizeof any), 0);
    ASSERT_EQ(getsockname(probe, reinterpret_cast<sockaddr*>(&any), &size), 0);
    port = ntohs(any.sin_port);
    close(probe);
    // Both processes load this one text. The first server is not marked served, so a log-in there
    // stays in the process; the second names the port found above.
    const std::string config =
        R"({"needs_user_name": false, "servers": [)"
        R"({"name": "Here", "description": "d", "protocol": 1, "address": "10.0.0.1", "port": 1},)"
        R"({"name": "Served", "description": "s", "protocol": 2, "address": "127.0.0.1", "port": )" +
        std::to_string(port) + R"(, "served": true}],
  "companies": [{"number": 1, "name": "One"}, {"number": 2, "name": "Two"}],
  "schema": ")" +
        JsonText(KORVA_RECORDS_SCHEMA) + R"(", "records": )" + kSessionRecords + "}";
    WriteFile(folder_.Native("both.json"), config);
    // The last argument, the address to listen on, is empty, so the port has to come from the
    // configuration. The check on port() below confirms it.
    started = server_.Start(kApp + "/ozr-server", folder_.Native("both.json"),
                            folder_.Native("served.kst"), folder_.Native(""), "");
  }
  ASSERT_TRUE(started) << server_.log();
  EXPECT_EQ(server_.port(), port);
  // This process keeps a data file of its own, apart from the server's.
  SetEnv("KORVA_OZR_STORE", folder_.Native("local.kst"));
  ASSERT_EQ(OzrControlLoadConfig(folder_.Native("both.json").c_str()), OZR_STANDIN_OK);
  UnsetEnv("KORVA_OZR_STORE");

  // Logs in on `address`:`port` and renames customer 1; the answer of the write.
  auto rename = [](int32_t address, int32_t server_port, const std::string& new_name) {
    // Uses EXPECT throughout, since an ASSERT needs a function that returns nothing and this one
    // returns the answer of the write. The lock on customer 1 is still held on return; the caller
    // gives it up by closing the services, and a later rename on the same server depends on that.
    EXPECT_EQ(OZRExtOpenServices(0), OZR_SERVICES_VERSION);
    OZRInit(0);
    EXPECT_EQ(OZRStart(2, 0, 2), 0);
    uint8_t server[OZR_SERVER_RECORD_SIZE] = {};
    std::memcpy(server + OZR_SERVER_ADDRESS_OFFSET, &address, 4);
    std::memcpy(server + OZR_SERVER_PORT_OFFSET, &server_port, 4);
    EXPECT_EQ(OZRSetServer(server), 0);
    EXPECT_EQ(OZRClientSetCurrentAzienda(1), 1);
    Bytes customer(kLengthDBCL, 0);
    EXPECT_EQ(OZRGetRecordFromRecID(kDBCL, 1, customer.data(), kLengthDBCL), 0);
    const Bytes name = TextField(new_name, 20);
    std::memcpy(customer.data() + 6, name.data(), name.size());
    EXPECT_EQ(OZRLock(kDBCL, 1), 0);
    return OZRPutRecordFromRecID(kDBCL, 1, customer.data(), kLengthDBCL);
  };
  auto name_of_customer_1 = []() {
    // Reads through whichever session is open, so the same call shows the server's record or the
    // local one.
    Bytes customer(kLengthDBCL, 0);
    EXPECT_EQ(OZRGetRecordFromRecID(kDBCL, 1, customer.data(), kLengthDBCL), 0);
    return TextAt(customer, 6, 20);
  };
  // 0x7F000001 has the octets 127, 0, 0, 1, which with this port is the server marked served.
  EXPECT_EQ(rename(0x7F000001, port, "Served name"), 0);
  EXPECT_EQ(name_of_customer_1(), TextAt(TextField("Served name", 20), 0, 20));
  EXPECT_EQ(OZRExtCloseServices(), 0);
  // The server has seen the session and its log-in.
  EXPECT_NE(server_.log().find("session 1: connection from 127.0.0.1"), std::string::npos);

  // The other server is this process's own: its data file still has the seed name.
  EXPECT_EQ(rename(0x0A000001, 1, "Local name"), 0);
  EXPECT_EQ(name_of_customer_1(), TextAt(TextField("Local name", 20), 0, 20));
  EXPECT_EQ(OZRExtCloseServices(), 0);

  // Served again: the server's record is the one written there.
  EXPECT_EQ(rename(0x7F000001, port, "Served again"), 0);
  EXPECT_EQ(OZRUnlock(kDBCL, 1), 0);
  EXPECT_EQ(name_of_customer_1(), TextAt(TextField("Served again", 20), 0, 20));
  EXPECT_EQ(OZRExtCloseServices(), 0);
  // Three log-ins but only two sessions on the server. A third would mean that the local log-in
  // had gone there too, which the names alone would not show.
  EXPECT_EQ(server_.log().find("session 3"), std::string::npos) << server_.log();
}

// A raw loopback connection to the server.
class Raw {
 public:
  // A constructor cannot use ASSERT, so the result of the connect is kept for the test to check
  // through connected().
  explicit Raw(uint16_t port) {
    fd_ = socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in to{};
    to.sin_family = AF_INET;
    to.sin_port = htons(port);
    to.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    connected_ = connect(fd_, reinterpret_cast<sockaddr*>(&to), sizeof to) == 0;
  }
  ~Raw() { close(fd_); }
  bool connected() const { return connected_; }
  void Send(const std::string& bytes) {
    // MSG_NOSIGNAL turns a write to a closed connection into an error. Without it SIGPIPE would
    // end the whole test process instead of failing one test.
    ASSERT_EQ(send(fd_, bytes.data(), bytes.size(), MSG_NOSIGNAL),
              static_cast<ssize_t>(bytes.size()));
  }
  // Whether the server closes the connection within `limit` (whatever it sent before).
  bool ClosedWithin(std::chrono::seconds limit) {
    // Waits in slices of 100 ms so that the time limit is looked at even when nothing arrives.
    // Bytes received are dropped; an orderly end (0) and a reset (below 0) both count as closed.
    const auto end = std::chrono::steady_clock::now() + limit;
    while (std::chrono::steady_clock::now() < end) {
      pollfd p = {fd_, POLLIN, 0};
      if (poll(&p, 1, 100) <= 0) continue;
      char buffer[256];
      const ssize_t n = recv(fd_, buffer, sizeof buffer, 0);
      if (n <= 0) return true;
    }
    return false;
  }

 private:
  int fd_ = -1;
  bool connected_ = false;
};

// The low byte comes first whatever the machine's own order: 40 gives 28 00 00 00.
std::string Le32(uint32_t v) {
  std::string out(4, '\0');
  for (int i = 0; i < 4; ++i) out[static_cast<size_t>(i)] = static_cast<char>(v >> (8 * i));
  return out;
}

// A frame: its body's length, then the body.
std::string Frame(const std::string& body) {
  // The length does not count its own four bytes: a body of 8 bytes makes a frame of 12.
  return Le32(static_cast<uint32_t>(body.size())) + body;
}

// What a well-behaved client sends first. The cases that should fail later than the greeting start
// with these 12 bytes.
const std::string kGreeting = Frame("KOZR" + Le32(1));

TEST_F(ServedCalls, MisbehavingConnectionsAreClosedWhileASessionGoesOn) {
  ASSERT_TRUE(StartServer()) << server_.log();
  SetEnv("KORVA_OZR_SERVER", server_.endpoint());
  OzrConnect(1);
  ASSERT_FALSE(HasFatalFailure());
  // This lookup is the probe for the good session: it is repeated after each bad connection and
  // must go on finding record 2.
  const int32_t id = OZRKey2RecID(kDBCL, 1, "C00002", 6);
  ASSERT_EQ(id, 2);

  struct Case {
    const char* name;
    std::string bytes;
    const char* logged;
  };
  // After the greeting, a request body is the call number followed by tagged fields: "L" and a
  // four-byte number, or "B" with a length and that many bytes. Each case breaks one thing and
  // names the words the server's log must then hold.
  const Case cases[] = {
      {"a wrong greeting", Frame("HTTP" + Le32(1)), "no greeting"},
      {"an oversized frame", Le32(0xFFFFFFF0u), "over the bound"},
      {"an oversized frame after the greeting", kGreeting + Le32(ozr::kFrameBodyMax + 1),
       "over the bound"},
      {"an unknown call", kGreeting + Frame(Le32(999)), "a malformed request"},
      // OZRLock (call 21) with a buffer where its archive goes.
      {"a field of the wrong kind", kGreeting + Frame(Le32(21) + "I" + Le32(0)), "malformed"},
      // OZRGetRecordFromRecID (call 16) with 2 bytes for a record of 30.
      {"a buffer shorter than its length",
       kGreeting + Frame(Le32(16) + "L" + Le32(kDBCL) + "L" + Le32(1) + "B" + Le32(2) + "ab" + "L" +
                         Le32(30)),
       "malformed"},
      {"bytes after the last field", kGreeting + Frame(Le32(4) + "x"), "malformed"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Raw raw(server_.port());
    ASSERT_TRUE(raw.connected());
    if (!c.bytes.empty()) raw.Send(c.bytes);
    // The 20 seconds are well below the idle timeout of 60 that StartServer sets, so a session
    // closed merely for being idle would come too late to pass.
    EXPECT_TRUE(raw.ClosedWithin(std::chrono::seconds(20)));
    EXPECT_NE(server_.log().find(c.logged), std::string::npos) << server_.log();
    EXPECT_EQ(OZRKey2RecID(kDBCL, 1, "C00002", 6), id);
  }

  // A thousand connections opened and dropped, some half-way through a frame.
  for (int i = 0; i < 1000; ++i) {
    Raw raw(server_.port());
    ASSERT_TRUE(raw.connected()) << i;
    // Six bytes are the length of the greeting and the "KO" of its body. The next case greets
    // properly, then announces 40 bytes and sends only 4. The remaining third of the connections
    // send nothing; each is dropped when raw goes out of scope.
    if (i % 3 == 1) raw.Send(kGreeting.substr(0, 6));
    if (i % 3 == 2) raw.Send(kGreeting + Le32(40) + Le32(21));
    if (i % 100 == 0) {
      EXPECT_EQ(OZRKey2RecID(kDBCL, 1, "C00002", 6), id) << i;
    }
  }
  EXPECT_EQ(OZRKey2RecID(kDBCL, 1, "C00002", 6), id);
  EXPECT_EQ(OZRExtCloseServices(), 0);
}

// A server that takes the greeting, then answers the first call with `reply` (raw bytes) and
// closes; on a port of its own, on a thread of its own.
class FakeServer {
 public:
  // The socket listens and its port is known before the thread starts, so a client may connect as
  // soon as the constructor returns, even if accept has not been reached yet.
  explicit FakeServer(std::string reply) : reply_(std::move(reply)) {
    listener_ = socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in at{};
    at.sin_family = AF_INET;
    at.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t size = sizeof at;
    bind(listener_, reinterpret_cast<sockaddr*>(&at), sizeof at);
    listen(listener_, 1);
    getsockname(listener_, reinterpret_cast<sockaddr*>(&at), &size);
    port_ = ntohs(at.sin_port);
    thread_ = std::thread([this] { Serve(); });
  }
  ~FakeServer() {
    // The shutdown wakes an accept that no client ever reached. The join has to come before the
    // members go, because the thread uses them and destroying a running std::thread ends the
    // program.
    shutdown(listener_, SHUT_RDWR);
    close(listener_);
    thread_.join();
  }
  std::string endpoint() const { return "127.0.0.1:" + std::to_string(port_); }
  // Whether the call came (before its reply went).
  bool called() const { return called_; }

 private:
  // Reads one frame (false at the end of the connection or after ten seconds).
  static bool ReadFrame(int fd) {
    std::string got;
    const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (std::chrono::steady_clock::now() < end) {
      pollfd p = {fd, POLLIN, 0};
      if (poll(&p, 1, 100) <= 0) continue;
      char buffer[4096];
      const ssize_t n = recv(fd, buffer, sizeof buffer, 0);
      if (n <= 0) return false;
      got.append(buffer, static_cast<size_t>(n));
      if (got.size() >= 4) {
        uint32_t length = 0;
        // Builds the length from its last byte down to its first, as the low byte is sent first:
        // 05 00 00 00 gives 5. A frame may arrive in pieces, so reading goes on until 4 + length
        // bytes are there.
        for (int i = 3; i >= 0; --i) length = length << 8 | static_cast<uint8_t>(got[i]);
        if (got.size() >= 4 + length) return true;
      }
    }
    return false;
  }
  void Serve() {
    const int fd = accept(listener_, nullptr, nullptr);
    if (fd < 0) return;
    // The answer to the greeting: a body of 5 bytes, "L" and the number 0. The size 9 is given
    // because the text holds zero bytes, at which the string would otherwise end.
    const std::string ok = std::string("\x05\0\0\0L\0\0\0\0", 9);
    if (ReadFrame(fd) && send(fd, ok.data(), ok.size(), MSG_NOSIGNAL) > 0 && ReadFrame(fd)) {
      // Set before the reply goes out, so a client that has its answer also finds called() true.
      // It is atomic because the test reads it from another thread.
      called_ = true;
      send(fd, reply_.data(), reply_.size(), MSG_NOSIGNAL);
    }
    // The close is what ends the replies that are cut short or empty; with the connection left
    // open the client would have nothing to tell it that no more is coming.
    close(fd);
  }

  std::string reply_;
  std::atomic<bool> called_{false};
  int listener_ = -1;
  uint16_t port_ = 0;
  std::thread thread_;
};

TEST_F(ServedCalls, AReplyThatDoesNotFitItsCallIsAnsweredNoConnection) {
  // A reply body is the answer, the output buffer with its length, and the log line with its
  // length. The answer in the bad replies is 0, so returning it unchecked would look like success.
  const std::string answer = Le32(0);
  struct Case {
    const char* name;
    std::string reply;
  };
  // The call: OZRGetRecordFromRecID with a buffer of 30 bytes.
  const Case cases[] = {
      {"the buffer missing", Frame(answer)},
      {"the buffer of another size", Frame(answer + Le32(2) + "ab" + Le32(0))},
      {"bytes after the line", Frame(answer + Le32(30) + std::string(30, 'x') + Le32(0) + "z")},
      {"a length over the bound", Le32(ozr::kFrameBodyMax + 1)},
      {"cut short", Le32(100) + answer},
      {"nothing", ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Each case has a server and port of its own. The services are not opened here: the record
    // call itself is expected to connect to the new endpoint, which called() then confirms.
    FakeServer fake(c.reply);
    SetEnv("KORVA_OZR_SERVER", fake.endpoint());
    Bytes data(kLengthDBCL, 0x5A);
    EXPECT_EQ(OZRGetRecordFromRecID(kDBCL, 1, data.data(), kLengthDBCL), OZR_STANDIN_NO_CONNECTION);
    EXPECT_TRUE(fake.called());
    EXPECT_EQ(data, Bytes(kLengthDBCL, 0x5A));  // nothing of the reply was taken
    // The connection is dropped: the next call does not try again.
    EXPECT_EQ(OZRKey2RecID(kDBCL, 1, "C00001", 6), OZR_STANDIN_NO_CONNECTION);
  }
  // A well-formed reply is taken: its answer and its buffer.
  FakeServer fake(Frame(Le32(7) + Le32(30) + std::string(30, 'r') + Le32(3) + "log"));
  SetEnv("KORVA_OZR_SERVER", fake.endpoint());
  Bytes data(kLengthDBCL, 0x5A);
  // The answer 7 is neither 0 nor one the test sets elsewhere, so it can only have come out of the
  // reply.
  EXPECT_EQ(OZRGetRecordFromRecID(kDBCL, 1, data.data(), kLengthDBCL), 7);
  EXPECT_EQ(data, Bytes(kLengthDBCL, 'r'));
}

TEST_F(ServedCalls, AnIdleSessionIsClosedAndItsLocksGo) {
  // One second in place of the usual 60, so that both the session and a silent connection run out
  // of time during the test.
  ASSERT_TRUE(StartServer("\"idle_timeout_seconds\": 1")) << server_.log();
  SetEnv("KORVA_OZR_SERVER", server_.endpoint());
  OzrConnect(1);
  ASSERT_FALSE(HasFatalFailure());
  ASSERT_EQ(OZRLock(kDBCL, 1), 0);
  // A connection that never greets goes as well.
  Raw silent(server_.port());
  ASSERT_TRUE(silent.connected());
  EXPECT_TRUE(silent.ClosedWithin(std::chrono::seconds(20)));
  // The session makes no call for 2.5 seconds, well over its one second, so the lock below must
  // find the connection closed.
  std::this_thread::sleep_for(std::chrono::milliseconds(2500));
  EXPECT_EQ(OZRLock(kDBCL, 1), OZR_STANDIN_NO_CONNECTION);
  // The two connections end for different reasons, and the log has a line for each: one never
  // greeted, the other greeted and then fell silent.
  EXPECT_NE(server_.log().find("no greeting in time"), std::string::npos) << server_.log();
  EXPECT_NE(server_.log().find("idle too long"), std::string::npos) << server_.log();
  // A new session holds no lock of the old one.
  OzrConnect(1);
  ASSERT_FALSE(HasFatalFailure());
  EXPECT_EQ(OZRLock(kDBCL, 1), 0);
  EXPECT_EQ(OZRExtCloseServices(), 0);
}

TEST_F(ServedCalls, AddressesBeyondLoopbackAreRefused) {
  struct Case {
    const char* listen;
    int status;
  };
  // A private address, the wildcard of each IP family, a port above 65535, and a word where a
  // numeric address belongs. Port 0 leaves the choice of port to the system, so a port in use
  // cannot be why the first three fail.
  const Case servers[] = {
      {"10.1.2.3:0", 2}, {"0.0.0.0:0", 2}, {"[::]:0", 2}, {"127.0.0.1:99999", 2}, {"here:1", 2}};
  WriteFile(folder_.Native("server.json"), TestConfig("\"idle_timeout_seconds\": 60"));
  for (const Case& c : servers) {
    SCOPED_TRACE(c.listen);
    ServerProcess refused;
    EXPECT_FALSE(refused.Start(kApp + "/ozr-server", folder_.Native("server.json"),
                               folder_.Native("refused.kst"), folder_.Native(""), c.listen));
  }
  const std::string log = ReadWholeFile(folder_.Native("server-1.log"));
  EXPECT_NE(log.find("not a loopback address"), std::string::npos) << log;
  // The library refuses such a server without trying it.
  for (const char* address : {"10.1.2.3:1134", "192.168.1.20:1133", "[2001:db8::1]:1134"}) {
    SCOPED_TRACE(address);
    // The same rule on the client's side, for IPv4 and IPv6: opening the services is refused on
    // account of the address alone.
    SetEnv("KORVA_OZR_SERVER", address);
    EXPECT_EQ(OZRExtOpenServices(0), OZR_STANDIN_NO_CONNECTION);
  }
}

}  // namespace
}  // namespace korva::testing
