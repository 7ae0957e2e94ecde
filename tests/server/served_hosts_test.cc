// Two korva-host processes through one ozr-server (loopback, a port the system chose): locks
// that one host holds are refused to the other until they are released by the unlock or by the
// holder's end, a write of one is read by the other, and the scans of one are its own.
#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "support/served_processes.h"
#include "support/temp_folder.h"

namespace korva::testing {
namespace {

const std::string kApp = KORVA_APP_DIR;
// The plug-in's lock-refused status (CmdLockRecord when another session holds the record).
constexpr int32_t kLockRefused = -26;

class TwoHosts : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(server_.Start(kApp + "/ozr-server", kApp + "/ozr-server.json",
                              folder_.Native("ozr-store.kst"), folder_.Native("")))
        << server_.log();
  }

  // A host logged in on company 1 through the server, with customer C0001 read into $c.
  std::unique_ptr<HostProcess> LoggedInHost() {
    auto host = std::make_unique<HostProcess>();
    EXPECT_TRUE(host->Start(kApp + "/korva-host", {{"KORVA_OZR_SERVER", server_.endpoint()}}));
    host->Run("$st := CmdStartup");
    EXPECT_EQ(host->Long("st"), 0);
    host->Run("$st := CmdLogin(\"ADMIN\"; \"korva\"; 0; -1062731500; 1133)");
    EXPECT_EQ(host->Long("st"), 0);
    host->Run("$st := CmdReadRecord(1; \"DBCL\"; 1; \"C0001\"; $c)");
    EXPECT_EQ(host->Long("st"), 0);
    return host;
  }

  // Tries the lock of $c on `host` until it is granted or ten seconds passed (the server learns
  // of a killed holder when its connection drops); the last answer.
  static int32_t LockWithin(HostProcess& host) {
    int32_t answer = kLockRefused;
    for (int attempt = 0; attempt < 200 && answer == kLockRefused; ++attempt) {
      if (attempt > 0) std::this_thread::sleep_for(std::chrono::milliseconds(50));
      host.Run("$st := CmdLockRecord(1; $c)");
      answer = host.Long("st");
    }
    return answer;
  }

  TempFolder folder_;
  ServerProcess server_;
};

TEST_F(TwoHosts, ALockIsRefusedToTheOtherUntilItsHolderUnlocks) {
  auto first = LoggedInHost();
  auto second = LoggedInHost();
  ASSERT_FALSE(HasFailure());
  first->Run("$st := CmdLockRecord(1; $c)");
  EXPECT_EQ(first->Long("st"), 0);
  second->Run("$st := CmdLockRecord(1; $c)");
  EXPECT_EQ(second->Long("st"), kLockRefused);
  // A write takes a lock of its own: refused as well while the first holds the record.
  second->Run("$st := CmdWriteRecord(1; $c)");
  EXPECT_LT(second->Long("st"), 0);
  // The holder itself may lock again and write.
  first->Run("$st := CmdWriteRecord(1; $c)");
  EXPECT_EQ(first->Long("st"), 0);
  first->Run("$st := CmdUnlockRecord(1; $c)");
  EXPECT_EQ(first->Long("st"), 0);
  second->Run("$st := CmdLockRecord(1; $c)");
  EXPECT_EQ(second->Long("st"), 0);
  // Now the first is the one refused.
  first->Run("$st := CmdLockRecord(1; $c)");
  EXPECT_EQ(first->Long("st"), kLockRefused);
}

