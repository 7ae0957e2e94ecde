/*
 * Loads the plug-in library through the system's loader and looks up its entry point, with one
 * Open for Windows and one for systems with dlopen. Both keep the same order: load, find the
 * export, and only then store handle and entry point, so a library without the export is released
 * and leaves the object untouched.
 */
#include "host/plugin_library.h"

#ifdef _WIN32
#define WIN32_LEAN_AND_MEAN
#ifndef NOMINMAX
#define NOMINMAX
#endif
#include <windows.h>
#else
#include <dlfcn.h>
#endif

#include "host/host_text.h"

namespace korva::host {

#ifdef _WIN32

bool PluginLibrary::Open(const std::string& path, std::string* error) {
  std::u16string wide = FromUtf8(path);
  std::wstring wpath(wide.begin(), wide.end());
  HMODULE module = LoadLibraryW(wpath.c_str());
  if (module == nullptr) {
    *error =
        path + ": cannot load the library (Windows error " + std::to_string(GetLastError()) + ")";
    return false;
  }
  FARPROC proc = GetProcAddress(module, KORVA_ENTRY_NAME);
  if (proc == nullptr) {
    FreeLibrary(module);
    *error = path + ": the library exports no " KORVA_ENTRY_NAME;
    return false;
  }
  handle_ = module;
  entry_ = reinterpret_cast<KorvaEntryPoint>(reinterpret_cast<void*>(proc));
  return true;
}

#else

bool PluginLibrary::Open(const std::string& path, std::string* error) {
  // RTLD_NOW resolves the library's undefined symbols here, so a missing one fails Open instead of
  // a later call.
  void* handle = dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
  if (handle == nullptr) {
    const char* reason = dlerror();
    *error = reason != nullptr ? reason : path + ": cannot load the library";
    return false;
  }
  void* symbol = dlsym(handle, KORVA_ENTRY_NAME);
  if (symbol == nullptr) {
    dlclose(handle);
    *error = path + ": the library exports no " KORVA_ENTRY_NAME;
    return false;
  }
  handle_ = handle;
  entry_ = reinterpret_cast<KorvaEntryPoint>(symbol);
  return true;
}

#endif

}  // namespace korva::host
