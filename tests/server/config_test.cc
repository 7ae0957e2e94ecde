/*
 * Tests how the configuration is parsed from JSON text and how the place of the data file is
 * worked out from it. ParseConfig fills a Config or gives an error, and DataFilePlace then weighs
 * that Config's store, folder and origin against an environment variable. The tests also hold
 * passwords to a rule: they are kept as digests and never repeated in error messages.
 */
#include "config.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

#include "model.h"
#include "password.h"
#include "support/environment.h"

namespace ozr {
namespace {

TEST(OzrConfig, ReadsEveryMember) {
  Config config;
  std::string error;
  ASSERT_TRUE(ParseConfig(R"({
    "services_version": 95000, "needs_user_name": false,
    "servers": [{"name": "A", "description": "first", "protocol": 2,
                 "address": "10.1.2.3", "port": 99},
                {"name": "B", "address": -1}],
    "users": [{"name": "U", "password": "P"}],
    "companies": [{"number": 3, "name": "C"}],
    "store": "data/records.kst"
  })",
                          &config, &error))
      << error;
  EXPECT_EQ(config.store, "data/records.kst");
  EXPECT_EQ(config.services_version, 95000);
  EXPECT_FALSE(config.needs_user_name);
  ASSERT_EQ(config.servers.size(), 2u);
  EXPECT_EQ(config.servers[0].address, 0x0a010203);
  EXPECT_EQ(config.servers[0].port, 99);
  EXPECT_EQ(config.servers[0].protocol, 2);
  EXPECT_EQ(config.servers[1].address, -1);
  ASSERT_EQ(config.users.size(), 1u);
  // A plain password is kept only as its digest, and that digest matches the typed field.
  EXPECT_EQ(config.users[0].password_hash.find('P'), std::string::npos);
  // The typed field comes padded with spaces, which must not count as part of the password; upper
  // and lower case do count.
  EXPECT_TRUE(PasswordFieldMatches(config.users[0].password_hash, "P               "));
  EXPECT_FALSE(PasswordFieldMatches(config.users[0].password_hash, "p               "));
  ASSERT_EQ(config.companies.size(), 1u);
  EXPECT_EQ(config.companies[0].number, 3);
}

TEST(OzrConfig, TheDataFileLiesWhereTheConfigurationSays) {
  // A value inherited from the caller's environment would win over the folder and store set below.
  korva::testing::UnsetEnv("KORVA_OZR_STORE");
  Config config;
  config.folder = "/srv/app/";
  config.from_file = true;
  bool temporary = true;
  // With no store named, a default file name is used in the configuration file's folder. A
  // relative store is joined to that folder, and an absolute one stands alone.
  EXPECT_EQ(DataFilePlace(config, &temporary), "/srv/app/ozr-store.kst");
  EXPECT_FALSE(temporary);
  config.store = "data/records.kst";
  EXPECT_EQ(DataFilePlace(config, &temporary), "/srv/app/data/records.kst");
  config.store = "/elsewhere/records.kst";
  EXPECT_EQ(DataFilePlace(config, &temporary), "/elsewhere/records.kst");
  // The environment names the data file of every configuration file.
  korva::testing::SetEnv("KORVA_OZR_STORE", "/run/mine.kst");
  EXPECT_EQ(DataFilePlace(config, &temporary), "/run/mine.kst");
  // A configuration given as text: "store" as it is, else a temporary file of the process.
  config.from_file = false;
  config.folder.clear();
  config.store = "records.kst";
  // The variable is still set here, yet it is not used: it applies only to a configuration that
  // came from a file.
  EXPECT_EQ(DataFilePlace(config, &temporary), "records.kst");
  EXPECT_FALSE(temporary);
  config.store.clear();
  const std::string own = DataFilePlace(config, &temporary);
  EXPECT_TRUE(temporary);
  EXPECT_NE(own.find("ozr-store-"), std::string::npos) << own;
  // The environment belongs to the whole process, so the variable would otherwise reach later
  // tests in this binary.
  korva::testing::UnsetEnv("KORVA_OZR_STORE");
}

TEST(OzrConfig, RefusesBadTextWithoutQuotingIt) {
  const char* const kSecret = "s3cr3t-pass";
  const std::string bad[] = {
      std::string(R"({"users": [{"name": "a", "password": ")") + kSecret + R"(" ]})",
      std::string(R"({"users": [{"name": "a", "password": ")") + kSecret + R"("}], "servers": 5})",
      std::string(R"({"users": [{"name": "a", "password": ")") + kSecret +
          R"("}], "servers": [{"address": "1.2.3"}]})",
      std::string(R"({"users": [{"name": "a", "password": ")") + kSecret +
          R"("}], "companies": [{"number": 0}]})",
      std::string(R"({"servers": [{"address": "1.2.3.256"}]})"),
      "[1, 2]",
      "",
  };
  for (const std::string& text : bad) {
    Config config;
    config.services_version = 7;
    std::string error;
    EXPECT_FALSE(ParseConfig(text, &config, &error)) << text;
    // A refused text must leave the caller's Config alone; the 7 set beforehand shows whether it
    // did.
    EXPECT_EQ(config.services_version, 7) << text;
    EXPECT_FALSE(error.empty());
    EXPECT_EQ(error.find(kSecret), std::string::npos) << error;
  }
}

TEST(OzrConfig, TheShippedConfigurationIsValid) {
  std::string text;
  ASSERT_TRUE(ReadTextFile(KORVA_OZR_SHIPPED_CONFIG, &text));
  Config config;
  std::string error;
  ASSERT_TRUE(ParseConfig(text, &config, &error)) << error;
  EXPECT_EQ(config.services_version, 96000);
  EXPECT_FALSE(config.servers.empty());
  EXPECT_FALSE(config.users.empty());
  EXPECT_FALSE(config.companies.empty());
  // The shipped users' passwords are stored as salted digests only.
  EXPECT_EQ(text.find("\"password\""), std::string::npos);
  for (const User& user : config.users) EXPECT_NE(user.password_hash.find(':'), std::string::npos);
}

}  // namespace
}  // namespace ozr
