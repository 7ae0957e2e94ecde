// kdic's files: the sources it writes are read back by the plug-in's own dictionary build, and its
// readers find the same field tables in a dictionary, a program source and a schema.
#include "kdic/files.h"

#include <gtest/gtest.h>

#include <cstdio>

#include "dictionary/dictionary.h"
#include "dictionary/layout.h"
#include "kdic/decode.h"
#include "korva/status.h"
#include "support/temp_folder.h"

namespace korva::kdic {
namespace {

const std::string kDemo = KORVA_SAMPLES_DIR "/demo.kds";

// Gives each test the demo's sources on disk under Plugins, with sources_ in memory to compare
// them with. The host executable is set to a path beside Plugins, since OpenDictionary is called
// without a path of its own.
class FilesTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(tmp_.ok());
    std::vector<std::string> errors;
    ASSERT_TRUE(CompileSchemaFile(kDemo, &sources_, &errors));
    std::string error;
    ASSERT_TRUE(WriteSources(sources_, tmp_.Native("Plugins"), &error)) << error;
    FAFileSpec host;
    ASSERT_EQ(FAPathToSpec(&host, tmp_.Path("korva-host").c_str(), true), kStatusOk);
    SetHostExecutableSpec(&host);
  }
  void TearDown() override {
    // A fatal assertion leaves a test before its own CloseDictionary. The open dictionary and the
    // host path outlast the fixture object, so both are put back here for the next test.
    if (IsDictionaryOpen()) CloseDictionary();
    SetHostExecutableSpec(nullptr);
  }
  korva::testing::TempFolder tmp_;
  CompiledSources sources_;
};

