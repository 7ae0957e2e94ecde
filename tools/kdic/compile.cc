/*
 * Turns each archive of a parsed schema into a field table and a big-endian source resource.
 * CompileSchema hands every archive with a code not seen before to one Compiler, which runs three
 * steps in a fixed order: the layout places the fields, the keys are resolved against that layout,
 * and the bytes are written from both. All steps append to one shared error list, and success
 * means that the list did not grow. An error ends the work on its archive at the end of the step,
 * but the remaining archives are still compiled, so one run reports problems from several of them.
 */
#include "kdic/compile.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <map>
#include <set>
#include <sstream>

#include "dictionary/compose.h"
#include "korva/status.h"
#include "records/field_access.h"

namespace korva::kdic {
namespace {

// Appends the high byte first whatever the byte order of the host: 0x1234 becomes 12 34.
void StoreBE16(std::vector<uint8_t>& v, uint16_t x) {
  v.push_back(static_cast<uint8_t>(x >> 8));
  v.push_back(static_cast<uint8_t>(x));
}
void StoreBE32(std::vector<uint8_t>& v, uint32_t x) {
  StoreBE16(v, static_cast<uint16_t>(x >> 16));
  StoreBE16(v, static_cast<uint16_t>(x));
}

// The name must hold four characters, since indices 0 to 3 are read directly.
uint32_t NameCode(const std::string& name) {
  return FourCharCode(name[0], name[1], name[2], name[3]);
}

// Compiles archives one at a time. It keeps a reference to the schema and a pointer to the error
// list, so both must outlive it. The only state carried between calls is the current archive,
// which Error uses for its prefix.
class Compiler {
 public:
  Compiler(const Schema& schema, std::vector<std::string>* errors)
      : schema_(schema), errors_(errors) {}

  // Compares the error count after each step with the count at entry, so messages already in the
  // list do not matter. Keys needs the descriptors and record length that Layout sets, and
  // Resources narrows counts to 16 bits on the strength of the checks in both.
  bool Archive(const SchemaArchive& a, CompiledArchive* out) {
    archive_ = &a;
    const size_t before = errors_->size();
    out->code = a.code;
    out->description = a.description;
    Layout(a, out);
    if (errors_->size() != before) return false;
    Keys(a, out);
    if (errors_->size() != before) return false;
    Resources(a, out);
    return errors_->size() == before;
  }

  void Error(int line, const std::string& field, const std::string& what) {
    std::ostringstream s;
    s << schema_.file << ":" << line << ": ";
    // No archive is set until Archive or set_archive has run; the prefix is then just file and
    // line.
    if (archive_ != nullptr) s << "archive '" << archive_->code_text << "', ";
    if (!field.empty()) s << "field '" << field << "': ";
    s << what;
    errors_->push_back(s.str());
  }

  // Lets CompileSchema name an archive in errors it raises itself, outside Archive.
  void set_archive(const SchemaArchive* a) { archive_ = a; }

 private:
  // Checks that `value` fits 16 bits; names it in the error.
  bool Fits16(const SchemaField& f, const char* what, uint64_t value) {
    // The value arrives as 64 bits so that it is tested before any cast could cut it down.
    if (value <= 0xFFFF) return true;
    Error(f.line, f.name, std::string(what) + " " + std::to_string(value) + " exceeds 65535");
    return false;
  }

