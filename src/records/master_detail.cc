/*
 * Finds the detail archive of a master archive in one fixed table and sorts client-library
 * statuses into success and failure. IsMasterDocumentArchive is derived from the same table, so a
 * pair added there also changes how records of that master are written, unless the archive is
 * excluded by name.
 */
#include "records/master_detail.h"

#include "dictionary/layout.h"

namespace korva {

namespace {

struct MasterDetailPair {
  uint32_t master;
  uint32_t detail;
};

constexpr uint32_t kArchiveWarehouses = FourCharCode("DBMG");

constexpr MasterDetailPair kMasterDetailPairs[] = {
    {FourCharCode("DBAC"), FourCharCode("DBRQ")}, {FourCharCode("DBAQ"), FourCharCode("DBRA")},
    {FourCharCode("DBCA"), FourCharCode("DBRF")}, {FourCharCode("DBCE"), FourCharCode("DBRC")},
    {FourCharCode("DBCS"), FourCharCode("DBRL")}, {FourCharCode("DBDF"), FourCharCode("DBRI")},
    {FourCharCode("DBDR"), FourCharCode("DBRH")}, {FourCharCode("DBFD"), FourCharCode("DBRD")},
    {FourCharCode("DBMC"), FourCharCode("DBRB")}, {FourCharCode("DBML"), FourCharCode("DBRT")},
    {FourCharCode("DBMV"), FourCharCode("DBRM")}, {FourCharCode("DBOR"), FourCharCode("DBRO")},
    {FourCharCode("DBPA"), FourCharCode("DBRP")}, {FourCharCode("DBPM"), FourCharCode("DBRE")},
    {FourCharCode("DBPN"), FourCharCode("DBRN")}, {FourCharCode("DBSN"), FourCharCode("DBRS")},
    {kArchiveWarehouses, FourCharCode("DBMX")},
};

// The warning range of the two-pass calls.
constexpr int32_t kWarningLowest = -5999;
constexpr int32_t kWarningHighest = -4001;

}  // namespace

uint32_t DetailArchiveOf(uint32_t master) {
  // Only the master column is searched: 'DBOR' gives 'DBRO', but 'DBRO' itself gives 0.
  for (const MasterDetailPair& pair : kMasterDetailPairs) {
    if (pair.master == master) return pair.detail;
  }
  return 0;
}

bool IsMasterDocumentArchive(uint32_t archive) {
  return archive != kArchiveWarehouses && DetailArchiveOf(archive) != 0;
}

bool acceptStatus(int32_t status) {
  // Both ends are included: -4001 and -5999 are accepted, while -1, -4000 and -6000 are failures.
  return status >= 0 || (status >= kWarningLowest && status <= kWarningHighest);
}

}  // namespace korva
