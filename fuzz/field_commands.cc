// Fuzz target: the field commands through the entry point, as a host calls them: a record text, a
// field path and a value through CmdGetFieldValue, CmdSetFieldValue and CmdListFields, with the
// demo dictionary open (the in-process host core, the client-library stand-in started).
//
// Input: an option byte, a path length byte and the path, a value length byte and the value, then
// the record. With option bit 1 the record bytes become the data of a valid record buffer of the
// archive that option bits 2-5 pick from the demo dictionary (the data cut or padded to its
// record length); otherwise they are taken as the record text's characters as they are.
//
// Checked: the host's rules are kept by every call; the value returned holds at most 511
// characters; a record that passed its header check answers only the documented statuses; a set
// that succeeds returns a record text of as many digits as it was given; on a valid record a
// value read, written back and read again reads the same (a text field holding a zero byte reads
// up to it, and comes back padded with spaces; an empty date or time reads blank and is not
// written back); and every path the field list gives
// for a valid record reads with status 0 (the system record excepted: it is read through its own
// table of special fields).
#include <algorithm>
#include <cstdint>
#include <cstring>
#include <filesystem>
#include <set>
#include <string>
#include <vector>

#include "dictionary/archive.h"
#include "dictionary/dictionary.h"
#include "dictionary/layout.h"
#include "dictionary/state.h"
#include "entry/marshal.h"
#include "fuzz_support.h"
#include "host/hostcore.h"
#include "host_calls.h"
#include "korva/host_abi.h"
#include "memory/memblock.h"
#include "ozr_control.h"
#include "records/archive_code.h"
#include "records/field_table.h"
#include "records/record_buffer.h"
#include "records/status.h"
#include "resources/resfile.h"

extern "C" void KORVA_STDCALL FourDPackex(int32_t selector, void* block, void* data,
                                          int32_t* result);

