// korva-host: a stand-in for the 4D host. It loads the plug-in, hands it the host callback and
// runs a script of commands (see docs/korva-host.md).
//
//   korva-host [--folder DIR] [--plugin FILE] [SCRIPT | -]
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <string>

#include "host/commands_page.h"
#include "host/help.h"
#include "host/hostcore.h"
#include "host/interpreter.h"

#ifdef _WIN32
#include <io.h>
// Used on descriptor 0, standard input, to tell a terminal from a pipe or a file; non-zero means a
// terminal.
#define KORVA_ISATTY(fd) _isatty(fd)
#else
#include <unistd.h>
#define KORVA_ISATTY(fd) isatty(fd)
#endif

namespace {

using korva::host::HostCore;
using korva::host::Interpreter;

// Goes to standard output for --help and to the error stream after a bad command line.
const char kUsage[] =
    "usage: korva-host [--folder DIR] [--plugin FILE] [SCRIPT | -]\n"
    "\n"
    "Loads the plug-in, initialises it with the host callback and runs SCRIPT, a file of\n"
    "commands one per line ('-' reads it from standard input). Without SCRIPT on a terminal it\n"
    "opens a prompt.\n"
    "\n"
    "  --folder DIR   the host folder: what the plug-in is told, and where Plugins/ lies\n"
    "                 (default: the folder of korva-host)\n"
    "  --plugin FILE  the plug-in library (default: <folder>/Plugins/Korva4DExt.4DX)\n"
    "  --commands     list the commands with their parameters\n"
    "  --help         this text\n"
    "\n"
    "Exit status: 0 the script ran to its end; 1 an expect failed or the plug-in broke a host\n"
    "rule; 2 a syntax error, an unknown command or a wrong argument (or a bad command line);\n"
    "3 the script could not be read (missing, a folder, more than 16 MiB) or the plug-in could\n"
    "not be loaded.\n";

// Building the path from a u8string makes the library read the bytes as UTF-8. From a plain
// std::string, Windows would decode them with the system's narrow encoding instead.
std::filesystem::path PathOf(const std::string& utf8) {
  return std::filesystem::path(std::u8string(utf8.begin(), utf8.end()));
}

// Works on the text of the path, so the file need not exist and links are not followed:
// "/a/b/../c" becomes "/a/c". If the system cannot supply the absolute form, the path comes back
// as given.
std::string Absolute(const std::string& path) {
  std::error_code error;
  std::filesystem::path absolute = std::filesystem::absolute(PathOf(path), error);
  if (error) return path;
  auto text = absolute.lexically_normal().u8string();
  return std::string(text.begin(), text.end());
}

// The most bytes a script may have: far more than any script of commands, and few enough that a
// device without end (korva-host /dev/zero) is refused before it takes the machine's memory.
constexpr size_t kScriptBytesMax = 16u << 20;

enum class ReadOutcome { kRead, kFailed, kTooLarge };

// Reads the whole of `in` into *text, at most kScriptBytesMax bytes.
ReadOutcome ReadAll(std::istream& in, std::string* text) {
  text->clear();
  char chunk[64 * 1024];
  while (in) {
    in.read(chunk, sizeof chunk);
    // The last chunk is usually short, which sets the stream's end and fail bits; gcount still
    // tells how many bytes arrived, and they are kept before the loop ends.
    const size_t n = static_cast<size_t>(in.gcount());
    // Subtracting cannot wrap, because the text never grows past the limit. Exactly 16 MiB fills
    // 256 chunks, and the next read brings 0 bytes and passes; one byte more gives 1 > 0 and is
    // refused before it is appended.
    if (n > kScriptBytesMax - text->size()) return ReadOutcome::kTooLarge;
    text->append(chunk, n);
  }
  // The fail bit is normal at the end of the input, so only bad() is taken as a read error.
  return in.bad() ? ReadOutcome::kFailed : ReadOutcome::kRead;
}

// Tells why the script `name` cannot be run; kScriptUnavailable when it cannot, else kScriptOk.
int ReadFailure(ReadOutcome outcome, const std::string& name) {
  if (outcome == ReadOutcome::kRead) return korva::host::kScriptOk;
  if (outcome == ReadOutcome::kTooLarge) {
    std::cerr << "korva-host: the script " << name << " has more than " << (kScriptBytesMax >> 20)
              << " MiB, the most a script may have\n";
  } else {
    std::cerr << "korva-host: cannot read the script " << name << "\n";
  }
  return korva::host::kScriptUnavailable;
}

}  // namespace

