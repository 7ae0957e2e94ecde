// Fuzz target: the record commands through the entry point, as a host calls them, against the
// client-library stand-in (embedded, with the demo schema and its seed records) and the demo
// dictionary: reads by key, new records, field changes, writes, locks, deletes, scans, master/
// detail documents and confirmations with record texts, archive codes, keys, field paths, values,
// companies, key numbers and counts taken from the input.
//
// Input: an operation byte, a company byte, a key-number byte, two bytes of a signed count (little
// end first), then four texts each given by a length byte and its bytes (archive code, key, field
// path, value), then the record's bytes. Operation bit 0x80 makes the record a valid record buffer
// of an archive of the demo dictionary (picked by the company byte) holding those bytes as its
// data; otherwise the bytes are the record text's characters as they are. The low 3 bits pick the
// sequence: 0 read by key, change a field, write back; 1 new record, change a field, write;
// 2 lock and unlock; 3 delete by key; 4 open a scan, locate, step up to three records, close;
// 5 a master/detail document of up to three detail records (copies of the record, each changed
// at the path) with the count; 6 confirm the document numbered by the count; 7 write the record
// as it is.
//
// Checked: the host's rules are kept by every call (texts and arrays as the plug-in leaves them),
// and every record text the plug-in hands back changed is hexadecimal digits, an even number of
// them within the record text's limit.
#include <algorithm>
#include <cstdint>
#include <cstring>
#include <filesystem>
#include <iterator>
#include <string>
#include <vector>

#include "entry/marshal.h"
#include "fuzz_support.h"
#include "host/hostcore.h"
#include "host_calls.h"
#include "korva/host_abi.h"
#include "ozr_control.h"
#include "records/record_buffer.h"

extern "C" void KORVA_STDCALL FourDPackex(int32_t selector, void* block, void* data,
                                          int32_t* result);

