// The stand-in's model over its data file: what a call changed is there after a new start-up,
// seed records go into new stores only, a crash at any write of a record write leaves the last
// commit, a failed write is rolled back and answered as such, and scans over many records walk
// their keys in order.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <functional>
#include <iterator>
#include <map>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "config.h"
#include "data_file.h"
#include "fileaccess/filespec.h"
#include "model.h"
#include "ozr_control.h"
#include "platform/platform.h"
#include "record_ops.h"
#include "storage/journal.h"
#include "storage/store.h"
#include "storage/store_check.h"
#include "support/json_text.h"
#include "support/records_data.h"
#include "support/temp_folder.h"
#include "testing/os_seam.h"

namespace ozr {
namespace {

using korva::testing::Code;

const int32_t kDBCL = Code("DBCL");
const int32_t kDBCA = Code("DBCA");
const int32_t kDBSK = Code("DBSK");

// A model configured with the records schema, its seed records and a data file in a temporary
// folder, with a logged-in session on company 1.
class ModelDataTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(folder_.ok());
    korva::OsFaultResetIo();
    path_ = folder_.Native("data.kst");
    Configure(korva::testing::SessionConfig(KORVA_RECORDS_SCHEMA));
  }
  void TearDown() override {
    korva::OsFaultResetIo();
    korva::StoreSetJournalOptions(0);
  }

  // Takes `json` as the configuration (its data file at path_) and starts up.
  void Configure(const std::string& json) {
    std::string error;
    Config config;
    ASSERT_TRUE(ParseConfig(json, &config, &error)) << error;
    config.store = path_;
    ASSERT_TRUE(LoadArchiveData(config, &model_.archive_data, &error)) << error;
    model_.config = std::move(config);
    model_.config_loaded = true;
    ASSERT_EQ(StartUp(), OZR_STANDIN_OK);
  }

  // A new start-up on the same configuration: the data file is closed and opened again, the
  // session logged in on company 1 anew.
  int32_t StartUp() {
    const int32_t status = ResetModel(model_);
    Session& s = model_.session;
    s.services_open = s.initialised = s.started = true;
    s.server = 0;
    s.authenticated = true;
    s.company = 1;
    return status;
  }

  RecordStore& Store(int32_t archive) {
    RecordStore* store = nullptr;
    EXPECT_EQ(SelectedStore(model_, archive, &store), OZR_STANDIN_OK);
    return *store;
  }

  Bytes Read(int32_t archive, int32_t id) {
    RecordStore* store = nullptr;
    if (SelectedStore(model_, archive, &store) != OZR_STANDIN_OK) return {};
    const auto record = store->Find(id);
    return record ? record->data : Bytes();
  }

  // Writes `data` as record `id` of `archive` the way OZRPutRecordFromRecID does: under a lock,
  // committed when done.
  int32_t Put(int32_t archive, int32_t id, const Bytes& data) {
    LockRecord(model_, archive, id);
    const int32_t answer = FinishChange(
        model_, PutRecord(model_, archive, id, data.data(), static_cast<int32_t>(data.size())));
    UnlockRecord(model_, archive, id);
    return answer;
  }

  // Closes the data file and checks it as the storage-file tool does (kstore check): the lines
  // of the whole-file check, empty when the file is sound and no block is lost.
  std::string Check() {
    CloseDataFile(model_);
    korva::FAFileSpec spec{};
    korva::FAPathToSpec(&spec, path_.c_str(), true);
    auto file = std::make_unique<korva::StorageFile>();
    if (korva::StoreOpen(file.get(), &spec, korva::kStoreJournal) != korva::kStatusOk) {
      return "the data file does not open";
    }
    std::string lines;
    korva::StoreCheckResult result{};
    const int32_t status = korva::StoreCheck(
        file.get(), &result,
        [](const char* text, void* arg) { *static_cast<std::string*>(arg) += text; }, &lines);
    if (status < 0) lines += "the check failed: " + std::to_string(status);
    if (korva::StoreClose(file.get()) != korva::kStatusOk) lines += "the close failed";
    return lines;
  }

