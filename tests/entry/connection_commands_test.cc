// The commands that do not touch records, through the entry point.
#include <gtest/gtest.h>

#include <cstdio>
#include <string>

#include "connection/connection.h"
#include "entry/commands.h"
#include "entry_fixture.h"
#include "host/host_text.h"
#include "support/ozr_log.h"

namespace korva {
namespace {

using host::Value;
using testing::OzrCallsOf;

// The first byte is the most significant: 0xC0A80114 is 3232235796 unsigned, and taking off 2^32
// gives this negative value. It is also the address of the only server in kEntryTestConfig, so the
// login tests depend on the two agreeing.
constexpr int32_t kHeadOffice = -1062731500;  // 192.168.1.20

// The first call runs before CmdStartup, so the command must not depend on the started state. The
// second compares with the literal 96000, so a changed kPluginVersion cannot pass unnoticed.
TEST_F(EntryTest, VersionIs96000BeforeAndAfterTheStartUp) {
  EXPECT_EQ(Call("CmdGetVersion", {}), kPluginVersion);
  ASSERT_EQ(Startup(), 0);
  EXPECT_EQ(Call("CmdGetVersion", {}), 96000);
}

TEST_F(EntryTest, AddressFromBytesUsesTheLowBytesAndLeavesTheResult) {
  struct Case {
    int32_t a, b, c, d;
    int32_t address;
  };
  // Only the low byte of each part may count: 448 is 256 + 192, -64 ends in 0xC0, which is 192,
  // and 168 + 256 * 3 keeps 168. All three therefore give the same address as the plain row.
  const Case cases[] = {
      {192, 168, 1, 20, kHeadOffice},
      {448, 168, 1, 20, kHeadOffice},
      {-64, 168 + 256 * 3, 1, 20, kHeadOffice},
      {0, 0, 0, 0, 0},
      {255, 255, 255, 255, -1},
  };
  for (const Case& c : cases) {
    // The 77 matches no expected address, so an argument the command failed to write shows up,
    // even in the row that expects 0.
    std::vector<Value> args = {Value::Long(77), Value::Long(c.a), Value::Long(c.b),
                               Value::Long(c.c), Value::Long(c.d)};
    EXPECT_EQ(Call("CmdAddressFromBytes", args), kUntouched);
    EXPECT_EQ(args[0].number, c.address) << c.a << "." << c.b << "." << c.c << "." << c.d;
  }
}

TEST_F(EntryTest, AddressFromTextWritesTheAddressWhateverTheStatus) {
  struct Case {
    Value text;
    int32_t status;
    int32_t address;
  };
  const Case cases[] = {
      {Value::Text(u"192.168.1.20"), 1, kHeadOffice},
      {Value::Text(u"192.168.1.20:1133"), 1, kHeadOffice},
      {Value::Text(u"10.0.0.256"), -10, 167772416},
      {Value::Text(u"300.1.1.1"), -10, 738263297},
      {Value::Text(u"abc"), -10, -1},
      {Value::Text(u""), 0, 0},
      {Value::NoText(), 0, 0},
      // A unit above U+00FF keeps its low byte: U+0131 reads as '1'.
      {Value::Text(u"\u0131.2.3.4"), 1, 0x01020304},
  };
  for (const Case& c : cases) {
    // Starting from 77 proves that the address is written in the rows with status -10 or 0 too.
    std::vector<Value> args = {c.text, Value::Long(77)};
    EXPECT_EQ(Call("CmdAddressFromText", args), c.status) << host::ToUtf8(c.text.text);
    EXPECT_EQ(args[1].number, c.address) << host::ToUtf8(c.text.text);
  }
}

TEST_F(EntryTest, AddressToTextReplacesTheTextAndLeavesTheResult) {
  struct Case {
    int32_t address;
    const char16_t* text;
  };
  const Case cases[] = {{kHeadOffice, u"192.168.1.20"}, {-1, u"255.255.255.255"}, {0, u"0.0.0.0"}};
  for (const Case& c : cases) {
    std::vector<Value> args = {Value::Long(c.address), Value::Text(u"previous text")};
    // The result location goes in holding -123 and must come out the same: this command answers
    // through its second argument only.
    EXPECT_EQ(Call("CmdAddressToText", args, -123), -123);
    EXPECT_EQ(args[1].text, c.text);
  }
  // A parameter without text receives one.
  std::vector<Value> args = {Value::Long(kHeadOffice), Value::NoText()};
  Call("CmdAddressToText", args);
  EXPECT_EQ(args[1].text, u"192.168.1.20");
}

std::vector<Value> LoginArguments(const std::u16string& user, const std::u16string& password,
                                  int32_t port) {
  // The address is fixed to the configured server, so a test reaches an unknown server by changing
  // the port alone.
  return {Value::Text(user), Value::Text(password), Value::Long(0), Value::Long(kHeadOffice),
          Value::Long(port)};
}

TEST_F(EntryTest, LoginAndLogout) {
  ASSERT_EQ(Startup(), 0);
  struct Case {
    const char16_t* user;
    const char16_t* password;
    int32_t port;
    int32_t result;
  };
  // An unknown server gives the same status as a wrong password, so a caller cannot tell the two
  // apart by the result.
  const Case cases[] = {
      {u"ADMIN", u"korva", 1133, 0},
      {u"ADMIN", u"wrong", 1133, kStatusAuthenticationRefused},
      {u"ADMIN", u"korva", 9999, kStatusAuthenticationRefused},  // no such server
  };
  for (const Case& c : cases) {
    EXPECT_EQ(Call("CmdLogin", LoginArguments(c.user, c.password, c.port)), c.result)
        << host::ToUtf8(c.password) << " on port " << c.port;
  }
  // The library is made to refuse the logout, but the command must still answer 0. The call count
  // then proves that the library was really asked.
  OzrControlForceAnswer("OZRLogout", -5);
  EXPECT_EQ(Call("CmdLogout", {}), 0);
  EXPECT_EQ(OzrCallsOf("OZRLogout").size(), 1u);
}

TEST_F(EntryTest, LoginWithAnEmptyUserNameSendsFortySpaces) {
  ASSERT_EQ(Startup(), 0);
  EXPECT_EQ(Call("CmdLogin", LoginArguments(u"", u"", 1133)), kStatusAuthenticationRefused);
  std::vector<std::string> calls = OzrCallsOf("OZRAuthenticateUser");
  ASSERT_EQ(calls.size(), 1u);
  // The user name goes to the library as a field padded with spaces to 40 characters, so an empty
  // name becomes 40 spaces and not an empty string.
  const std::string prefix = "OZRAuthenticateUser(\"" + std::string(40, ' ') + "\", ";
  // Searching backwards from position 0 can only match at the start, so this is a starts-with
  // test. What follows the name is left open.
  EXPECT_EQ(calls[0].rfind(prefix, 0), 0u) << calls[0];
}

TEST_F(EntryTest, LoginWithoutUserNameNeededSendsNoAuthentication) {
  // No start-up comes first, so the login must work without it. The user x is not in the
  // configuration; the login still succeeds because the library reports that no user name is
  // needed.
  OzrControlSetNeedsUserName(OZR_NO_USER_NAME_NEEDED);
  EXPECT_EQ(Call("CmdLogin", LoginArguments(u"x", u"y", 1133)), 0);
  EXPECT_TRUE(OzrCallsOf("OZRAuthenticateUser").empty());
}

TEST_F(EntryTest, ClientTypeIs1UntilTheFirstStartUpAnd2EvenAfterTheShutDown) {
  // Clearing the log first makes entry 0 belong to this login and not an earlier one. The login's
  // own result is not checked, because only the client type matters here.
  auto login_client_type = [&]() {
    OzrControlClearLog();
    Call("CmdLogin", LoginArguments(u"ADMIN", u"korva", 1133));
    return OzrCallsOf("OZRSetCurrentClientType").at(0);
  };
  EXPECT_EQ(login_client_type(), "OZRSetCurrentClientType(1) -> 0");
  // A start-up that fails must leave the type at 1; only a successful one moves it to 2.
  OzrControlSetStartResult(-1);
  EXPECT_EQ(Startup(), -1);
  EXPECT_EQ(login_client_type(), "OZRSetCurrentClientType(1) -> 0");
  // Undoes the forced start result of -1, without which the next start-up would fail too.
  OzrControlReset();
  ASSERT_EQ(Startup(), 0);
  EXPECT_EQ(login_client_type(), "OZRSetCurrentClientType(2) -> 0");
  ASSERT_EQ(Shutdown(), 0);
  EXPECT_EQ(login_client_type(), "OZRSetCurrentClientType(2) -> 0");
}

// The four arrays of the server list, each with three elements of its own.
std::vector<Value> ServerArrays() {
  // All numbers are negative and the names short, so none can be mistaken for what the generated
  // servers yield or for the zeros of a resized array.
  return {TextArrayOf({u"n1", u"n2", u"n3"}), LongArrayOf({-1, -2, -3}), LongArrayOf({-4, -5, -6}),
          LongArrayOf({-7, -8, -9})};
}

TEST_F(EntryTest, ListServersFillsSixteenOfTwentyAndLeavesTheRestAsResized) {
  ASSERT_EQ(OzrControlSetServerCount(20), OZR_STANDIN_OK);
  // The arrays come in with three elements, so the command has to resize them to 20. Its result is
  // the full server count, although only 16 entries get filled.
  std::vector<Value> args = ServerArrays();
  EXPECT_EQ(Call("CmdListServers", args), 20);

  std::vector<std::u16string> names = ElementsOf(args[0]);
  std::vector<int32_t> protocols = LongsOf(args[1]);
  std::vector<int32_t> addresses = LongsOf(args[2]);
  std::vector<int32_t> ports = LongsOf(args[3]);
  // The loops below index up to element 19 of each vector, so a wrong size has to end the test
  // here.
  ASSERT_EQ(names.size(), 20u);
  ASSERT_EQ(protocols.size(), 20u);
  ASSERT_EQ(addresses.size(), 20u);
  ASSERT_EQ(ports.size(), 20u);
  for (int32_t i = 1; i <= 16; ++i) {
    char expected[64];
    std::snprintf(expected, sizeof expected, "Server %02d - Generated server %02d", i, i);
    EXPECT_EQ(names[i - 1], host::FromLatin1(expected)) << i;
    EXPECT_EQ(protocols[i - 1], 1 + (i - 1) % 3) << i;
    EXPECT_EQ(addresses[i - 1], (10 << 24) | i) << i;
    EXPECT_EQ(ports[i - 1], 1100 + i) << i;
  }
  // Elements 17 ... 20 are what resizing gave them.
  for (int32_t i = 17; i <= 20; ++i) {
    EXPECT_EQ(names[i - 1], u"") << i;
    EXPECT_EQ(protocols[i - 1], 0) << i;
    EXPECT_EQ(addresses[i - 1], 0) << i;
    EXPECT_EQ(ports[i - 1], 0) << i;
  }
}

TEST_F(EntryTest, ListServersGivesBackUnchangedArraysWhenThereIsNoServer) {
  struct Case {
    const char* what;
    bool refuse;
    int32_t result;
  };
  const Case cases[] = {{"refused", true, -42}, {"no server", false, 0}};
  for (const Case& c : cases) {
    // Removes the answer forced for the refused case; otherwise the second case would get -42 as
    // well. It has to come before the server count is set.
    OzrControlReset();
    ASSERT_EQ(OzrControlSetServerCount(0), OZR_STANDIN_OK);
    if (c.refuse) OzrControlForceAnswer("OZRGetServerList", c.result);
    std::vector<Value> args = ServerArrays();
    // Call updates args in place, so the comparison needs a copy taken beforehand.
    const std::vector<Value> before = args;
    EXPECT_EQ(Call("CmdListServers", args), c.result) << c.what;
    EXPECT_EQ(args, before) << c.what;
    // Equal contents alone would not rule out a resize or a rewrite with the same values; the
    // empty log shows that the host was asked for nothing.
    EXPECT_TRUE(host_.operation_log().empty()) << c.what;
  }
}

TEST_F(EntryTest, ListServersKeepsNoTextWhenTheHostRefusesAnElement) {
  ASSERT_EQ(OzrControlSetServerCount(3), OZR_STANDIN_OK);
  // The refusal hits the second name only. That element keeps its old n2, while the third name and
  // the ports are still written and the result stays 3, so one refused element does not stop the
  // filling.
  host_.FailOperation(KORVA_OP_WRITE_TEXT_ELEMENT, host::kHostErrorBadIndex, 2);
  std::vector<Value> args = ServerArrays();
  // The fixture's Call fails the test if the plug-in kept the refused text.
  EXPECT_EQ(Call("CmdListServers", args), 3);
  EXPECT_EQ(ElementsOf(args[0]),
            (std::vector<std::u16string>{u"Server 01 - Generated server 01", u"n2",
                                         u"Server 03 - Generated server 03"}));
  EXPECT_EQ(LongsOf(args[3]), (std::vector<int32_t>{1101, 1102, 1103}));
}

}  // namespace
}  // namespace korva
