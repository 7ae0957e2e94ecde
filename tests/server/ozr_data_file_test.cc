// Where the stand-in keeps its data file, as a client and its tests see it: beside a
// configuration file (or where "store" or the environment says), kept from one start-up to the
// next; a configuration given as text has a data file of its own that every reset makes anew.
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>

#include "korva/ozr.h"
#include "ozr_control.h"
#include "support/environment.h"
#include "support/ozr_login.h"
#include "support/records_data.h"
#include "support/temp_folder.h"

namespace korva::testing {
namespace {

constexpr int32_t kDBCL = Code("DBCL");

// The session's configuration with `members` added ("store": ...).
std::string ConfigWith(const std::string& members) {
  std::string json = SessionConfig(KORVA_RECORDS_SCHEMA);
  if (!members.empty()) json.insert(1, members + ",");
  return json;
}

// Starts the library and logs in on company 1 (after a configure or a reset).
void LogIn() {
  OzrConnect(1);
}

std::string CustomerName() {
  Bytes data(kLengthDBCL);
  if (OZRGetRecordFromRecID(kDBCL, 1, data.data(), kLengthDBCL) != 0) return "?";
  return TextAt(data, 6, 20);
}

// Renames customer 1 through the client calls: lock, write, unlock.
int32_t RenameCustomer(const std::string& name) {
  Bytes data(kLengthDBCL);
  if (OZRGetRecordFromRecID(kDBCL, 1, data.data(), kLengthDBCL) != 0) return -1;
  const Bytes field = TextField(name, 20);
  std::memcpy(data.data() + 6, field.data(), field.size());
  OZRLock(kDBCL, 1);
  const int32_t answer = OZRPutRecordFromRecID(kDBCL, 1, data.data(), kLengthDBCL);
  OZRUnlock(kDBCL, 1);
  return answer;
}

class OzrDataFileTest : public ::testing::Test {
 protected:
  void SetUp() override { ASSERT_TRUE(folder_.ok()); }
  void TearDown() override {
    UnsetEnv("KORVA_OZR_STORE");
    OzrControlConfigure("{}");  // closes the data file of the folder before it goes
  }
  TempFolder folder_{MemoryTempBase()};
};

TEST_F(OzrDataFileTest, AConfigurationFileKeepsItsDataBesideItFromOneStartUpToTheNext) {
  folder_.WriteFile("server.json", ConfigWith(R"("store": "records.kst")"));
  ASSERT_EQ(OzrControlLoadConfig(folder_.Native("server.json").c_str()), OZR_STANDIN_OK);
  LogIn();
  EXPECT_EQ(CustomerName(), TextAt(TextField("Rossi", 20), 0, 20));
  ASSERT_EQ(RenameCustomer("Kept"), OZR_STANDIN_OK);
  EXPECT_TRUE(folder_.Exists("records.kst"));
  // A reset opens the data file again; loading the configuration again does the same.
  OzrControlReset();
  LogIn();
  EXPECT_EQ(CustomerName(), TextAt(TextField("Kept", 20), 0, 20));
  ASSERT_EQ(OZRDeleteArc(kDBCL, 2), OZR_STANDIN_OK);
  ASSERT_EQ(OzrControlLoadConfig(folder_.Native("server.json").c_str()), OZR_STANDIN_OK);
  LogIn();
  EXPECT_EQ(CustomerName(), TextAt(TextField("Kept", 20), 0, 20));
  Bytes data(kLengthDBCL);
  EXPECT_EQ(OZRGetRecordFromRecID(kDBCL, 2, data.data(), kLengthDBCL), OZR_STANDIN_NO_RECORD);
}

TEST_F(OzrDataFileTest,
       WithoutStoreTheDataFileLiesBesideTheConfigurationOrWhereTheEnvironmentSays) {
  folder_.WriteFile("server.json", ConfigWith(""));
  ASSERT_EQ(OzrControlLoadConfig(folder_.Native("server.json").c_str()), OZR_STANDIN_OK);
  EXPECT_TRUE(folder_.Exists("ozr-store.kst"));
  folder_.MakeFolder("other");
  SetEnv("KORVA_OZR_STORE", folder_.Native("other/mine.kst").c_str());
  folder_.WriteFile("server.json", ConfigWith(R"("store": "ignored.kst")"));
  ASSERT_EQ(OzrControlLoadConfig(folder_.Native("server.json").c_str()), OZR_STANDIN_OK);
  EXPECT_TRUE(folder_.Exists("other/mine.kst"));
  EXPECT_FALSE(folder_.Exists("ignored.kst"));
  LogIn();
  ASSERT_EQ(RenameCustomer("There"), OZR_STANDIN_OK);
  OzrControlReset();
  LogIn();
  EXPECT_EQ(CustomerName(), TextAt(TextField("There", 20), 0, 20));
}

TEST_F(OzrDataFileTest, AConfigurationGivenAsTextStartsFromItsSeedsAtEveryReset) {
  const std::string before = std::filesystem::current_path().string();
  ASSERT_EQ(OzrControlConfigure(ConfigWith("").c_str()), OZR_STANDIN_OK);
  LogIn();
  ASSERT_EQ(RenameCustomer("Gone"), OZR_STANDIN_OK);
  OzrControlReset();
  LogIn();
  EXPECT_EQ(CustomerName(), TextAt(TextField("Rossi", 20), 0, 20));
  EXPECT_FALSE(std::filesystem::exists(before + "/ozr-store.kst"));
  // With "store" the text's data file is the one named, and it is kept.
  const std::string store = folder_.Native("text.kst");
  ASSERT_EQ(OzrControlConfigure(ConfigWith(R"("store": ")" + JsonText(store) + "\"").c_str()),
            OZR_STANDIN_OK);
  LogIn();
  ASSERT_EQ(RenameCustomer("Stays"), OZR_STANDIN_OK);
  OzrControlReset();
  LogIn();
  EXPECT_EQ(CustomerName(), TextAt(TextField("Stays", 20), 0, 20));
}

TEST_F(OzrDataFileTest, ADataFileThatCannotBeMadeLeavesTheCompaniesWithoutArchivesAndNoStart) {
  const std::string store = folder_.Native("no/such/folder/data.kst");
  ::testing::internal::CaptureStderr();
  EXPECT_EQ(OzrControlConfigure(ConfigWith(R"("store": ")" + JsonText(store) + "\"").c_str()),
            OZR_STANDIN_STORE_FAILED);
  const std::string told = ::testing::internal::GetCapturedStderr();
  EXPECT_NE(told.find("data.kst: the data file cannot be opened"), std::string::npos) << told;
  EXPECT_NE(told.find("the client library does not start"), std::string::npos) << told;
  // The start answers the failure, so that the plug-in's start-up reports it.
  ASSERT_EQ(OZRExtOpenServices(0), OZR_SERVICES_VERSION);
  EXPECT_EQ(OZRStart(2, 0, 2), OZR_STANDIN_STORE_FAILED);
  Bytes data(kLengthDBCL);
  EXPECT_EQ(OZRGetRecordFromRecID(kDBCL, 1, data.data(), kLengthDBCL), OZR_STANDIN_NOT_STARTED);
  OzrControlClearLog();
  // The companies have no archives either way.
  OzrControlSetStartResult(0);
  LogIn();
  EXPECT_EQ(OZRGetRecordFromRecID(kDBCL, 1, data.data(), kLengthDBCL), OZR_STANDIN_NO_ARCHIVE);
}

}  // namespace
}  // namespace korva::testing