  // A configuration of company 1 with the customers alone (and the system archive): the fewest
  // stores, so that one record write takes few writes.
  void ConfigureCustomersOnly() {
    folder_.WriteFile("customers.kds", R"(archive DBCL "Customers"
  field CLCO text 6 @0
  field CLRS text 20 @6
  field CLNU int 4 @26
  key CLCO
  key CLNU
end
)");
    CloseDataFile(model_);
    std::remove(path_.c_str());
    Configure(R"({"needs_user_name": false, "servers": [{"name": "S", "address": "10.0.0.1"}],
                  "companies": [{"number": 1, "name": "One"}],
                  "schema": ")" +
              korva::testing::JsonText(folder_.Native("customers.kds")) + R"(", "records": [
      {"company": 1, "archive": "DBCL", "fields": {"CLCO": "C00001", "CLRS": "Rossi"}},
      {"company": 1, "archive": "DBCL", "fields": {"CLCO": "C00002", "CLRS": "Bianchi"}}]})");
  }

  // A crash: nothing more reaches the disk, the journal stays beside the data file.
  void Crash() {
    korva::OsFaultDropWritesAfter(0);
    const uint32_t options = korva::StoreSetJournalOptions(korva::kJournalKeepFile);
    CloseDataFile(model_);
    korva::StoreSetJournalOptions(options);
    korva::OsFaultResetIo();
  }

  korva::testing::TempFolder folder_{korva::testing::MemoryTempBase()};
  std::string path_;
  Model model_;
};

Bytes WithText(Bytes data, size_t offset, const std::string& text, size_t n) {
  const Bytes field = korva::testing::TextField(text, n);
  std::copy(field.begin(), field.end(), data.begin() + static_cast<std::ptrdiff_t>(offset));
  return data;
}

TEST_F(ModelDataTest, WhatACallChangedIsThereAfterANewStartUpAndSeedsStayOut) {
  const Bytes first = Read(kDBCL, 1);
  ASSERT_EQ(korva::testing::TextAt(first, 6, 5), "Rossi");
  const Bytes changed = WithText(first, 6, "Verdi", 20);
  ASSERT_EQ(Put(kDBCL, 1, changed), OZR_STANDIN_OK);
  ASSERT_EQ(FinishChange(model_, DeleteRecord(model_, kDBCL, 2)), OZR_STANDIN_OK);
  Bytes invoice(korva::testing::kLengthDBCA, 0);
  Bytes row(korva::testing::kLengthDBRF, 0);
  OzrLong number = 0;
  ASSERT_EQ(AddDocument(model_, kDBCA, 0, invoice.data(), korva::testing::kLengthDBCA, row.data(),
                        korva::testing::kLengthDBRF, 1, -1, &number),
            OZR_STANDIN_OK);
  ASSERT_EQ(FinishChange(model_,
                         AddDocument(model_, kDBCA, 0, invoice.data(), korva::testing::kLengthDBCA,
                                     row.data(), korva::testing::kLengthDBRF, 1, 0, &number)),
            OZR_STANDIN_OK);
  EXPECT_EQ(number, 10);  // one more than the seeds' highest, 9
  const size_t invoices = Store(kDBCA).size();

  for (int start = 0; start < 2; ++start) {
    SCOPED_TRACE("start-up " + std::to_string(start + 2));
    ASSERT_EQ(StartUp(), OZR_STANDIN_OK);
    EXPECT_EQ(Read(kDBCL, 1), changed);
    EXPECT_TRUE(Read(kDBCL, 2).empty());  // the deleted seed record is not seeded again
    EXPECT_EQ(Store(kDBCL).size(), 1u);
    EXPECT_EQ(Store(kDBCA).size(), invoices);
    const Bytes key = korva::testing::TextField("C00001", 6);
    EXPECT_EQ(Store(kDBCL).FindByKey(1, key.data(), 6), 1);
    EXPECT_EQ(Check(), "");
  }
  // The next document number goes on from what the data file holds.
  ASSERT_EQ(StartUp(), OZR_STANDIN_OK);
  ASSERT_EQ(AddDocument(model_, kDBCA, 0, invoice.data(), korva::testing::kLengthDBCA, row.data(),
                        korva::testing::kLengthDBRF, 1, -1, &number),
            OZR_STANDIN_OK);
  ASSERT_EQ(AddDocument(model_, kDBCA, 0, invoice.data(), korva::testing::kLengthDBCA, row.data(),
                        korva::testing::kLengthDBRF, 1, 0, &number),
            OZR_STANDIN_OK);
  EXPECT_EQ(number, 11);
  // A call that is not finished is not kept: the close rolls it back.
  CloseDataFile(model_);
  ASSERT_EQ(StartUp(), OZR_STANDIN_OK);
  EXPECT_EQ(Store(kDBCA).size(), invoices);
}

