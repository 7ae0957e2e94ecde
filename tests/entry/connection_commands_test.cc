// The commands that do not touch records, through the entry point.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <string>

#include "connection/connection.h"
#include "entry/commands.h"
#include "entry_fixture.h"
#include "support/ozr_log.h"

namespace korva {
namespace {

using testing::OzrCallsOf;
using testing::TestHost;

constexpr int32_t kHeadOffice = -1062731500;  // 192.168.1.20

TEST_F(EntryTest, VersionIs96000BeforeAndAfterTheStartUp) {
  EXPECT_EQ(Run(12, {}), kPluginVersion);
  ASSERT_EQ(Startup(), 0);
  EXPECT_EQ(Run(12, {}), 96000);
}

TEST_F(EntryTest, AddressFromBytesUsesTheLowBytesAndLeavesTheResult) {
  struct Case {
    int32_t a, b, c, d;
    int32_t address;
  };
  const Case cases[] = {
      {192, 168, 1, 20, kHeadOffice},
      {448, 168, 1, 20, kHeadOffice},
      {-64, 168 + 256 * 3, 1, 20, kHeadOffice},
      {0, 0, 0, 0, 0},
      {255, 255, 255, 255, -1},
  };
  for (const Case& c : cases) {
    int32_t out = 77;
    Case in = c;
    EXPECT_EQ(Run(13, {&out, &in.a, &in.b, &in.c, &in.d}), kUntouched);
    EXPECT_EQ(out, c.address) << c.a << "." << c.b << "." << c.c << "." << c.d;
  }
}

TEST_F(EntryTest, AddressFromTextWritesTheAddressWhateverTheStatus) {
  struct Case {
    std::u16string text;
    int32_t status;
    int32_t address;
  };
  const Case cases[] = {
      {u"192.168.1.20", 1, kHeadOffice},
      {u"192.168.1.20:1133", 1, kHeadOffice},
      {u"10.0.0.256", -10, 167772416},
      {u"300.1.1.1", -10, 738263297},
      {u"abc", -10, -1},
      {u"", 0, 0},
      // A unit above U+00FF keeps its low byte: U+0131 reads as '1'.
      {u"\u0131.2.3.4", 1, 0x01020304},
  };
  for (const Case& c : cases) {
    int32_t address = 77;
    EXPECT_EQ(Run(14, {host_.Text(c.text), &address}), c.status);
    EXPECT_EQ(address, c.address);
  }
  // A parameter without text reads as the empty text.
  KorvaText no_text{nullptr, 0, 0};
  int32_t address = 77;
  EXPECT_EQ(Run(14, {&no_text, &address}), 0);
  EXPECT_EQ(address, 0);
}

TEST_F(EntryTest, AddressToTextReplacesTheTextAndLeavesTheResult) {
  struct Case {
    int32_t address;
    const char* text;
  };
  const Case cases[] = {{kHeadOffice, "192.168.1.20"}, {-1, "255.255.255.255"}, {0, "0.0.0.0"}};
  for (const Case& c : cases) {
    int32_t address = c.address;
    KorvaText* text = host_.Text(u"previous text");
    EXPECT_EQ(Run(15, {&address, text}, -123), -123);
    EXPECT_EQ(TestHost::NarrowOf(*text), c.text);
  }
  EXPECT_EQ(host_.Misuses(), 0);
}

TEST_F(EntryTest, LoginAndLogout) {
  ASSERT_EQ(Startup(), 0);
  struct Case {
    const char* user;
    const char* password;
    int32_t port;
    int32_t result;
  };
  const Case cases[] = {
      {"ADMIN", "korva", 1133, 0},
      {"ADMIN", "wrong", 1133, kStatusAuthenticationRefused},
      {"ADMIN", "korva", 9999, kStatusAuthenticationRefused},  // no such server
  };
  for (const Case& c : cases) {
    int32_t first = 0;
    int32_t address = kHeadOffice;
    int32_t port = c.port;
    EXPECT_EQ(Run(21, {host_.Text(std::string(c.user)), host_.Text(std::string(c.password)), &first,
                       &address, &port}),
              c.result)
        << c.user << " on port " << c.port;
  }
  OzrControlForceAnswer("OZRLogout", -5);
  EXPECT_EQ(Run(20, {}), 0);
  EXPECT_EQ(OzrCallsOf("OZRLogout").size(), 1u);
}

TEST_F(EntryTest, LoginWithAnEmptyUserNameSendsFortySpaces) {
  ASSERT_EQ(Startup(), 0);
  int32_t first = 0, address = kHeadOffice, port = 1133;
  EXPECT_EQ(Run(21, {host_.Text(u""), host_.Text(u""), &first, &address, &port}),
            kStatusAuthenticationRefused);
  std::vector<std::string> calls = OzrCallsOf("OZRAuthenticateUser");
  ASSERT_EQ(calls.size(), 1u);
  const std::string prefix = "OZRAuthenticateUser(\"" + std::string(40, ' ') + "\", ";
  EXPECT_EQ(calls[0].rfind(prefix, 0), 0u) << calls[0];
}

TEST_F(EntryTest, LoginWithoutUserNameNeededSendsNoAuthentication) {
  OzrControlSetNeedsUserName(OZR_NO_USER_NAME_NEEDED);
  int32_t first = 0, address = kHeadOffice, port = 1133;
  EXPECT_EQ(Run(21, {host_.Text(u"x"), host_.Text(u"y"), &first, &address, &port}), 0);
  EXPECT_TRUE(OzrCallsOf("OZRAuthenticateUser").empty());
}

TEST_F(EntryTest, ClientTypeIs1UntilTheFirstStartUpAnd2EvenAfterTheShutDown) {
  int32_t first = 0, address = kHeadOffice, port = 1133;
  auto login_client_type = [&]() {
    OzrControlClearLog();
    Run(21, {host_.Text(u"ADMIN"), host_.Text(u"korva"), &first, &address, &port});
    return OzrCallsOf("OZRSetCurrentClientType").at(0);
  };
  EXPECT_EQ(login_client_type(), "OZRSetCurrentClientType(1) -> 0");
  OzrControlSetStartResult(-1);
  EXPECT_EQ(Startup(), -1);
  EXPECT_EQ(login_client_type(), "OZRSetCurrentClientType(1) -> 0");
  OzrControlReset();
  ASSERT_EQ(Startup(), 0);
  EXPECT_EQ(login_client_type(), "OZRSetCurrentClientType(2) -> 0");
  ASSERT_EQ(Shutdown(), 0);
  EXPECT_EQ(login_client_type(), "OZRSetCurrentClientType(2) -> 0");
}

// The four arrays of the server list, made with three elements of their own.
struct ServerArrays {
  explicit ServerArrays(TestHost& host)
      : names(host.TextArray({u"n1", u"n2", u"n3"})),
        protocols(host.LongArray({-1, -2, -3})),
        addresses(host.LongArray({-4, -5, -6})),
        ports(host.LongArray({-7, -8, -9})) {}
  std::vector<void*> params() { return {names, protocols, addresses, ports}; }
  KorvaArray* names;
  KorvaArray* protocols;
  KorvaArray* addresses;
  KorvaArray* ports;
};

TEST_F(EntryTest, ListServersFillsSixteenOfTwentyAndLeavesTheRestAsResized) {
  ASSERT_EQ(OzrControlSetServerCount(20), OZR_STANDIN_OK);
  ServerArrays arrays(host_);
  EXPECT_EQ(Run(22, arrays.params()), 20);

  std::vector<std::u16string> names = host_.TextElements(*arrays.names);
  std::vector<int32_t> protocols = host_.LongElements(*arrays.protocols);
  std::vector<int32_t> addresses = host_.LongElements(*arrays.addresses);
  std::vector<int32_t> ports = host_.LongElements(*arrays.ports);
  ASSERT_EQ(names.size(), 20u);
  ASSERT_EQ(protocols.size(), 20u);
  ASSERT_EQ(addresses.size(), 20u);
  ASSERT_EQ(ports.size(), 20u);
  for (int32_t i = 1; i <= 16; ++i) {
    char expected[64];
    std::snprintf(expected, sizeof expected, "Server %02d - Generated server %02d", i, i);
    std::u16string wide(expected, expected + std::strlen(expected));
    EXPECT_EQ(names[i - 1], wide) << i;
    EXPECT_EQ(protocols[i - 1], 1 + (i - 1) % 3) << i;
    EXPECT_EQ(addresses[i - 1], (10 << 24) | i) << i;
    EXPECT_EQ(ports[i - 1], 1100 + i) << i;
  }
  for (int32_t i = 17; i <= 20; ++i) {
    EXPECT_EQ(names[i - 1], u"") << i;
    EXPECT_EQ(protocols[i - 1], 0) << i;
    EXPECT_EQ(addresses[i - 1], 0) << i;
    EXPECT_EQ(ports[i - 1], 0) << i;
  }
  EXPECT_EQ(host_.Misuses(), 0);
}

TEST_F(EntryTest, ListServersGivesBackUnchangedArraysWhenThereIsNoServer) {
  struct Case {
    const char* what;
    int32_t forced;  // 1: the library's own answer with no server
    int32_t result;
  };
  const Case cases[] = {{"refused", -42, -42}, {"no server", 1, 0}};
  for (const Case& c : cases) {
    OzrControlReset();
    ASSERT_EQ(OzrControlSetServerCount(0), OZR_STANDIN_OK);
    if (c.forced != 1) OzrControlForceAnswer("OZRGetServerList", c.forced);
    ServerArrays arrays(host_);
    int32_t live = host_.LiveTexts();
    host_.ClearCalls();
    EXPECT_EQ(Run(22, arrays.params()), c.result) << c.what;
    EXPECT_EQ(host_.TextElements(*arrays.names), (std::vector<std::u16string>{u"n1", u"n2", u"n3"}))
        << c.what;
    EXPECT_EQ(host_.LongElements(*arrays.protocols), (std::vector<int32_t>{-1, -2, -3}));
    EXPECT_EQ(host_.LongElements(*arrays.addresses), (std::vector<int32_t>{-4, -5, -6}));
    EXPECT_EQ(host_.LongElements(*arrays.ports), (std::vector<int32_t>{-7, -8, -9}));
    EXPECT_EQ(host_.CallCount(), 0) << c.what;
    EXPECT_EQ(host_.LiveTexts(), live) << c.what;
  }
}

TEST_F(EntryTest, ListServersLeaksNoTextWhenTheHostRefusesAnElement) {
  ASSERT_EQ(OzrControlSetServerCount(3), OZR_STANDIN_OK);
  host_.FailOperation(KORVA_OP_WRITE_TEXT_ELEMENT, -9);
  ServerArrays arrays(host_);
  int32_t live_before = host_.LiveTexts();
  EXPECT_EQ(Run(22, arrays.params()), 3);
  // Resizing from 3 to 3 elements made no text; the refused element texts were freed again.
  EXPECT_EQ(host_.LiveTexts(), live_before);
  EXPECT_EQ(host_.LongElements(*arrays.ports), (std::vector<int32_t>{1101, 1102, 1103}));
  EXPECT_EQ(host_.Misuses(), 0);
}

}  // namespace
}  // namespace korva
