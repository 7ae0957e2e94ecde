// Helpers of the resource-file tests: where the files under test live (one body of tests runs over
// every kind of place), their bytes, and small fixtures.
#pragma once

#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <ostream>
#include <string>
#include <vector>

#include "fileaccess/fa_testing.h"
#include "memory/byteorder.h"
#include "platform/endian.h"
#include "resources/resfile.h"
#include "storage/store.h"
#include "storage/store_check.h"
#include "storage/storedfile.h"
#include "storage/storeif.h"
#include "support/temp_folder.h"

namespace korva {
namespace testing {

// A place where the resource files of a test live: the location handed to the layer and the
// file specification that names a file there.
class Place {
 public:
  virtual ~Place() = default;
  // nullptr for no location.
  virtual const StoreLocation* Location() const = 0;
  virtual FAFileSpec Spec(const std::string& name) const = 0;
  // What creating a file that exists answers.
  virtual int32_t ExistsStatus() const { return kStatusFileExists; }
  // Whether the open mode kSROpenInMemory keeps the file in memory until it closes (a stored file
  // has no such mode: its blocks are cached anyway).
  virtual bool HoldsInMemory() const { return true; }
};

// No location: full paths of plain files in the temporary folder.
class PlainPlace : public Place {
 public:
  explicit PlainPlace(const TempFolder& dir) : dir_(dir) {}
  const StoreLocation* Location() const override { return nullptr; }
  FAFileSpec Spec(const std::string& name) const override { return SpecOf(dir_.Path(name, "C:")); }

 private:
  const TempFolder& dir_;
};

// A folder location for the temporary folder; files are named by their leaf alone.
class FolderPlace : public Place {
 public:
  explicit FolderPlace(const TempFolder& dir) {
    location_.storage = nullptr;
    location_.folder = SpecOf(dir.Path("", "C:"));
  }
  const StoreLocation* Location() const override { return &location_; }
  FAFileSpec Spec(const std::string& name) const override {
    FAFileSpec spec{};
    std::strncpy(spec.name, name.c_str(), sizeof spec.name - 1);
    return spec;
  }

 private:
  StoreLocation location_{};
};

// A location holding an open storage file in the temporary folder; files are stored files named
// by their leaf. The storage file is checked sound when the place goes.
class StoredPlace : public Place {
 public:
  explicit StoredPlace(const TempFolder& dir) {
    StoreInit();
    spec_ = SpecOf(dir.Path("place.bjm", "C:"));
    EXPECT_EQ(StoreCreate(nullptr, &spec_, 0, 0), 0);
    location_.storage = &storage_;
    EXPECT_EQ(StoreOpen(&storage_, &spec_, 0), 0);
  }
  ~StoredPlace() override {
    StoreCheckResult result{};
    EXPECT_EQ(StoreCheck(&storage_, &result, nullptr, nullptr), 0);
    EXPECT_EQ(result.unreachable, 0);
    EXPECT_EQ(StoreClose(&storage_), 0);
  }
  const StoreLocation* Location() const override { return &location_; }
  FAFileSpec Spec(const std::string& name) const override {
    FAFileSpec spec{};
    std::strncpy(spec.name, name.c_str(), sizeof spec.name - 1);
    return spec;
  }
  int32_t ExistsStatus() const override { return kStoreNameExists; }
  bool HoldsInMemory() const override { return false; }

 private:
  FAFileSpec spec_{};
  StorageFile storage_{};
  StoreLocation location_{};
};

// One row of the configurations the resource-file tests run over.
struct PlaceConfig {
  const char* name;
  std::unique_ptr<Place> (*make)(const TempFolder& dir);
};

// Test names and failure messages show the row by its name.
inline void PrintTo(const PlaceConfig& config, std::ostream* os) {
  *os << config.name;
}

inline std::unique_ptr<Place> MakePlain(const TempFolder& dir) {
  return std::make_unique<PlainPlace>(dir);
}
inline std::unique_ptr<Place> MakeFolder(const TempFolder& dir) {
  return std::make_unique<FolderPlace>(dir);
}
inline std::unique_ptr<Place> MakeStored(const TempFolder& dir) {
  return std::make_unique<StoredPlace>(dir);
}

// The places every resource-file test runs in.
inline const PlaceConfig kPlaces[] = {
    {"NoLocation", &MakePlain},
    {"FolderLocation", &MakeFolder},
    {"StorageFileLocation", &MakeStored},
};

// ---- Bytes --------------------------------------------------------------------------------------

// `n` bytes that differ from one resource to the next.
inline std::string Pattern(size_t n, int seed) {
  std::string s(n, '\0');
  for (size_t i = 0; i < n; ++i) s[i] = static_cast<char>(seed * 31 + i * 7 + (i >> 8));
  return s;
}

// A 32-bit field of a file image in the machine's order, or (other) in the other order.
inline uint32_t U32(const std::string& bytes, size_t offset, bool other = false) {
  EXPECT_LE(offset + 4, bytes.size());
  if (offset + 4 > bytes.size()) return 0;
  uint32_t v = LoadNative32(bytes.data() + offset);
  return other ? Swap32(v) : v;
}

// Appends a 32-bit field in the machine's order (or the other).
inline void PutU32(std::string* bytes, uint32_t v, bool other = false) {
  char b[4];
  StoreNative32(b, other ? Swap32(v) : v);
  bytes->append(b, 4);
}

// Appends a record header.
inline void PutHeader(std::string* bytes, uint32_t type, uint32_t id, uint32_t reserved,
                      uint32_t length, bool other = false) {
  PutU32(bytes, type, other);
  PutU32(bytes, id, other);
  PutU32(bytes, reserved, other);
  PutU32(bytes, length, other);
}

}  // namespace testing
}  // namespace korva