TEST_F(ModelDataTest, ANewArchiveAndAChangedOneGetTheirSeedsTheOthersKeepTheirRecords) {
  ASSERT_EQ(Put(kDBCL, 1, WithText(Read(kDBCL, 1), 6, "Verdi", 20)), OZR_STANDIN_OK);
  ASSERT_EQ(FinishChange(model_, DeleteRecord(model_, kDBSK, 1)), OZR_STANDIN_OK);
  // The articles get a longer description, and a new archive comes.
  std::ifstream in(KORVA_RECORDS_SCHEMA);
  std::string schema(std::istreambuf_iterator<char>(in), {});
  const std::string from = "field SKDS text 10 @14";
  ASSERT_NE(schema.find(from), std::string::npos);
  schema.replace(schema.find(from), from.size(), "field SKDS text 20 @14");
  schema += "\narchive DBZZ \"New\"\n  field ZZCO text 4\n  key ZZCO\nend\n";
  folder_.WriteFile("changed.kds", schema);
  const std::string records =
      R"([{"company": 1, "archive": "DBSK", "fields": {"SKCO": "NEW"}},
          {"company": 1, "archive": "DBZZ", "fields": {"ZZCO": "Z1"}},
          {"company": 1, "archive": "DBCL", "fields": {"CLCO": "SEED"}}])";
  testing::internal::CaptureStderr();
  Configure(R"({"needs_user_name": false, "servers": [{"name": "S", "address": "10.0.0.1"}],
                "companies": [{"number": 1, "name": "One"}],
                "schema": ")" +
            korva::testing::JsonText(folder_.Native("changed.kds")) + R"(", "records": )" +
            records + "}");
  const std::string messages = testing::internal::GetCapturedStderr();
  EXPECT_NE(messages.find("1-DBSK was kept for another layout"), std::string::npos) << messages;
  // The customers keep their records, the seeds stay out.
  EXPECT_EQ(korva::testing::TextAt(Read(kDBCL, 1), 6, 5), "Verdi");
  EXPECT_EQ(Store(kDBCL).size(), 2u);
  // The articles and the new archive start from their seeds.
  EXPECT_EQ(Store(kDBSK).size(), 1u);
  EXPECT_EQ(korva::testing::TextAt(Read(kDBSK, 1), 0, 3), "NEW");
  EXPECT_EQ(Store(Code("DBZZ")).size(), 1u);
  EXPECT_EQ(Check(), "");
}

TEST_F(ModelDataTest, AFileThatIsNotAStorageFileIsLeftAloneAndTheCompaniesHaveNoArchives) {
  CloseDataFile(model_);
  folder_.WriteFile("data.kst", std::string(4096, 'x'));
  testing::internal::CaptureStderr();
  EXPECT_EQ(StartUp(), OZR_STANDIN_STORE_FAILED);
  EXPECT_NE(
      testing::internal::GetCapturedStderr().find("data.kst: the data file is not a storage "
                                                  "file (status -8388630); it is left as it is"),
      std::string::npos);
  EXPECT_EQ(model_.data_file_result, OZR_STANDIN_STORE_FAILED);
  RecordStore* store = nullptr;
  EXPECT_EQ(SelectedStore(model_, kDBCL, &store), OZR_STANDIN_NO_ARCHIVE);
  EXPECT_EQ(folder_.ReadFile("data.kst"), std::string(4096, 'x'));
}

