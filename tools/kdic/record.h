// Decoding of a record text (the hexadecimal text of a record buffer, as the host holds it) for
// people: the 36-byte header, then every field element with its value as text and its raw bytes.
//
// The header is the records layer's RecordHeader (records/record_buffer.h lays out its bytes).
#pragma once

#include <cstdint>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "records/record_buffer.h"

namespace korva::kdic {

// Decodes hexadecimal text (either case; white space ignored) into bytes. Returns false, with a
// message in *error, on any other character or an odd number of digits.
bool DecodeHex(const std::string& text, std::vector<uint8_t>* bytes, std::string* error);
// Lower-case hexadecimal of `n` bytes, separated by spaces.
std::string HexBytes(const uint8_t* bytes, size_t n);

// Reads the header of a record buffer. False when fewer than 36 bytes are given.
bool ReadRecordHeader(const std::vector<uint8_t>& buffer, RecordHeader* out);

// The decoded record: {"header": {...}, "fields": [{"path", "type", "offset", "size", "value",
// "hex"}...]}. The field table (`table`, `size` bytes) lays out the data that follows the header;
// a field element that lies beyond the data the buffer holds is listed with "missing": true.
// Values are converted to text as field access converts them ("refused" when the converter
// refuses the field's type); a table that fails its check gives an "error" member and no fields.
nlohmann::ordered_json DecodeRecord(const std::vector<uint8_t>& buffer, const uint8_t* table,
                                    size_t size);
// The text form of DecodeRecord's result.
std::string RecordText(const nlohmann::ordered_json& record);

}  // namespace korva::kdic
