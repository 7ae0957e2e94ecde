// Points the special folders that the platform layer reports (the per-user and the common
// application-data folders, the documents folder, the common-files folder) at folders of a test,
// for the life of one object.
//
// On POSIX through the environment the POSIX implementation reads (XDG_DATA_HOME,
// KORVA_COMMON_APPDATA, XDG_DOCUMENTS_DIR, KORVA_COMMON_FILES_DIR). On Windows through the
// registry values that the shell and the platform layer read there ("User Shell Folders" and
// "CommonFilesDir"): the process's view of HKEY_CURRENT_USER and HKEY_LOCAL_MACHINE is redirected
// to one private key that holds just those values, so the real code path runs against them and
// nothing of the machine changes; there the folders given are made, since the shell names only
// folders that exist (on POSIX they are left as they are). An empty one is left to the system
// (Windows: the shell's own default, or for the common-files folder no value at all).
#pragma once

#include <stdlib.h>

#include <filesystem>
#include <string>

#ifdef _WIN32
#include <windows.h>
#endif

namespace korva {
namespace testing {

class SpecialFolders {
 public:
  struct Folders {
    std::string appdata;  // native paths, as TempFolder::Native() gives them
    std::string common_appdata;
    std::string documents;
    std::string common_files;
  };

  explicit SpecialFolders(const Folders& folders) {
#ifdef _WIN32
    for (const std::string* f :
         {&folders.appdata, &folders.common_appdata, &folders.documents, &folders.common_files}) {
      std::error_code ec;
      if (!f->empty()) std::filesystem::create_directories(*f, ec);
    }
    static unsigned counter = 0;
    key_name_ = L"Software\\Korva tests\\" + std::to_wstring(GetCurrentProcessId()) + L"-" +
                std::to_wstring(++counter);
    if (RegCreateKeyExW(HKEY_CURRENT_USER, key_name_.c_str(), 0, nullptr, 0, KEY_ALL_ACCESS,
                        nullptr, &root_, nullptr) != ERROR_SUCCESS) {
      root_ = nullptr;
      return;
    }
    SetValue(L"Software\\Microsoft\\Windows\\CurrentVersion\\Explorer\\User Shell Folders",
             L"AppData", folders.appdata);
    SetValue(L"Software\\Microsoft\\Windows\\CurrentVersion\\Explorer\\User Shell Folders",
             L"Common AppData", folders.common_appdata);
    SetValue(L"Software\\Microsoft\\Windows\\CurrentVersion\\Explorer\\User Shell Folders",
             L"Personal", folders.documents);
    SetCommonFiles(folders.common_files);
    RegOverridePredefKey(HKEY_CURRENT_USER, root_);
    RegOverridePredefKey(HKEY_LOCAL_MACHINE, root_);
#else
    Set("XDG_DATA_HOME", folders.appdata);
    Set("KORVA_COMMON_APPDATA", folders.common_appdata);
    Set("XDG_DOCUMENTS_DIR", folders.documents);
    SetCommonFiles(folders.common_files);
#endif
  }

  ~SpecialFolders() {
#ifdef _WIN32
    if (root_ == nullptr) return;
    RegOverridePredefKey(HKEY_CURRENT_USER, nullptr);
    RegOverridePredefKey(HKEY_LOCAL_MACHINE, nullptr);
    RegCloseKey(root_);
    RegDeleteTreeW(HKEY_CURRENT_USER, key_name_.c_str());
#else
    for (const char* name :
         {"XDG_DATA_HOME", "KORVA_COMMON_APPDATA", "XDG_DOCUMENTS_DIR", "KORVA_COMMON_FILES_DIR"}) {
      unsetenv(name);
    }
#endif
  }

  SpecialFolders(const SpecialFolders&) = delete;
  SpecialFolders& operator=(const SpecialFolders&) = delete;

  // The common-files setting as it is written (it may end with a separator or not).
  void SetCommonFiles(const std::string& setting) {
#ifdef _WIN32
    SetValue(L"SOFTWARE\\Microsoft\\Windows\\CurrentVersion", L"CommonFilesDir", setting);
#else
    Set("KORVA_COMMON_FILES_DIR", setting);
#endif
  }

 private:
#ifdef _WIN32
  // Writes `value` (a native path, '/' or '\' separators) under `subkey` of the private key.
  void SetValue(const wchar_t* subkey, const wchar_t* name, const std::string& value) {
    if (root_ == nullptr || value.empty()) return;
    HKEY key;
    if (RegCreateKeyExW(root_, subkey, 0, nullptr, 0, KEY_ALL_ACCESS, nullptr, &key, nullptr) !=
        ERROR_SUCCESS) {
      return;
    }
    std::wstring wide;
    for (char c : value) {
      wide += c == '/' ? L'\\' : static_cast<wchar_t>(static_cast<unsigned char>(c));
    }
    RegSetValueExW(key, name, 0, REG_SZ, reinterpret_cast<const BYTE*>(wide.c_str()),
                   static_cast<DWORD>((wide.size() + 1) * sizeof(wchar_t)));
    RegCloseKey(key);
  }
  std::wstring key_name_;
  HKEY root_ = nullptr;
#else
  static void Set(const char* name, const std::string& value) {
    if (!value.empty()) setenv(name, value.c_str(), 1);
  }
#endif
};

}  // namespace testing
}  // namespace korva
