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

// The folder part of `path`, ending with its separator; empty when it has none.
std::string FolderOf(const std::string& path);
// `path` taken against `folder`: as it is when absolute or when `folder` is empty.
std::string ResolvePath(const std::string& folder, const std::string& path);

// Where the configuration file is looked for: $KORVA_OZR_CONFIG, else ozr-server.json in the
// folder of the running executable.
std::string DefaultConfigPath();

}  // namespace ozr
