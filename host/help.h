// korva-host's `help` at the prompt: the command reference (host/commands_page.h) as text.
//
//   help            every command of the catalogue, in selector order, with its call
//   help CmdName    that command's entry of the page, as the page writes it
#pragma once

#include <string>
#include <string_view>

namespace korva::host {

// Whether `line` is a help request ("help", or "help" and a word), leading and trailing spaces
// aside; then *topic is the word (empty for plain "help").
bool IsHelpLine(std::string_view line, std::string* topic);

// The answer to `help topic` from `page` (the command reference). An unknown topic, or a command
// the page has no entry for, gives a one-line message saying so and naming `help`.
std::string HelpText(std::string_view page, std::string_view topic);

}  // namespace korva::host