int main(int argc, char** argv) {
  std::string folder;
  std::string plugin;
  std::string script;
  bool have_script = false;
  for (int i = 1; i < argc; ++i) {
    const std::string arg = argv[i];
    if (arg == "--help" || arg == "-h") {
      std::cout << kUsage;
      return 0;
    }
    if (arg == "--commands") {
      for (const korva::host::CommandSpec& command : korva::host::Catalogue()) {
        std::cout << command.selector << "\t" << korva::host::Signature(command) << "\n";
      }
      return 0;
    }
    if (arg == "--folder" || arg == "--plugin") {
      // The next argument is taken as the value whatever it looks like, even if it starts with
      // '-'. When an option is repeated, the last value holds.
      if (i + 1 >= argc) {
        std::cerr << "korva-host: " << arg << " needs a value\n" << kUsage;
        return korva::host::kScriptError;
      }
      (arg == "--folder" ? folder : plugin) = argv[++i];
      continue;
    }
    // The length test lets a lone "-" through, to be taken as the script name that means standard
    // input.
    if (arg.size() > 1 && arg[0] == '-') {
      std::cerr << "korva-host: unknown option " << arg << "\n" << kUsage;
      return korva::host::kScriptError;
    }
    if (have_script) {
      std::cerr << "korva-host: only one script may be given\n" << kUsage;
      return korva::host::kScriptError;
    }
    script = arg;
    have_script = true;
  }

  // The folder is settled first because the default plug-in path is built from it and needs its
  // closing separator. An empty value counts as not given.
  folder = folder.empty() ? korva::host::ExecutableFolder()
                          : korva::host::WithSeparator(Absolute(folder));
  plugin = plugin.empty() ? korva::host::DefaultPluginPath(folder) : Absolute(plugin);

  // Declared before the interpreter, which keeps a pointer to it, so that it is destroyed after
  // it.
  HostCore host(folder);
  Interpreter interpreter(
      &host,
      [&plugin](HostCore* h, std::string* error) {
        // Runs at the first command, not here, so a wrong plug-in path goes unnoticed in a script
        // that only assigns and prints.
        if (!h->Load(plugin, error)) {
          *error = "cannot load the plug-in: " + *error;
          return false;
        }
        korva::host::InitOutcome init = h->Initialise();
        if (!init.answered()) {
          *error = "the plug-in " + plugin + " did not answer its initialisation";
          return false;
        }
        if (!init.faults.empty()) {
          *error = "plug-in fault during its initialisation: " + init.faults[0];
          return false;
        }
        return true;
      },
      &std::cout, &std::cerr);

  // Without a script, piped input is run as one script and a terminal gets the prompt. An explicit
  // "-" is read to its end as a script even on a terminal.
  const bool from_stdin = !have_script || script == "-";
  if (from_stdin && !have_script && KORVA_ISATTY(0)) {
    // The prompt: every line runs at once; a failing line is reported and the session goes on.
    // `help` answers from the command reference and is no statement of the script language.
    std::string line;
    std::string topic;
    int line_number = 0;
    for (;;) {
      std::cout << "> " << std::flush;
      if (!std::getline(std::cin, line)) break;
      // Help lines are counted too, so the number in an error message matches the lines typed.
      ++line_number;
      if (korva::host::IsHelpLine(line, &topic)) {
        std::cout << korva::host::HelpText(korva::host::CommandsPage(), topic) << std::flush;
        continue;
      }
      interpreter.RunLine(line, line_number);
      std::cout << std::flush;
    }
    // Ends the line on which the last "> " still stands when the input closes. The session's
    // status is 0 whatever its lines gave.
    std::cout << "\n";
    return korva::host::kScriptOk;
  }

  std::string source;
  if (from_stdin) {
    const int failed = ReadFailure(ReadAll(std::cin, &source), "from standard input");
    if (failed != korva::host::kScriptOk) return failed;
  } else {
    std::error_code error;
    // Asked before opening because on POSIX a folder may open as a stream and fail only when read,
    // which would give the vaguer message. If the question itself fails, the answer is false and
    // opening the file decides.
    if (std::filesystem::is_directory(PathOf(script), error)) {
      std::cerr << "korva-host: the script " << script << " is a folder, not a file\n";
      return korva::host::kScriptUnavailable;
    }
    // Binary mode keeps the bytes as they are on Windows too; RunLine deals with the "\r" of a
    // line end.
    std::ifstream file(PathOf(script), std::ios::binary);
    if (!file) return ReadFailure(ReadOutcome::kFailed, script);
    const int failed = ReadFailure(ReadAll(file, &source), script);
    if (failed != korva::host::kScriptOk) return failed;
  }
  int code = interpreter.RunScript(source);
  std::cout << std::flush;
  return code;
}