  // The cursor is the end of the field last placed and the default offset of the next; the extent
  // is the furthest end so far. They differ when a schema offset steps back: after 4 bytes at 0
  // and three elements of 2 bytes, both are 10; a field of 8 bytes at offset 0 then sets the
  // cursor to 8 and leaves the extent at 10.
  void Layout(const SchemaArchive& a, CompiledArchive* out) {
    uint64_t cursor = 0, extent = 0;
    std::set<std::string> top_names;     // names reachable from the top level
    std::set<std::string> member_names;  // names of members of earlier groups
    const SchemaField* widest = nullptr;
    for (const SchemaField& f : a.fields) {
      // Lookup by name takes the first match in table order, so a later top-level field with a
      // used name would be unreachable. Both cases report and go on, so that the field's other
      // errors show too.
      if (top_names.count(f.name) != 0) {
        Error(f.line, f.name, "a second field of this name (only the first would be found)");
      } else if (member_names.count(f.name) != 0) {
        Error(f.line, f.name,
              "a member of an earlier group has this name (it would be found first)");
      }
      top_names.insert(f.name);
      const uint64_t offset = f.offset ? *f.offset : cursor;
      // Skipping a field leaves the cursor where it was. The offsets that follow may then be off,
      // but the error already keeps the archive from being written.
      if (!Fits16(f, "offset", offset) || !Fits16(f, "element count", f.count)) continue;
      // Counts 0 and 1 both take the room of one element; the descriptor still stores the count as
      // given.
      const uint64_t elements = f.count < 2 ? 1 : f.count;
      if (!f.is_group) {
        // A plain field must come with an element size; a group may leave it out and take it from
        // its members.
        if (!Fits16(f, "element size", *f.element_size)) continue;
        out->fields.push_back({NameCode(f.name), f.type, static_cast<uint16_t>(*f.element_size),
                               static_cast<uint16_t>(offset), static_cast<uint16_t>(f.count)});
        cursor = offset + *f.element_size * elements;
      } else {
        // A group's type word holds its member count beside the group bit, so the count must fit
        // the mask.
        if (f.members.size() > kFieldTypeMask) {
          Error(f.line, f.name, "more than 16383 members");
          continue;
        }
        // Reserves the group's slot ahead of its members, as its size and member count are known
        // only after them. An index is kept because the push_back calls below may move the
        // vector's storage.
        const size_t group_index = out->fields.size();
        out->fields.push_back({});
        uint64_t inner = 0, inner_extent = 0;
        std::set<std::string> names;
        for (const SchemaField& m : f.members) {
          if (!names.insert(m.name).second) {
            Error(m.line, m.name, "a second member of this name in group '" + f.name + "'");
          }
          member_names.insert(m.name);
          // Member offsets count from the start of the group, while the descriptor stores them
          // from the start of the record: a member at 4 in a group at 10 is stored as 14.
          const uint64_t at = m.offset ? *m.offset : inner;
          const uint64_t m_elements = m.count < 2 ? 1 : m.count;
          if (!Fits16(m, "offset", offset + at) || !Fits16(m, "element count", m.count) ||
              !Fits16(m, "element size", *m.element_size)) {
            continue;
          }
          out->fields.push_back({NameCode(m.name), m.type, static_cast<uint16_t>(*m.element_size),
                                 static_cast<uint16_t>(offset + at),
                                 static_cast<uint16_t>(m.count)});
          inner = at + *m.element_size * m_elements;
          inner_extent = std::max(inner_extent, inner);
        }
        uint64_t size = inner_extent;
        // A stated size may exceed what the members need, which leaves padding at the end of each
        // element; a smaller one is an error.
        if (f.element_size) {
          if (*f.element_size < inner_extent) {
            Error(f.line, f.name,
                  "size=" + std::to_string(*f.element_size) + " is smaller than its members (" +
                      std::to_string(inner_extent) + " bytes)");
          }
          size = *f.element_size;
        }
        if (!Fits16(f, "element size", size)) continue;
        // The member count is what was pushed after the reserved slot: with the group at index 2
        // and three members the vector holds 6, and 6 - 2 - 1 = 3.
        out->fields[group_index] = {
            NameCode(f.name),
            static_cast<uint16_t>(kFieldGroupBit | (out->fields.size() - group_index - 1)),
            static_cast<uint16_t>(size), static_cast<uint16_t>(offset),
            static_cast<uint16_t>(f.count)};
        // The members are described once, but the space repeats per element: size 6, count 3 at
        // offset 10 moves the cursor to 28.
        cursor = offset + size * elements;
      }
      // Remembers the field that reaches furthest, to be named if the record is too short. On a
      // tie the first one stays.
      if (cursor > extent) {
        extent = cursor;
        widest = &f;
      }
    }
    if (out->fields.size() > 0xFFFF) {
      Error(a.line, "", "more than 65535 field descriptors");
      return;
    }
    if (a.record_length) {
      if (*a.record_length > 0xFFFF) {
        Error(a.line, "", "record length " + std::to_string(*a.record_length) + " exceeds 65535");
        return;
      }
      // An extent above a length means that it is above 0, so widest is set here and in the branch
      // below. A stated length greater than the extent is accepted.
      if (*a.record_length < extent) {
        Error(widest->line, widest->name,
              "ends at byte " + std::to_string(extent) + ", beyond the record length " +
                  std::to_string(*a.record_length));
        return;
      }
      out->record_length = static_cast<uint16_t>(*a.record_length);
    } else {
      if (extent > 0xFFFF) {
        Error(widest->line, widest->name,
              "ends at byte " + std::to_string(extent) + ", beyond the largest record (65535)");
        return;
      }
      out->record_length = static_cast<uint16_t>(extent);
    }
  }

  // The descriptor named `name` that a key segment refers to, or nullptr.
  static const FieldDescriptor* Named(const CompiledArchive& c, const std::string& name) {
    // Group members are in the same flat list, so a key can name them too. The pointer stays valid
    // as long as the list of fields is unchanged.
    for (const FieldDescriptor& d : c.fields) {
      if (d.name == NameCode(name)) return &d;
    }
    return nullptr;
  }

