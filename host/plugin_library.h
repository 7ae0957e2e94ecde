// Loading the plug-in library and finding its entry point.
#pragma once

#include <string>

#include "korva/host_abi.h"

namespace korva::host {

// A loaded plug-in library. It stays loaded until the process ends, also after the object is
// gone: the plug-in has no unload event, and what it keeps in its process-wide state (the work
// buffers between start-up and shut-down, the kept callback) lives as long as the process, as in
// the 4D host. Loading the same file again gives the same library with that state.
class PluginLibrary {
 public:
  PluginLibrary() = default;
  ~PluginLibrary() = default;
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
