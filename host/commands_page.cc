/*
 * Reads a Markdown page as text and picks out command sections, sections by title and table rows.
 * Each of the three public functions splits its text into lines that are views into it, then walks
 * them while tracking ``` fences, so that headings and tables inside code blocks are passed over.
 * A heading found this way is widened to its whole section by pointer distance within the page,
 * which works only because the lines are never copied.
 */
#include "host/commands_page.h"

#include <cstddef>

namespace korva::host {

namespace {

// The lines of `text`, each without its line end.
std::vector<std::string_view> Lines(std::string_view text) {
  std::vector<std::string_view> lines;
  // A final line end adds no empty line: "a\n" gives one line, while "a\n\nb" gives three.
  while (!text.empty()) {
    size_t end = text.find('\n');
    std::string_view line = text.substr(0, end);
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    lines.push_back(line);
    if (end == std::string_view::npos) break;
    text.remove_prefix(end + 1);
  }
  return lines;
}

// The level of a heading line ("## x" is 2), or 0 for any other line.
int HeadingLevel(std::string_view line) {
  size_t level = 0;
  while (level < line.size() && line[level] == '#') ++level;
  // The marks must start the line and be followed by a space, so a result above 0 also promises
  // that the line is longer than the level. Callers rely on this when they cut the marks off with
  // substr.
  if (level == 0 || level >= line.size() || line[level] != ' ') return 0;
  return static_cast<int>(level);
}

std::string_view Trim(std::string_view s) {
  while (!s.empty() && (s.front() == ' ' || s.front() == '\t')) s.remove_prefix(1);
  while (!s.empty() && (s.back() == ' ' || s.back() == '\t')) s.remove_suffix(1);
  return s;
}

// The offset of line `index` of `lines` within `page` (the lines are views into it).
size_t OffsetOf(std::string_view page, std::string_view line) {
  return static_cast<size_t>(line.data() - page.data());
}

// The part of `page` from line `first` up to the next heading of level `level` or above.
std::string_view SectionFrom(std::string_view page, const std::vector<std::string_view>& lines,
                             size_t first, int level) {
  size_t begin = OffsetOf(page, lines[first]);
  size_t end = page.size();
  // Starts outside a fence, so `first` must be a heading that the caller found outside one.
  bool fenced = false;
  for (size_t i = first + 1; i < lines.size(); ++i) {
    if (lines[i].substr(0, 3) == "```") fenced = !fenced;
    if (fenced) continue;
    int l = HeadingLevel(lines[i]);
    // Deeper headings stay inside: a level 2 section keeps its "###" parts and ends before the
    // next "##" or "#".
    if (l != 0 && l <= level) {
      end = OffsetOf(page, lines[i]);
      break;
    }
  }
  return page.substr(begin, end - begin);
}

// "19. CmdReadRecord": the selector and the name; false for any other title.
bool ParseCommandTitle(std::string_view title, int32_t* selector, std::string* name) {
  size_t i = 0;
  int32_t value = 0;
  // Four digits at most keep the value from overflowing; with a fifth, the test for ". " fails and
  // the title is refused. The outputs are written only once the whole title has passed.
  while (i < title.size() && title[i] >= '0' && title[i] <= '9' && i < 4) {
    value = value * 10 + (title[i] - '0');
    ++i;
  }
  if (i == 0 || title.substr(i, 2) != ". ") return false;
  std::string_view rest = title.substr(i + 2);
  if (rest.substr(0, 3) != "Cmd" || rest.size() <= 3) return false;
  for (char c : rest) {
    const bool alnum = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9');
    if (!alnum) return false;
  }
  *selector = value;
  *name = std::string(rest);
  return true;
}

// Splits a table row into trimmed cells: "| `a` | b |" gives "a" and "b". The outer bars go first,
// or they would add empty cells at both ends. There is always at least one cell, so TableRows may
// call front() on the result.
std::vector<std::string> Cells(std::string_view line) {
  std::vector<std::string> cells;
  line = Trim(line);
  if (!line.empty() && line.front() == '|') line.remove_prefix(1);
  if (!line.empty() && line.back() == '|') line.remove_suffix(1);
  while (true) {
    size_t bar = line.find('|');
    std::string_view cell = Trim(line.substr(0, bar));
    if (cell.size() >= 2 && cell.front() == '`' && cell.back() == '`') {
      cell = cell.substr(1, cell.size() - 2);
    }
    cells.emplace_back(cell);
    if (bar == std::string_view::npos) break;
    line.remove_prefix(bar + 1);
  }
  return cells;
}

}  // namespace

std::vector<PageCommand> PageCommands(std::string_view page) {
  std::vector<PageCommand> commands;
  const std::vector<std::string_view> lines = Lines(page);
  bool fenced = false;
  for (size_t i = 0; i < lines.size(); ++i) {
    if (lines[i].substr(0, 3) == "```") fenced = !fenced;
    if (fenced || HeadingLevel(lines[i]) != 2) continue;
    PageCommand command;
    // Level 2 means the line starts with "## ", so the title begins at offset 3. Other level 2
    // headings are skipped.
    if (!ParseCommandTitle(lines[i].substr(3), &command.selector, &command.name)) continue;
    command.text = SectionFrom(page, lines, i, 2);
    for (std::string_view line : Lines(command.text)) {
      line = Trim(line);
      // The call is the first line that is one single code span naming the command. Requiring the
      // second backtick to be the last character rules out "`a` or `b`" and also a bare ``` line.
      // If no line fits, the call keeps its initial value.
      if (line.size() > 2 && line.front() == '`' && line.back() == '`' &&
          line.find('`', 1) == line.size() - 1 && line.find(command.name) != std::string::npos) {
        command.call = std::string(line.substr(1, line.size() - 2));
        break;
      }
    }
    commands.push_back(std::move(command));
  }
  return commands;
}

std::string_view PageSection(std::string_view page, std::string_view title) {
  const std::vector<std::string_view> lines = Lines(page);
  bool fenced = false;
  for (size_t i = 0; i < lines.size(); ++i) {
    if (lines[i].substr(0, 3) == "```") fenced = !fenced;
    const int level = fenced ? 0 : HeadingLevel(lines[i]);
    // The title must match exactly, without trimming, and the first match at any level wins. The
    // section returned includes the heading line.
    if (level != 0 && lines[i].substr(static_cast<size_t>(level) + 1) == title) {
      return SectionFrom(page, lines, i, level);
    }
  }
  return {};
}

std::vector<TableRow> TableRows(std::string_view text, std::string_view first_column) {
  const std::vector<std::string_view> lines = Lines(text);
  bool fenced = false;
  for (size_t i = 0; i + 1 < lines.size(); ++i) {
    if (lines[i].substr(0, 3) == "```") fenced = !fenced;
    if (fenced) continue;
    // Only the first line of a run of bar lines counts as a header, so a data row whose first cell
    // equals the wanted name is not mistaken for one.
    const bool starts = Trim(lines[i]).substr(0, 1) == "|" &&
                        (i == 0 || Trim(lines[i - 1]).substr(0, 1) != "|");
    if (!starts || Cells(lines[i]).front() != first_column) continue;
    std::vector<TableRow> rows;
    // Line i + 1 is the rule under the header and is skipped unread. The rows end at the first
    // line without a leading bar; a table with no rows gives the same empty result as no table.
    for (size_t j = i + 2; j < lines.size() && Trim(lines[j]).substr(0, 1) == "|"; ++j) {
      rows.push_back(Cells(lines[j]));
    }
    return rows;
  }
  return {};
}

}  // namespace korva::host
