// Decoding of a record text (the hexadecimal text of a record buffer, as the host holds it) for
// people: the 36-byte header, then every field element with its value as text and its raw bytes.
//
// Record buffer header (all fields little-endian 32-bit):
//   OFFSET  SIZE  DESCRIPTION
//   0       4     magic 'fMex' (bytes 78 65 4D 66)
//   4       4     state: 737 when the buffer holds a valid record image, else 0
//   8       4     company
//   12      4     archive code
//   16      4     record id (in a scan buffer: the key kind of the scan key)
//   20      4     detail archive (0)
//   24      4     data length
//   28      4     key length (scan buffers)
//   32      4     scan handle (scan buffers; 0 = none)
//   36      ...   data length bytes of record data
#pragma once

#include <cstdint>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

namespace korva::kdic {

constexpr size_t kRecordHeaderSize = 36;
constexpr uint32_t kRecordMagic = 0x664D6578;  // 'fMex'
constexpr int32_t kRecordValid = 737;

struct RecordHeaderFields {
  uint32_t magic;
  int32_t state;
  int32_t company;
  uint32_t archive;
  int32_t record_id;
  uint32_t detail_archive;
  uint32_t data_length;
  int32_t key_length;
  uint32_t scan_handle;
};

// Decodes hexadecimal text (either case; white space ignored) into bytes. Returns false, with a
// message in *error, on any other character or an odd number of digits.
bool DecodeHex(const std::string& text, std::vector<uint8_t>* bytes, std::string* error);
// Lower-case hexadecimal of `n` bytes, separated by spaces.
std::string HexBytes(const uint8_t* bytes, size_t n);

// Reads the header of a record buffer. False when fewer than 36 bytes are given.
bool ReadRecordHeader(const std::vector<uint8_t>& buffer, RecordHeaderFields* out);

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