// For each write of one record write (the change and its commit), a crash right after it: the
// next start-up finds the record as it was or as written, never anything else, a sound data
// file, and once the written record was found it stays.
TEST_F(ModelDataTest, ACrashAtAnyWriteOfARecordWriteLeavesTheLastCommit) {
  ConfigureCustomersOnly();
  const Bytes before = Read(kDBCL, 1);
  const Bytes after = WithText(WithText(before, 0, "C00009", 6), 6, "Moved", 20);
  const size_t records = Store(kDBCL).size();
  CloseDataFile(model_);
  const std::string snapshot = folder_.ReadFile("data.kst");
  ASSERT_FALSE(
      folder_.Exists("\xFE"
                     "data.kst"));

  bool reached = false;
  long writes = -1;
  for (long n = 0; writes < 0 || n <= writes; ++n) {
    SCOPED_TRACE("crash after write " + std::to_string(n));
    folder_.WriteFile("data.kst", snapshot);
    std::remove(folder_
                    .Native("\xFE"
                            "data.kst")
                    .c_str());
    ASSERT_EQ(StartUp(), OZR_STANDIN_OK);
    LockRecord(model_, kDBCL, 1);
    korva::OsFaultResetIo();
    korva::OsFaultDropWritesAfter(n);
    EXPECT_EQ(FinishChange(model_, PutRecord(model_, kDBCL, 1, after.data(),
                                             static_cast<int32_t>(after.size()))),
              OZR_STANDIN_OK);
    if (writes < 0) writes = korva::OsFaultIoCount(korva::kOsIoWrite);
    Crash();
    ASSERT_EQ(StartUp(), OZR_STANDIN_OK);
    const Bytes got = Read(kDBCL, 1);
    const bool is_new = got == after;
    EXPECT_TRUE(is_new || got == before);
    EXPECT_FALSE(reached && !is_new) << "the written record was lost again";
    reached = reached || is_new;
    // The indexes agree with the record found.
    const Bytes code = korva::testing::TextField(is_new ? "C00009" : "C00001", 6);
    EXPECT_EQ(Store(kDBCL).FindByKey(1, code.data(), 6), 1);
    EXPECT_EQ(Store(kDBCL).size(), records);
    EXPECT_EQ(Check(), "");
  }
  EXPECT_GT(writes, 2);
  EXPECT_TRUE(reached);
}

// For each write and each flush of one record write, that call fails: the call answers that the
// data file failed and the record is as it was, or it answers done and the record is written; the
// data file stays sound, holds what was answered after a new start-up, and takes the next write.
TEST_F(ModelDataTest, AFailedWriteOrFlushIsRolledBackAndAnsweredAsSuch) {
  ConfigureCustomersOnly();
  const Bytes before = Read(kDBCL, 1);
  const Bytes after = WithText(before, 6, "Failed once", 20);
  for (const korva::OsIoOp op : {korva::kOsIoWrite, korva::kOsIoFlush}) {
    long calls = -1;
    int failed = 0;
    for (long n = 1; calls < 0 || n <= calls; ++n) {
      SCOPED_TRACE((op == korva::kOsIoWrite ? "write " : "flush ") + std::to_string(n) + " fails");
      ASSERT_EQ(Put(kDBCL, 1, before), OZR_STANDIN_OK);
      korva::OsFaultResetIo();
      korva::OsFaultArmIo(op, {n, false, korva::kOsErrWriteFault, 0});
      const int32_t answer = Put(kDBCL, 1, after);
      if (calls < 0) calls = korva::OsFaultIoCount(op);
      korva::OsFaultResetIo();
      if (answer == OZR_STANDIN_STORE_FAILED) {
        ++failed;
        EXPECT_EQ(Read(kDBCL, 1), before);
      } else {
        EXPECT_EQ(answer, OZR_STANDIN_OK);
        EXPECT_EQ(Read(kDBCL, 1), after);
      }
      EXPECT_EQ(Check(), "");
      ASSERT_EQ(StartUp(), OZR_STANDIN_OK);
      EXPECT_EQ(Read(kDBCL, 1), answer == OZR_STANDIN_OK ? after : before);
    }
    EXPECT_GT(failed, 0);
  }
}

