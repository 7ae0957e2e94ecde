// The command reference, docs/commands.md, as korva-host's help and the page's tests read it.
//
// The page is Markdown. What is read here:
//   - a command's entry is the part from its heading "## N. CmdName" (N its selector) up to the
//     next heading of that level or above; the page embedded into korva-host at build time is
//     CommandsPage();
//   - an entry's call is its first line written wholly in backticks that names the command, e.g.
//     `$status := CmdReadRecord($company; $archive; $keyNumber; $key; $record)`;
//   - a table is a run of lines beginning with '|'; its first line holds the column names, its
//     second the separators; cells are trimmed and lose the backticks around them.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace korva::host {

struct PageCommand {
  int32_t selector = 0;
  std::string name;       // "CmdReadRecord"
  std::string call;       // the call without its backticks; empty when the entry has none
  std::string_view text;  // the whole entry, heading included (a view into the page)
};

using TableRow = std::vector<std::string>;

// The page embedded into korva-host (docs/commands.md as it was at build time).
std::string_view CommandsPage();

// The command entries of `page`, in page order.
std::vector<PageCommand> PageCommands(std::string_view page);

// The part of `page` from the heading whose text (after the '#'s and a space) is `title` up to
// the next heading of the same level or above; empty when there is no such heading.
std::string_view PageSection(std::string_view page, std::string_view title);

// The rows (header and separator lines left out) of the first table of `text` whose first column
// is named `first_column`; empty when there is none. Every row keeps as many cells as its line has.
std::vector<TableRow> TableRows(std::string_view text, std::string_view first_column);

}  // namespace korva::host