namespace {

using korva::fuzz::Fail;
using korva::fuzz::Widen;
using korva::host::Value;

// The demo archives a valid record may belong to.
constexpr const char* kArchives[] = {"DBSK", "DBMG", "DBCF", "DBAG", "DBCL",
                                     "DBAC", "DBRQ", "DBNT", "SYST", "DBPN"};
constexpr int kInputsPerReset = 2000;

struct State {
  korva::fuzz::ScratchFolder folder;
  korva::host::HostCore* host = nullptr;
  std::string config;
  int inputs = 0;
};

State& Global() {
  static State* state = new State;
  return *state;
}

korva::host::CallOutcome Call(const char* name, std::vector<Value>& args) {
  return korva::fuzz::CheckedCall(*Global().host, name, args);
}

// A record text the plug-in handed back (changed from `given`): hexadecimal digits, an even
// number within the limit.
void CheckRecordText(const char* command, const std::u16string& given, const std::u16string& text) {
  if (text == given) return;
  if (text.size() % 2 != 0 || text.size() > static_cast<size_t>(korva::kRecordTextMaxDigits)) {
    Fail("%s handed back a record text of %zu digits", command, text.size());
  }
  for (char16_t c : text) {
    const bool hex = (c >= u'0' && c <= u'9') || (c >= u'a' && c <= u'f') || (c >= u'A' && c <= u'F');
    if (!hex) Fail("%s handed back a record text holding %u", command, static_cast<unsigned>(c));
  }
}

std::u16string ValidRecord(const char* archive, const std::string& data) {
  std::vector<uint8_t> bytes(korva::kRecordHeaderSize + data.size(), ' ');
  korva::RecordHeader h = korva::NewRecordHeader();
  h.state = korva::kRecordStateValid;
  h.archive = static_cast<uint32_t>(archive[0]) | static_cast<uint32_t>(archive[1]) << 8 |
              static_cast<uint32_t>(archive[2]) << 16 | static_cast<uint32_t>(archive[3]) << 24;
  h.data_length = static_cast<uint32_t>(data.size());
  korva::StoreRecordHeader(bytes.data(), h);
  std::memcpy(bytes.data() + korva::kRecordHeaderSize, data.data(), data.size());
  std::string digits(bytes.size() * 2, '0');
  int32_t capacity = static_cast<int32_t>(digits.size());
  korva::HexEncode(digits.data(), &capacity, bytes.data(), static_cast<int32_t>(bytes.size()));
  return Widen(digits);
}

// A path for the configuration's JSON text (forward slashes need no escape).
std::string JsonPath(std::string path) {
  for (char& c : path) {
    if (c == '\\') c = '/';
  }
  return path;
}

// (Re)starts the stand-in from its seed records (its data file made anew) and the plug-in, and
// logs in.
void Start() {
  State& s = Global();
  std::vector<Value> none;
  if (s.host != nullptr) Call("CmdShutdown", none);
  s.folder.Remove("ozr-store.kst");
  s.folder.Remove("\xFEozr-store.kst");
  if (OzrControlConfigure(s.config.c_str()) != OZR_STANDIN_OK) {
    Fail("the stand-in refuses its configuration");
  }
  if (Call("CmdStartup", none).result != 0) Fail("the start-up fails");
  std::vector<Value> login = {Value::Text(u""), Value::Text(u""), Value::Long(0),
                              Value::Long(0x7F000001), Value::Long(1134)};
  if (Call("CmdLogin", login).result != 0) Fail("the log-in fails");
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  State& s = Global();
  korva::fuzz::SilenceStandardOutput();
  s.folder.MakeFolder("Plugins");
  std::error_code ec;
  std::filesystem::copy_file(std::string(KORVA_DEMO_APP_DIR) + "/Plugins/Korva4Dext.dict",
                             s.folder.Native("Plugins/Korva4Dext.dict"), ec);
  if (ec) Fail("no demo dictionary in %s/Plugins", KORVA_DEMO_APP_DIR);
  s.config = std::string("{\"needs_user_name\": false, \"schema\": \"") + KORVA_DEMO_APP_DIR +
             "/demo.kds\", \"data\": \"" + KORVA_DEMO_APP_DIR +
             "/ozr-data.json\", \"servers\": [{\"name\": \"Test\", \"protocol\": 2, "
             "\"address\": \"127.0.0.1\", \"port\": 1134}], \"companies\": [{\"number\": 1, "
             "\"name\": \"One\"}, {\"number\": 2, \"name\": \"Two\"}], \"store\": \"" +
             JsonPath(s.folder.Native("ozr-store.kst")) + "\"}";
  s.host = nullptr;
  if (OzrControlConfigure(s.config.c_str()) != OZR_STANDIN_OK) {
    Fail("the stand-in refuses its configuration");
  }
  s.host = new korva::host::HostCore(s.folder.Native(""));
  s.host->Attach(&FourDPackex);
  if (!s.host->Initialise().answered()) Fail("the plug-in does not answer its initialisation");
  std::vector<Value> none;
  if (Call("CmdStartup", none).result != 0) Fail("the start-up fails");
  std::vector<Value> login = {Value::Text(u""), Value::Text(u""), Value::Long(0),
                              Value::Long(0x7F000001), Value::Long(1134)};
  if (Call("CmdLogin", login).result != 0) Fail("the log-in fails");
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 5) return 0;
  State& s = Global();
  // The stand-in's records change with every input; they start again from the seed records now
  // and then, so that deletions and additions do not pile up.
  if (++s.inputs % kInputsPerReset == 0) Start();
  size_t at = 0;
  const uint8_t op = data[at++];
  const int32_t company = static_cast<int8_t>(data[at++]);
  const int32_t key_number = static_cast<int8_t>(data[at++]);
  const int32_t count = static_cast<int16_t>(data[at] | data[at + 1] << 8);
  at += 2;
  auto take = [&]() {
    if (at >= size) return std::string();
    const size_t wanted = data[at++];
    const size_t n = std::min<size_t>(wanted, size - at);
    std::string out(reinterpret_cast<const char*>(data) + at, n);
    at += n;
    return out;
  };
  const std::u16string archive = Widen(take());
  const std::u16string key = Widen(take());
  const std::u16string path = Widen(take());
  const std::u16string value = Widen(take());
  const std::string rest(reinterpret_cast<const char*>(data) + at, size - at);
  const std::u16string record =
      (op & 0x80) != 0
          ? ValidRecord(kArchives[static_cast<uint8_t>(company) % std::size(kArchives)], rest)
          : Widen(rest);

