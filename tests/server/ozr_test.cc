// The stand-in's C functions, as a client calls them.
#include "korva/ozr.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "ozr_control.h"
#include "support/ozr_log.h"

namespace {

using korva::testing::OzrCallLog;
using korva::testing::OzrCallsOf;

// Drives the library through its client calls and checks both the answers and the state behind
// them. The usual path is to configure, open services, initialise, start, choose a server,
// authenticate and select a company; tests leave out or spoil a step to see the refusal it causes.
// The control functions stand beside that path: they replace the configuration, force answers, and
// expose the session and the call log. All of this state belongs to the library, not to the test
// object, so the fixture configures it again before each test.
constexpr char kConfig[] = R"({
  "servers": [
    {"name": "Head office", "description": "Accounting", "protocol": 1,
     "address": "192.168.1.20", "port": 1133},
    {"name": "0123456789012345678901234567890123456789", "description": "Stock", "protocol": 2,
     "address": "192.168.1.21", "port": 1134},
    {"name": "Third", "description": "x", "protocol": 3, "address": "1.2.3.4", "port": 5}
  ],
  "users": [{"name": "ADMIN", "password": "korva"}],
  "companies": [{"number": 1, "name": "Demo"}, {"number": 2, "name": "Other"}]
})";

// Copies the bytes instead of casting the pointer, since a field in a byte record need not be
// aligned for an int32_t.
int32_t Long(const uint8_t* record, int offset) {
  int32_t v;
  std::memcpy(&v, record + offset, 4);
  return v;
}

// User name and password as the fixed-width fields the library reads: filled with blanks and
// without a zero byte at the end. Neither string may be longer than its field, as the copies are
// not bounded.
struct Fields {
  char user[OZR_USER_FIELD_SIZE];
  char password[OZR_PASSWORD_FIELD_SIZE];
  Fields(const std::string& u, const std::string& p) {
    std::memset(user, ' ', sizeof user);
    std::memset(password, ' ', sizeof password);
    std::memcpy(user, u.data(), u.size());
    std::memcpy(password, p.data(), p.size());
  }
};

// Configuring again returns the library to its unstarted state with three servers, one user and
// two companies, so a test that needs a session has to call Start itself.
class OzrTest : public ::testing::Test {
 protected:
  void SetUp() override { ASSERT_EQ(OzrControlConfigure(kConfig), OZR_STANDIN_OK); }

  // Services must be open before OZRStart, which otherwise refuses. A failed assertion here leaves
  // only this helper; the calling test goes on.
  static void Start() {
    ASSERT_EQ(OZRExtOpenServices(0), OZR_SERVICES_VERSION);
    OZRInit(0);
    ASSERT_EQ(OZRStart(2, 0, 2), 0);
  }
  // Builds a server record that holds only the address and the port, the latter in both of its
  // places, and returns the library's answer so that callers can also test a refusal.
  static int32_t ChooseServer(int32_t address, int32_t port) {
    uint8_t record[OZR_SERVER_RECORD_SIZE] = {};
    std::memcpy(record + OZR_SERVER_ADDRESS_OFFSET, &address, 4);
    std::memcpy(record + OZR_SERVER_PORT_OFFSET, &port, 4);
    std::memcpy(record + OZR_SERVER_PORT_AGAIN_OFFSET, &port, 4);
    return OZRSetServer(record);
  }
  // Returns a copy taken at the time of the call. To see the effect of a later call, ask again.
  static OzrControlSession Session() {
    OzrControlSession s;
    OzrControlGetSession(&s);
    return s;
  }
};

constexpr int32_t kHeadOffice = -1062731500;