TEST_F(FilesTest, TheDictionaryBuildTakesEveryArchiveOfTheDemo) {
  ::testing::internal::CaptureStdout();
  const int32_t status = OpenDictionary(-1, nullptr);
  std::fflush(stdout);
  const std::string out = ::testing::internal::GetCapturedStdout();
  ASSERT_EQ(status, kStatusOk) << out;
  // The build prints its complaints, so the captured output is searched as well as the status
  // checked.
  EXPECT_EQ(out.find("ERRORE"), std::string::npos) << out;
  EXPECT_EQ(out.find("does not exist"), std::string::npos) << out;
  for (const CompiledArchive& a : sources_.archives) {
    MBHandle entry = nullptr;
    ASSERT_EQ(GetArchiveDictionary(a.code, &entry), kStatusOk) << ArchiveCodeText(a.code);
    // Keys count from 1 in the dictionary and from 0 in a.keys, hence the k + 1.
    for (size_t k = 0; k < a.keys.size(); ++k) {
      int32_t type = -1;
      EXPECT_EQ(GetKeyInfo(entry, static_cast<int32_t>(k + 1), &type), a.keys[k].length);
      // A key of several segments reports type 3; a key of one segment reports the type of that
      // segment.
      EXPECT_EQ(type, a.keys[k].segments.size() > 1 ? 3 : a.keys[k].segments[0].type);
    }
    // One past the last key gives -1, and the type pointer may be null.
    EXPECT_EQ(GetKeyInfo(entry, static_cast<int32_t>(a.keys.size() + 1), nullptr), -1);
    // The pointer is used only between this lock and the unlock below, and the entry is freed
    // after that.
    const uint8_t* table = LockFieldTable(entry);
    ASSERT_NE(table, nullptr);
    // The first 12 bytes are left out of the comparison, here and for the tables loaded from files
    // below.
    EXPECT_EQ(std::vector<uint8_t>(table + 12, table + a.field_table.size()),
              std::vector<uint8_t>(a.field_table.begin() + 12, a.field_table.end()));
    UnlockFieldTable(entry);
    FreeArchiveDictionary(entry);
  }
  CloseDictionary();

  // The three files read back, each recognised for what it is.
  struct Case {
    const char* file;
    FileKind kind;
    // A program source can hold fewer resources than there are archives, because archives with
    // equal tables may share one. The dictionary holds one per archive and one more.
    size_t resources;
  } cases[] = {
      {"Plugins/DSKorva.kdic", FileKind::kDataSource, sources_.data_source.size()},
      {"Plugins/KorvaDic.kdic", FileKind::kProgramSource, sources_.program_source.size()},
      {"Plugins/Korva4Dext.dict", FileKind::kDictionary, sources_.archives.size() + 1},
  };
  for (const Case& c : cases) {
    bool big_endian = false;
    std::vector<Resource> resources;
    std::string error;
    ASSERT_TRUE(LoadResourceFile(tmp_.Native(c.file), &big_endian, &resources, &error)) << error;
    EXPECT_EQ(GuessKind(big_endian, resources), c.kind) << c.file;
    EXPECT_EQ(resources.size(), c.resources) << c.file;
  }
  bool big_endian = false;
  std::vector<Resource> resources;
  std::string error;
  ASSERT_TRUE(
      LoadResourceFile(tmp_.Native("Plugins/DSKorva.kdic"), &big_endian, &resources, &error));
  // Compared by position, so the file has to keep the order of the compiled resources as well as
  // their bytes.
  for (size_t i = 0; i < resources.size(); ++i) {
    EXPECT_EQ(resources[i].id, sources_.data_source[i].id);
    EXPECT_EQ(resources[i].data, sources_.data_source[i].data);
  }

  // One archive's field table, from each kind of file that holds it.
  const CompiledArchive& dbac = sources_.archives[7];
  // Ties the index 7 to its archive: moving DBAC within the demo schema fails here, before any
  // table is compared.
  ASSERT_EQ(dbac.code, FourCharCode("DBAC"));
  for (const std::string& path :
       {tmp_.Native("Plugins/Korva4Dext.dict"), tmp_.Native("Plugins/KorvaDic.kdic"), kDemo}) {
    std::vector<uint8_t> table;
    ASSERT_TRUE(LoadFieldTable(path, dbac.code, &table, &error)) << path << ": " << error;
    EXPECT_EQ(std::vector<uint8_t>(table.begin() + 12, table.end()),
              std::vector<uint8_t>(dbac.field_table.begin() + 12, dbac.field_table.end()))
        << path;
  }
  std::vector<uint8_t> table;
  // A data source holds record images and key info but no field tables, so the load has to fail
  // even for an archive that is in it.
  EXPECT_FALSE(LoadFieldTable(tmp_.Native("Plugins/DSKorva.kdic"), dbac.code, &table, &error));
  EXPECT_FALSE(LoadFieldTable(kDemo, FourCharCode("NONE"), &table, &error));
  EXPECT_NE(error.find("no archive NONE"), std::string::npos) << error;
}

TEST_F(FilesTest, FilesThatAreNoResourceFiles) {
  tmp_.WriteFile("junk", "not a resource file at all");
  bool big_endian = false;
  std::vector<Resource> resources;
  std::string error;
  EXPECT_FALSE(LoadResourceFile(tmp_.Native("junk"), &big_endian, &resources, &error));
  EXPECT_NE(error.find("not a resource file"), std::string::npos) << error;
  EXPECT_FALSE(LoadResourceFile(tmp_.Native("missing"), &big_endian, &resources, &error));
  // A resource file cut in the middle of a resource: what lies before it is read.
  const std::string whole = tmp_.ReadFile("Plugins/KorvaDic.kdic");
  // Taking 10 bytes off the end damages only the last resource. The load reports failure, yet the
  // resources before it stay in the list, which is why one fewer is expected.
  tmp_.WriteFile("cut", whole.substr(0, whole.size() - 10));
  EXPECT_FALSE(LoadResourceFile(tmp_.Native("cut"), &big_endian, &resources, &error));
  EXPECT_EQ(resources.size(), sources_.program_source.size() - 1) << error;
}

}  // namespace
}  // namespace korva::kdic