// 10,000 articles: a scan of each key hands them out in key order (texts by their bytes, the
// 6-byte numbers as signed numbers, dates as day numbers; equal keys by record id), after a new
// start-up too, and a locate finds the first key equal or greater.
TEST_F(ModelDataTest, ScansAndLocatesOverTenThousandRecordsFollowTheKeys) {
  struct Article {
    int32_t id;
    std::string code;
    int64_t stock;
    uint16_t day;
  };
  std::mt19937 random(7);
  std::vector<Article> articles;
  RecordStore& store = Store(kDBSK);
  std::vector<StoredRecord> seeds;
  store.ForEach([&](const StoredRecord& r) {
    seeds.push_back(r);
    return true;
  });
  for (const StoredRecord& r : seeds) ASSERT_TRUE(store.Remove(r.id));
  for (int i = 0; i < 10000; ++i) {
    Article a;
    a.code.resize(6);
    for (char& c : a.code) c = static_cast<char>('A' + random() % 4);
    // Numbers of either sign over the whole 48-bit range, many close to 0.
    const int64_t wide = static_cast<int64_t>(random() % (1ull << 47)) * (random() % 2 ? 1 : -1);
    a.stock = i % 3 == 0 ? wide : static_cast<int64_t>(random() % 200) - 100;
    a.day = static_cast<uint16_t>(i % 5 == 0 ? random() % 65536 : 45000 + random() % 50);
    Bytes data = korva::testing::TextField(a.code, 6);
    data.resize(korva::testing::kLengthDBSK, 0);
    for (int b = 0; b < 6; ++b) data[6 + b] = static_cast<uint8_t>(a.stock >> (8 * b));
    data[12] = static_cast<uint8_t>(a.day);
    data[13] = static_cast<uint8_t>(a.day >> 8);
    a.id = store.Insert(data);
    ASSERT_GT(a.id, 0);
    articles.push_back(a);
  }
  ASSERT_EQ(FinishChange(model_, OZR_STANDIN_OK), OZR_STANDIN_OK);
  ASSERT_EQ(StartUp(), OZR_STANDIN_OK);

  auto by_code = [](const Article& a, const Article& b) {
    return a.code != b.code ? a.code < b.code : a.id < b.id;
  };
  auto by_stock = [](const Article& a, const Article& b) {
    return a.stock != b.stock ? a.stock < b.stock : a.id < b.id;
  };
  auto by_day = [](const Article& a, const Article& b) {
    return a.day != b.day ? a.day < b.day : a.id < b.id;
  };
  const std::vector<std::function<bool(const Article&, const Article&)>> orders = {
      by_code, by_stock, by_day};
  for (int key = 1; key <= 3; ++key) {
    SCOPED_TRACE("key " + std::to_string(key));
    std::vector<Article> expected = articles;
    std::sort(expected.begin(), expected.end(), orders[static_cast<size_t>(key - 1)]);
    const OzrLong scan = OpenScan(model_, kDBSK, key, true);
    ASSERT_GT(scan, 0);
    Bytes data(korva::testing::kLengthDBSK);
    for (const Article& a : expected) {
      ASSERT_EQ(
          NextScanRecord(model_, kDBSK, scan, data.data(), static_cast<OzrLong>(data.size()), true),
          OZR_STANDIN_OK);
      ASSERT_EQ(model_.records.scans[scan].position->record_id, a.id);
    }
    EXPECT_EQ(
        NextScanRecord(model_, kDBSK, scan, data.data(), static_cast<OzrLong>(data.size()), true),
        OZR_STANDIN_END_OF_SCAN);
    // Locates: the first article whose key is equal or greater.
    for (int probe = 0; probe < 200; ++probe) {
      Article wanted = expected[random() % expected.size()];
      Bytes key_bytes;
      if (key == 1) {
        wanted.code[5] = static_cast<char>('A' + random() % 5);
        key_bytes = korva::testing::TextField(wanted.code, 6);
      } else if (key == 2) {
        wanted.stock += static_cast<int64_t>(random() % 3) - 1;
        for (int b = 0; b < 6; ++b)
          key_bytes.push_back(static_cast<uint8_t>(wanted.stock >> (8 * b)));
      } else {
        wanted.day = static_cast<uint16_t>(wanted.day + random() % 3 - 1);
        key_bytes = {static_cast<uint8_t>(wanted.day), static_cast<uint8_t>(wanted.day >> 8)};
      }
      wanted.id = INT32_MIN;
      const auto first = std::lower_bound(expected.begin(), expected.end(), wanted,
                                          orders[static_cast<size_t>(key - 1)]);
      const OzrLong answer =
          LocateScan(model_, kDBSK, scan, key_bytes.data(), static_cast<OzrLong>(key_bytes.size()),
                     data.data(), static_cast<OzrLong>(data.size()), true);
      if (first == expected.end()) {
        EXPECT_EQ(answer, OZR_STANDIN_END_OF_SCAN);
      } else {
        ASSERT_EQ(answer, OZR_STANDIN_OK);
        EXPECT_EQ(model_.records.scans[scan].position->record_id, first->id);
      }
    }
    CloseScan(model_, scan);
  }
  EXPECT_EQ(Check(), "");
}

}  // namespace
}  // namespace ozr
