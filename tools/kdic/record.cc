/*
 * Turns the hexadecimal text of a record into JSON, and that JSON into lines for people. DecodeHex
 * gives the buffer; DecodeRecord reads its header, walks the archive's field table and converts
 * each element through the plug-in's field access. RecordText works from the JSON alone, so the
 * member names the two share must stay in step. Short buffers are accepted: fields they do not
 * fully cover are marked as missing.
 */
#include "kdic/record.h"

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <cstring>
#include <sstream>

#include "kdic/fieldwalk.h"
#include "kdic/schema.h"
#include "records/field_access.h"

namespace korva::kdic {

using json = nlohmann::ordered_json;

namespace {
// The header size as a size, for the buffer arithmetic below.
constexpr size_t kHeaderSize = kRecordHeaderSize;
}  // namespace

bool DecodeHex(const std::string& text, std::vector<uint8_t>* bytes, std::string* error) {
  bytes->clear();
  // Holds the first digit of a pair, or -1 between pairs. For "4F" it becomes 4, then 4 * 16 + 15
  // gives the byte 79. White space may even stand between the two digits.
  int high = -1;
  for (size_t i = 0; i < text.size(); ++i) {
    const unsigned char c = static_cast<unsigned char>(text[i]);
    if (std::isspace(c)) continue;
    // The position in the message counts from 1 and includes white space. Bytes decoded before the
    // bad character stay in *bytes.
    if (!std::isxdigit(c)) {
      *error = "not a hexadecimal digit at character " + std::to_string(i + 1);
      return false;
    }
    const int v = std::isdigit(c) ? c - '0' : std::tolower(c) - 'a' + 10;
    if (high < 0) {
      high = v;
    } else {
      bytes->push_back(static_cast<uint8_t>(high * 16 + v));
      high = -1;
    }
  }
  // A digit still waiting here has no partner, so the text had an odd number of them.
  if (high >= 0) {
    *error = "an odd number of hexadecimal digits";
    return false;
  }
  return true;
}

std::string HexBytes(const uint8_t* bytes, size_t n) {
  std::string s;
  // Room for a space, two digits and the terminating zero.
  char b[4];
  for (size_t i = 0; i < n; ++i) {
    std::snprintf(b, sizeof b, i == 0 ? "%02x" : " %02x", bytes[i]);
    s += b;
  }
  return s;
}

bool ReadRecordHeader(const std::vector<uint8_t>& buffer, RecordHeader* out) {
  // The size test must come first, because LoadRecordHeader is given a bare pointer and cannot
  // tell how many bytes follow it.
  if (buffer.size() < kHeaderSize) return false;
  *out = LoadRecordHeader(buffer.data());
  return true;
}

json DecodeRecord(const std::vector<uint8_t>& buffer, const uint8_t* table, size_t size) {
  json j;
  RecordHeader h;
  if (!ReadRecordHeader(buffer, &h)) {
    j["error"] = "shorter than the 36-byte header";
    return j;
  }
  // A foreign magic is shown as text or hexadecimal instead of ending the decoding, so a damaged
  // header can still be looked at. "valid" needs both the magic and the state to match.
  j["header"] = {{"magic", h.magic == kRecordMagic ? "fMex" : NameText(h.magic)},
                 {"state", h.state},
                 {"valid", h.magic == kRecordMagic && h.state == kRecordStateValid},
                 {"company", h.company},
                 {"archive", ArchiveCodeText(h.archive)},
                 {"record_id", h.record_id},
                 {"detail_archive", h.detail_archive},
                 {"data_length", h.data_length},
                 {"key_length", h.key_length},
                 {"scan_handle", h.scan_handle}};
  const size_t data = buffer.size() - kHeaderSize;
  // data_present is added just when the buffer and the header disagree about the length of the
  // data; RecordText prints its extra line by that member.
  if (data != h.data_length) {
    j["header"]["data_present"] = data;
  }
  std::vector<FieldItem> items;
  if (!WalkFields(table, size, &items)) {
    j["error"] = "the archive's field table does not check";
    return j;
  }
  j["fields"] = json::array();
  // The data as the plug-in would hold it: the table's record length, what the text lacks zero.
  FieldTableHeader table_header;
  // WalkFields has already checked the table, so its header can be read here without another
  // check.
  ReadFieldTableHeader(table, size, &table_header);
  std::vector<uint8_t> padded(table_header.record_length);
  std::copy(buffer.begin() + kHeaderSize,
            buffer.begin() + kHeaderSize + std::min(data, padded.size()), padded.begin());
  const FieldTableView view{table, size};
  for (const FieldItem& item : items) {
    const FieldDescriptor& d = item.descriptor;
    json f = {
        {"path", item.path}, {"type", d.Code()}, {"offset", item.offset}, {"size", d.element_size}};
    // Testing the offset first keeps the subtraction from wrapping below zero. With 10 data bytes,
    // an element of 4 bytes at offset 8 needs more than the 2 left, so it is missing although
    // partly there. Without this test the zero padding would be shown as its value.
    if (item.offset > data || d.element_size > data - item.offset) {
      f["missing"] = true;
      j["fields"].push_back(f);
      continue;
    }
    // The value as the field access of the plug-in reads it.
    char text[kFieldBufferSize + 1];
    // Goes in as the size of the buffer and comes back as the length of the text, which is then
    // capped at kFieldBufferSize.
    int32_t length = sizeof text;
    if (GetFieldValue(view, padded.data(), item.element_path, text, &length) != 0) {
      f["refused"] = true;
    } else {
      f["value"] =
          std::string(text, static_cast<size_t>(std::min<int32_t>(length, kFieldBufferSize)));
    }
    // The raw bytes are given for refused fields too, so an element without a text value can still
    // be inspected.
    f["hex"] = HexBytes(padded.data() + item.offset, d.element_size);
    j["fields"].push_back(f);
  }
  return j;
}

std::string RecordText(const json& record) {
  std::ostringstream s;
  if (record.contains("header")) {
    const json& h = record["header"];
    s << "magic " << h["magic"].get<std::string>() << ", state " << h["state"].get<int>()
      << (h["valid"].get<bool>() ? " (valid)" : " (not valid)") << ", company "
      << h["company"].get<int>() << ", archive " << h["archive"].get<std::string>()
      << ", record id " << h["record_id"].get<int>() << "\n"
      << "detail archive " << h["detail_archive"].get<uint32_t>() << ", data length "
      << h["data_length"].get<uint32_t>() << ", key length " << h["key_length"].get<int>()
      << ", scan handle " << h["scan_handle"].get<uint32_t>() << "\n";
    if (h.contains("data_present")) {
      s << "(the text holds " << h["data_present"].get<size_t>() << " data bytes)\n";
    }
  }
  if (record.contains("fields")) {
    for (const json& f : record["fields"]) {
      char head[96];
      std::snprintf(head, sizeof head, "%-20s %5d +%-4d ", f["path"].get<std::string>().c_str(),
                    f["offset"].get<int>(), f["size"].get<int>());
      s << head;
      // "missing" and "refused" are present just when true, hence the default of false. A missing
      // element has neither value nor hex, so it must leave the loop before those are read.
      if (f.value("missing", false)) {
        s << "(beyond the data)\n";
        continue;
      }
      if (f.value("refused", false)) {
        s << "(not convertible)";
      } else {
        s << "\"" << f["value"].get<std::string>() << "\"";
      }
      s << "  " << f["hex"].get<std::string>() << "\n";
    }
  }
  // Comes last because a record with a bad field table still has a header to show above the error.
  if (record.contains("error")) s << "error: " << record["error"].get<std::string>() << "\n";
  return s.str();
}

}  // namespace korva::kdic
