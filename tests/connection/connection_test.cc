/*
 * Drives the connection functions against a configurable OZR library that logs each call, so the
 * tests can check both the status handed back and the calls made to get it. The fixture loads the
 * same servers and users before each test; a test then forces answers, runs one step such as
 * start, login or server list, and reads the log. Fixture tests share the library's state and the
 * global ClientType, which is why setup sets both again. The last two tests need no library and
 * check the fixed-width text helpers directly.
 */
#include "connection/connection.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "ozr_control.h"
#include "support/ozr_log.h"

namespace korva {
namespace {

using testing::OzrCallLog;
using testing::OzrCallsOf;

// The third server and the third user are there for the width limits: 40-character texts overrun
// the server's name and description fields, while the user's 40-character name and 16-character
// password exactly fill the login fields. That server's address is given as a number, 16909060,
// which is 0x01020304 or 1.2.3.4.
constexpr char kConfig[] = R"({
  "servers": [
    {"name": "Head office", "description": "Accounting", "protocol": 1,
     "address": "192.168.1.20", "port": 1133},
    {"name": "Warehouse", "description": "Stock", "protocol": 2,
     "address": "192.168.1.21", "port": 1134},
    {"name": "NNNNNNNNNNNNNNNNNNNNNNNNNNNNNNNNNNNNNNNN",
     "description": "DDDDDDDDDDDDDDDDDDDDDDDDDDDDDDDDDDDDDDDD", "protocol": 3,
     "address": 16909060, "port": 7}
  ],
  "users": [
    {"name": "ADMIN", "password": "korva"},
    {"name": "abc", "password": "xyz"},
    {"name": "UUUUUUUUUUUUUUUUUUUUUUUUUUUUUUUUUUUUUUUU", "password": "sixteen-letters!"}
  ],
  "companies": [{"number": 1, "name": "Demo"}]
})";

constexpr int32_t kHeadOffice = -1062731500;  // 192.168.1.20

class ConnectionTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_EQ(OzrControlConfigure(kConfig), OZR_STANDIN_OK);
    // ClientType is a global that a login test changes, so it is put back before each test.
    ClientType = kClientTypeBeforeStart;
  }

  void Start() {
    // Starting from 1 proves that StartClientLibrary wrote the 0 itself.
    int32_t status = 1;
    StartClientLibrary(&status);
    ASSERT_EQ(status, 0);
  }

  // Keeps the part of each log line before its parenthesis, so call order can be compared without
  // arguments or answers.
  static std::vector<std::string> FunctionsCalled() {
    std::vector<std::string> names;
    for (const std::string& line : OzrCallLog()) names.push_back(line.substr(0, line.find('(')));
    return names;
  }
};

TEST_F(ConnectionTest, StartClientLibraryOutcomes) {
  struct Case {
    const char* what;
    int32_t services_version;  // 0: the library's own
    int32_t start_result;      // 1: the library's own
    int32_t status;
    std::vector<std::string> calls;
    bool services_open;
    bool started;
  };
  // A version mismatch stops before OZRInit and closes the services again, whereas a refused start
  // leaves them open and passes the library's -77 on. An answer above zero, such as 5, is turned
  // into status 0.
  const Case cases[] = {
      {"started", 0, 1, 0, {"OZRExtOpenServices", "OZRInit", "OZRStart"}, true, true},
      {"another services version",
       95000,
       1,
       kStatusServicesVersion,
       {"OZRExtOpenServices", "OZRExtCloseServices"},
       false,
       false},
      {"start refused", 0, -77, -77, {"OZRExtOpenServices", "OZRInit", "OZRStart"}, true, false},
      {"positive start answer is success",
       0,
       5,
       0,
       {"OZRExtOpenServices", "OZRInit", "OZRStart"},
       true,
       true},
  };
  for (const Case& c : cases) {
    OzrControlReset();
    if (c.services_version != 0) OzrControlSetServicesVersion(c.services_version);
    if (c.start_result != 1) OzrControlSetStartResult(c.start_result);
    int32_t status = 12345;
    StartClientLibrary(&status);
    EXPECT_EQ(status, c.status) << c.what;
    EXPECT_EQ(FunctionsCalled(), c.calls) << c.what;
    OzrControlSession session;
    OzrControlGetSession(&session);
    EXPECT_EQ(session.services_open != 0, c.services_open) << c.what;
    EXPECT_EQ(session.started != 0, c.started) << c.what;
  }
  // The log was last reset before the final row, so the newest OZRStart line is the one that
  // answered 5.
  EXPECT_EQ(OzrCallsOf("OZRStart").back(), "OZRStart(2, 0, 2) -> 5");
}