// The buffer has room for four records and three servers are configured, but the limit is 2. The
// second server's 40-character name comes back as 31 characters, which with the zero byte fills
// 32.
TEST_F(OzrTest, ServerListWritesAtMostMaxRecordsInTheirLayout) {
  std::vector<uint8_t> records(4 * OZR_SERVER_RECORD_SIZE, 0xee);
  EXPECT_EQ(OZRGetServerList(records.data(), 12, 3, 0, 12, 2, 0), 2);
  const uint8_t* first = records.data();
  const uint8_t* second = first + OZR_SERVER_RECORD_SIZE;
  EXPECT_EQ(Long(first, OZR_SERVER_ADDRESS_OFFSET), kHeadOffice);
  EXPECT_EQ(Long(first, OZR_SERVER_PORT_OFFSET), 1133);
  EXPECT_EQ(Long(first, OZR_SERVER_PROTOCOL_OFFSET), 1);
  EXPECT_STREQ(reinterpret_cast<const char*>(first + OZR_SERVER_NAME_OFFSET), "Head office");
  EXPECT_STREQ(reinterpret_cast<const char*>(first + OZR_SERVER_DESCRIPTION_OFFSET), "Accounting");
  // A long name is cut so that its zero byte stays inside the field.
  EXPECT_EQ(std::string(reinterpret_cast<const char*>(second + OZR_SERVER_NAME_OFFSET)),
            std::string("0123456789012345678901234567890"));
  // The third record's room is untouched.
  EXPECT_EQ(records[2 * OZR_SERVER_RECORD_SIZE], 0xee);
  EXPECT_EQ(records.back(), 0xee);

  // A limit above the number of servers gives just the three there are, and a limit of 0 is a
  // valid request for none. Only the missing buffer is an error.
  EXPECT_EQ(OZRGetServerList(records.data(), 12, 3, 0, 12, 50, 0), 3);
  EXPECT_EQ(OZRGetServerList(records.data(), 12, 3, 0, 12, 0, 0), 0);
  EXPECT_EQ(OZRGetServerList(nullptr, 12, 3, 0, 12, 50, 0), OZR_STANDIN_BAD_ARGUMENT);
}

// Counts outside the range, here -1 and 51, are refused and leave the configured three servers in
// place.
TEST_F(OzrTest, GeneratedServersReplaceTheListUntilTheReset) {
  EXPECT_EQ(OzrControlSetServerCount(51), OZR_STANDIN_BAD_ARGUMENT);
  EXPECT_EQ(OzrControlSetServerCount(-1), OZR_STANDIN_BAD_ARGUMENT);
  std::vector<uint8_t> records(50 * OZR_SERVER_RECORD_SIZE);
  EXPECT_EQ(OZRGetServerList(records.data(), 12, 3, 0, 12, 50, 0), 3);
  ASSERT_EQ(OzrControlSetServerCount(50), OZR_STANDIN_OK);
  EXPECT_EQ(OZRGetServerList(records.data(), 12, 3, 0, 12, 50, 0), 50);
  const uint8_t* last = records.data() + 49 * OZR_SERVER_RECORD_SIZE;
  EXPECT_STREQ(reinterpret_cast<const char*>(last + OZR_SERVER_NAME_OFFSET), "Server 50");
  EXPECT_STREQ(reinterpret_cast<const char*>(last + OZR_SERVER_DESCRIPTION_OFFSET),
               "Generated server 50");
  EXPECT_EQ(Long(last, OZR_SERVER_PROTOCOL_OFFSET), 1 + 49 % 3);
  EXPECT_EQ(Long(last, OZR_SERVER_ADDRESS_OFFSET), (10 << 24) | 50);
  EXPECT_EQ(Long(last, OZR_SERVER_PORT_OFFSET), 1150);
  OzrControlReset();
  EXPECT_EQ(OZRGetServerList(records.data(), 12, 3, 0, 12, 50, 0), 3);
}

// The checks come in a fixed order: library started, server chosen, then name and password. Good
// credentials are used throughout the early steps, so the refusals there can only be due to the
// missing step.
TEST_F(OzrTest, AuthenticationNeedsAStartedLibraryAndAKnownServer) {
  Fields good("ADMIN", "korva");
  OzrLong id = 0;
  EXPECT_EQ(OZRAuthenticateUser(good.user, good.password, &id), OZR_STANDIN_NOT_STARTED);
  Start();
  EXPECT_EQ(OZRAuthenticateUser(good.user, good.password, &id), OZR_STANDIN_NO_SERVER);
  // The address is right but the port is not. A server is known by both together, and the failed
  // choice leaves none selected.
  EXPECT_EQ(ChooseServer(kHeadOffice, 9), OZR_STANDIN_NO_SERVER);
  EXPECT_EQ(OZRAuthenticateUser(good.user, good.password, &id), OZR_STANDIN_NO_SERVER);
  EXPECT_EQ(ChooseServer(kHeadOffice, 1133), OZR_STANDIN_OK);
  Fields zero_padded("ADMIN", "korva");
  // The password takes 5 of the field's 16 bytes; the other 11 become zeros instead of blanks.
  // Padding counts in the comparison, so this is refused.
  std::memset(zero_padded.password + 5, 0, 11);
  EXPECT_EQ(OZRAuthenticateUser(zero_padded.user, zero_padded.password, &id), OZR_STANDIN_REFUSED);
  EXPECT_FALSE(Session().logged_in);
  EXPECT_EQ(OZRAuthenticateUser(good.user, good.password, &id), OZR_STANDIN_OK);
  EXPECT_EQ(id, 1);
  EXPECT_TRUE(Session().logged_in);
  OZRLogout();
  EXPECT_FALSE(Session().logged_in);
}

