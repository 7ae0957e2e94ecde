/*
 * Decodes resources in two stages: bytes to JSON, then JSON to text. DecodeFile passes each
 * resource to DecodeResource, which picks a decoder by resource type and, for archive resources,
 * by the kind of file. A decoder adds members in reading order and, when a check fails, sets
 * "error" and returns what it has. FileText works from the JSON alone, so it tests which members
 * are present to learn how far decoding got.
 */
#include "kdic/decode.h"

#include <sstream>

#include "dictionary/layout.h"
#include "kdic/fieldwalk.h"
#include "kdic/schema.h"
#include "korva/status.h"

namespace korva::kdic {
namespace {

using json = nlohmann::ordered_json;

// Returns nullptr for a code without a name here; the JSON then has no "type_name" and the text
// shows the number.
const char* TypeName(uint16_t code) {
  switch (code) {
    case 0:
      return "text";
    case 3:
      return "int";
    case 5:
      return "date";
    case 7:
      return "time";
    case 8:
      return "text8";
    case 9:
      return "int9";
    case 11:
      return "decimal";
    default:
      return nullptr;
  }
}

// Each inner pair starts with a string, so the JSON library builds an object, and ordered_json
// keeps the members in this order.
json Segment(const KeySegment& s) {
  return {{"offset", s.offset}, {"length", s.length}, {"type", s.type}};
}

// A group gets an empty "members" array for DecodeFieldTable to fill, and no "type", because its
// code is a member count.
json Descriptor(const FieldDescriptor& d) {
  json j = {{"name", NameText(d.name)}};
  if (d.IsGroup()) {
    j["group"] = true;
    j["members"] = json::array();
  } else {
    j["type"] = d.Code();
    if (const char* name = TypeName(d.Code())) j["type_name"] = name;
  }
  j["size"] = d.element_size;
  j["offset"] = d.offset;
  j["count"] = d.element_count;
  return j;
}

// Reads the source form: dbfe header, record image, key info. The header values are stored before
// they are checked, so a resource with bad sizes still shows them.
json SourceFdic(const Resource& r) {
  json j;
  Dbfe dbfe;
  if (!ReadDbfe(r.data.data(), r.data.size(), &dbfe)) {
    j["error"] = "shorter than its 116-byte dbfe header";
    return j;
  }
  j["code"] = ArchiveCodeText(dbfe.code);
  j["flags"] = dbfe.flags;
  j["has_keys"] = dbfe.HasKeys();
  j["description"] = dbfe.description;
  j["record_length"] = dbfe.record_length;
  j["size_image"] = dbfe.size_image;
  j["size_key_info"] = dbfe.size_key_info;
  j["size_key_data"] = dbfe.size_key_data;
  // Cannot wrap below zero, as ReadDbfe has already refused data shorter than the header.
  const size_t rest = r.data.size() - kDbfeSize;
  // Subtracts instead of adding the two sizes, whose 32-bit sum could wrap. With 100 bytes left
  // and an image of 80, key info of 30 fails against the remaining 20. The first test guards the
  // subtraction in the second.
  if (dbfe.size_image > rest || dbfe.size_key_info > rest - dbfe.size_image) {
    j["error"] = "sizeimage and sizekeyinfo point outside the resource";
    return j;
  }
  // Leaves "keys" out altogether, so the text form prints no key lines.
  if (!dbfe.HasKeys()) return j;
  const uint8_t* info = r.data.data() + kDbfeSize + dbfe.size_image;
  uint16_t count;
  if (!ReadKeyInfoCount(info, dbfe.size_key_info, &count)) {
    j["error"] = "key info shorter than its 4-byte head";
    return j;
  }
  j["keys"] = json::array();
  size_t at = kKeyInfoHeaderSize;
  for (uint16_t k = 0; k < count; ++k) {
    SourceKey key;
    // Keys vary in length, so the start of one is known only from the key before it. A bad key
    // therefore ends the loop, and those already read stay in the result.
    if (!ReadSourceKey(info, dbfe.size_key_info, at, &key)) {
      j["error"] = "key " + std::to_string(k + 1) + " runs past the key info";
      return j;
    }
    json segments = json::array();
    for (uint16_t s = 0; s < key.segment_count; ++s) {
      // ReadSourceSegment is given no size; it is reached only once ReadSourceKey has accepted the
      // key.
      segments.push_back(Segment(ReadSourceSegment(info, key, s)));
    }
    j["keys"].push_back({{"id", key.id}, {"length", key.length}, {"segments", segments}});
    // Steps to the byte after the last segment. In the form compile.cc writes, a first key at 4
    // has its segments at 16, and with two of them the next key starts at 28.
    at = key.segments + kKeySegmentSize * key.segment_count;
  }
  return j;
}

// Reads the built form: a key index followed by the field table. Keys are decoded before the
// overall check, so they are shown even when the header's sizes are wrong.
json DictionaryFdic(const Resource& r) {
  json j;
  const uint8_t* b = r.data.data();
  const size_t size = r.data.size();
  KeyIndexHeader h;
  if (!ReadKeyIndexHeader(b, size, &h)) {
    j["error"] = "shorter than its 16-byte KeyIndex header";
    return j;
  }
  j["total_size"] = h.total_size;
  j["key_index_size"] = h.key_index_size;
  j["field_table_size"] = h.field_table_size;
  j["keys"] = json::array();
  // Keys are numbered from 1. The second bound keeps a damaged count from running the loop past
  // 65535.
  for (uint32_t k = 1; k <= h.key_count && k <= 0xFFFF; ++k) {
    KeyEntryInfo e;
    if (FindKeyEntry(b, size, static_cast<int32_t>(k), &e) != kStatusOk) {
      j["error"] = "key " + std::to_string(k) + " runs past the KeyIndex";
      return j;
    }
    json segments = json::array();
    for (uint16_t s = 0; s < e.segment_count; ++s) {
      KeySegment seg;
      ReadKeySegment(b, size, e, s, &seg);
      segments.push_back(Segment(seg));
    }
    // The status of the next call is not looked at; -1 is what appears if it leaves the type
    // unset.
    int32_t type = -1;
    KeyInfoFromBytes(b, size, static_cast<int32_t>(k), &type);
    j["keys"].push_back(
        {{"id", e.id}, {"length", e.length}, {"key_type", type}, {"segments", segments}});
  }
  if (CheckArchiveDictionary(b, size) != kStatusOk) {
    j["error"] = "the sizes of the KeyIndex header disagree with the resource";
    // The table's stated size cannot be relied on here, so if the key index ends at a plausible
    // place, all the rest is offered as the table: 200 bytes with an index of 120 leave 80.
    // DecodeFieldTable then does its own checks.
    if (h.key_index_size >= kKeyIndexHeaderSize && h.key_index_size < size) {
      j["field_table"] = DecodeFieldTable(b + h.key_index_size, size - h.key_index_size);
    }
    return j;
  }
  j["field_table"] = DecodeFieldTable(b + h.key_index_size, h.field_table_size);
  return j;
}

json DbNames(const Resource& r) {
  json j;
  uint16_t count;
  // Fails unless all announced codes are there, so the reads in the loop need no test of their
  // own.
  if (!ReadDbNamesCount(r.data.data(), r.data.size(), &count)) {
    j["error"] = "shorter than the codes its count announces";
    return j;
  }
  j["archives"] = json::array();
  for (uint16_t i = 0; i < count; ++i) {
    uint32_t code;
    ReadDbName(r.data.data(), r.data.size(), i, &code);
    j["archives"].push_back(ArchiveCodeText(code));
  }
  return j;
}

// Serves both forms of key. "key_type" is set for the built dictionary alone, hence the test.
// Segments print as offset:length:type, and the number shown is the position from 1.
void KeysText(std::ostringstream& s, const json& keys) {
  int n = 0;
  for (const json& k : keys) {
    s << "  key " << ++n << ": id " << k["id"].get<uint32_t>() << ", length "
      << k["length"].get<int>();
    if (k.contains("key_type")) s << ", type " << k["key_type"].get<int>();
    s << ", segments";
    for (const json& seg : k["segments"]) {
      s << " " << seg["offset"].get<int>() << ":" << seg["length"].get<int>() << ":"
        << seg["type"].get<int>();
    }
    s << "\n";
  }
}

void FieldText(std::ostringstream& s, const json& f, const std::string& indent) {
  char line[160];
  // value() gives false when "group" is absent, as it is for plain fields.
  if (f.value("group", false)) {
    std::snprintf(line, sizeof line, "%sgroup %-4s         size %5d  offset %5d  count %d\n",
                  indent.c_str(), f["name"].get<std::string>().c_str(), f["size"].get<int>(),
                  f["offset"].get<int>(), f["count"].get<int>());
    s << line;
    // The recursion goes one level deep, because DecodeFieldTable nests only plain fields under a
    // group.
    for (const json& m : f["members"]) FieldText(s, m, indent + "  ");
    return;
  }
  const std::string type = f.contains("type_name") ? f["type_name"].get<std::string>()
                                                   : std::to_string(f["type"].get<int>());
  std::snprintf(line, sizeof line, "%sfield %-4s %-7s size %5d  offset %5d  count %d\n",
                indent.c_str(), f["name"].get<std::string>().c_str(), type.c_str(),
                f["size"].get<int>(), f["offset"].get<int>(), f["count"].get<int>());
  s << line;
}

// Each part is tested by itself: a table with a short header has just an error, while one that
// breaks off later has a header, some fields and an error.
void TableText(std::ostringstream& s, const json& t) {
  if (t.contains("record_length")) {
    s << "  record length " << t["record_length"].get<int>() << ", " << t["descriptors"].get<int>()
      << " descriptors\n";
  }
  if (t.contains("fields")) {
    for (const json& f : t["fields"]) FieldText(s, f, "  ");
  }
  if (t.contains("error")) s << "  error: " << t["error"].get<std::string>() << "\n";
}

}  // namespace

const char* FileKindName(FileKind kind) {
  switch (kind) {
    case FileKind::kDictionary:
      return "dictionary";
    case FileKind::kDataSource:
      return "data dictionary source";
    case FileKind::kProgramSource:
      return "program dictionary source";
    case FileKind::kOther:
      // Leaves the switch for the return below, which also catches a value outside the
      // enumeration.
      break;
  }
  return "resource file";
}

FileKind GuessKind(bool big_endian, const std::vector<Resource>& resources) {
  // Byte order decides first; the types in a big-endian file are not looked at, so even an empty
  // one counts as a data source.
  if (big_endian) return FileKind::kDataSource;
  bool fdic = false, ozrc = false, names = false;
  for (const Resource& r : resources) {
    fdic |= r.type == kArchiveDictionaryType;
    ozrc |= r.type == kFieldTableType;
    names |= r.type == kDbNamesType;
  }
  // Tested before the field tables, since a dictionary may hold those as resources too.
  if (fdic || names) return FileKind::kDictionary;
  if (ozrc) return FileKind::kProgramSource;
  return FileKind::kOther;
}

// Turns the flat descriptor list into a nested one. A group with code 2 followed by A, B and C
// takes A and B as members and leaves C at the top level.
json DecodeFieldTable(const uint8_t* table, size_t size) {
  json j;
  FieldTableHeader h;
  if (!ReadFieldTableHeader(table, size, &h)) {
    j["error"] = "shorter than its 12-byte header";
    return j;
  }
  j["record_length"] = h.record_length;
  j["descriptors"] = h.count;
  j["fields"] = json::array();
  // Points into the "fields" array, which may move its elements when it grows. That is sound
  // because members go into the group's own array, and the pointer is reset after each push to
  // "fields".
  json* group = nullptr;
  uint32_t members_left = 0;
  for (uint32_t i = 0; i < h.count; ++i) {
    FieldDescriptor d;
    if (!ReadFieldDescriptor(table, size, i, &d)) {
      j["error"] = "descriptor " + std::to_string(i + 1) + " lies past the table";
      return j;
    }
    // A group descriptor found while members are still due ends the current group early and starts
    // a new one at the top level.
    if (members_left > 0 && !d.IsGroup()) {
      (*group)["members"].push_back(Descriptor(d));
      --members_left;
      continue;
    }
    j["fields"].push_back(Descriptor(d));
    group = nullptr;
    members_left = 0;
    if (d.IsGroup()) {
      group = &j["fields"].back();
      members_left = d.Code();
    }
  }
  // Runs last so that an unsound table is still listed in full beside its error.
  if (CheckFieldTable(table, size) != kStatusOk) {
    j["error"] = "a field lies outside the record or a group outside the table";
  }
  return j;
}

json DecodeResource(FileKind kind, const Resource& r) {
  json j = {{"type", NameText(r.type)}, {"size", r.data.size()}};
  // Ids become text for the two types whose ids are character codes and stay numbers otherwise;
  // FileText tests for a string to print either.
  if (r.type == kFieldTableType) {
    j["id"] = NameText(r.id);
  } else if (r.type == kArchiveDictionaryType) {
    j["id"] = ArchiveCodeText(r.id);
  } else {
    j["id"] = r.id;
  }
  // The same resource type has two layouts, and only the kind of file tells them apart. Any kind
  // but the data source is read as the built form.
  if (r.type == kArchiveDictionaryType && kind == FileKind::kDataSource) {
    j["source"] = SourceFdic(r);
  } else if (r.type == kArchiveDictionaryType) {
    j["archive"] = DictionaryFdic(r);
  } else if (r.type == kFieldTableType) {
    j["field_table"] = DecodeFieldTable(r.data.data(), r.data.size());
  } else if (r.type == kDbNamesType) {
    j["dbnames"] = DbNames(r);
  }
  // A type with no decoder keeps just its type, size and id.
  return j;
}

json DecodeFile(const std::string& name, FileKind kind, const std::vector<Resource>& resources) {
  json j = {{"file", name}, {"kind", FileKindName(kind)}, {"resources", json::array()}};
  for (const Resource& r : resources) j["resources"].push_back(DecodeResource(kind, r));
  return j;
}

// Expects the result of DecodeFile. Indexing a const json with an absent key is undefined, so
// optional members are tested with contains first.
std::string FileText(const json& file) {
  std::ostringstream s;
  s << file["file"].get<std::string>() << ": " << file["kind"].get<std::string>() << ", "
    << file["resources"].size() << " resources\n";
  for (const json& r : file["resources"]) {
    s << "\n'" << r["type"].get<std::string>() << "' ";
    if (r["id"].is_string()) {
      s << "'" << r["id"].get<std::string>() << "'";
    } else {
      s << r["id"].get<uint32_t>();
    }
    s << ": " << r["size"].get<size_t>() << " bytes\n";
    if (r.contains("source")) {
      const json& src = r["source"];
      // SourceFdic sets the header members together, so the description stands for all of them.
      if (src.contains("description")) {
        // std::hex stays in force on the stream, so std::dec must come before the next number.
        s << "  \"" << src["description"].get<std::string>() << "\", flags 0x" << std::hex
          << src["flags"].get<int>() << std::dec << ", record length "
          << src["record_length"].get<uint32_t>() << ", sizeimage "
          << src["size_image"].get<uint32_t>() << ", sizekeyinfo "
          << src["size_key_info"].get<uint32_t>() << ", sizekeydata "
          << src["size_key_data"].get<uint32_t>() << "\n";
      }
      if (src.contains("keys")) KeysText(s, src["keys"]);
      if (src.contains("error")) s << "  error: " << src["error"].get<std::string>() << "\n";
    } else if (r.contains("archive")) {
      const json& a = r["archive"];
      // When this size is present, so are "field_table_size" and "keys", which are set right after
      // it.
      if (a.contains("key_index_size")) {
        s << "  key index " << a["key_index_size"].get<uint32_t>() << " bytes, " << a["keys"].size()
          << " keys; field table " << a["field_table_size"].get<uint32_t>() << " bytes\n";
        KeysText(s, a["keys"]);
      }
      if (a.contains("field_table")) TableText(s, a["field_table"]);
      if (a.contains("error")) s << "  error: " << a["error"].get<std::string>() << "\n";
    } else if (r.contains("field_table")) {
      TableText(s, r["field_table"]);
    } else if (r.contains("dbnames")) {
      const json& n = r["dbnames"];
      if (n.contains("archives")) {
        s << "  " << n["archives"].size() << " archives:";
        for (const json& c : n["archives"]) s << " " << c.get<std::string>();
        s << "\n";
      }
      if (n.contains("error")) s << "  error: " << n["error"].get<std::string>() << "\n";
    }
  }
  return s.str();
}

}  // namespace korva::kdic