TEST_F(ConnectionTest, EndClientLibraryAnswersWhatClosingTheServicesAnswered) {
  Start();
  // Forced only after Start, and followed by clearing the log, so that the log holds just the
  // calls of EndClientLibrary. OZREnd must come before the services are closed, and the status is
  // the answer of the closing call.
  OzrControlForceAnswer("OZRExtCloseServices", -31);
  OzrControlClearLog();
  int32_t status = 0;
  EndClientLibrary(&status);
  EXPECT_EQ(status, -31);
  EXPECT_EQ(FunctionsCalled(), (std::vector<std::string>{"OZREnd", "OZRExtCloseServices"}));
}

TEST_F(ConnectionTest, LoginSendsSpacePaddedFieldsCutToTheirWidths) {
  struct Case {
    const char* what;
    std::string user;
    std::string password;
    int32_t status;
  };
  // The library matches whole fields, so the cut rows succeed only if the excess is dropped: the
  // digits after 40 letters U, and the XXXX after a 16-character password.
  const Case cases[] = {
      {"known user", "ADMIN", "korva", 0},
      {"wrong password", "ADMIN", "korvax", kStatusAuthenticationRefused},
      {"unknown user", "NOBODY", "korva", kStatusAuthenticationRefused},
      {"a 3-character password goes with 13 spaces", "abc", "xyz", 0},
      {"a 50-character name is sent as its first 40", std::string(40, 'U') + "0123456789",
       "sixteen-letters!", 0},
      {"a 20-character password is sent as its first 16", std::string(40, 'U'),
       "sixteen-letters!XXXX", 0},
  };
  for (const Case& c : cases) {
    // The reset clears what the previous row left behind; the successful rows rely on the users
    // from kConfig outlasting it.
    OzrControlReset();
    Start();
    int32_t status = 12345;
    LoginUser(&status, c.user.c_str(), c.password.c_str(), 0, kHeadOffice, 1133);
    EXPECT_EQ(status, c.status) << c.what;
    // No log line may contain the start of the password. Four characters are enough to notice it
    // even if it were logged cut or padded.
    for (const std::string& line : OzrCallLog()) {
      EXPECT_EQ(line.find(c.password.substr(0, 4)), std::string::npos) << c.what << ": " << line;
    }
  }
}

TEST_F(ConnectionTest, LoginGivesTheClientTypeAndTheServerRecord) {
  Start();
  OzrControlClearLog();
  int32_t status = 1;
  ClientType = kClientTypeStarted;
  LoginUser(&status, "", "", 7, kHeadOffice, 1133);
  std::vector<std::string> log = OzrCallLog();
  ASSERT_EQ(log.size(), 4u);
  EXPECT_EQ(log[0], "OZRSetCurrentClientType(2) -> 0");
  // The fourth argument of LoginUser, 7, lands at offset 4 and the address at offset 8, while the
  // port is stored twice, at 12 and 16.
  EXPECT_EQ(log[1], "OZRSetServer([4]=7, [8]=-1062731500, [12]=1133, [16]=1133) -> 0");
  // Searching backwards from position 0 makes this a prefix test, so the library's answer is left
  // open.
  EXPECT_EQ(log[2].rfind("OZRNeedsUserName() -> ", 0), 0u);
  // The empty user name goes as 40 spaces; the password is never shown.
  EXPECT_EQ(log[3], "OZRAuthenticateUser(\"" + std::string(40, ' ') +
                        "\", \"****************\", record_id) -> " +
                        std::to_string(OZR_STANDIN_REFUSED));
  EXPECT_EQ(status, kStatusAuthenticationRefused);
}

TEST_F(ConnectionTest, NoAuthenticationWhenTheLibraryNeedsNoUserName) {
  Start();
  // With this answer the login ends after the server record is set: unknown credentials still give
  // status 0, because they are never sent.
  OzrControlSetNeedsUserName(OZR_NO_USER_NAME_NEEDED);
  int32_t status = 1;
  LoginUser(&status, "NOBODY", "wrong", 0, kHeadOffice, 1133);
  EXPECT_EQ(status, 0);
  EXPECT_TRUE(OzrCallsOf("OZRAuthenticateUser").empty());
  EXPECT_EQ(OzrCallsOf("OZRSetServer").size(), 1u);
}

TEST_F(ConnectionTest, AnyAnswerOtherThanNegativeIsALogIn) {
  Start();
  OzrControlSetAuthenticationAnswer(3);
  int32_t status = 1;
  LoginUser(&status, "NOBODY", "wrong", 0, kHeadOffice, 1133);
  EXPECT_EQ(status, 0);
}

TEST_F(ConnectionTest, LogoutIsAlwaysZero) {
  // The forced failure shows that LogoutUser makes the call but drops its answer.
  OzrControlForceAnswer("OZRLogout", -9);
  int32_t status = 5;
  LogoutUser(&status);
  EXPECT_EQ(status, 0);
  EXPECT_EQ(OzrCallsOf("OZRLogout").size(), 1u);
}