// An unknown company is not just refused: it clears the selection made before, so the session goes
// from company 2 to 0.
TEST_F(OzrTest, CompanySelectionNeedsALoggedInUser) {
  Start();
  ChooseServer(kHeadOffice, 1133);
  EXPECT_EQ(OZRClientSetCurrentAzienda(1), OZR_STANDIN_NOT_LOGGED_IN);
  Fields good("ADMIN", "korva");
  OzrLong id = 0;
  ASSERT_EQ(OZRAuthenticateUser(good.user, good.password, &id), OZR_STANDIN_OK);
  EXPECT_EQ(OZRClientSetCurrentAzienda(2), OZR_STANDIN_COMPANY_SELECTED);
  EXPECT_EQ(Session().company, 2);
  EXPECT_EQ(OZRClientSetCurrentAzienda(9), OZR_STANDIN_NO_COMPANY);
  EXPECT_EQ(Session().company, 0);
  OZREnd();
  EXPECT_EQ(OZRClientSetCurrentAzienda(1), OZR_STANDIN_NOT_STARTED);
}

TEST_F(OzrTest, NoUserNameNeededLetsAnyoneInOnAKnownServer) {
  OzrControlSetNeedsUserName(OZR_NO_USER_NAME_NEEDED);
  EXPECT_EQ(OZRNeedsUserName(), OZR_NO_USER_NAME_NEEDED);
  Start();
  ChooseServer(kHeadOffice, 1133);
  // No authentication call was made; choosing the server alone logged the client in.
  EXPECT_TRUE(Session().logged_in);
  EXPECT_EQ(OZRClientSetCurrentAzienda(1), OZR_STANDIN_COMPANY_SELECTED);
  OzrControlReset();
  EXPECT_EQ(OZRNeedsUserName(), OZR_STANDIN_USER_NAME_NEEDED);
}

// Services and library are two separate states. OZREnd stops the library but leaves services open,
// and closing them takes its own call.
TEST_F(OzrTest, ServicesAndStartFollowTheirCalls) {
  EXPECT_EQ(OZRStart(2, 0, 2), OZR_STANDIN_NOT_STARTED);
  EXPECT_FALSE(Session().started);
  Start();
  EXPECT_TRUE(Session().started);
  OZRSetCurrentClientType(2);
  EXPECT_EQ(Session().client_type, 2);
  EXPECT_EQ(OZREnd(), 0);
  EXPECT_FALSE(Session().started);
  EXPECT_TRUE(Session().services_open);
  EXPECT_EQ(OZRExtCloseServices(), 0);
  EXPECT_FALSE(Session().services_open);

  OzrControlSetServicesVersion(1234);
  EXPECT_EQ(OZRExtOpenServices(0), 1234);
  // A forced start result is returned in place of the real one, and the library stays unstarted.
  // Clearing the forced answer lets the next OZRStart succeed.
  OzrControlSetStartResult(-8);
  EXPECT_EQ(OZRStart(2, 0, 2), -8);
  EXPECT_FALSE(Session().started);
  EXPECT_EQ(OzrControlClearAnswer("OZRStart"), OZR_STANDIN_OK);
  EXPECT_EQ(OZRStart(2, 0, 2), 0);
  EXPECT_EQ(OzrControlForceAnswer("NotAFunction", 1), OZR_STANDIN_BAD_ARGUMENT);
  EXPECT_EQ(OzrControlForceAnswer(nullptr, 1), OZR_STANDIN_BAD_ARGUMENT);
}

