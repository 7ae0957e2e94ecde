// kdic: the dictionary tool.
#include <CLI/CLI.hpp>
#include <fstream>
#include <iostream>
#include <sstream>

#include "kdic/compile.h"
#include "kdic/schema.h"

namespace {

bool ReadText(const std::string& path, std::string* text) {
  std::ifstream in(path, std::ios::binary);
  if (!in) return false;
  std::ostringstream s;
  s << in.rdbuf();
  *text = s.str();
  return true;
}

int Check(const std::string& schema_path) {
  std::string text;
  if (!ReadText(schema_path, &text)) {
    std::cerr << "kdic: cannot read " << schema_path << "\n";
    return 1;
  }
  korva::kdic::Schema schema;
  korva::kdic::CompiledSources sources;
  std::vector<std::string> errors;
  if (!korva::kdic::ParseSchema(text, schema_path, &schema, &errors) ||
      !korva::kdic::CompileSchema(schema, &sources, &errors)) {
    for (const std::string& e : errors) std::cerr << e << "\n";
    return 1;
  }
  std::cout << sources.archives.size() << " archives\n";
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  CLI::App app{"kdic: compiles, dumps and explains the data dictionary and its two sources"};
  app.require_subcommand(1);
  std::string schema;
  CLI::App* check = app.add_subcommand("check", "parse and compile a schema, writing nothing");
  check->add_option("SCHEMA", schema, "schema file")->required();
  CLI11_PARSE(app, argc, argv);
  if (check->parsed()) return Check(schema);
  return 0;
}
