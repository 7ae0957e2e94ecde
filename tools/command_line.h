// The command line of a tool made of commands (`TOOL COMMAND ARGS...`), parsed the same way by
// every tool: --help exits 0; a missing or unknown command, or a wrong argument, exits 2 with the
// reason on standard error (an unknown command is named, with the commands there are).
#pragma once

#include <CLI/CLI.hpp>
#include <iostream>
#include <string>

namespace korva::tools {

// The exit status of a command line that cannot be used.
constexpr int kExitCommandLine = 2;

// Parses argv into `app`. Returns -1 when a command is to run; otherwise the exit status to end
// with (0 after a help text, kExitCommandLine for a wrong command line), the reason told.
// REQUIRES: `app` declares its commands as subcommands and no positional argument of its own.
inline int ParseCommandLine(CLI::App& app, const char* tool, int argc, char** argv) {
  if (argc >= 2 && argv[1][0] != '-') {
    const std::string word = argv[1];
    std::string commands;
    bool known = false;
    for (const CLI::App* command : app.get_subcommands([](const CLI::App*) { return true; })) {
      known = known || command->check_name(word);
      commands += (commands.empty() ? "" : ", ") + command->get_name();
    }
    if (!known) {
      std::cerr << tool << ": unknown command '" << word << "' (the commands are " << commands
                << ")\nRun with --help for more information.\n";
      return kExitCommandLine;
    }
  }
  try {
    app.parse(argc, argv);
  } catch (const CLI::ParseError& e) {
    return app.exit(e) == 0 ? 0 : kExitCommandLine;
  }
  return -1;
}

}  // namespace korva::tools
