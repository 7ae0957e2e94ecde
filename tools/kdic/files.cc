/*
 * Moves dictionary data between disk and the compiler's and decoder's structures, through the
 * resource-file layer and its file specifications. Paths for that layer go through SpecOf first,
 * while schema text is read with plain streams. Writing takes compiled sources and produces two
 * files in opposite byte orders. Loading a field table tries the file as resources first and falls
 * back to compiling it as a schema, so callers need not say which they have. Failures come back as
 * false with a message that names the path.
 */
#include "kdic/files.h"

#include <filesystem>
#include <fstream>
#include <sstream>

#include "dictionary/dictionary.h"
#include "dictionary/layout.h"
#include "kdic/schema.h"
#include "korva/status.h"
#include "resources/resfile.h"

namespace korva::kdic {
namespace {

// The file specification of a path of the machine: absolute, then split (file access takes '/'
// as a separator too).
bool SpecOf(const std::string& path, FAFileSpec* spec, std::string* error) {
  // Both failures share one message: absolute reports through ec, and the conversion refuses what
  // a specification cannot hold. Checking ec first keeps a failed absolute path from being
  // converted.
  std::error_code ec;
  const std::string full = std::filesystem::absolute(path, ec).string();
  if (ec || FAPathToSpec(spec, full.c_str(), true) != kStatusOk) {
    *error = path + ": the path is too long for a file specification";
    return false;
  }
  return true;
}

std::string StatusText(int32_t status) {
  return "status " + std::to_string(status);
}

// Creates the file, opens it, adds the resources in vector order and closes it. All of them get
// the one type given, and `shown` is the path used in messages.
bool WriteFile(const FAFileSpec& spec, const std::string& shown, uint32_t type,
               const std::vector<CompiledResource>& resources, bool other_order,
               std::string* error) {
  // The same order flag must go to both the create and the open call, or the file would be opened
  // in a different order from the one it was made in.
  const uint32_t order = other_order ? kSROtherByteOrder : 0;
  int32_t status = SRCreateResFile(&spec, 0, 0, kSRCreateReplace | order, -1);
  if (status != kStatusOk) {
    *error = shown + ": cannot create (" + StatusText(status) + ")";
    return false;
  }
  SRFile file{};
  status = SROpenResFile(&file, &spec, kSROpenReadWrite | order);
  if (status != kStatusOk) {
    *error = shown + ": cannot open (" + StatusText(status) + ")";
    return false;
  }
  for (const CompiledResource& r : resources) {
    status =
        SRAddResourceBytes(&file, type, r.id, r.data.data(), static_cast<int32_t>(r.data.size()));
    // The file is closed before returning, and the status of the failed add, not of the close,
    // goes into the message.
    if (status != kStatusOk) {
      SRCloseResFile(&file);
      *error = shown + ": cannot add a resource (" + StatusText(status) + ")";
      return false;
    }
  }
  // Closing has a status of its own, so the write counts as done after a good close and not
  // before.
  status = SRCloseResFile(&file);
  if (status != kStatusOk) {
    *error = shown + ": cannot close (" + StatusText(status) + ")";
    return false;
  }
  return true;
}

}  // namespace

bool ReadTextFile(const std::string& path, std::string* text) {
  // Binary mode leaves carriage returns in the text; the schema parser treats them as white space.
  // An empty file gives an empty string and true.
  std::ifstream in(path, std::ios::binary);
  if (!in) return false;
  std::ostringstream s;
  s << in.rdbuf();
  *text = s.str();
  return true;
}

bool CompileSchemaFile(const std::string& path, CompiledSources* out,
                       std::vector<std::string>* errors) {
  std::string text;
  if (!ReadTextFile(path, &text)) {
    errors->push_back(path + ": cannot be read");
    return false;
  }
  // CompileSchema runs when parsing added no errors, so it does not meet a half-read schema.
  Schema schema;
  return ParseSchema(text, path, &schema, errors) && CompileSchema(schema, out, errors);
}

bool LoadResourceFile(const std::string& path, bool* big_endian, std::vector<Resource>* out,
                      std::string* error) {
  out->clear();
  FAFileSpec spec;
  if (!SpecOf(path, &spec, error)) return false;
  std::error_code ec;
  const uintmax_t file_size = std::filesystem::file_size(path, ec);
  if (ec) {
    *error = path + ": cannot be read";
    return false;
  }
  SRFile file{};
  *big_endian = false;
  int32_t status = SROpenResFile(&file, &spec, kSROpenRead);
  // A bad-argument answer is taken to mean headers in the other byte order, and the open is tried
  // once more with that flag. Other failures are reported as they are. Calling the other order
  // big-endian holds on a little-endian machine.
  if (status == kStatusBadArgument) {
    *big_endian = true;
    status = SROpenResFile(&file, &spec, kSROpenRead | kSROtherByteOrder);
  }
  if (status != kStatusOk) {
    *error = path + ": not a resource file (" + StatusText(status) + ")";
    return false;
  }
  SRPos pos;
  SRInitPos(&pos, kSRAnyType, kSRAnyId);
  for (;;) {
    status = SRNextResource(&file, &pos);
    if (status != kStatusOk) break;
    if (SRIsBookkeepingType(pos.header.type)) continue;
    // A resource cannot be longer than its file. Testing this before the vector is made keeps a
    // damaged length from asking for a huge allocation.
    if (pos.header.length > file_size) {
      status = kStatusOutOfRange;
      break;
    }
    Resource r{pos.header.type, pos.header.id, std::vector<uint8_t>(pos.header.length)};
    status = SRReadData(&file, r.data.data(), static_cast<int32_t>(r.data.size()));
    if (status != kStatusOk) break;
    out->push_back(std::move(r));
  }
  SRCloseResFile(&file);
  // The loop ends on the first status that is not OK. A negative one means damage; the rest mean
  // the end of the file. Resources read before the damage stay in *out.
  if (status < 0) {
    *error = path + ": damaged after " + std::to_string(out->size()) + " resources (" +
             StatusText(status) + ")";
    return false;
  }
  return true;
}

bool WriteSources(const CompiledSources& sources, const std::string& folder, std::string* error) {
  std::error_code ec;
  // ec is not looked at here, since a folder that could not be made shows up as a create failure
  // in WriteFile.
  std::filesystem::create_directories(folder, ec);
  const std::string data = (std::filesystem::path(folder) / kDataSourceFileName).string();
  const std::string program = (std::filesystem::path(folder) / kProgramSourceFileName).string();
  FAFileSpec data_spec, program_spec;
  // Both paths are converted before either file is written, so a name too long for one leaves both
  // old files in place.
  if (!SpecOf(data, &data_spec, error) || !SpecOf(program, &program_spec, error)) return false;
  return WriteFile(data_spec, data, kArchiveDictionaryType, sources.data_source, true, error) &&
         WriteFile(program_spec, program, kFieldTableType, sources.program_source, false, error);
}

bool LoadFieldTable(const std::string& path, uint32_t archive, std::vector<uint8_t>* table,
                    std::string* error) {
  bool big_endian = false;
  std::vector<Resource> resources;
  std::string load_error;
  if (!LoadResourceFile(path, &big_endian, &resources, &load_error)) {
    // Not a resource file: a schema, perhaps.
    CompiledSources sources;
    std::vector<std::string> errors;
    std::string text;
    // Text that begins with either of these marks is not tried as a schema. The error list then
    // stays empty, and the resource reader's message is shown instead of a parse error.
    if (!ReadTextFile(path, &text) || text.rfind("mapl", 0) == 0 || text.rfind("lpam", 0) == 0 ||
        !CompileSchemaFile(path, &sources, &errors)) {
      *error = errors.empty() ? load_error : errors[0];
      return false;
    }
    for (const CompiledArchive& a : sources.archives) {
      if (a.code == archive) {
        *table = a.field_table;
        return true;
      }
    }
    *error = path + ": no archive " + ArchiveCodeText(archive);
    return false;
  }
  if (big_endian) {
    *error = path + ": a data dictionary source holds no field tables";
    return false;
  }
  for (const Resource& r : resources) {
    if (r.type == kArchiveDictionaryType && r.id == archive) {
      // In an entry the key index comes first and the field table follows. With key_index_size 64
      // and field_table_size 200, bytes 64 to 263 are copied. The entry is checked before these
      // sizes are used.
      KeyIndexHeader h;
      if (CheckArchiveDictionary(r.data.data(), r.data.size()) != kStatusOk ||
          !ReadKeyIndexHeader(r.data.data(), r.data.size(), &h)) {
        *error = path + ": the entry of " + ArchiveCodeText(archive) + " is damaged";
        return false;
      }
      table->assign(r.data.begin() + h.key_index_size,
                    r.data.begin() + h.key_index_size + h.field_table_size);
      return true;
    }
  }
  // Reached when no dictionary entry matched. A program source files its tables under an id
  // derived from the archive code, so the code itself is not compared here.
  for (const Resource& r : resources) {
    if (r.type == kFieldTableType && r.id == FieldTableIdForArchive(archive)) {
      *table = r.data;
      return true;
    }
  }
  *error = path + ": no archive " + ArchiveCodeText(archive);
  return false;
}

}  // namespace korva::kdic
