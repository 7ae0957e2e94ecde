// The archives of tests/support/records.kds as the tests lay out their bytes, and the seed records
// of the stand-in for them.
//
// Record layouts (offset: field): DBCL 30 bytes (0 CLCO text 6, 6 CLRS text 20, 26 CLNU int 4);
// DBCA 18 (0 CANI int 4, 4 CANR int 4, 8 CACL text 8, 16 CADT date); DBRF 16 (0 RFNI int 4, 4
// RFRI int 2, 6 RFAR text 10); DBMG 23 (0 MGCO text 3, 3 MGDS text 20); DBMX 10 (0 MXNI int 4, 4
// MXPO text 6); DBSK 24 (0 SKCO text 6, 6 SKGI int 6, 12 SKDT date, 14 SKDS text 10); DBRN 16 (0
// RNNI int 4, 4 RNRI int 2, 6 RNDT date, 8 RNAR text 8); DBAG 12 (0 AGNU int 2, 2 AGNO text 10);
// CMMN 4; DBMY 500 (0 MYCT text 1 x300, 300 MYTX text 200, its key).
#pragma once

#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "support/fourcc.h"
#include "support/ozr_login.h"

namespace korva::testing {

// The archive codes, as the host passes them.
constexpr int32_t kDBCL = Code("DBCL");
constexpr int32_t kDBCA = Code("DBCA");
constexpr int32_t kDBRF = Code("DBRF");
constexpr int32_t kDBMG = Code("DBMG");
constexpr int32_t kDBMX = Code("DBMX");
constexpr int32_t kDBSK = Code("DBSK");
constexpr int32_t kDBRN = Code("DBRN");
constexpr int32_t kDBAG = Code("DBAG");
constexpr int32_t kDBMY = Code("DBMY");

// The record lengths.
constexpr int32_t kLengthDBCL = 30;
constexpr int32_t kLengthDBCA = 18;
constexpr int32_t kLengthDBRF = 16;
constexpr int32_t kLengthDBMG = 23;
constexpr int32_t kLengthDBMX = 10;
constexpr int32_t kLengthDBSK = 24;
constexpr int32_t kLengthDBRN = 16;
constexpr int32_t kLengthDBAG = 12;
constexpr int32_t kLengthDBMY = 500;

// Seed records of companies 1 and 2: record ids follow the order within each archive (1, 2, ...).
constexpr char kSessionRecords[] = R"([
  {"company": 1, "archive": "DBCL", "fields": {"CLCO": "C00001", "CLRS": "Rossi", "CLNU": "1001"}},
  {"company": 1, "archive": "DBCL", "fields": {"CLCO": "C00002", "CLRS": "Bianchi", "CLNU": "1002"}},
  {"company": 2, "archive": "DBCL", "fields": {"CLCO": "C00001", "CLRS": "Other", "CLNU": "2001"}},
  {"company": 1, "archive": "DBCA", "fields": {"CANI": "5", "CANR": "100", "CACL": "C00001"}},
  {"company": 1, "archive": "DBCA", "fields": {"CANI": "9", "CANR": "101", "CACL": "C00002"}},
  {"company": 1, "archive": "DBRF", "fields": {"RFNI": "5", "RFRI": "1", "RFAR": "ABC"}},
  {"company": 1, "archive": "DBMG", "fields": {"MGCO": "MAG", "MGDS": "Central"}},
  {"company": 1, "archive": "DBSK", "fields": {"SKCO": "ABC", "SKGI": "150", "SKDT": "01/01/24"}},
  {"company": 1, "archive": "DBSK", "fields": {"SKCO": "ART2", "SKGI": "-20", "SKDT": "15/03/25"}},
  {"company": 1, "archive": "DBSK", "fields": {"SKCO": "ART3", "SKGI": "5000", "SKDT": "20/11/23"}},
  {"company": 1, "archive": "DBSK", "fields": {"SKCO": "ART4", "SKGI": "7", "SKDT": "31/12/23"}},
  {"company": 1, "archive": "DBRN", "fields": {"RNNI": "7", "RNRI": "2", "RNDT": "02/02/24", "RNAR": "B"}},
  {"company": 1, "archive": "DBRN", "fields": {"RNNI": "7", "RNRI": "1", "RNDT": "03/02/24", "RNAR": "A"}},
  {"company": 1, "archive": "DBRN", "fields": {"RNNI": "3", "RNRI": "9", "RNDT": "01/02/24", "RNAR": "C"}},
  {"company": 1, "archive": "DBAG", "fields": {"AGNU": "7", "AGNO": "Neri"}},
  {"company": 1, "archive": "DBAG", "fields": {"AGNU": "12", "AGNO": "Gialli"}},
  {"company": 1, "archive": "CMMN", "fields": {"CMCO": "IVA"}}
])";

// The stand-in's configuration (OzrConfig) with the archives of the schema at `schema_path` and
// the seed records above.
inline std::string SessionConfig(const std::string& schema_path) {
  return OzrConfig(schema_path, kSessionRecords);
}

using Bytes = std::vector<uint8_t>;

// The `n` bytes of `text`, space-padded (a text field as the seeds write it).
inline Bytes TextField(const std::string& text, size_t n) {
  Bytes out(n, ' ');
  std::memcpy(out.data(), text.data(), text.size() < n ? text.size() : n);
  return out;
}

inline int32_t LongAt(const Bytes& data, size_t offset) {
  int32_t v;
  std::memcpy(&v, data.data() + offset, 4);
  return v;
}

inline std::string TextAt(const Bytes& data, size_t offset, size_t n) {
  return std::string(reinterpret_cast<const char*>(data.data()) + offset, n);
}

}  // namespace korva::testing