  void Keys(const SchemaArchive& a, CompiledArchive* out) {
    uint32_t number = 0;
    for (const SchemaKey& k : a.keys) {
      ++number;
      // The default id is the key's position from 1, and keys with an id of their own are counted
      // too: a second key without one gets 2. Messages use the position, not the id.
      CompiledKey key{k.id ? *k.id : number, 0, {}};
      uint64_t sum = 0;
      for (const SchemaSegment& s : k.segments) {
        KeySegment seg;
        if (!s.field.empty()) {
          const FieldDescriptor* d = Named(*out, s.field);
          if (d == nullptr) {
            Error(k.line, s.field, "key " + std::to_string(number) + " names no such field");
            continue;
          }
          // A group's type word gives a member count, not a type code that a segment could carry.
          if (d->IsGroup()) {
            Error(k.line, s.field, "key " + std::to_string(number) + " names a group");
            continue;
          }
          // The segment spans all elements of the field: 3 elements of 4 bytes make 12.
          const uint64_t length = uint64_t{d->element_size} * d->Elements();
          if (length > 0xFFFF) {
            Error(k.line, s.field, "too long for a key segment");
            continue;
          }
          seg = {d->offset, static_cast<uint16_t>(length), d->Code()};
        } else {
          // A segment without a field name gives its own offset, length and type, which are still
          // wide numbers here and must be tested before the casts.
          if (s.offset > 0xFFFF || s.length > 0xFFFF || s.type > 0xFFFF) {
            Error(k.line, "", "key " + std::to_string(number) + ": a segment number exceeds 65535");
            continue;
          }
          seg = {static_cast<uint16_t>(s.offset), static_cast<uint16_t>(s.length),
                 static_cast<uint16_t>(s.type)};
        }
        // The sum is taken in 64 bits; in 16 bits, 65535 + 2 would wrap to 1 and pass.
        if (uint64_t{seg.offset} + seg.length > out->record_length) {
          Error(k.line, s.field,
                "key " + std::to_string(number) + ": segment ends beyond the record length " +
                    std::to_string(out->record_length));
          continue;
        }
        sum += seg.length;
        key.segments.push_back(seg);
      }
      // A stated key length wins over the sum of the segments and is not compared with it. A key
      // with neither a length nor segments comes to 0 and is refused.
      const uint64_t length = k.length ? *k.length : sum;
      if (length == 0 || length > 0xFFFF) {
        Error(k.line, "",
              "key " + std::to_string(number) + ": length " + std::to_string(length) +
                  " is not 1 to 65535");
        continue;
      }
      key.length = static_cast<uint16_t>(length);
      out->keys.push_back(key);
    }
    if (a.keys.size() > 0xFFFF) Error(a.line, "", "more than 65535 keys");
  }

  void Resources(const SchemaArchive& a, CompiledArchive* out) {
    // FieldTable.
    out->field_table.assign(FieldTableSize(static_cast<uint16_t>(out->fields.size())), 0);
    // The table is already sized for all descriptors and zeroed; the header and then each
    // descriptor are written in place.
    WriteFieldTableHeader(out->field_table.data(),
                          {static_cast<uint16_t>(out->fields.size()), out->record_length});
    for (size_t i = 0; i < out->fields.size(); ++i) {
      WriteFieldDescriptor(out->field_table.data(), static_cast<uint32_t>(i), out->fields[i]);
    }
    if (CheckFieldTable(out->field_table.data(), out->field_table.size()) != kStatusOk) {
      Error(a.line, "", "the field table does not check (a field outside the record)");
      return;
    }
    // Key info.
    std::vector<uint8_t> key_info;
    // Adds up the room the keys will need in the built dictionary, whose entries are sized by
    // KeyEntrySize, not the size of the key info written below.
    size_t key_index = kKeyIndexHeaderSize;
    // Without keys the key info stays empty, without even a count, and the flag below is left
    // clear to match.
    if (!out->keys.empty()) {
      StoreBE16(key_info, static_cast<uint16_t>(out->keys.size()));
      StoreBE16(key_info, 0);
      for (const CompiledKey& k : out->keys) {
        // Each key takes 12 bytes and then 6 per segment. With the 4-byte head, one key of two
        // segments makes 4 + 12 + 12 = 28 bytes.
        StoreBE16(key_info, static_cast<uint16_t>(k.segments.size()));
        StoreBE16(key_info, 0);
        StoreBE16(key_info, 0);
        StoreBE32(key_info, k.id);
        StoreBE16(key_info, k.length);
        for (const KeySegment& s : k.segments) {
          StoreBE16(key_info, s.offset);
          StoreBE16(key_info, s.length);
          StoreBE16(key_info, s.type);
        }
        key_index += KeyEntrySize(static_cast<uint16_t>(k.segments.size()));
      }
    }
    if (key_index > kKeyIndexAreaSize) {
      Error(a.line, "",
            "its keys take " + std::to_string(key_index) +
                " bytes in the dictionary; the build takes at most " +
                std::to_string(kKeyIndexAreaSize));
      return;
    }
    // The limit covers what follows the dbfe header; the header itself is not counted.
    const size_t remainder = out->record_length + key_info.size();
    if (remainder > kSourceRemainderSize) {
      Error(a.line, "",
            "the record image and key info take " + std::to_string(remainder) +
                " bytes; the build takes at most " + std::to_string(kSourceRemainderSize));
      return;
    }
    Dbfe dbfe{};
    dbfe.code = a.code;
    dbfe.flags = out->keys.empty() ? 0 : kDbfeHasKeys;
    dbfe.record_length = out->record_length;
    dbfe.key_count = static_cast<uint32_t>(out->keys.size());
    dbfe.field_count = static_cast<uint32_t>(out->fields.size());
    dbfe.size_image = out->record_length;
    dbfe.size_key_info = static_cast<uint32_t>(key_info.size());
    dbfe.size_key_data = 0;
    // snprintf cuts a description that is too long for the array and still ends it with a zero
    // byte.
    std::snprintf(dbfe.description, sizeof dbfe.description, "%s", a.description.c_str());
    out->source.assign(kDbfeSize, 0);
    WriteDbfe(out->source.data(), dbfe);
    // Header, image, key info is the order a reader relies on: it finds the key info by adding
    // size_image to the header size. The image is made from the field table, so that must be
    // complete by now.
    const std::vector<uint8_t> image = EmptyRecord(out->record_length, out->field_table);
    out->source.insert(out->source.end(), image.begin(), image.end());
    out->source.insert(out->source.end(), key_info.begin(), key_info.end());
  }

