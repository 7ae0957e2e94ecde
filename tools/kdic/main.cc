// kdic: the dictionary tool. Compiles the two source dictionaries from a schema, dumps the
// resources of a dictionary or of either source, prints an archive's layout, and decodes a record
// text field by field.
#include <CLI/CLI.hpp>
#include <cstdio>
#include <filesystem>
#include <iostream>
#include <iterator>

#include "command_line.h"
#include "dictionary/dictionary.h"
#include "kdic/compile.h"
#include "kdic/decode.h"
#include "kdic/fieldwalk.h"
#include "kdic/files.h"
#include "kdic/record.h"
#include "kdic/schema.h"
#include "records/archive_code.h"

namespace {

using namespace korva::kdic;
using json = nlohmann::ordered_json;

// Returns 1 so that a command can print its message and end with the failing exit code in one
// statement.
int Fail(const std::string& message) {
  std::cerr << "kdic: " << message << "\n";
  return 1;
}

// Compiles the whole schema before touching the output folder, so a schema with errors leaves
// existing sources as they were. Schema messages go out without the "kdic: " prefix because they
// already start with the file and, for parse errors, the line.
int Build(const std::string& schema, const std::string& out_dir) {
  CompiledSources sources;
  std::vector<std::string> errors;
  if (!CompileSchemaFile(schema, &sources, &errors)) {
    for (const std::string& e : errors) std::cerr << e << "\n";
    return 1;
  }
  std::string error;
  if (!WriteSources(sources, out_dir, &error)) return Fail(error);
  std::cout << sources.archives.size() << " archives, " << sources.program_source.size()
            << " field tables written to " << out_dir << "\n";
  return 0;
}

// Builds APPDIR/Plugins/Korva4Dext.dict from the two sources beside it, exactly as the plug-in's
// start-up builds a missing dictionary (the same lines on standard output).
int Dictionary(const std::string& app_dir) {
  std::error_code ec;
  // The dictionary code is given the path of a host program inside APPDIR, made absolute so that
  // it no longer depends on the current folder. Nothing in this function opens or starts that
  // program.
  const std::string executable = (std::filesystem::absolute(app_dir, ec) / "korva-host").string();
  korva::FAFileSpec spec;
  if (ec || korva::FAPathToSpec(&spec, executable.c_str(), true) != korva::kStatusOk) {
    return Fail(app_dir + ": the path is too long for a file specification");
  }
  // This setting outlives the call, while spec is a local variable. It is therefore set back to
  // null below, on success and on failure alike.
  korva::SetHostExecutableSpec(&spec);
  // The status is kept and judged after the clean-up, so a failed build also goes through the
  // close and the reset.
  const int32_t status = korva::OpenDictionary(0, nullptr);
  // Sends out what the C output buffer holds before a failure message can go to std::cerr, which
  // keeps the two in order on a terminal.
  std::fflush(stdout);
  if (korva::IsDictionaryOpen()) korva::CloseDictionary();
  korva::SetHostExecutableSpec(nullptr);
  if (status != korva::kStatusOk)
    return Fail("the dictionary build answered " + std::to_string(status));
  return 0;
}

// Runs the same compile step as Build, so a schema that passes here also passes there; what
// remains untested is the writing of the files.
int Check(const std::string& schema) {
  CompiledSources sources;
  std::vector<std::string> errors;
  if (!CompileSchemaFile(schema, &sources, &errors)) {
    for (const std::string& e : errors) std::cerr << e << "\n";
    return 1;
  }
  std::cout << schema << ": " << sources.archives.size() << " archives\n";
  return 0;
}

int Dump(const std::string& file, bool as_json) {
  bool big_endian = false;
  std::vector<Resource> resources;
  std::string error;
  if (!LoadResourceFile(file, &big_endian, &resources, &error)) return Fail(error);
  // GuessKind is given the byte order and the resources but not the file name, so a renamed file
  // is judged by its content.
  const json j = DecodeFile(file, GuessKind(big_endian, resources), resources);
  if (as_json) {
    std::cout << j.dump(2) << "\n";
  } else {
    std::cout << FileText(j);
  }
  return 0;
}

// Prints its own message when the text is no archive code, so the caller just returns 1 and adds
// nothing.
bool Archive(const std::string& text, uint32_t* code) {
  if (korva::ParseArchiveCodeChars(text.data(), text.size(), code) == 0) return true;
  std::cerr << "kdic: " << text << ": not an archive code\n";
  return false;
}

int Layout(const std::string& dict, const std::string& archive_text, bool as_json) {
  uint32_t archive;
  if (!Archive(archive_text, &archive)) return 1;
  std::vector<uint8_t> table;
  std::string error;
  if (!LoadFieldTable(dict, archive, &table, &error)) return Fail(error);
  std::vector<FieldItem> items;
  // Walks the table with the same code the record decoder uses, so the offsets listed here are
  // those at which `record` reads. A table that fails its check prints no partial list.
  if (!WalkFields(table.data(), table.size(), &items)) {
    return Fail(dict + ": the field table of " + archive_text + " does not check");
  }
  json j = json::array();
  for (const FieldItem& i : items) {
    // There is one row for each element, but size and count come from the field's descriptor. A
    // field with three elements thus gives three rows, each with count 3 and its own path and
    // offset.
    j.push_back({{"path", i.path},
                 {"type", i.descriptor.Code()},
                 {"offset", i.offset},
                 {"size", i.descriptor.element_size},
                 {"count", i.descriptor.element_count}});
  }
  if (as_json) {
    std::cout << j.dump(2) << "\n";
    return 0;
  }
  std::printf("%-20s %5s %6s %5s %5s\n", "path", "type", "offset", "size", "count");
  // The printed table is read back from the JSON array, so both forms show the same values. A key
  // renamed above must be renamed here too.
  for (const json& f : j) {
    std::printf("%-20s %5d %6d %5d %5d\n", f["path"].get<std::string>().c_str(),
                f["type"].get<int>(), f["offset"].get<int>(), f["size"].get<int>(),
                f["count"].get<int>());
  }
  return 0;
}

// Takes the record as literal text, from standard input or from a file, decodes it to bytes and
// lets its header choose the field table. The user therefore names a dictionary but no archive.
int Record(const std::string& dict, const std::string& record_text, bool as_json) {
  std::string text = record_text;
  // A lone "-" and a leading "@" cannot begin hexadecimal text, so neither form can be mistaken
  // for a record. Line ends in the input do no harm, because DecodeHex skips white space.
  if (record_text == "-") {
    text.assign(std::istreambuf_iterator<char>(std::cin), std::istreambuf_iterator<char>());
  } else if (!record_text.empty() && record_text[0] == '@') {
    if (!ReadTextFile(record_text.substr(1), &text)) {
      return Fail(record_text.substr(1) + ": cannot be read");
    }
  }
  std::vector<uint8_t> buffer;
  std::string error;
  if (!DecodeHex(text, &buffer, &error)) return Fail("record text: " + error);
  korva::RecordHeader header;
  // The header has to be read before the table is loaded, since header.archive tells which table
  // to look for.
  if (!ReadRecordHeader(buffer, &header)) return Fail("record text: shorter than its header");
  std::vector<uint8_t> table;
  if (!LoadFieldTable(dict, header.archive, &table, &error)) return Fail(error);
  const json j = DecodeRecord(buffer, table.data(), table.size());
  if (as_json) {
    std::cout << j.dump(2) << "\n";
  } else {
    std::cout << RecordText(j);
  }
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  CLI::App app{"kdic: compiles, dumps and explains the data dictionary and its two sources"};
  // The same command line everywhere: on Windows a path such as /tmp/x is a path, not an option.
  app.allow_windows_style_options(false);
  // Exactly one subcommand must be given. That is why the variables below can be shared: `file`
  // serves dump, layout and record, and as_json serves their three flags.
  app.require_subcommand(1);
  std::string schema, out_dir, file, archive, record;
  bool as_json = false;

  CLI::App* build =
      app.add_subcommand("build", "compile SCHEMA into DSKorva.kdic and KorvaDic.kdic in OUTDIR");
  build->add_option("SCHEMA", schema, "schema file")->required();
  build->add_option("OUTDIR", out_dir, "folder for the two sources")->required();

  std::string app_dir;
  CLI::App* dictionary = app.add_subcommand(
      "dictionary",
      "build APPDIR/Plugins/Korva4Dext.dict from the sources there, as the start-up does");
  dictionary->add_option("APPDIR", app_dir, "the folder that holds Plugins/")->required();

  CLI::App* check = app.add_subcommand("check", "parse and compile SCHEMA, writing nothing");
  check->add_option("SCHEMA", schema, "schema file")->required();

  CLI::App* dump =
      app.add_subcommand("dump", "decode every resource of a dictionary or of either source");
  dump->add_option("FILE", file, "Korva4Dext.dict, DSKorva.kdic or KorvaDic.kdic")->required();
  dump->add_flag("--json", as_json, "print JSON");

  CLI::App* layout = app.add_subcommand(
      "layout", "every field path of ARCHIVE with type, offset, element size and count");
  layout->add_option("DICT", file, "a dictionary, a program source or a schema")->required();
  layout->add_option("ARCHIVE", archive, "archive code")->required();
  layout->add_flag("--json", as_json, "print JSON");

  CLI::App* rec = app.add_subcommand(
      "record", "decode a record text: its header, then every field with value and raw bytes");
  rec->add_option("DICT", file, "a dictionary, a program source or a schema")->required();
  rec->add_option("RECORDTEXT", record,
                  "the record's hexadecimal text, @FILE to read it from a file, - for stdin")
      ->required();
  rec->add_flag("--json", as_json, "print JSON");

  // Zero or more is an exit code, and the program ends with it at once. A negative result means
  // that the command line was read and a subcommand should run.
  const int parsed = korva::tools::ParseCommandLine(app, "kdic", argc, argv);
  if (parsed >= 0) return parsed;
  if (build->parsed()) return Build(schema, out_dir);
  if (dictionary->parsed()) return Dictionary(app_dir);
  if (check->parsed()) return Check(schema);
  if (dump->parsed()) return Dump(file, as_json);
  if (layout->parsed()) return Layout(file, archive, as_json);
  if (rec->parsed()) return Record(file, record, as_json);
  return 0;
}
