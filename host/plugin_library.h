// Loading the plug-in library and finding its entry point.
#pragma once

#include <string>

#include "korva/host_abi.h"

namespace korva::host {

// A loaded plug-in library; unloaded when destroyed.
class PluginLibrary {
 public:
  PluginLibrary() = default;
  ~PluginLibrary();
  PluginLibrary(const PluginLibrary&) = delete;
  PluginLibrary& operator=(const PluginLibrary&) = delete;

  // Loads the library at `path` (UTF-8) and finds its export KORVA_ENTRY_NAME. On success returns
  // true and entry() is the entry point. On failure returns false, stores a one-line reason in
  // *error and the object stays unloaded.
  // REQUIRES: nothing loaded yet.
  bool Open(const std::string& path, std::string* error);

  // The entry point; nullptr until Open succeeded.
  KorvaEntryPoint entry() const { return entry_; }

 private:
  void* handle_ = nullptr;
  KorvaEntryPoint entry_ = nullptr;
};

}  // namespace korva::host
