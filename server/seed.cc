/*
 * Seed records reach record bytes in two separate steps: parsing checks the JSON and collects
 * descriptions, and building lays one description out against its archive's field table. Field
 * paths are only collected in the first step, because checking them needs that table. Both steps
 * report failure by false with a message, and both hand over their result only after everything
 * has succeeded, so a failed call leaves the caller's vector as it was.
 */
#include "seed.h"

#include <nlohmann/json.hpp>

#include "records/archive_code.h"
#include "records/field_access.h"
#include "records/field_path.h"
#include "records/field_table.h"
#include "records/status.h"

namespace ozr {

bool ParseSeedRecords(const std::string& text, std::vector<SeedRecord>* out, std::string* error) {
  using nlohmann::ordered_json;
  // With exceptions off, a syntax error yields a discarded value, so one test covers malformed
  // text and a root that is not an object.
  ordered_json root = ordered_json::parse(text, nullptr, /*allow_exceptions=*/false);
  if (root.is_discarded() || !root.is_object()) {
    *error = "not a JSON object";
    return false;
  }
  auto records = root.find("records");
  if (records == root.end()) return true;
  if (!records->is_array()) {
    *error = "records must be an array of objects";
    return false;
  }
  std::vector<SeedRecord> parsed;
  size_t n = 0;
  try {
    for (const ordered_json& r : *records) {
      // Counted before any check, so the handler below can name the failing record, starting from
      // 1.
      ++n;
      const std::string where = "record " + std::to_string(n);
      if (!r.is_object()) {
        *error = where + ": not an object";
        return false;
      }
      SeedRecord seed;
      // The default serves only an absent member; one of the wrong type throws. An absent company
      // becomes 0 and is refused below.
      seed.company = r.value("company", 0);
      seed.archive_text = r.value("archive", std::string());
      seed.id = r.value("id", 0);
      if (korva::parseArchiveCode(seed.archive_text.c_str(), &seed.archive) != 0) {
        *error = where + ": bad archive code";
        return false;
      }
      if (seed.company < 1 || seed.id < 0) {
        *error = where + ": company below 1 or negative id";
        return false;
      }
      if (auto fields = r.find("fields"); fields != r.end()) {
        if (!fields->is_object()) {
          *error = where + ": fields must be an object of texts";
          return false;
        }
        for (auto& [path, value] : fields->items()) {
          seed.fields.emplace_back(path, value.get<std::string>());
        }
      }
      parsed.push_back(std::move(seed));
    }
  } catch (const ordered_json::exception&) {
    *error = "record " + std::to_string(n) + ": a member has the wrong type";
    return false;
  }
  out->insert(out->end(), parsed.begin(), parsed.end());
  return true;
}

bool BuildSeedRecord(const std::vector<uint8_t>& entry, const SeedRecord& seed,
                     std::vector<uint8_t>* data, std::string* error) {
  korva::FieldTableView table;
  if (!korva::FieldTableOfArchive(entry.data(), entry.size(), &table)) {
    *error = "archive '" + seed.archive_text + "': no field table";
    return false;
  }
  std::vector<uint8_t> bytes(korva::FieldTableRecordLength(table));
  korva::initRecordFields(table, bytes.data());
  for (const auto& [path, value] : seed.fields) {
    const std::string where = "archive '" + seed.archive_text + "', field '" + path + "'";
    korva::FieldPath parsed;
    // The length is tested first, so an overlong path never reaches the path parser.
    if (path.size() >= korva::kFieldPathTextSize ||
        korva::parseFieldPath(path.c_str(), &parsed) != 0 || parsed.count == 0) {
      *error = where + ": not a field path";
      return false;
    }
    const int32_t status = korva::PutFieldValue(table, bytes.data(), parsed, value.c_str());
    if (status != 0) {
      *error =
          where + (status == korva::kStatusNoSuchField ? ": no such field" : ": value refused");
      return false;
    }
  }
  *data = std::move(bytes);
  return true;
}

}  // namespace ozr
