/*
 * Turns schema text into one dictionary entry per archive. The schema is parsed and compiled, then
 * each data-source resource yields a key index that is joined with its field table from the
 * program source. Entries gather in a local map that is moved to the caller at the very end, so a
 * failure leaves *out untouched.
 */
#include "archive_source.h"

#include "dictionary/compose.h"
#include "dictionary/layout.h"
#include "kdic/compile.h"
#include "kdic/schema.h"

namespace ozr {

bool EntriesFromSchema(const std::string& text, const std::string& file, ArchiveEntries* out,
                       std::string* error) {
  using namespace korva;
  kdic::Schema schema;
  kdic::CompiledSources sources;
  std::vector<std::string> errors;
  if (!kdic::ParseSchema(text, file, &schema, &errors) ||
      !kdic::CompileSchema(schema, &sources, &errors)) {
    *error = errors.empty() ? file + ": the schema cannot be compiled" : errors.front();
    return false;
  }
  std::map<uint32_t, const std::vector<uint8_t>*> tables;
  // The map points into `sources`, which must stay unchanged until the last entry is joined.
  for (const kdic::CompiledResource& r : sources.program_source) tables[r.id] = &r.data;
  ArchiveEntries entries;
  for (const kdic::CompiledResource& r : sources.data_source) {
    // The KeyIndex from the data source's resource, joined with the program source's field table
    // of the archive's 'ozrc' id.
    auto table = tables.find(FieldTableIdForArchive(r.id));
    // Skipped without an error; the size test also keeps the subtraction below from wrapping
    // round.
    if (table == tables.end() || r.data.size() < kDbfeSize) continue;
    std::vector<uint8_t> key_index(kKeyIndexAreaSize);
    const int32_t size =
        ComposeKeyIndex(r.data.data(), r.data.data() + kDbfeSize, r.data.size() - kDbfeSize,
                        key_index.data(), key_index.size());
    if (size < 0) {
      *error = file + ": archive '" + kdic::ArchiveCodeText(r.id) + "': no key index";
      return false;
    }
    std::vector<uint8_t> entry(*table->second);
    entry.resize(table->second->size() + static_cast<size_t>(size));
    // The join works in place and needs the table's own length, because entry.size() already
    // counts both parts.
    JoinArchiveDictionary(entry.data(), table->second->size(), key_index.data(),
                          static_cast<size_t>(size));
    entries[r.id] = std::move(entry);
  }
  *out = std::move(entries);
  return true;
}

}  // namespace ozr
