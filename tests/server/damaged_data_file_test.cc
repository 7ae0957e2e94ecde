// The stand-in's model on a data file that is damaged: the damage is told as such, naming the data
// file and kstore check, the data file is refused and left as it is, and no store is ever taken
// for one of another layout and made anew from the seed records.
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "config.h"
#include "data_file.h"
#include "model.h"
#include "ozr_control.h"
#include "platform/endian.h"
#include "record_ops.h"
#include "storage/storedfile.h"
#include "support/records_data.h"
#include "support/temp_folder.h"

namespace ozr {
namespace {

using korva::testing::Code;

const int32_t kDBCL = Code("DBCL");

class DamagedDataFileTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(folder_.ok());
    path_ = folder_.Native("data.kst");
    std::string error;
    ASSERT_TRUE(
        ParseConfig(korva::testing::SessionConfig(KORVA_RECORDS_SCHEMA), &model_.config, &error))
        << error;
    model_.config.store = path_;
    ASSERT_TRUE(LoadArchiveData(model_.config, &model_.archive_data, &error)) << error;
    model_.config_loaded = true;
  }

  int32_t StartUp() {
    const int32_t status = ResetModel(model_);
    Session& s = model_.session;
    s.services_open = s.initialised = s.started = true;
    s.server = 0;
    s.authenticated = true;
    s.company = 1;
    return status;
  }

  // The name of customer 1 (the 20 bytes at 6), "" without the record.
  std::string CustomerName() {
    RecordStore* store = nullptr;
    if (SelectedStore(model_, kDBCL, &store) != OZR_STANDIN_OK) return "";
    const auto record = store->Find(1);
    return record ? korva::testing::TextAt(record->data, 6, 20) : "";
  }

  // Writes `bytes` at `offset` of the stored file `name` of the closed data file, as one commit.
  void WriteInStore(const std::string& name, int32_t offset, const Bytes& bytes) {
    DataFile data;
    bool created = false;
    ASSERT_EQ(DataFileOpen(&data, path_, false, &created), 0);
    korva::StoredFile* h = korva::StoreOpenFile(data.file, name.c_str(), korva::kFAOpenReadWrite);
    ASSERT_NE(h, nullptr);
    EXPECT_EQ(korva::StoreWriteFile(h, bytes.data(), static_cast<int32_t>(bytes.size()), 0, offset),
              static_cast<int32_t>(bytes.size()));
    EXPECT_EQ(korva::StoreCloseFile(h), 0);
    EXPECT_EQ(DataFileCommit(&data), 0);
    EXPECT_EQ(DataFileClose(&data), 0);
  }

  korva::testing::TempFolder folder_{korva::testing::MemoryTempBase()};
  std::string path_;
  Model model_;
};

Bytes BE32(uint32_t v) {
  Bytes b(4);
  korva::StoreBE32(b.data(), v);
  return b;
}

TEST_F(DamagedDataFileTest, DamageIsRefusedAndToldNeverTakenForAnotherLayout) {
  // A data file whose customer 1 was renamed: seed records in its place would show.
  ASSERT_EQ(StartUp(), OZR_STANDIN_OK);
  RecordStore* customers = nullptr;
  ASSERT_EQ(SelectedStore(model_, kDBCL, &customers), OZR_STANDIN_OK);
  Bytes renamed = customers->Find(1)->data;
  const Bytes name = korva::testing::TextField("Kept", 20);
  std::copy(name.begin(), name.end(), renamed.begin() + 6);
  LockRecord(model_, kDBCL, 1);
  ASSERT_EQ(FinishChange(model_, PutRecord(model_, kDBCL, 1, renamed.data(),
                                           static_cast<int32_t>(renamed.size()))),
            OZR_STANDIN_OK);
  UnlockRecord(model_, kDBCL, 1);
  const std::string kept = CustomerName();
  ASSERT_EQ(kept.substr(0, 4), "Kept");
  CloseDataFile(model_);
  const std::string sound = folder_.ReadFile("data.kst");

  // The store header of 1-DBCL: tag, archive, record length, next id, slots, description
  // length, then the description (key count first).
  struct Case {
    const char* what;
    std::function<void()> damage;
    const char* told;  // what the message adds after "the data file is damaged"
  };
  const Case cases[] = {
      {"cut to half its length",
       [&] { folder_.WriteFile("data.kst", sound.substr(0, sound.size() / 2)); }, " (status"},
      {"cut one block short",
       [&] { folder_.WriteFile("data.kst", sound.substr(0, sound.size() - 1024)); }, " (status"},
      {"cut by one byte", [&] { folder_.WriteFile("data.kst", sound.substr(0, sound.size() - 1)); },
       " (status"},
      {"a store's tag changed", [&] { WriteInStore("1-DBCL", 0, BE32(0x585A5241)); },
       ": the store 1-DBCL does not read"},
      {"a store of another archive", [&] { WriteInStore("1-DBCL", 4, BE32(Code("DBSK"))); },
       ": the store 1-DBCL does not read"},
      {"slots past the stored file's end", [&] { WriteInStore("1-DBCL", 16, BE32(100000)); },
       ": the store 1-DBCL does not read"},
      {"a description past the stored file's end",
       [&] { WriteInStore("1-DBCL", 20, BE32(0x10000)); }, ": the store 1-DBCL does not read"},
      {"a description running past its length",
       [&] {
         WriteInStore("1-DBCL", 24, Bytes{0x00, 0x09});
       },
       ": the store 1-DBCL does not read"},
      {"a key count its description contradicts",
       [&] {
         WriteInStore("1-DBCL", 24, Bytes{0x00, 0x01});
       },
       ": the store 1-DBCL does not read"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    folder_.WriteFile("data.kst", sound);
    c.damage();
    const std::string damaged = folder_.ReadFile("data.kst");
    ASSERT_NE(damaged, sound);
    ::testing::internal::CaptureStderr();
    EXPECT_EQ(StartUp(), OZR_STANDIN_STORE_FAILED);
    const std::string told = ::testing::internal::GetCapturedStderr();
    EXPECT_NE(told.find(path_ + ": the data file is damaged" + c.told), std::string::npos) << told;
    EXPECT_NE(told.find("kstore check " + path_), std::string::npos) << told;
    EXPECT_NE(told.find("the client library does not start"), std::string::npos) << told;
    EXPECT_EQ(told.find("another layout"), std::string::npos) << told;
    EXPECT_EQ(model_.data_file_result, OZR_STANDIN_STORE_FAILED);
    EXPECT_EQ(model_.data_file.file, nullptr);
    EXPECT_EQ(CustomerName(), "");  // no archives
    EXPECT_TRUE(folder_.ReadFile("data.kst") == damaged) << "the damaged file was written";
  }
  // The sound file again: the records as they were, none replaced by the seeds.
  folder_.WriteFile("data.kst", sound);
  ASSERT_EQ(StartUp(), OZR_STANDIN_OK);
  EXPECT_EQ(model_.data_file_result, OZR_STANDIN_OK);
  EXPECT_EQ(CustomerName(), kept);
}

}  // namespace
}  // namespace ozr
