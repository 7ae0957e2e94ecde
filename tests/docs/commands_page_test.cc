// The command reference (docs/commands.md) against the code it describes: every command of the
// catalogue has its entry, in selector order, with its call and its parameters as the catalogue
// states them; every status an entry names is one the code names, with the same number; the
// table of statuses holds every status of the code's status headers; and korva-host's help
// answers from the page embedded at build time. (The page's script blocks are run by the tests
// of run_page_block.cmake.)
#include <gtest/gtest.h>

#include <cctype>
#include <fstream>
#include <map>
#include <regex>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "host/catalogue.h"
#include "host/commands_page.h"
#include "host/help.h"

namespace korva::host {
namespace {

std::string ReadFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream text;
  text << in.rdbuf();
  return text.str();
}

const std::string& Page() {
  static const std::string page = ReadFile(KORVA_COMMANDS_PAGE);
  return page;
}

// The statuses the code names: the status headers of the layers a command's status comes from,
// read as text, so that a status added to one of them is missed by the page at once.
struct StatusHeader {
  const char* path;    // from the source folder
  const char* prefix;  // the names of statuses in it begin with this ("" for every constant)
};
constexpr StatusHeader kStatusHeaders[] = {
    {"include/korva/status.h", ""},       {"src/records/status.h", ""},
    {"src/connection/connection.h", "kStatus"}, {"src/connection/address.h", "kStatus"},
    {"src/entry/commands.h", "kStatus"},  {"server/ozr_control.h", "OZR_STANDIN_"},
};
// The success answers of the commands, named in headers among other constants.
constexpr const char* kSuccessNames[] = {"kPluginVersion", "kAddressValid", "kAddressEmpty",
                                         "kScanRecordFetched"};
constexpr const char* kSuccessHeaders[] = {"src/entry/commands.h", "src/connection/address.h",
                                           "src/records/scan.h"};

struct CodeStatus {
  int64_t value;
  std::string header;
};

// Every `constexpr int32_t NAME = VALUE;` of a header (VALUE a decimal number, StatusCode(0x...u)
// or a name defined before it) and every `#define NAME VALUE` of a negative number.
std::map<std::string, CodeStatus> ConstantsOf(const std::string& header) {
  const std::string text = ReadFile(std::string(KORVA_SOURCE_DIR) + "/" + header);
  EXPECT_FALSE(text.empty()) << header;
  std::map<std::string, CodeStatus> constants;
  static const std::regex constexpr_line(
      R"(constexpr int32_t (\w+) = (-?[0-9]+|StatusCode\(0x([0-9a-fA-F]+)u\)|\w+);)");
  static const std::regex define_line(R"(#define (\w+) \(?(-[0-9]+)\)?)");
  for (std::sregex_iterator it(text.begin(), text.end(), constexpr_line), end; it != end; ++it) {
    const std::smatch& m = *it;
    int64_t value = 0;
    if (m[3].matched) {
      value = static_cast<int32_t>(std::stoul(m[3].str(), nullptr, 16));
    } else if (std::isdigit(static_cast<unsigned char>(m[2].str().back()))) {
      value = std::stoll(m[2].str());
    } else {
      auto named = constants.find(m[2].str());
      if (named == constants.end()) continue;  // an alias of another header's constant
      value = named->second.value;
    }
    constants[m[1].str()] = CodeStatus{value, header};
  }
  for (std::sregex_iterator it(text.begin(), text.end(), define_line), end; it != end; ++it) {
    constants[(*it)[1].str()] = CodeStatus{std::stoll((*it)[2].str()), header};
  }
  return constants;
}

const std::map<std::string, CodeStatus>& CodeStatuses() {
  static const std::map<std::string, CodeStatus> statuses = [] {
    std::map<std::string, CodeStatus> all;
    for (const StatusHeader& header : kStatusHeaders) {
      for (const auto& [name, status] : ConstantsOf(header.path)) {
        if (name.rfind(header.prefix, 0) == 0) all[name] = status;
      }
    }
    for (const char* header : kSuccessHeaders) {
      for (const auto& [name, status] : ConstantsOf(header)) {
        for (const char* success : kSuccessNames) {
          if (name == success) all[name] = status;
        }
      }
    }
    return all;
  }();
  return statuses;
}

// A code cell of a status table: a decimal number, or a description ("n > 0", "other negative").
bool ParseCode(const std::string& cell, int64_t* value) {
  static const std::regex number(R"(-?[0-9]+)");
  if (!std::regex_match(cell, number)) return false;
  *value = std::stoll(cell);
  return true;
}

std::string LimitOf(const ParamSpec& param) {
  if (param.kind == ParamKind::kRecordText) return "102,399 digits";
  if (param.kind == ParamKind::kText && param.buffer > 0) {
    return std::to_string(param.buffer - 1) + " characters";
  }
  return "";
}

// The call of a command as its entry must write it: the result (when it has one) assigned from
// the command, and the catalogue's parameter names as variables, in order.
std::regex CallPattern(const CommandSpec& command) {
  std::string pattern = command.returns_result ? R"(\$\w+ := )" : "";
  pattern += command.name;
  if (!command.params.empty()) {
    pattern += R"(\()";
    for (size_t i = 0; i < command.params.size(); ++i) {
      if (i > 0) pattern += "; ";
      pattern += std::string(R"(\$)") + command.params[i].name;
    }
    pattern += R"(\))";
  }
  return std::regex(pattern);
}

TEST(CommandsPage, EveryCommandOfTheCatalogueHasItsEntryInSelectorOrder) {
  const std::vector<PageCommand> entries = PageCommands(Page());
  const auto catalogue = Catalogue();
  ASSERT_EQ(entries.size(), catalogue.size());
  for (size_t i = 0; i < entries.size(); ++i) {
    SCOPED_TRACE(catalogue[i].name);
    EXPECT_EQ(entries[i].name, catalogue[i].name);
    EXPECT_EQ(entries[i].selector, catalogue[i].selector);
    EXPECT_TRUE(std::regex_match(entries[i].call, CallPattern(catalogue[i])))
        << "the call is written `" << entries[i].call << "`";
  }
}

TEST(CommandsPage, EveryParameterWithItsKindDirectionAndLimit) {
  for (const PageCommand& entry : PageCommands(Page())) {
    SCOPED_TRACE(entry.name);
    const CommandSpec* command = FindCommand(entry.name);
    ASSERT_NE(command, nullptr);
    const std::vector<TableRow> rows = TableRows(entry.text, "#");
    ASSERT_EQ(rows.size(), command->params.size());
    for (size_t i = 0; i < rows.size(); ++i) {
      const ParamSpec& param = command->params[i];
      SCOPED_TRACE(param.name);
      ASSERT_GE(rows[i].size(), 6u);
      EXPECT_EQ(rows[i][0], std::to_string(i + 1));
      EXPECT_EQ(rows[i][1], std::string("$") + param.name);
      EXPECT_EQ(rows[i][2], ParamKindName(param.kind));
      EXPECT_EQ(rows[i][3], ParamDirectionName(param.direction));
      // The limit of what the command reads: the buffer a text goes into, a record text's digits.
      const std::string limit = LimitOf(param);
      if (!limit.empty()) {
        EXPECT_EQ(rows[i][4], limit);
      }
      EXPECT_FALSE(rows[i][5].empty());
    }
  }
}

TEST(CommandsPage, EveryStatusAnEntryNamesIsTheCodesWithTheSameNumber) {
  for (const PageCommand& entry : PageCommands(Page())) {
    SCOPED_TRACE(entry.name);
    const CommandSpec* command = FindCommand(entry.name);
    ASSERT_NE(command, nullptr);
    const std::vector<TableRow> rows = TableRows(entry.text, "status");
    // A procedure returns nothing, so it has no status to list.
    if (!command->returns_result) {
      EXPECT_TRUE(rows.empty()) << "a table of statuses for a procedure";
      continue;
    }
    ASSERT_FALSE(rows.empty()) << "no table of statuses";
    std::set<int64_t> codes;
    for (const TableRow& row : rows) {
      ASSERT_EQ(row.size(), 3u);
      EXPECT_FALSE(row[2].empty()) << "a status without its cause: " << row[0];
      int64_t code = 0;
      const bool numeric = ParseCode(row[0], &code);
      if (numeric) {
        EXPECT_TRUE(codes.insert(code).second) << "status " << code << " is listed twice";
      }
      if (row[1].empty()) continue;
      auto named = CodeStatuses().find(row[1]);
      ASSERT_NE(named, CodeStatuses().end()) << "the code names no status " << row[1];
      ASSERT_TRUE(numeric) << row[1] << " stands beside no number";
      EXPECT_EQ(code, named->second.value) << row[1];
    }
  }
}

TEST(CommandsPage, EveryEntryHasAnExampleWithItsOutput) {
  for (const PageCommand& entry : PageCommands(Page())) {
    SCOPED_TRACE(entry.name);
    const size_t script = entry.text.find("\n```4d\n");
    ASSERT_NE(script, std::string_view::npos) << "no example";
    const size_t output = entry.text.find("\n```output\n", script);
    EXPECT_NE(output, std::string_view::npos) << "an example without its output";
    EXPECT_NE(entry.text.find(entry.name, script), std::string_view::npos)
        << "the example does not call the command";
  }
}

TEST(CommandsPage, TheTableOfStatusesHoldsEveryStatusOfTheCode) {
  const std::vector<TableRow> rows = TableRows(PageSection(Page(), "Statuses"), "name");
  ASSERT_FALSE(rows.empty());
  std::set<std::string> listed;
  for (const TableRow& row : rows) {
    ASSERT_EQ(row.size(), 4u);
    SCOPED_TRACE(row[0]);
    EXPECT_TRUE(listed.insert(row[0]).second) << "listed twice";
    auto named = CodeStatuses().find(row[0]);
    ASSERT_NE(named, CodeStatuses().end()) << "the code names no such status";
    int64_t code = 0;
    ASSERT_TRUE(ParseCode(row[1], &code)) << row[1];
    EXPECT_EQ(code, named->second.value);
    EXPECT_EQ(row[2], named->second.header);
    EXPECT_FALSE(row[3].empty());
  }
  for (const auto& [name, status] : CodeStatuses()) {
    EXPECT_TRUE(listed.count(name)) << name << " (" << status.value << ", " << status.header
                                    << ") is missing from the table of statuses";
  }
}

// Anything written like a command or a status anywhere on the page (prose, recipes, tables) is
// one the code has.
TEST(CommandsPage, NoNameTheCodeLacks) {
  const std::string& page = Page();
  static const std::regex command_name(R"(\bCmd[A-Z][A-Za-z]*)");
  for (std::sregex_iterator it(page.begin(), page.end(), command_name), end; it != end; ++it) {
    EXPECT_NE(FindCommand(it->str()), nullptr) << "the page names a command " << it->str();
  }
  static const std::regex status_name(R"(\b(kStatus\w+|OZR_STANDIN_\w+|kAddress\w+|kScan\w+))");
  for (std::sregex_iterator it(page.begin(), page.end(), status_name), end; it != end; ++it) {
    EXPECT_TRUE(CodeStatuses().count(it->str())) << "the page names a status " << it->str();
  }
}

// The help of korva-host's prompt answers from the page as it was built in, which is the page.
TEST(Help, ReadsThePageBuiltIn) {
  EXPECT_EQ(CommandsPage(), Page());
}

TEST(Help, ListsEveryCommandWithItsCall) {
  const std::string text = HelpText(Page(), "");
  std::istringstream lines(text);
  std::string line;
  ASSERT_TRUE(std::getline(lines, line));  // the heading line
  EXPECT_NE(line.find("help CmdName"), std::string::npos);
  const std::vector<PageCommand> entries = PageCommands(Page());
  for (const CommandSpec& command : Catalogue()) {
    ASSERT_TRUE(std::getline(lines, line)) << command.name;
    std::string number = std::to_string(command.selector);
    if (number.size() < 2) number = " " + number;
    EXPECT_EQ(line, number + "  " + entries[static_cast<size_t>(command.selector - 1)].call);
  }
  EXPECT_FALSE(std::getline(lines, line)) << "more than the commands: " << line;
}

TEST(Help, ACommandsEntryAsThePageWritesIt) {
  for (const PageCommand& entry : PageCommands(Page())) {
    const std::string text = HelpText(Page(), entry.name);
    EXPECT_EQ(text.rfind("## " + std::to_string(entry.selector) + ". " + entry.name + "\n", 0), 0u)
        << entry.name;
    std::string expected(entry.text);
    while (!expected.empty() && expected.back() == '\n') expected.pop_back();
    EXPECT_EQ(text, expected + "\n");
    EXPECT_EQ(text.find("\n## "), std::string::npos) << entry.name << " runs into the next entry";
  }
  const std::string read_record = HelpText(Page(), "CmdReadRecord");
  EXPECT_NE(read_record.find("`$status := CmdReadRecord($company; $archive; $keyNumber; $key; "
                             "$record)`"),
            std::string::npos);
  EXPECT_NE(read_record.find("kStatusArchiveRefused"), std::string::npos);
}

TEST(Help, UnknownTopicsAndMissingEntries) {
  struct Case {
    const char* page;
    const char* topic;
    const char* answer;
  };
  const Case cases[] = {
      {nullptr, "CmdNothing", "help: no command CmdNothing (help lists the commands)\n"},
      {nullptr, "cmdreadrecord", "help: no command cmdreadrecord (help lists the commands)\n"},
      {"# Nothing here\n", "CmdLogout",
       "help: the command reference has no entry for CmdLogout\n"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(HelpText(c.page != nullptr ? std::string_view(c.page) : Page(), c.topic), c.answer)
        << c.topic;
  }
  // Without entries the list still names every command.
  const std::string bare = HelpText("", "");
  for (const CommandSpec& command : Catalogue()) {
    EXPECT_NE(bare.find(std::string("  ") + command.name + "\n"), std::string::npos);
  }
}

TEST(Help, WhichPromptLinesAskForHelp) {
  struct Case {
    const char* line;
    bool help;
    const char* topic;
  };
  const Case cases[] = {
      {"help", true, ""},
      {"  help  ", true, ""},
      {"help CmdReadRecord", true, "CmdReadRecord"},
      {"help\tCmdLogin\r", true, "CmdLogin"},
      {"help CmdLogin CmdLogout", false, ""},
      {"helper", false, ""},
      {"$help := 1", false, ""},
      {"print(\"help\")", false, ""},
      {"", false, ""},
  };
  for (const Case& c : cases) {
    std::string topic = "unchanged";
    EXPECT_EQ(IsHelpLine(c.line, &topic), c.help) << c.line;
    if (c.help) {
      EXPECT_EQ(topic, c.topic) << c.line;
    }
  }
}

// The page's reader: entries end where the next entry or a higher heading begins, never inside a
// fenced block; tables are read cell by cell without their backticks.
TEST(CommandsPageReader, EntriesSectionsAndTables) {
  const std::string page =
      "# Title\n"
      "## 3. CmdWriteMasterDetail\n"
      "`$status := CmdWriteMasterDetail($company)`\n"
      "```4d\n"
      "## 4. CmdNewRecord inside a block\n"
      "```\n"
      "| status | name | cause |\n"
      "|---|---|---|\n"
      "| -23 | `kStatusMasterMismatch` | a cause |\n"
      "| n > 0 |  | another |\n"
      "\n"
      "### A lower heading stays in the entry\n"
      "## Not a command\n"
      "text\n"
      "## 20. CmdLogout\n"
      "no call here\n"
      "# Statuses\n"
      "| name | code |\n"
      "|---|---|\n"
      "| `kStatusOk` | 0 |\n";
  const std::vector<PageCommand> entries = PageCommands(page);
  ASSERT_EQ(entries.size(), 2u);
  EXPECT_EQ(entries[0].selector, 3);
  EXPECT_EQ(entries[0].name, "CmdWriteMasterDetail");
  EXPECT_EQ(entries[0].call, "$status := CmdWriteMasterDetail($company)");
  EXPECT_NE(entries[0].text.find("### A lower heading"), std::string_view::npos);
  EXPECT_EQ(entries[0].text.find("## Not a command"), std::string_view::npos);
  EXPECT_EQ(entries[1].name, "CmdLogout");
  EXPECT_EQ(entries[1].call, "");
  EXPECT_EQ(entries[1].text, "## 20. CmdLogout\nno call here\n");

  const std::vector<TableRow> statuses = TableRows(entries[0].text, "status");
  ASSERT_EQ(statuses.size(), 2u);
  EXPECT_EQ(statuses[0], (TableRow{"-23", "kStatusMasterMismatch", "a cause"}));
  EXPECT_EQ(statuses[1], (TableRow{"n > 0", "", "another"}));
  EXPECT_TRUE(TableRows(entries[0].text, "name").empty());

  EXPECT_EQ(TableRows(PageSection(page, "Statuses"), "name"), (std::vector<TableRow>{{"kStatusOk", "0"}}));
  EXPECT_EQ(PageSection(page, "Not a command"), "## Not a command\ntext\n");
  EXPECT_TRUE(PageSection(page, "Missing").empty());
}

}  // namespace
}  // namespace korva::host
