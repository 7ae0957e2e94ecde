// Fuzz target: the dictionary built at start-up from two arbitrary source files, then every
// archive of the result fetched, its keys described and its fields listed and read.
//
// Input: a 16-bit little-endian length L, then L bytes of the data source (DSKorva.kdic), then
// the program source (KorvaDic.kdic). A length of 0xffff leaves the data source out, 0xfffe the
// program source. The build runs as the start-up runs it (OpenDictionary, building the missing
// dictionary in the Plugins folder); its lines on standard output go nowhere.
//
// Whatever the sources: the build returns, and every entry the dictionary hands out is sound:
//  - each key number from 0 to the key count + 1 is described or refused, nothing else;
//  - every path the field list yields resolves to a field inside the record and reads as text
//    (when every descriptor of the table carries a name of its own: a damaged source may hold one
//    whose name is below the smallest name, which then reads as a position, or two of the same
//    name, of which a path names the first);
//  - a listed path whose names are plain (no zero byte, not starting with a digit) is written
//    and parsed back to the same path (in a table whose every descriptor carries a name).
#include <cstdint>
#include <cstring>
#include <vector>

#include "dictionary/archive.h"
#include "dictionary/dictionary.h"
#include "dictionary/layout.h"
#include "dictionary/state.h"
#include "fileaccess/filespec.h"
#include "fuzz_support.h"
#include "memory/memblock.h"
#include "records/field_access.h"
#include "records/field_list.h"
#include "records/field_path.h"
#include "records/field_table.h"
#include "resources/resfile.h"