// The library is started but nobody is logged in. The calls in the table have run before their
// answers are compared; the fill in `data` and the 77 in `number` then show that the refusals
// wrote nothing.
TEST_F(OzrTest, WritingLockAndScanFunctionsRefuseWithoutALoggedInUserAndWriteNothing) {
  Start();
  uint8_t data[16];
  std::memset(data, 0xab, sizeof data);
  const char key[4] = {'A', 'B', 'C', 'D'};
  OzrLong number = 77;
  // The archive code is its four letters in one number, the first in the highest byte: 44 42 53
  // 4B.
  const int32_t archive = 0x4442534b;  // 'DBSK'
  const OzrLong answers[] = {
      OZRPutRecordFromRecID(archive, 1, data, 16),
      OZRUpdateArch(archive, 0, data, 16, 1, -1),
      OZRAddMasterDetailEx(archive, 0, data, 16, data, 16, 1, 0, -1, &number),
      OZRLock(archive, 1),
      OZRUnlock(archive, 1),
      OZRDeleteArc(archive, 1),
      OZRConfirmDOC(archive, 1),
  };
  for (OzrLong answer : answers) EXPECT_EQ(answer, OZR_STANDIN_NOT_LOGGED_IN);
  // No scan opens, and there is none to use.
  EXPECT_EQ(OZRScanOpen(archive, 1), 0);
  EXPECT_EQ(OZRScanArchOpen(archive, 1), 0);
  EXPECT_EQ(OZRScanNext(archive, 1, data, 16), OZR_STANDIN_NO_SCAN);
  EXPECT_EQ(OZRScanArchNext(archive, 1, data, 16), OZR_STANDIN_NO_SCAN);
  EXPECT_EQ(OZRScanLocate(archive, 1, key, 4, data, 16), OZR_STANDIN_NO_SCAN);
  EXPECT_EQ(OZRScanArchLocate(archive, 1, key, 4, data, 16), OZR_STANDIN_NO_SCAN);
  EXPECT_EQ(OZRScanClose(1), OZR_STANDIN_NO_SCAN);
  for (uint8_t b : data) EXPECT_EQ(b, 0xab);
  EXPECT_EQ(number, 77);
  EXPECT_EQ(OzrCallsOf("OZRScanLocate").at(0),
            "OZRScanLocate('DBSK', 1, 41424344, 4, data, 16) -> -108");
}

// The user name is logged at its full field width of 40, so 35 blanks follow ADMIN. The password
// shows as 16 stars, the width of its field, which does not reveal its real length.
TEST_F(OzrTest, CallLogShowsArgumentsAndMasksThePassword) {
  Start();
  ChooseServer(kHeadOffice, 1133);
  Fields fields("ADMIN", "korva");
  OzrLong id = 0;
  OZRAuthenticateUser(fields.user, fields.password, &id);
  OZRClientSetCurrentAzienda(1);
  std::vector<std::string> log = OzrCallLog();
  const std::vector<std::string> expected = {
      "OZRExtOpenServices(0) -> 96000",
      "OZRInit(0) -> 0",
      "OZRStart(2, 0, 2) -> 0",
      "OZRSetServer([4]=0, [8]=-1062731500, [12]=1133, [16]=1133) -> 0",
      "OZRAuthenticateUser(\"ADMIN" + std::string(35, ' ') +
          "\", \"****************\", record_id) -> 0",
      "OZRClientSetCurrentAzienda(1) -> 1",
  };
  EXPECT_EQ(log, expected);
  for (const std::string& line : log) EXPECT_EQ(line.find("korva"), std::string::npos);

  char small[8];
  // The answer is the length of the whole line, 30, even when the buffer is smaller. Eight bytes
  // take 7 characters and the zero byte, so a caller can detect the cut and ask again with more
  // room.
  EXPECT_EQ(OzrControlLogLine(0, small, sizeof small), 30);
  EXPECT_STREQ(small, "OZRExtO");
  // Six calls were logged, at indexes 0 to 5, so 6 is the first index past the end.
  EXPECT_EQ(OzrControlLogLine(6, small, sizeof small), -1);
  EXPECT_EQ(OzrControlLogLine(-1, small, sizeof small), -1);
  OzrControlClearLog();
  EXPECT_EQ(OzrControlLogCount(), 0);
}

// The log drops its oldest lines: of the calls 0 to 10004 the first five are gone, and the oldest
// one left is number 5.
TEST_F(OzrTest, CallLogKeepsTheLastTenThousandCalls) {
  for (int i = 0; i < 10005; ++i) OZRSetCurrentClientType(i);
  EXPECT_EQ(OzrControlLogCount(), 10000);
  std::vector<std::string> log = OzrCallLog();
  EXPECT_EQ(log.front(), "OZRSetCurrentClientType(5) -> 0");
  EXPECT_EQ(log.back(), "OZRSetCurrentClientType(10004) -> 0");
}

// A refused configuration must not leave a half-replaced one behind, so the three servers are
// still listed after malformed text, a null pointer and an unreadable path.
TEST_F(OzrTest, BadConfigurationChangesNothing) {
  EXPECT_EQ(OzrControlConfigure("{ not json"), OZR_STANDIN_BAD_CONFIG);
  EXPECT_EQ(OzrControlConfigure(nullptr), OZR_STANDIN_BAD_CONFIG);
  EXPECT_EQ(OzrControlLoadConfig("/nonexistent/ozr-server.json"), OZR_STANDIN_BAD_CONFIG);
  std::vector<uint8_t> records(50 * OZR_SERVER_RECORD_SIZE);
  EXPECT_EQ(OZRGetServerList(records.data(), 12, 3, 0, 12, 50, 0), 3);
}

}  // namespace
