#include "dictionary/build.h"

#include <cstdio>

#include "dictionary/compose.h"
#include "dictionary/dictionary.h"
#include "dictionary/layout.h"
#include "korva/status.h"

namespace korva {
namespace {

// The data source is big-endian, which is the other byte order on every machine the plug-in runs
// on; the program source and the dictionary are in the machine's own.
constexpr uint32_t kDataSourceOpenFlags = kSROpenRead | kSROtherByteOrder;
constexpr uint32_t kProgramSourceOpenFlags = kSROpenRead;

char CodeChar(uint32_t code, int shift) {
  return static_cast<char>((code >> shift) & 0xFF);
}

// Keeps the first failure of the build as its result.
void Remember(int32_t* result, int32_t status) {
  if (*result == kStatusOk && status < 0) *result = status;
}

}  // namespace

int32_t BuildKeyIndex(SRFile* source, const SRHeader* header, BuildAreas* areas) {
  // The resource must hold its dbfe, and what follows must fit the remainder area.
  if (header->length < kDbfeSize || header->length - kDbfeSize > kSourceRemainderSize) {
    return kStatusOutOfRange;
  }
  uint8_t dbfe[kDbfeSize];
  int32_t status = SRReadData(source, dbfe, static_cast<int32_t>(kDbfeSize));
  if (status != kStatusOk) return status;
  const int32_t rest = static_cast<int32_t>(header->length - kDbfeSize);
  status = SRReadData(source, areas->remainder, rest);
  if (status != kStatusOk) return status;
  return ComposeKeyIndex(dbfe, areas->remainder, static_cast<size_t>(rest), areas->key_index,
                         kKeyIndexAreaSize);
}

int32_t makemyresource(MBHandle block, uint32_t type, uint32_t id, const char* name, SRFile* file) {
  (void)name;
  const size_t size = MBGetSize(block);
  if (size > INT32_MAX) return kStatusOutOfRange;
  const void* data = MBLock(block);
  const int32_t status = SRAddResourceBytes(file, type, id, data, static_cast<int32_t>(size));
  MBUnlock(block);
  return status;
}

int32_t BuildDictionary(SRFile* dictionary, const FAFileSpec* spec, const FAFileSpec* data_source,
                        const FAFileSpec* program_source, BuildAreas* areas) {
  int32_t result = kStatusOk;
  SRFile data{};
  SRFile program{};
  int32_t status = SROpenResFile(&data, data_source, kDataSourceOpenFlags);
  if (status != kStatusOk) {
    std::printf("Problemi con l'apertura di %s (%d)\n", kDataSourceFileName, status);
    result = status;
  }
  status = SROpenResFile(&program, program_source, kProgramSourceOpenFlags);
  if (status != kStatusOk) {
    std::printf("Problemi con l'apertura di %s (%d)\n", kProgramSourceFileName, status);
    SRCloseResFile(&data);
    return status;
  }

  // The walk over the data source's 'fdic' resources.
  ArchiveList list{areas->archives, 0};
  SRPos pos;
  SRInitPos(&pos, kArchiveDictionaryType, kSRAnyId);
  int32_t walk = kStatusOk;
  for (int32_t n = 1;; ++n) {
    walk = SRNextResource(&data, &pos);
    if (walk == 1) {
      walk = kStatusOk;
      break;
    }
    if (walk < 0) break;
    const int32_t built = list.count >= kArchiveListCapacity
                              ? kStatusOutOfRange
                              : BuildKeyIndex(&data, &pos.header, areas);
    if (built < 0) {
      std::printf("%d: **** ERRORE %d ****", n, built);
      std::printf("\n");
      // A resource that does not fit is the source's own; a read that failed leaves the archive
      // out of a dictionary that would otherwise hold it.
      if (built != kStatusOutOfRange) Remember(&result, built);
      continue;
    }
    const uint32_t archive = pos.header.id;
    MBHandle block = nullptr;
    int32_t length = 0;
    status =
        SRLoadResource(&program, kFieldTableType, FieldTableIdForArchive(archive), &block, &length);
    if (status != kStatusOk) length = 0;
    std::printf("%d: '%c%c%c%c', len: %d", n, CodeChar(archive, 24), CodeChar(archive, 16),
                CodeChar(archive, 8), CodeChar(archive, 0), length);
    if (status == kStatusNotFound) {
      std::printf("\t----- Equivalent OZR does not exist\n");
      continue;
    }
    if (status != kStatusOk) {
      // The resource is there but could not be loaded (memory, a read): not a missing one.
      std::printf("\terr: %d in SRLoadResource\n", status);
      Remember(&result, status);
      continue;
    }
    // The 'ozrc' block grows by the KeyIndex, which goes in front of the FieldTable.
    status = MBSetSize(block, static_cast<size_t>(length) + static_cast<size_t>(built));
    if (status == kStatusOk) {
      JoinArchiveDictionary(static_cast<uint8_t*>(MBLock(block)), static_cast<size_t>(length),
                            areas->key_index, static_cast<size_t>(built));
      MBUnlock(block);
      status = makemyresource(block, kArchiveDictionaryType, archive, "", dictionary);
    }
    MBDispose(block);
    if (status != kStatusOk) {
      std::printf("err: %d in makemyresource\n\n", status);
      walk = status;
      break;
    }
    ArchiveListAppend(&list, archive);
    std::printf("\n");
  }
  SRCloseResFile(&data);
  SRCloseResFile(&program);
  std::printf("err: %d\n\n", walk);
  Remember(&result, walk);

  // The dbnames resource: the archives written, in order.
  MBHandle names = MBNew(DbNamesSize(static_cast<uint16_t>(list.count)));
  if (names == nullptr) {
    std::printf("Memory!\n");
    result = kStatusOutOfMemory;
  } else {
    ComposeDbNames(list, static_cast<uint8_t*>(MBLock(names)));
    MBUnlock(names);
    status = makemyresource(names, kDbNamesType, kDbNamesId, "", dictionary);
    std::printf("err: %d in dbnames resources\n\n", status);
    Remember(&result, status);
    MBDispose(names);
  }

  // Closing writes the map; the dictionary is then opened again for reading and writing. A map
  // that could not be written leaves the records without their map (found only by a scan).
  Remember(&result, SRCloseResFile(dictionary));
  status = SROpenResFile(dictionary, spec, kSROpenReadWrite);
  if (status != kStatusOk) return status;
  return result;
}

}  // namespace korva