TEST_F(ConnectionTest, ListServerRecordsCopiesUpToTheMaximum) {
  char names[4][256];
  // The fill characters and the -9 entries reveal a write past the maximum of 2: the third slot
  // must keep them.
  std::memset(names, '#', sizeof names);
  int32_t protocols[4] = {-9, -9, -9, -9};
  int32_t addresses[4] = {-9, -9, -9, -9};
  int32_t ports[4] = {-9, -9, -9, -9};
  int32_t count = 0;
  ListServerRecords(&count, &names[0][0], 256, protocols, addresses, ports, 2);
  // The count is the number of servers the library reported, not the number copied, so it can
  // exceed the maximum passed in. A caller must limit its own loop over the arrays.
  EXPECT_EQ(count, 3);
  EXPECT_STREQ(names[0], "Head office - Accounting");
  EXPECT_STREQ(names[1], "Warehouse - Stock");
  EXPECT_EQ(names[2][0], '#');
  EXPECT_EQ(protocols[0], 1);
  EXPECT_EQ(protocols[1], 2);
  EXPECT_EQ(protocols[2], -9);
  EXPECT_EQ(addresses[0], kHeadOffice);
  EXPECT_EQ(ports[1], 1134);
  EXPECT_EQ(ports[2], -9);
  EXPECT_EQ(OzrCallsOf("OZRGetServerList").back(),
            "OZRGetServerList(records, 12, 3, 0, 12, 50, 0) -> 3");

  // The third server's long name and description come cut to their fields: 31 + 3 + 33.
  ListServerRecords(&count, &names[0][0], 256, nullptr, nullptr, nullptr, 4);
  EXPECT_EQ(std::string(names[2]), std::string(31, 'N') + " - " + std::string(33, 'D'));

  // A narrow stride cuts the text.
  char narrow[3][8];
  ListServerRecords(&count, &narrow[0][0], 8, nullptr, nullptr, nullptr, 3);
  // A stride of 8 leaves room for 7 characters and the closing zero byte.
  EXPECT_STREQ(narrow[0], "Head of");
}

TEST_F(ConnectionTest, RefusedServerListCopiesNothing) {
  OzrControlForceAnswer("OZRGetServerList", -55);
  char names[2][256] = {"keep", "keep"};
  int32_t ports[2] = {77, 77};
  int32_t count = 0;
  ListServerRecords(&count, &names[0][0], 256, nullptr, nullptr, ports, 2);
  // On refusal the count carries the library's negative answer, so it must be checked before it is
  // used as a length.
  EXPECT_EQ(count, -55);
  EXPECT_STREQ(names[0], "keep");
  EXPECT_EQ(ports[0], 77);
}

TEST_F(ConnectionTest, FiftyServersFitTheServerListBuffer) {
  ASSERT_EQ(OzrControlSetServerCount(50), OZR_STANDIN_OK);
  int32_t ports[50] = {};
  int32_t count = 0;
  ListServerRecords(&count, nullptr, 0, nullptr, nullptr, ports, 50);
  EXPECT_EQ(count, 50);
  EXPECT_EQ(ports[49], 1150);
  // The raw records stay in the global ServerList after the call; the last one holds 10.0.0.50.
  EXPECT_EQ(LoadServerLong(ServerList[49], OZR_SERVER_ADDRESS_OFFSET), (10 << 24) | 50);
}

TEST(ServerRecordText, FieldWithoutZeroByteIsCutToItsWidthLessOne) {
  ServerRecord record;
  std::memset(record.bytes, 'A', sizeof record.bytes);
  char name[OZR_SERVER_NAME_SIZE];
  // The result is the length copied, 31, which leaves the last byte of the output for the closing
  // zero.
  EXPECT_EQ(CopyServerText(record, OZR_SERVER_NAME_OFFSET, OZR_SERVER_NAME_SIZE, name), 31);
  EXPECT_EQ(std::string(name), std::string(31, 'A'));
}

TEST(LoginField, FillsWithSpacesWithoutAZeroByte) {
  struct Case {
    const char* text;
    std::string field;
  };
  const Case cases[] = {
      {"abc", "abc" + std::string(13, ' ')},
      {"", std::string(16, ' ')},
      {nullptr, std::string(16, ' ')},
      {"0123456789abcdefXYZ", "0123456789abcdef"},
  };
  for (const Case& c : cases) {
    char field[17];
    // The byte after the 16-character field is a guard: a terminating zero written by
    // FillLoginField would overwrite it. A null text is filled with spaces just like an empty one.
    field[16] = '!';
    FillLoginField(field, 16, c.text);
    EXPECT_EQ(std::string(field, 16), c.field);
    EXPECT_EQ(field[16], '!');
  }
}

}  // namespace
}  // namespace korva