  const Schema& schema_;
  std::vector<std::string>* errors_;
  const SchemaArchive* archive_ = nullptr;
};

}  // namespace

// initRecordFields is given no buffer size, so record_length must match the one in the table's
// header.
std::vector<uint8_t> EmptyRecord(uint16_t record_length, const std::vector<uint8_t>& field_table) {
  std::vector<uint8_t> r(record_length, 0);
  initRecordFields(FieldTableView{field_table.data(), field_table.size()}, r.data());
  return r;
}

// The list may already hold messages. On failure *out can still contain the archives that
// compiled, so callers must go by the return value.
bool CompileSchema(const Schema& schema, CompiledSources* out, std::vector<std::string>* errors) {
  const size_t before = errors->size();
  *out = CompiledSources{};
  Compiler compiler(schema, errors);
  if (schema.archives.size() > kArchiveListCapacity) {
    // The archive at this index is the first one over the limit, so the message points at it.
    compiler.set_archive(&schema.archives[kArchiveListCapacity]);
    compiler.Error(schema.archives[kArchiveListCapacity].line, "",
                   "more than " + std::to_string(kArchiveListCapacity) +
                       " archives; the build takes at most that many");
  }
  std::map<uint32_t, const SchemaArchive*> codes;
  std::map<uint32_t, size_t> tables;  // 'ozrc' id -> index in program_source
  std::map<uint32_t, uint32_t> table_owner;
  for (const SchemaArchive& a : schema.archives) {
    compiler.set_archive(&a);
    // emplace leaves the first entry in place, which gives the line to quote; the duplicate is not
    // compiled.
    if (!codes.emplace(a.code, &a).second) {
      compiler.Error(a.line, "",
                     "archive code already used at line " + std::to_string(codes[a.code]->line));
      continue;
    }
    CompiledArchive c;
    if (!compiler.Archive(a, &c)) continue;
    out->data_source.push_back({c.code, c.source});
    // Different archives can map to the same table id. The first supplies the resource and later
    // ones must match it byte for byte; since the header is compared too, equal fields with
    // another record length also clash.
    const uint32_t id = FieldTableIdForArchive(c.code);
    const auto found = tables.find(id);
    if (found == tables.end()) {
      tables[id] = out->program_source.size();
      table_owner[id] = c.code;
      out->program_source.push_back({id, c.field_table});
    } else if (out->program_source[found->second].data != c.field_table) {
      compiler.Error(a.line, "",
                     "shares the field table id '" + ArchiveCodeText(id) + "' with archive '" +
                         ArchiveCodeText(table_owner[id]) +
                         "' but its fields differ (archives ending in the same two characters "
                         "share one field table)");
    }
    // The move comes last because the code, source and table of c are read above.
    out->archives.push_back(std::move(c));
  }
  return errors->size() == before;
}

}  // namespace korva::kdic
