// The stand-in reads its configuration at the first call from the file the environment names.
// This binary holds this one test so that its first call is the one below.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "korva/ozr.h"

namespace {

TEST(OzrConfigFile, FirstCallReadsTheFileNamedByTheEnvironment) {
  std::string path = ::testing::TempDir() + "ozr_config_file_test.json";
  std::FILE* f = std::fopen(path.c_str(), "wb");
  ASSERT_NE(f, nullptr);
  std::fputs(R"({"services_version": 4242,
                "servers": [{"name": "Only", "address": "1.1.1.1", "port": 1},
                            {"name": "Two", "address": "2.2.2.2", "port": 2}]})",
             f);
  std::fclose(f);
#if defined(_WIN32)
  _putenv_s("KORVA_OZR_CONFIG", path.c_str());
#else
  setenv("KORVA_OZR_CONFIG", path.c_str(), 1);
#endif
  std::vector<unsigned char> records(50 * OZR_SERVER_RECORD_SIZE);
  EXPECT_EQ(OZRGetServerList(records.data(), 12, 3, 0, 12, 50, 0), 2);
  EXPECT_EQ(OZRExtOpenServices(0), 4242);
  std::remove(path.c_str());
}

}  // namespace
