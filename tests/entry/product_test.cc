// The built product, loaded the way a host loads it: by its file in the Plugins folder and its one
// export, with the client library found beside the host.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "host/hostcore.h"
#include "korva/host_abi.h"
#include "ozr_control.h"

namespace korva {
namespace {

using host::Value;

TEST(Product, RunsASessionThroughItsOneExport) {
  ASSERT_EQ(OzrControlConfigure(R"({"servers": [
      {"name": "A", "description": "first", "protocol": 4, "address": "10.0.0.1", "port": 1}]})"),
            OZR_STANDIN_OK);
  host::HostCore core("/opt/korva/");
  std::string error;
  ASSERT_TRUE(core.Load(KORVA_PLUGIN_PATH, &error)) << error;
  host::InitOutcome init = core.Initialise(KORVA_SELECTOR_INIT_ALT);
  EXPECT_TRUE(init.answered());
  EXPECT_TRUE(init.faults.empty());

  std::vector<Value> none;
  EXPECT_EQ(core.Call("CmdGetVersion", none).result, 96000);
  EXPECT_EQ(core.Call("CmdStartup", none).result, 0);
  std::vector<Value> arrays = {Value::TextArray(0), Value::LongArray(0), Value::LongArray(0),
                               Value::LongArray(0)};
  host::CallOutcome listed = core.Call("CmdListServers", arrays);
  EXPECT_TRUE(listed.ok());
  EXPECT_EQ(listed.result, 1);
  EXPECT_EQ(arrays[0].texts, (std::vector<std::u16string>{u"", u"A - first"}));
  EXPECT_EQ(arrays[1].longs, (std::vector<int32_t>{0, 4}));
  EXPECT_EQ(core.Call("CmdShutdown", none).result, 0);
}

}  // namespace
}  // namespace korva