namespace {

using korva::fuzz::Fail;

// Items of one archive's field list looked at (a group of many elements lists many paths).
constexpr int kItemsPerArchive = 600;

const korva::fuzz::ScratchFolder& Scratch() {
  static const korva::fuzz::ScratchFolder folder;
  return folder;
}

bool PlainName(uint32_t name) {
  const auto first = static_cast<char>(name >> 24);
  if (first >= '0' && first <= '9') return false;
  for (int shift = 0; shift < 32; shift += 8) {
    if (((name >> shift) & 0xff) == 0) return false;
  }
  return true;
}

void CheckPathText(const korva::FieldPath& item) {
  for (int32_t i = 0; i < item.count; ++i) {
    if (korva::IsFieldName(item.elements[i]) && !PlainName(item.elements[i])) return;
    if (!korva::IsFieldName(item.elements[i]) && item.elements[i] == 0) return;
  }
  char text[korva::kFieldPathTextSize];
  korva::formatFieldPath(&item, text, sizeof text);
  korva::FieldPath back{};
  if (korva::parseFieldPath(text, &back) != 0 || back.count != item.count ||
      std::memcmp(back.elements, item.elements, sizeof(uint32_t) * item.count) != 0) {
    Fail("the listed path %s does not parse back to itself", text);
  }
}

// The descriptors of a table, on the error stream (before a property failure is reported).
void PrintTable(const korva::FieldTableView& table) {
  std::fprintf(stderr, "field table: %u descriptors, record length %u\n", korva::FieldCount(table),
               korva::FieldTableRecordLength(table));
  for (uint32_t i = 0; i < korva::FieldCount(table); ++i) {
    const korva::FieldDescriptor d = korva::FieldAt(table, i);
    std::fprintf(stderr, "  %2u: name %08x type %04x size %u offset %u count %u\n", i, d.name,
                 d.type_word, d.element_size, d.offset, d.element_count);
  }
}

void CheckArchive(uint32_t code) {
  korva::MBHandle entry = nullptr;
  if (korva::GetArchiveDictionary(code, &entry) != 0) {
    if (entry != nullptr) Fail("a failed fetch handed out an entry");
    return;
  }
  const size_t size = korva::ArchiveDictionarySize(entry);
  const auto* bytes = static_cast<const uint8_t*>(korva::MBLock(entry));
  korva::KeyIndexHeader keys{};
  if (!korva::ReadKeyIndexHeader(bytes, size, &keys)) Fail("an entry without its KeyIndex header");
  for (int32_t k = 0; k <= static_cast<int32_t>(std::min<uint32_t>(keys.key_count, 64)) + 1; ++k) {
    int32_t type = -7;
    const int32_t length = korva::GetKeyInfo(entry, k, &type);
    if (length < -1) Fail("key %d described with length %d", k, length);
    if (length >= 0 && (k < 1 || static_cast<uint32_t>(k) > keys.key_count)) {
      Fail("key %d of %u is described", k, keys.key_count);
    }
  }
  korva::FieldTableView table{};
  if (!korva::FieldTableOfArchive(bytes, size, &table)) Fail("an entry without a field table");
  std::vector<uint8_t> record(korva::FieldTableRecordLength(table));
  korva::initRecordFields(table, record.data());

  // Whether every descriptor carries a name of its own (no two the same: a path names the first).
  bool named = true;
  for (uint32_t i = 0; i < korva::FieldCount(table) && named; ++i) {
    const uint32_t name = korva::FieldAt(table, i).name;
    named = korva::IsFieldName(name);
    for (uint32_t k = 0; k < i && named; ++k) named = korva::FieldAt(table, k).name != name;
  }

  korva::FieldIterator* it = korva::FieldIteratorCreate(entry);
  if (it == nullptr) Fail("no field iterator");
  korva::FieldPath item{};
  for (int n = 0; n < kItemsPerArchive && korva::FieldIteratorNext(it, &item) == 0; ++n) {
    korva::DataPointer dp{};
    char shown[korva::kFieldPathTextSize];
    korva::formatFieldPath(&item, shown, sizeof shown);
    const int32_t found = korva::findField(it->table, record.data(), item, &dp);
    if (!named) continue;  // a damaged source: what a path of positions names is open
    if (found != 0) {
      PrintTable(it->table);
      Fail("listed path %d (%s) of archive %08x does not resolve: %d", n, shown, code, found);
    }
    const auto* at = static_cast<const uint8_t*>(dp.address);
    if (at < record.data() || at + dp.size > record.data() + record.size()) {
      Fail("listed path %d (%s) of archive %08x lies outside the record", n, shown, code);
    }
    char text[512];
    int32_t length = sizeof text;
    if (korva::GetFieldValue(it->table, record.data(), item, text, &length) != 0) {
      PrintTable(it->table);
      Fail("listed path %d (%s) of archive %08x does not read as text", n, shown, code);
    }
    if (named) CheckPathText(item);
  }
  korva::FieldIteratorDispose(it);
  korva::MBUnlock(entry);
  korva::FreeArchiveDictionary(entry);
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  Scratch().MakeFolder("exe/Plugins");
  korva::FAFileSpec exe;
  if (korva::FAPathToSpec(&exe, Scratch().Path("exe/korva-host").c_str(), true) != 0) {
    Fail("no file specification for the scratch executable");
  }
  korva::SetHostExecutableSpec(&exe);
  korva::fuzz::SilenceStandardOutput();
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 2) return 0;
  const uint16_t word = static_cast<uint16_t>(data[0] | (data[1] << 8));
  const size_t rest = size - 2;
  const size_t first = word >= 0xfffe ? rest : std::min<size_t>(word, rest);
  Scratch().Remove("exe/Plugins/Korva4Dext.dict");
  Scratch().Remove("exe/Plugins/DSKorva.kdic");
  Scratch().Remove("exe/Plugins/KorvaDic.kdic");
  if (word != 0xffff) Scratch().Write("exe/Plugins/DSKorva.kdic", data + 2, first);
  if (word != 0xfffe) Scratch().Write("exe/Plugins/KorvaDic.kdic", data + 2 + first, rest - first);

  korva::OpenDictionary(1, nullptr);
  if (!korva::IsDictionaryOpen()) return 0;
  korva::SRFile* dictionary = &korva::g_dictionary_file;
  for (int32_t i = 0; i < dictionary->count; ++i) {
    korva::SRMapEntry e;
    if (korva::SRGetMapEntry(dictionary, i, &e) != 0) Fail("dictionary map entry %d refused", i);
    if (e.type == korva::kArchiveDictionaryType) CheckArchive(e.id);
  }
  CheckArchive(korva::FourCharCode("ZZZZ"));  // none
  korva::CloseDictionary();
  if (korva::IsDictionaryOpen()) Fail("the dictionary stays open after closing");
  return 0;
}
