// The plug-in's dictionary for the record tests: a schema text compiled into the two source
// dictionaries in a temporary Plugins folder, built and opened the way the start-up does it; and
// the client-library stand-in configured with the same schema and seed records, started, with a
// user logged in.
#pragma once

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "dictionary/dictionary.h"
#include "fileaccess/filespec.h"
#include "kdic/compile.h"
#include "kdic/files.h"
#include "kdic/schema.h"
#include "korva/ozr.h"
#include "korva/status.h"
#include "ozr_control.h"
#include "support/ozr_login.h"
#include "support/temp_folder.h"

namespace korva {
namespace testing {

class RecordsFixture : public ::testing::Test {
 protected:
  // Builds and opens the dictionary of `schema`, and configures the stand-in with it and with
  // the seed records `records` (a JSON array) for companies 1 and 2.
  void Open(const std::string& schema, const std::string& records) {
    ASSERT_TRUE(tmp_.ok());
    tmp_.MakeFolder("Plugins");
    tmp_.WriteFile("schema.kds", schema);
    kdic::Schema parsed;
    kdic::CompiledSources sources;
    std::vector<std::string> errors;
    ASSERT_TRUE(kdic::ParseSchema(schema, "schema.kds", &parsed, &errors) &&
                kdic::CompileSchema(parsed, &sources, &errors))
        << (errors.empty() ? "" : errors[0]);
    std::string error;
    ASSERT_TRUE(kdic::WriteSources(sources, tmp_.Native("Plugins"), &error)) << error;
    FAFileSpec host;
    ASSERT_EQ(FAPathToSpec(&host, tmp_.Path("korva-host").c_str(), true), kStatusOk);
    SetHostExecutableSpec(&host);
    ASSERT_EQ(OpenDictionary(-1, nullptr), 0);

    OzrLogIn(OzrConfig(tmp_.Native("schema.kds"), records), 0);
  }

  void TearDown() override {
    if (IsDictionaryOpen()) CloseDictionary();
    SetHostExecutableSpec(nullptr);
    OZREnd();
    OZRExtCloseServices();
  }

  TempFolder tmp_;
};

}  // namespace testing
}  // namespace korva