TEST_F(TwoHosts, LocksEndWithTheirSession) {
  struct Case {
    const char* name;
    const char* ending;  // what the holder does; "" : it is killed with SIGKILL
  };
  const Case cases[] = {
      {"killed", ""},
      {"logged out", "$st := CmdLogout"},
      {"shut down", "$st := CmdShutdown"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    auto holder = LoggedInHost();
    auto other = LoggedInHost();
    ASSERT_FALSE(HasFailure());
    holder->Run("$st := CmdLockRecord(1; $c)");
    ASSERT_EQ(holder->Long("st"), 0);
    other->Run("$st := CmdLockRecord(1; $c)");
    ASSERT_EQ(other->Long("st"), kLockRefused);
    if (c.ending[0] == '\0') {
      holder->Kill();
    } else {
      holder->Run(c.ending);
    }
    EXPECT_EQ(LockWithin(*other), 0);
    other->Run("$st := CmdUnlockRecord(1; $c)");
    EXPECT_EQ(other->Long("st"), 0);
  }
  EXPECT_NE(server_.log().find("closed"), std::string::npos);
}

TEST_F(TwoHosts, AWriteOfOneIsReadByTheOther) {
  auto writer = LoggedInHost();
  auto reader = LoggedInHost();
  ASSERT_FALSE(HasFailure());
  writer->Run("$st := CmdSetFieldValue($c; \"CLCI\"; \"Bergamo\")");
  writer->Run("$st := CmdWriteRecord(1; $c)");
  ASSERT_EQ(writer->Long("st"), 0);
  reader->Run("$st := CmdReadRecord(1; \"DBCL\"; 1; \"C0001\"; $again)");
  EXPECT_EQ(reader->Long("st"), 0);
  reader->Run("$st := CmdGetFieldValue($again; \"CLCI\"; $city)");
  EXPECT_NE(reader->Run("print($city)").find("$city = \"Bergamo "), std::string::npos);
  // A customer deleted by the reader is gone for the writer.
  reader->Run("$st := CmdDeleteRecord(1; \"DBCL\"; \"C0003\")");
  EXPECT_EQ(reader->Long("st"), 0);
  writer->Run("$st := CmdReadRecord(1; \"DBCL\"; 1; \"C0003\"; $gone)");
  EXPECT_EQ(writer->Long("st"), -102);
  // A log-in is logged with its user and never with its password.
  const std::string log = server_.log();
  EXPECT_NE(log.find("log-in of \"ADMIN\" accepted"), std::string::npos) << log;
  EXPECT_EQ(log.find("korva\""), std::string::npos) << log;
}

TEST_F(TwoHosts, AScanOfOneGoesOnWhileTheOtherClosesItsOwn) {
  auto walker = LoggedInHost();
  auto other = LoggedInHost();
  ASSERT_FALSE(HasFailure());
  // Both open a scan of the articles by code: in each session it is the first scan.
  walker->Run("$st := CmdScanOpen(1; \"DBSK\"; 1; $s)");
  ASSERT_EQ(walker->Long("st"), 0);
  walker->Run("$st := CmdScanNext($s)");
  walker->Run("$st := CmdGetFieldValue($s; \"SKCO\"; $code)");
  EXPECT_NE(walker->Run("print($code)").find("\"ABC "), std::string::npos);
  other->Run("$st := CmdScanOpen(1; \"DBSK\"; 1; $t)");
  ASSERT_EQ(other->Long("st"), 0);
  other->Run("$st := CmdScanClose($t)");
  EXPECT_EQ(other->Long("st"), 0);
  other->Run("$st := CmdShutdown");
  // A record: the scan's own answer 1.
  walker->Run("$st := CmdScanNext($s)");
  EXPECT_EQ(walker->Long("st"), 1);
  walker->Run("$st := CmdGetFieldValue($s; \"SKCO\"; $code)");
  EXPECT_NE(walker->Run("print($code)").find("\"ART-0002 "), std::string::npos);
  walker->Run("$st := CmdScanNext($s)");
  walker->Run("$st := CmdGetFieldValue($s; \"SKCO\"; $code)");
  EXPECT_NE(walker->Run("print($code)").find("\"ART-0003 "), std::string::npos);
  walker->Run("$st := CmdScanClose($s)");
  EXPECT_EQ(walker->Long("st"), 0);
}

}  // namespace
}  // namespace korva::testing
