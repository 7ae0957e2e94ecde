// Master document archives: the archives whose records are documents with detail rows in another
// archive, and the statuses of the client library's two-pass calls.
//
//   MASTER  DETAIL   MASTER  DETAIL   MASTER  DETAIL
//   DBAC    DBRQ     DBDR    DBRH     DBOR    DBRO
//   DBAQ    DBRA     DBFD    DBRD     DBPA    DBRP
//   DBCA    DBRF     DBMC    DBRB     DBPM    DBRE
//   DBCE    DBRC     DBML    DBRT     DBPN    DBRN
//   DBCS    DBRL     DBMV    DBRM     DBSN    DBRS
//   DBDF    DBRI     DBMG    DBMX
//
// All 17 pairs take part in adding a master/detail document. Writing a record treats the 16
// masters other than 'DBMG' as master document archives (written by record id in one call);
// 'DBMG' records are written through the two-pass update like any other archive.
#pragma once

#include <cstdint>

namespace korva {

// The detail archive of the master archive `master`; 0 when `master` has none.
uint32_t DetailArchiveOf(uint32_t master);

// Whether a record of `archive` is written as a master document (the 16 masters other than
// 'DBMG').
bool IsMasterDocumentArchive(uint32_t archive);

// Whether a status of the client library's two-pass calls counts as success: 0 or more, or a
// warning from -5999 to -4001.
bool acceptStatus(int32_t status);

}  // namespace korva
