// Archive codes: how an archive code text becomes the 32-bit code of every client-library call,
// and the archives that the record operations treat specially.
//
// An archive code is either a four-character code packed big-endian (first character in the most
// significant byte: the text DBSK is 0x4442534B), or a small decimal number of up to four digits.
// The same packing names fields (field paths) and dictionary resources.
#pragma once

#include <cstddef>
#include <cstdint>

#include "dictionary/layout.h"

namespace korva {

// The system archive: one record, record id 1, 942 data bytes, read without the dictionary and
// with a fixed table of special fields.
constexpr uint32_t kArchiveSystem = FourCharCode("SYST");
constexpr int32_t kSystemRecordId = 1;
constexpr int32_t kSystemRecordLength = 942;
// The common archive: refused by the read and delete operations.
constexpr uint32_t kArchiveCommon = FourCharCode("CMMN");

// Parses the archive code text `text` (zero-terminated):
//  - 1 to 4 decimal digits: the code is their value ("12" and "0012" both give 12);
//  - otherwise exactly 4 characters, the first not a digit: the packed four-character code (any
//    characters are accepted in positions 2 to 4).
// Returns 0 and stores the code in *code; returns -1, leaving *code untouched, for an empty text,
// a text of more than 4 characters, a text starting with a digit that holds a non-digit, or a
// non-numeric text of fewer than 4 characters. Callers turn -1 into kStatusBadArchiveCode.
// REQUIRES: text is zero-terminated (only its first 5 characters are looked at).
int parseArchiveCode(const char* text, uint32_t* code);

// As parseArchiveCode on exactly the `length` characters at `text` (no terminator needed).
int ParseArchiveCodeChars(const char* text, size_t length, uint32_t* code);

// Whether `archive` belongs to the archive-data group ('DBMG', 'DBCF', 'DBSK', 'DBAG'), which is
// read by key and scanned through the archive-data calls of the client library.
bool IsArchiveDataGroup(uint32_t archive);

}  // namespace korva
