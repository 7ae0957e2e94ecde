// Reading the stand-in's configuration (JSON; its members are listed in ozr_control.h).
#pragma once

#include <string>

#include "model.h"

namespace ozr {

// Parses `text` into *config. Returns true on success; on failure returns false, leaves *config
// as it was and sets *error to a message that quotes nothing of the text (it may hold passwords).
bool ParseConfig(const std::string& text, Config* config, std::string* error);

// Reads the file at `path` into *text; false when it cannot be read.
bool ReadTextFile(const std::string& path, std::string* text);

// Where the configuration file is looked for: $KORVA_OZR_CONFIG, else ozr-server.json in the
// folder of the running executable.
std::string DefaultConfigPath();

}  // namespace ozr
