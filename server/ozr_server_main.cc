// ozr-server [--config FILE] [--listen ADDRESS:PORT]: serves the client-library stand-in to many
// client libraries at once (ozr_server.h; docs/ozr-server.md).
#include <cstdio>
#include <cstring>
#include <exception>
#include <string>

#include "config.h"
#include "ozr_server.h"

namespace {

// Turns the command line into ServerOptions, hands them to RunServer and gives its answer back as
// the exit status. The address listened on comes back through a callback and goes to the output,
// while argument errors and exceptions go to the error output.
constexpr char kUsage[] =
    "usage: ozr-server [--config FILE] [--listen ADDRESS:PORT]\n"
    "\n"
    "Serves the client-library stand-in's servers, users, companies and records (its data file)\n"
    "to every korva-host whose client library logs in to a served server or has\n"
    "KORVA_OZR_SERVER=ADDRESS:PORT set.\n"
    "\n"
    "  --config FILE          the configuration (default: $KORVA_OZR_CONFIG, else ozr-server.json\n"
    "                         beside this program)\n"
    "  --listen ADDRESS:PORT  where to listen (default: the configuration's server marked\n"
    "                         \"served\"); port 0 picks a free port. Only loopback addresses\n"
    "                         (127.0.0.0/8, [::1]) unless the configuration sets allow_network.\n"
    "\n"
    "Prints \"ozr-server: listening on ADDRESS:PORT\" on its output once it listens, logs\n"
    "connections, log-ins, refusals and errors on its error output, and stops on SIGINT or\n"
    "SIGTERM. Exit: 0 stopped, 1 cannot listen or open the data file, 2 bad arguments or\n"
    "configuration.\n";

}  // namespace

int main(int argc, char** argv) {
  ozr::ServerOptions options;
  for (int i = 1; i < argc; ++i) {
    const std::string arg = argv[i];
    if (arg == "--help" || arg == "-h") {
      std::fputs(kUsage, stdout);
      return 0;
    }
    // An option given as the last argument has no value, so it falls through to the error below: a
    // lone "--config" exits with 2. When an option is repeated, the last value wins.
    if ((arg == "--config" || arg == "--listen") && i + 1 < argc) {
      (arg == "--config" ? options.config_path : options.listen) = argv[++i];
      continue;
    }
    std::fprintf(stderr, "ozr-server: unknown or incomplete argument %s\n%s", arg.c_str(), kUsage);
    return 2;
  }
  if (options.config_path.empty()) options.config_path = ozr::DefaultConfigPath();
  try {
    return ozr::RunServer(options, [](const std::string& where) {
      std::printf("ozr-server: listening on %s\n", where.c_str());
      // Output to a pipe is buffered in blocks, so without the flush a program waiting for this
      // line, for instance to learn the port picked for port 0, would not see it while the server
      // runs.
      std::fflush(stdout);
    });
  } catch (const std::exception& e) {
    std::fprintf(stderr, "ozr-server: stopped by an error: %s\n", e.what());
    return 1;
  }
}
