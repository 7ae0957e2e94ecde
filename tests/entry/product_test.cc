// The built product, loaded the way a host loads it: by its file in the Plugins folder and its one
// export, with the client library found beside the host.
#include <gtest/gtest.h>

#if defined(_WIN32)
#include <windows.h>
#else
#include <dlfcn.h>
#endif

#include <vector>

#include "korva/host_abi.h"
#include "ozr_control.h"
#include "support/test_host.h"

namespace {

using korva::testing::TestHost;

class ProductTest : public ::testing::Test {
 protected:
  void SetUp() override {
#if defined(_WIN32)
    module_ = LoadLibraryA(KORVA_PLUGIN_PATH);
    ASSERT_NE(module_, nullptr);
    entry_ = reinterpret_cast<KorvaEntryPoint>(GetProcAddress(module_, KORVA_ENTRY_NAME));
#else
    module_ = dlopen(KORVA_PLUGIN_PATH, RTLD_NOW | RTLD_LOCAL);
    ASSERT_NE(module_, nullptr) << dlerror();
    entry_ = reinterpret_cast<KorvaEntryPoint>(dlsym(module_, KORVA_ENTRY_NAME));
#endif
    ASSERT_NE(entry_, nullptr);
  }
  void TearDown() override {
#if defined(_WIN32)
    if (module_ != nullptr) FreeLibrary(module_);
#else
    if (module_ != nullptr) dlclose(module_);
#endif
  }

  int32_t Run(int32_t selector, std::vector<void*> params) {
    int32_t result = -12345;
    entry_(selector, params.empty() ? nullptr : params.data(), nullptr, &result);
    return result;
  }

#if defined(_WIN32)
  HMODULE module_ = nullptr;
#else
  void* module_ = nullptr;
#endif
  KorvaEntryPoint entry_ = nullptr;
  TestHost host_;
};

TEST_F(ProductTest, RunsASessionThroughItsOneExport) {
  ASSERT_EQ(OzrControlConfigure(R"({"servers": [
      {"name": "A", "description": "first", "protocol": 4, "address": "10.0.0.1", "port": 1}]})"),
            OZR_STANDIN_OK);
  std::vector<uintptr_t> block = {0, 0, 0, 0, 0, reinterpret_cast<uintptr_t>(TestHost::Callback())};
  int32_t result = -12345;
  entry_(KORVA_SELECTOR_INIT_ALT, block.data(), nullptr, &result);
  EXPECT_EQ(block[KORVA_INIT_ANSWER_INDEX], static_cast<uintptr_t>(KORVA_INIT_ANSWER));
  EXPECT_EQ(result, -12345);

  EXPECT_EQ(Run(12, {}), 96000);
  EXPECT_EQ(Run(24, {}), 0);
  KorvaArray* names = host_.TextArray({});
  KorvaArray* protocols = host_.LongArray({});
  KorvaArray* addresses = host_.LongArray({});
  KorvaArray* ports = host_.LongArray({});
  EXPECT_EQ(Run(22, {names, protocols, addresses, ports}), 1);
  EXPECT_EQ(host_.TextElements(*names), std::vector<std::u16string>{u"A - first"});
  EXPECT_EQ(host_.LongElements(*protocols), std::vector<int32_t>{4});
  EXPECT_EQ(Run(23, {}), 0);
}

}  // namespace