namespace {

using korva::fuzz::Fail;
using korva::fuzz::Widen;
using korva::host::Value;

constexpr int kListedPathsRead = 8;

struct Archive {
  uint32_t code;
  uint32_t record_length;
};

struct State {
  korva::fuzz::ScratchFolder folder;
  korva::host::HostCore* host = nullptr;
  std::vector<Archive> archives;
};

State& Global() {
  static State* state = new State;
  return *state;
}

korva::host::CallOutcome Call(const char* name, std::vector<Value>& args) {
  return korva::fuzz::CheckedCall(*Global().host, name, args);
}

std::string Narrow(const std::u16string& text) {
  std::string out;
  for (char16_t c : text) out += static_cast<char>(c);
  return out;
}

std::u16string RecordText(const std::vector<uint8_t>& record) {
  std::string digits(record.size() * 2, '0');
  int32_t capacity = static_cast<int32_t>(digits.size());
  korva::HexEncode(digits.data(), &capacity, record.data(), static_cast<int32_t>(record.size()));
  return Widen(digits);
}

int32_t Get(const std::u16string& record, const std::u16string& path, std::u16string* value) {
  std::vector<Value> args = {Value::Text(record), Value::Text(path), Value::Text(u"")};
  const int32_t result = Call("CmdGetFieldValue", args).result;
  if (args[2].text.size() > 511) Fail("a value of %zu characters", args[2].text.size());
  *value = args[2].text;
  return result;
}

int32_t Set(std::u16string* record, const std::u16string& path, const std::u16string& value) {
  std::vector<Value> args = {Value::Text(*record), Value::Text(path), Value::Text(value)};
  const int32_t result = Call("CmdSetFieldValue", args).result;
  if (result >= 0) {
    if (args[0].text.size() != std::min<size_t>(record->size(), korva::kRecordTextMaxDigits) &&
        args[0].text.size() != record->size() + 1) {
      Fail("a set returned %zu digits for %zu", args[0].text.size(), record->size());
    }
    *record = args[0].text;
  }
  return result;
}

// The statuses a field command may answer on a record that passed its header check.
bool Documented(int32_t status) {
  static const std::set<int32_t> kStatuses = {0,
                                              korva::kStatusBadPathElement,
                                              korva::kStatusBadArchiveCode,
                                              korva::kStatusNoSuchField,
                                              korva::kStatusConversionRefused,
                                              korva::kStatusNoDictionaryEntry,
                                              korva::kStatusBadPathSyntax};
  return kStatuses.count(status) != 0;
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  State& s = Global();
  s.folder.MakeFolder("Plugins");
  std::error_code ec;
  std::filesystem::copy_file(std::string(KORVA_DEMO_PLUGINS_DIR) + "/Korva4Dext.dict",
                             s.folder.Native("Plugins/Korva4Dext.dict"), ec);
  if (ec) Fail("no demo dictionary in %s", KORVA_DEMO_PLUGINS_DIR);
  if (OzrControlConfigure("{}") != OZR_STANDIN_OK) Fail("the stand-in refuses its configuration");
  s.host = new korva::host::HostCore(s.folder.Native(""));
  s.host->Attach(&FourDPackex);
  if (!s.host->Initialise().answered()) Fail("the plug-in does not answer its initialisation");
  std::vector<Value> none;
  if (Call("CmdStartup", none).result != 0) Fail("the start-up fails");
  if (!korva::IsDictionaryOpen()) Fail("the demo dictionary is not open");
  korva::SRFile* dictionary = &korva::g_dictionary_file;
  for (int32_t i = 0; i < dictionary->count; ++i) {
    korva::SRMapEntry e;
    if (korva::SRGetMapEntry(dictionary, i, &e) != 0 || e.type != korva::kArchiveDictionaryType) {
      continue;
    }
    korva::MBHandle entry = nullptr;
    if (korva::GetArchiveDictionary(e.id, &entry) != 0) continue;
    korva::FieldTableView table{};
    const auto* bytes = static_cast<const uint8_t*>(korva::MBLock(entry));
    if (korva::FieldTableOfArchive(bytes, korva::ArchiveDictionarySize(entry), &table)) {
      s.archives.push_back({e.id, korva::FieldTableRecordLength(table)});
    }
    korva::FreeArchiveDictionary(entry);
  }
  if (s.archives.empty()) Fail("the demo dictionary has no archive");
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  size_t at = 0;
  auto take = [&](size_t n) {
    std::string out(reinterpret_cast<const char*>(data) + at, std::min(n, size - at));
    at += out.size();
    return out;
  };
  if (size < 3) return 0;
  const uint8_t options = data[at++];
  const std::u16string path = Widen(take(data[at++]));
  const std::u16string value = at < size ? Widen(take(data[at++])) : std::u16string();
  const std::string rest = take(size - at);

  const bool valid = (options & 1) != 0;
  std::u16string record;
  // The system record is read through its own table of special fields, not the dictionary's, and
  // written through the dictionary: what it lists and writes need not read back.
  bool dictionary_read = false;
  if (valid) {
    const Archive& a = Global().archives[(options >> 1) % Global().archives.size()];
    dictionary_read = a.code != korva::kArchiveSystem;
    std::vector<uint8_t> bytes(korva::kRecordHeaderSize + a.record_length, ' ');
    korva::RecordHeader h = korva::NewRecordHeader();
    h.state = korva::kRecordStateValid;
    h.archive = a.code;
    h.data_length = a.record_length;
    korva::StoreRecordHeader(bytes.data(), h);
    std::memcpy(bytes.data() + korva::kRecordHeaderSize, rest.data(),
                std::min<size_t>(rest.size(), a.record_length));
    record = RecordText(bytes);
  } else {
    record = Widen(rest);
  }

  std::u16string read;
  const int32_t got = Get(record, path, &read);
  if (valid && !Documented(got)) Fail("CmdGetFieldValue answered %d", got);
  std::u16string changed = record;
  const int32_t set = Set(&changed, path, value);
  if (valid && !Documented(set)) Fail("CmdSetFieldValue answered %d", set);
  // An empty date or time reads as spaces (or nothing), which the conversion does not take back.
  const bool blank = read.find_first_not_of(u' ') == std::u16string::npos;
  if (dictionary_read && got == 0 && !blank) {
    // A value read, written back and read again reads the same.
    std::u16string again = record;
    const int32_t put = Set(&again, path, read);
    if (put != 0) Fail("a value read (\"%s\") does not write back: %d", Narrow(read).c_str(), put);
    std::u16string reread;
    if (Get(again, path, &reread) != 0) Fail("a value written back does not read");
    // A text field holding a zero byte reads up to it and is written back padded with spaces.
    const bool padded = reread.size() > read.size() && reread.compare(0, read.size(), read) == 0 &&
                        reread.find_first_not_of(u' ', read.size()) == std::u16string::npos;
    if (reread != read && !padded) {
      Fail("a value read back changed: \"%s\" became \"%s\"", Narrow(read).c_str(),
           Narrow(reread).c_str());
    }
  }

  std::vector<Value> list = {Value::Text(record), Value::TextArray(0), Value::LongArray(0)};
  const int32_t count = Call("CmdListFields", list).result;
  if (valid) {
    if (count <= 0) Fail("a valid record lists %d fields", count);
    const int32_t n = dictionary_read ? std::min(count, kListedPathsRead) : 0;
    for (int32_t i = 1; i <= n; ++i) {
      const std::u16string& listed = list[1].texts[static_cast<size_t>(i)];
      const int32_t status = Get(record, listed, &read);
      if (status != 0) Fail("listed path %d reads with status %d", i, status);
    }
  }
  return 0;
}
