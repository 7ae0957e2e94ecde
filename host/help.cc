/*
 * Recognises a help request and answers it from two sources: the catalogue decides which commands
 * exist and their order in the list, and the page supplies their calls and entries. A command of
 * the catalogue that has no call in the page is listed by its bare name. HelpText takes the topic
 * IsHelpLine extracted; an empty one asks for the list.
 */
#include "host/help.h"

#include <vector>

#include "host/catalogue.h"
#include "host/commands_page.h"

namespace korva::host {

namespace {

std::string_view Trim(std::string_view s) {
  while (!s.empty() && (s.front() == ' ' || s.front() == '\t' || s.front() == '\r')) {
    s.remove_prefix(1);
  }
  while (!s.empty() && (s.back() == ' ' || s.back() == '\t' || s.back() == '\r')) s.remove_suffix(1);
  return s;
}

}  // namespace

bool IsHelpLine(std::string_view line, std::string* topic) {
  line = Trim(line);
  if (line.substr(0, 4) != "help") return false;
  std::string_view rest = line.substr(4);
  // "helpful" fails here: after the four letters only the end or a blank may follow.
  if (!rest.empty() && rest.front() != ' ' && rest.front() != '\t') return false;
  rest = Trim(rest);
  if (rest.find_first_of(" \t") != std::string_view::npos) return false;
  *topic = std::string(rest);
  return true;
}

std::string HelpText(std::string_view page, std::string_view topic) {
  const std::vector<PageCommand> entries = PageCommands(page);
  auto entry_of = [&entries](std::string_view name) -> const PageCommand* {
    for (const PageCommand& entry : entries) {
      if (entry.name == name) return &entry;
    }
    return nullptr;
  };
  if (topic.empty()) {
    std::string out = "The plug-in's commands (help CmdName shows one of them):\n";
    for (const CommandSpec& command : Catalogue()) {
      const PageCommand* entry = entry_of(command.name);
      std::string number = std::to_string(command.selector);
      // Selectors below 10 get one leading space, so " 7" lines up with "12".
      out += std::string(number.size() < 2 ? 1 : 0, ' ') + number + "  ";
      out += entry != nullptr && !entry->call.empty() ? entry->call : command.name;
      out += '\n';
    }
    return out;
  }
  // The catalogue is asked first, so a mistyped name and a command the page leaves out get
  // different messages.
  if (FindCommand(topic) == nullptr) {
    return "help: no command " + std::string(topic) + " (help lists the commands)\n";
  }
  const PageCommand* entry = entry_of(topic);
  if (entry == nullptr) {
    return "help: the command reference has no entry for " + std::string(topic) + "\n";
  }
  std::string out(entry->text);
  while (!out.empty() && (out.back() == '\n' || out.back() == '\r')) out.pop_back();
  out += '\n';
  return out;
}

}  // namespace korva::host