  switch (op & 7) {
    case 0:
    case 1: {
      std::vector<Value> got =
          (op & 7) == 0 ? std::vector<Value>{Value::Long(company), Value::Text(archive),
                                             Value::Long(key_number), Value::Text(key),
                                             Value::Text(u"")}
                        : std::vector<Value>{Value::Text(archive), Value::Text(u"")};
      const char* name = (op & 7) == 0 ? "CmdReadRecord" : "CmdNewRecord";
      const int32_t read = Call(name, got).result;
      std::u16string rec = got.back().text;
      CheckRecordText(name, u"", rec);
      if (read != 0) rec = record;
      std::vector<Value> set = {Value::Text(rec), Value::Text(path), Value::Text(value)};
      Call("CmdSetFieldValue", set);
      CheckRecordText("CmdSetFieldValue", rec, set[0].text);
      std::vector<Value> write = {Value::Long(company), Value::Text(set[0].text)};
      Call("CmdWriteRecord", write);
      break;
    }
    case 2: {
      std::vector<Value> lock = {Value::Long(company), Value::Text(record)};
      Call("CmdLockRecord", lock);
      std::vector<Value> unlock = {Value::Long(company), Value::Text(record)};
      Call("CmdUnlockRecord", unlock);
      break;
    }
    case 3: {
      std::vector<Value> del = {Value::Long(company), Value::Text(archive), Value::Text(key)};
      Call("CmdDeleteRecord", del);
      break;
    }
    case 4: {
      std::vector<Value> open = {Value::Long(company), Value::Text(archive),
                                 Value::Long(key_number), Value::Text(u"")};
      Call("CmdScanOpen", open);
      std::u16string scan = open[3].text;
      CheckRecordText("CmdScanOpen", u"", scan);
      if ((op & 0x40) != 0) scan = record;  // a scan text of the input's own
      std::vector<Value> locate = {Value::Text(scan), Value::Text(key)};
      Call("CmdScanLocate", locate);
      CheckRecordText("CmdScanLocate", scan, locate[0].text);
      scan = locate[0].text;
      for (int i = 0; i < 3; ++i) {
        std::vector<Value> next = {Value::Text(scan)};
        const int32_t stepped = Call("CmdScanNext", next).result;
        CheckRecordText("CmdScanNext", scan, next[0].text);
        scan = next[0].text;
        if (stepped != 1) break;
      }
      std::vector<Value> close = {Value::Text(scan)};
      Call("CmdScanClose", close);
      break;
    }
    case 5: {
      const int32_t details = (op >> 3) & 3;
      Value rows = Value::TextArray(details);
      for (int32_t i = 1; i <= details; ++i) {
        std::vector<Value> set = {Value::Text(record), Value::Text(path),
                                  Value::Text(value + static_cast<char16_t>(u'0' + i))};
        Call("CmdSetFieldValue", set);
        rows.texts[static_cast<size_t>(i)] = set[0].text;
      }
      std::vector<Value> add = {Value::Long(company), Value::Text(archive),
                                Value::Long(key_number), Value::Text(record), rows,
                                Value::Long(count)};
      Call("CmdWriteMasterDetail", add);
      break;
    }
    case 6: {
      std::vector<Value> confirm = {Value::Long(company), Value::Text(archive), Value::Long(count)};
      Call("CmdConfirmDocument", confirm);
      break;
    }
    default: {
      std::vector<Value> write = {Value::Long(company), Value::Text(record)};
      Call("CmdWriteRecord", write);
      break;
    }
  }
  return 0;
}
