/*
 * Checks the image of a resource file held in memory and collects what is inconsistent as lines of
 * text in a report. The byte order is settled first from the opening four bytes, and all later
 * decoding depends on it. CheckImage then walks the records by their lengths, looks up the map the
 * first record points to, compares the map's entries with the records found, and finally looks for
 * records the map leaves out. Each stage uses what the one before collected, so their order
 * matters. A file that is too short, lacks the opening mark or is cut off at its map is unusable;
 * other findings leave it checkable.
 */
#include "rsrc/check.h"

#include <cstdarg>
#include <cstdio>
#include <map>
#include <set>
#include <utility>

#include "resources/resfile_format.h"
#include "rsrc/codes.h"

namespace korva::rsrc {
namespace {

// A header does not hold its own position, so the offset is kept beside it for the comparison with
// the map.
struct Record {
  uint32_t offset;
  SRHeader header;
};

std::string Name(uint32_t type, uint32_t id) {
  return "'" + TypeText(type) + "' " + IdText(id);
}

std::string Format(const char* format, ...) __attribute__((format(printf, 1, 2)));
std::string Format(const char* format, ...) {
  // A message longer than 511 characters is cut, not overrun.
  char buf[512];
  va_list args;
  va_start(args, format);
  std::vsnprintf(buf, sizeof buf, format, args);
  va_end(args);
  return buf;
}

}  // namespace

// The answer is relative to the machine running this: the same file gives true on a little-endian
// host and false on a big-endian one, or the reverse. When the mark is missing, *other is left
// untouched.
bool DetectOrder(const std::string& image, bool* other) {
  if (image.size() < 4) return false;
  const uint32_t first = LoadNative32(image.data());
  if (first == kSRTypeMapLink) {
    *other = false;
    return true;
  }
  if (Swap32(first) == kSRTypeMapLink) {
    *other = true;
    return true;
  }
  return false;
}

CheckResult CheckImage(const std::string& image, CheckReport* report) {
  *report = CheckReport{};
  std::vector<std::string>& problems = report->problems;
  const uint64_t size = image.size();
  // Comes before any decoding, because header_at reads a whole header without testing the image's
  // size.
  if (size < static_cast<uint64_t>(kSRHeaderSize)) {
    problems.push_back(Format("not a resource file: %llu bytes, shorter than a header",
                              static_cast<unsigned long long>(size)));
    return CheckResult::kUnusable;
  }
  bool other = false;
  if (!DetectOrder(image, &other)) {
    problems.push_back("not a resource file: it does not begin with 'mapl' in either byte order");
    return CheckResult::kUnusable;
  }
  report->other_order = other;
  auto header_at = [&](uint64_t offset) { return SRDecodeHeader(image.data() + offset, other); };

  // The walk: records one after another from offset 0 to the end of the file.
  std::vector<Record> records;
  std::map<uint32_t, size_t> record_at;  // offset -> index in `records`
  // Each step moves on by at least a header, even for a record of length 0, so the walk ends.
  for (uint64_t offset = 0; offset < size;) {
    if (size - offset < static_cast<uint64_t>(kSRHeaderSize)) {
      problems.push_back(Format("%llu bytes at %llu, after the last record, are not a whole header",
                                static_cast<unsigned long long>(size - offset),
                                static_cast<unsigned long long>(offset)));
      break;
    }
    const SRHeader h = header_at(offset);
    // Entered before the length is tested, so a last record that runs past the end of the file can
    // still be matched by its offset below.
    record_at[static_cast<uint32_t>(offset)] = records.size();
    records.push_back(Record{static_cast<uint32_t>(offset), h});
    // Summed in 64 bits: a length close to 4 GiB would wrap in 32 bits and seem to fit.
    const uint64_t end = offset + kSRHeaderSize + h.length;
    if (end > size) {
      problems.push_back(
          Format("the record at %llu (%s) claims %u bytes of data; the file ends %llu "
                 "bytes short",
                 static_cast<unsigned long long>(offset), Name(h.type, h.id).c_str(), h.length,
                 static_cast<unsigned long long>(end - size)));
      break;
    }
    offset = end;
  }
  report->records = static_cast<int32_t>(records.size());

  // There is a first record here, since the image holds at least one header and the walk stores it
  // before it can stop.
  const SRHeader link = records[0].header;
  if (link.id != kSRBookkeepingId || link.length != 0) {
    problems.push_back(Format("the 'mapl' header has id %s and length %u (-1 and 0 expected)",
                              IdText(link.id).c_str(), link.length));
  }

  // The map, when 'mapl' names one. A map the file ends inside (or before) leaves nothing to
  // check the records against: the file is unusable, as it is to the layer's open.
  uint32_t map_offset = 0;
  if (link.reserved != 0 && static_cast<uint64_t>(link.reserved) + kSRHeaderSize > size) {
    // assign replaces the problems gathered so far, so the report gives only the reason the file
    // is unusable.
    problems.assign(1, Format("the file ends too soon: 'mapl' names the map at %u, and the file "
                              "has %llu bytes",
                              link.reserved, static_cast<unsigned long long>(size)));
    return CheckResult::kUnusable;
  }
  if (link.reserved != 0) {
    // map_offset is set only if a record starts there and has the map's type and id. Otherwise it
    // stays 0 and the comparison with the map is skipped.
    auto it = record_at.find(link.reserved);
    if (it == record_at.end()) {
      problems.push_back(
          Format("'mapl' names the map at %u, where no record starts", link.reserved));
    } else if (records[it->second].header.type != kSRTypeMap ||
               records[it->second].header.id != kSRBookkeepingId) {
      const SRHeader& h = records[it->second].header;
      problems.push_back(Format("'mapl' names the map at %u, but the record there is %s",
                                link.reserved, Name(h.type, h.id).c_str()));
    } else {
      map_offset = link.reserved;
    }
  }

  std::set<uint32_t> listed;  // record offsets the map names
  if (map_offset != 0) {
    report->has_map = true;
    const SRHeader map = records[record_at[map_offset]].header;
    const uint64_t map_end = static_cast<uint64_t>(map_offset) + kSRHeaderSize + map.length;
    if (map_end > size) {
      problems.assign(
          1, Format("the file ends too soon: the map at %u claims %u bytes; the file "
                    "ends %llu bytes short",
                    map_offset, map.length, static_cast<unsigned long long>(map_end - size)));
      return CheckResult::kUnusable;
    }
    // In the map's header the reserved field holds the number of entries, whereas in the first
    // record it holds the map's offset.
    uint32_t count = map.reserved;
    const uint32_t room = map.length / kSRMapEntrySize;
    // The count is cut to what fits, so the reads below stay inside the map: a count of 12 with
    // room for 10 is reported, and 10 entries are checked.
    if (count > room) {
      problems.push_back(Format("the map lists %u entries but has room for %u", count, room));
      count = room;
    }
    report->map_entries = static_cast<int32_t>(count);
    const uint64_t entries_at = static_cast<uint64_t>(map_offset) + kSRHeaderSize;
    const uint64_t used_end = entries_at + static_cast<uint64_t>(count) * kSRMapEntrySize;
    const uint64_t room_end = entries_at + map.length;
    // Covers unused entry slots and any odd bytes too few for an entry. One report is enough, so
    // it stops at the first nonzero byte.
    for (uint64_t i = used_end; i < room_end; ++i) {
      if (image[i] != '\0') {
        problems.push_back(Format("the map's room after its entries is not zero (at %llu)",
                                  static_cast<unsigned long long>(i)));
        break;
      }
    }
    // These two remember the first entry seen for an offset and for a type and id. emplace keeps
    // that first one, so if entries 2, 5 and 7 share an offset, the reports pair 2 with 5 and 2
    // with 7.
    std::map<uint32_t, uint32_t> entry_of_offset;
    std::map<std::pair<uint32_t, uint32_t>, uint32_t> entry_of_name;
    for (uint32_t i = 0; i < count; ++i) {
      const SRMapEntry e = SRDecodeMapEntry(image.data() + entries_at + i * kSRMapEntrySize, other);
      auto rec = record_at.find(e.offset);
      if (rec == record_at.end()) {
        problems.push_back(Format("map entry %u (%s) names offset %u, where no record starts", i,
                                  Name(e.type, e.id).c_str(), e.offset));
        // With no record to compare, the entry also skips the duplicate tests.
        continue;
      }
      const SRHeader& h = records[rec->second].header;
      if (h.type == kSRTypeMapLink || h.type == kSRTypeMap) {
        problems.push_back(Format("map entry %u (%s) names the bookkeeping record at %u", i,
                                  Name(e.type, e.id).c_str(), e.offset));
      } else if (h.type != e.type || h.id != e.id || h.length != e.length) {
        problems.push_back(
            Format("map entry %u (%s, %u bytes) disagrees with the record at %u "
                   "(%s, %u bytes)",
                   i, Name(e.type, e.id).c_str(), e.length, e.offset, Name(h.type, h.id).c_str(),
                   h.length));
      }
      auto [seen, fresh] = entry_of_offset.emplace(e.offset, i);
      if (!fresh) {
        problems.push_back(
            Format("map entries %u and %u both name the record at %u", seen->second, i, e.offset));
      }
      // Entries of the deleted type may share an id without being reported as listed twice.
      if (e.type != kSRTypeDeleted) {
        auto [twin, first] = entry_of_name.emplace(std::make_pair(e.type, e.id), i);
        if (!first) {
          problems.push_back(Format("%s is listed twice, by map entries %u and %u",
                                    Name(e.type, e.id).c_str(), twin->second, i));
        }
      }
      // Added even when the entry disagrees with its record, so that the loop below does not
      // report the same record again as missing from the map.
      listed.insert(e.offset);
    }
  }

  // Records the map should know of, and bookkeeping records out of place.
  for (const Record& r : records) {
    const SRHeader& h = r.header;
    if (h.type == kSRTypeMapLink) {
      if (r.offset != 0) problems.push_back(Format("a second 'mapl' record at %u", r.offset));
    } else if (h.type == kSRTypeMap) {
      // With no valid map, map_offset is 0, which is where the first record lies, so each 'rmap'
      // record found is reported.
      if (r.offset != map_offset) {
        problems.push_back(Format("an 'rmap' record at %u that 'mapl' does not name", r.offset));
      }
    } else if (h.type != kSRTypeDeleted && report->has_map && listed.count(r.offset) == 0) {
      problems.push_back(
          Format("the record at %u (%s) is not in the map", r.offset, Name(h.type, h.id).c_str()));
    }
  }
  return problems.empty() ? CheckResult::kClean : CheckResult::kProblems;
}

}  // namespace korva::rsrc
