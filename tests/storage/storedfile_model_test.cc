// A random workload of stored-file operations (writes, overwrites, extensions beyond the end,
// empties, deletes, creates, handles kept open across steps, reopenings of the storage file,
// commits) against an in-memory model, with the whole-file check clean after every step. One body
// runs over the write modes: every change written at once, deferred writing, and journaling.
#include <gtest/gtest.h>

#include <cctype>
#include <map>
#include <random>
#include <string>

#include "stored_fixture.h"

namespace korva {
namespace {

using storage_test::Bytes;
using storage_test::CheckLines;
using storage_test::Contents;
using storage_test::Pattern;

struct Config {
  const char* name;
  uint32_t open_flags;
};

const Config kConfigs[] = {
    {"WrittenAtOnce", 0},
    {"Deferred", kStoreDeferred},
    {"Journaled", kStoreJournal},
};

class StoredModelTest : public storage_test::StoredTest,
                        public ::testing::WithParamInterface<Config> {};

const char* const kNames[] = {"alpha", "Beta.txt", "gamma.DAT", "delta", "Epsilon", "zeta.bin"};

// The name with its letters' case changed at random (the directory ignores case).
std::string AnyCase(const std::string& name, std::mt19937& rng) {
  std::string out = name;
  for (char& c : out) {
    if (rng() % 2 == 0)
      c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    else
      c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  }
  return out;
}

TEST_P(StoredModelTest, RandomWorkloadMatchesTheModelAndChecksClean) {
  const uint32_t flags = GetParam().open_flags;
  ASSERT_EQ(Open(flags), kStatusOk);
  std::mt19937 rng(20261218);
  Contents model;
  std::map<std::string, StoredFile*> handles;  // open writers, by the name as created
  auto close_handle = [&](const std::string& name) {
    auto it = handles.find(name);
    if (it == handles.end()) return;
    ASSERT_EQ(StoreCloseFile(it->second), kStatusOk) << name;
    handles.erase(it);
  };
  for (int step = 0; step < 300; ++step) {
    SCOPED_TRACE("step " + std::to_string(step));
    const std::string name = kNames[rng() % 6];
    const std::string lookup = AnyCase(name, rng);
    const bool exists = model.count(name) != 0;
    const unsigned op = rng() % 100;
    if (!exists || op < 5) {
      if (exists) {
        EXPECT_EQ(StoreCreateFile(F(), lookup.c_str(), 1, 0), kStoreNameExists);
      } else {
        ASSERT_EQ(StoreCreateFile(F(), name.c_str(), 1, FourCharCode("DATA")), kStatusOk);
        model[name] = Bytes();
      }
    } else if (op < 55) {
      // A write somewhere from the start to a little beyond the end.
      Bytes& m = model[name];
      StoredFile*& h = handles[name];
      if (h == nullptr) h = StoreOpenFile(F(), lookup.c_str(), kFAOpenReadWrite);
      ASSERT_NE(h, nullptr) << StoreFileError(nullptr);
      const size_t at = rng() % (m.size() + 3000);
      const size_t n = rng() % 10 == 0 ? 20000 + rng() % 10000 : rng() % 4000;
      const Bytes data = Pattern(n, static_cast<uint32_t>(step));
      ASSERT_EQ(
          StoreWriteFile(h, data.data(), static_cast<int32_t>(n), 0, static_cast<int32_t>(at)),
          static_cast<int32_t>(n))
          << StoreFileError(h);
      if (n > 0) {
        if (m.size() < at + n) m.resize(at + n, 0);
        std::copy(data.begin(), data.end(), m.begin() + static_cast<ptrdiff_t>(at));
      }
      EXPECT_EQ(StoreGetEOF(h), static_cast<int32_t>(m.size()));
    } else if (op < 70) {
      // A read of a part, through the writer when one is open, else a reader of its own.
      const Bytes& m = model[name];
      StoredFile* h = handles.count(name) ? handles[name] : nullptr;
      StoredFile* reader = h != nullptr ? h : StoreOpenFile(F(), lookup.c_str(), kFAOpenRead);
      ASSERT_NE(reader, nullptr);
      const size_t at = m.empty() ? 0 : rng() % m.size();
      const size_t n = rng() % 6000;
      Bytes got(n, 0xEE);
      const int32_t read =
          StoreReadFile(reader, got.data(), static_cast<int32_t>(n), 0, static_cast<int32_t>(at));
      const size_t want = std::min(n, m.size() - std::min(at, m.size()));
      ASSERT_EQ(read, static_cast<int32_t>(want));
      got.resize(want);
      EXPECT_TRUE(std::equal(got.begin(), got.end(), m.begin() + static_cast<ptrdiff_t>(at)));
      if (reader != h) {
        ASSERT_EQ(StoreCloseFile(reader), kStatusOk);
      }
    } else if (op < 76) {
      close_handle(name);
      ASSERT_EQ(StoreEmptyFile(F(), lookup.c_str()), kStatusOk);
      model[name].clear();
    } else if (op < 82) {
      close_handle(name);
      ASSERT_EQ(StoreDeleteFile(F(), lookup.c_str()), kStatusOk);
      model.erase(name);
    } else if (op < 90) {
      close_handle(name);
    } else if (op < 95) {
      // The storage file closes with its handles open (it closes them) and opens again.
      handles.clear();
      ASSERT_EQ(Close(), kStatusOk);
      ASSERT_EQ(Open(flags), kStatusOk);
    } else {
      ASSERT_EQ(StoreCommit(F(), step), kStatusOk);
      uint32_t stamp = 0;
      ASSERT_EQ(StoreGetStamp(F(), &stamp), kStatusOk);
      EXPECT_EQ(stamp, static_cast<uint32_t>(step));
    }
    ASSERT_EQ(CheckLines(F()), "");
  }
  for (auto& [name, h] : handles) ASSERT_EQ(StoreCloseFile(h), kStatusOk);
  handles.clear();
  ASSERT_EQ(Close(), kStatusOk);
  ASSERT_EQ(Open(flags), kStatusOk);
  Contents stored;
  ASSERT_EQ(storage_test::AllFiles(F(), &stored), kStatusOk);
  EXPECT_TRUE(stored == model);
  EXPECT_EQ(CheckLines(F()), "");
  ASSERT_EQ(Close(), kStatusOk);
}

INSTANTIATE_TEST_SUITE_P(WriteModes, StoredModelTest, ::testing::ValuesIn(kConfigs),
                         [](const ::testing::TestParamInfo<Config>& info) {
                           return std::string(info.param.name);
                         });

}  // namespace
}  // namespace korva
