// Opening and closing the dictionary, and fetching an archive's entry from it.
#include <cstdio>
#include <cstring>

#include "dictionary/archive.h"
#include "dictionary/build.h"
#include "dictionary/compose.h"
#include "dictionary/dictionary.h"
#include "dictionary/layout.h"
#include "dictionary/state.h"
#include "dictionary/status.h"
#include "fileaccess/fileio.h"
#include "korva/status.h"

namespace korva {
namespace {

// The dictionary's creator and file type, as the dictionary has always been created.
constexpr uint32_t kDictionaryCreator = 1;
constexpr uint32_t kDictionaryFileType = 2;
constexpr int32_t kDefaultMapEntries = -1;

constexpr size_t kAppPathMax = 1024;
constexpr char kPluginsFolder[] = "\\Plugins\\";

void FreeAreas(BuildAreas* areas) {
  MBDisposePtr(areas->remainder);
  MBDisposePtr(areas->key_index);
  MBDisposePtr(areas->archives);
  *areas = BuildAreas{};
}

bool AllocateAreas(BuildAreas* areas) {
  areas->remainder = static_cast<uint8_t*>(MBNewPtrClear(kSourceRemainderSize));
  areas->key_index = static_cast<uint8_t*>(MBNewPtr(kKeyIndexAreaSize));
  areas->archives = static_cast<uint8_t*>(MBNewPtr(kArchiveListSize));
  return areas->remainder != nullptr && areas->key_index != nullptr && areas->archives != nullptr;
}

}  // namespace

void SetHostExecutableSpec(const FAFileSpec* spec) {
  g_host_executable_spec_set = spec != nullptr;
  if (spec != nullptr) g_host_executable_spec = *spec;
}

int32_t PluginsFolderSpec(const char* name, FAFileSpec* out) {
  FAFileSpec app{};
  if (g_host_executable_spec_set) {
    app = g_host_executable_spec;
  } else {
    const int32_t status = FAAppSpec(&app);
    if (status < 0) return status;
  }
  char path[kAppPathMax + sizeof kPluginsFolder + kDictionaryPathMax + 1];
  FASpecToPath(&app, path, static_cast<int32_t>(kAppPathMax + 1), kFAPathFull);
  size_t length = std::strlen(path);
  if (length > 0 && path[length - 1] == '\\') path[--length] = '\0';
  char* last = std::strrchr(path, '\\');
  if (last == nullptr) {
    // No folder at all: the name takes the executable's place.
    *out = app;
    if (std::strlen(name) >= sizeof out->name) return kStatusOutOfRange;
    std::memset(out->name, 0, sizeof out->name);
    std::memcpy(out->name, name, std::strlen(name));
    return kStatusOk;
  }
  *last = '\0';
  if (std::strlen(name) > kDictionaryPathMax) return kStatusOutOfRange;
  std::strcat(path, kPluginsFolder);
  std::strcat(path, name);
  return FAPathToSpec(out, path, true) == kStatusOk ? kStatusOk : kStatusOutOfRange;
}

int32_t OpenDictionary(int32_t open_existing, const char* path) {
  // A second start-up without a shut-down keeps the dictionary that is open.
  if (IsDictionaryOpen()) return kStatusOk;
  DropArchiveDictionaries();
  FAFileSpec spec{};
  bool chosen = false;
  // A path that cannot name the dictionary (longer than a dictionary path, or one that does not
  // fit a file specification) is never cut into another file's name: like a path that names no
  // file, it leaves the dictionary to the Plugins folder beside the executable.
  FAFileSpec given{};
  if (path != nullptr && path[0] != '\0' && std::strlen(path) <= kDictionaryPathMax &&
      FAPathToSpec(&given, path, true) == kStatusOk && FAExists(&given) == 1) {
    spec = given;
    chosen = true;
  }
  if (!chosen) {
    const int32_t status = PluginsFolderSpec(kDictionaryFileName, &spec);
    if (status != kStatusOk) return status;
  }

  if (FAExists(&spec) == 1 && open_existing != 0) {
    return SROpenResFile(&g_dictionary_file, &spec, kSROpenRead);
  }

  std::printf("need create!\n");
  int32_t status = SRCreateResFile(&spec, kDictionaryCreator, kDictionaryFileType, kSRCreateReplace,
                                   kDefaultMapEntries);
  if (status != kStatusOk) {
    std::printf("err: %d in SRCreateResFile\n\n", status);
    std::fflush(stdout);
    return status;
  }
  status = SROpenResFile(&g_dictionary_file, &spec, kSROpenReadWrite);
  if (status != kStatusOk) {
    std::printf("err: %d in SROpenResFile\n\n", status);
    std::fflush(stdout);
    return status;
  }

  BuildAreas areas{};
  if (!AllocateAreas(&areas)) {
    FreeAreas(&areas);
    std::printf("Memoria insufficiente\n");
    std::fflush(stdout);
    return kStatusNoBuildAreas;
  }

  FAFileSpec data_source{};
  FAFileSpec program_source{};
  if (PluginsFolderSpec(kDataSourceFileName, &data_source) != kStatusOk ||
      PluginsFolderSpec(kProgramSourceFileName, &program_source) != kStatusOk ||
      FAExists(&data_source) != 1 || FAExists(&program_source) != 1) {
    std::printf("Non posso creare il dictionary: mancano i file di partenza!\n");
    std::fflush(stdout);
    SRCloseResFile(&g_dictionary_file);
    FADelete(&spec);
    FreeAreas(&areas);
    return kStatusNoSources;
  }

  status = BuildDictionary(&g_dictionary_file, &spec, &data_source, &program_source, &areas);
  FreeAreas(&areas);
  std::fflush(stdout);
  return status;
}

int32_t CloseDictionary() {
  DropArchiveDictionaries();
  return SRCloseResFile(&g_dictionary_file);
}

bool IsDictionaryOpen() {
  return g_dictionary_file.tag == kSRFileTag;
}

int32_t GetArchiveDictionary(uint32_t archive, MBHandle* out) {
  *out = nullptr;
  SRHeader key{kArchiveDictionaryType, archive, 0, 0};
  MBHandle block = nullptr;
  // With room for the run-time slots that AdoptArchiveDictionary appends: no second allocation.
  int32_t status =
      SRGetResourceWithRoom(&g_dictionary_file, &key, kSRFindInMap, kArchiveSlotsSize, &block);
  if (status != kStatusOk) return status;
  status = AdoptArchiveDictionary(block);
  if (status != kStatusOk) {
    MBDispose(block);
    return status;
  }
  *out = block;
  return kStatusOk;
}

}  // namespace korva
