// The record commands driven through the entry point by the host core, against a dictionary built
// from tests/support/records.kds and the client-library stand-in seeded with the records of
// support/records_data.h: each test starts with the plug-in started (its dictionary built in a
// temporary Plugins folder, as the start-up builds it) and a user logged in on the one server.
// Record texts are laid out by hand (RecordText), so that any header can be tried.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <cstdio>
#include <cstring>
#include <string>
#include <string_view>
#include <vector>

#include "connection/connection.h"
#include "dictionary/dictionary.h"
#include "entry/state.h"
#include "entry_fixture.h"
#include "fileaccess/filespec.h"
#include "host/hostcore.h"
#include "kdic/compile.h"
#include "kdic/files.h"
#include "kdic/schema.h"
#include "korva/ozr.h"
#include "korva/status.h"
#include "ozr_control.h"
#include "platform/platform.h"
#include "support/ozr_log.h"
#include "support/records_data.h"
#include "support/temp_folder.h"
#include "testing/os_seam.h"

namespace korva::testing {

// The header fields of a record text laid out by hand.
struct Header {
  uint32_t magic = 0x664D6578;  // 'fMex'
  int32_t state = 737;
  int32_t company = 1;
  int32_t archive = 0;
  int32_t record_id = 0;
  uint32_t detail_archive = 0;
  uint32_t data_length = 0;  // 0: the data's size
  int32_t key_length = 0;
  uint32_t scan_handle = 0;
};

// The record image of `header` followed by `data`.
inline Bytes RecordImage(Header header, const Bytes& data) {
  if (header.data_length == 0) header.data_length = static_cast<uint32_t>(data.size());
  Bytes out(36, 0);
  const uint32_t words[9] = {header.magic,
                             static_cast<uint32_t>(header.state),
                             static_cast<uint32_t>(header.company),
                             static_cast<uint32_t>(header.archive),
                             static_cast<uint32_t>(header.record_id),
                             header.detail_archive,
                             header.data_length,
                             static_cast<uint32_t>(header.key_length),
                             header.scan_handle};
  for (int i = 0; i < 9; ++i) {
    for (int b = 0; b < 4; ++b) out[i * 4 + b] = static_cast<uint8_t>(words[i] >> (8 * b));
  }
  out.insert(out.end(), data.begin(), data.end());
  return out;
}

// Lower-case hexadecimal text of `bytes`, as the host holds a record.
inline std::u16string HexText(const Bytes& bytes) {
  static const char16_t kDigits[] = u"0123456789abcdef";
  std::u16string out;
  for (uint8_t b : bytes) {
    out.push_back(kDigits[b >> 4]);
    out.push_back(kDigits[b & 15]);
  }
  return out;
}

inline std::u16string RecordText(const Header& header, const Bytes& data) {
  return HexText(RecordImage(header, data));
}

// The bytes of a record text the plug-in wrote.
inline Bytes BytesOfText(const std::u16string& text) {
  auto value = [](char16_t c) { return c <= u'9' ? c - u'0' : c - u'a' + 10; };
  Bytes out;
  for (size_t i = 0; i + 1 < text.size(); i += 2) {
    out.push_back(static_cast<uint8_t>(value(text[i]) * 16 + value(text[i + 1])));
  }
  return out;
}

// The header word at `offset` of a record image.
inline int32_t HeaderWord(const Bytes& image, size_t offset) {
  return LongAt(image, offset);
}

// The names of the OZR functions called, in order, without those of company selection.
inline std::vector<std::string> OzrCalls(bool with_company = false) {
  std::vector<std::string> names;
  for (const std::string& line : OzrCallLog()) {
    std::string name = line.substr(0, line.find('('));
    if (!with_company && name == "OZRClientSetCurrentAzienda") continue;
    names.push_back(name);
  }
  return names;
}

// Record `id` of `archive` in company 1 as the stand-in holds it (empty when there is none).
inline Bytes Stored(int32_t archive, int32_t id, int32_t length) {
  OZRClientSetCurrentAzienda(1);
  Bytes data(static_cast<size_t>(length), 0);
  const bool found = OZRGetRecordFromRecID(archive, id, data.data(), length) >= 0;
  OzrControlClearLog();
  return found ? data : Bytes();
}

// The record text of record `id` of `archive` in company 1, as a read would give it.
inline std::u16string ReadText(int32_t archive, int32_t id, int32_t length) {
  Header header;
  header.archive = archive;
  header.record_id = id;
  return RecordText(header, Stored(archive, id, length));
}

class RecordCommandsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(tmp_.ok());
    HostCallback = nullptr;
    HostLastError = 0;
    ClientType = kClientTypeBeforeStart;

    tmp_.MakeFolder("Plugins");
    std::string schema;
    ASSERT_TRUE(kdic::ReadTextFile(KORVA_RECORDS_SCHEMA, &schema));
    kdic::Schema parsed;
    kdic::CompiledSources sources;
    std::vector<std::string> errors;
    ASSERT_TRUE(kdic::ParseSchema(schema, "records.kds", &parsed, &errors) &&
                kdic::CompileSchema(parsed, &sources, &errors))
        << (errors.empty() ? "" : errors[0]);
    std::string error;
    ASSERT_TRUE(kdic::WriteSources(sources, tmp_.Native("Plugins"), &error)) << error;
    FAFileSpec exe;
    ASSERT_EQ(FAPathToSpec(&exe, tmp_.Path("korva-host").c_str(), true), kStatusOk);
    SetHostExecutableSpec(&exe);
    ASSERT_EQ(OzrControlConfigure(SessionConfig(KORVA_RECORDS_SCHEMA).c_str()), OZR_STANDIN_OK);

    host_ = std::make_unique<host::HostCore>(tmp_.Native());
    host_->Attach(&FourDPackex);
    ASSERT_TRUE(host_->Initialise().answered());
    // The start-up builds the dictionary and prints its progress.
    ::testing::internal::CaptureStdout();
    const int32_t started = Call("CmdStartup", {});
    std::fflush(stdout);
    ::testing::internal::GetCapturedStdout();
    ASSERT_EQ(started, 0);
    LogIn();
  }

  // Logs in on the one server (it needs no user name).
  void LogIn() {
    ASSERT_EQ(
        Call("CmdLogin", {host::Value::Text(u""), host::Value::Text(u""), host::Value::Long(0),
                          host::Value::Long(0x0A000001), host::Value::Long(1)}),
        0);
    OzrControlClearLog();
  }

  // Gives the stand-in its seed data again (no lock, scan or configured answer), started as the
  // start-up left it, with the user logged in.
  void ResetServer() {
    ASSERT_EQ(OzrControlConfigure(SessionConfig(KORVA_RECORDS_SCHEMA).c_str()), OZR_STANDIN_OK);
    ASSERT_EQ(OZRExtOpenServices(0), OZR_SERVICES_VERSION);
    OZRInit(0);
    ASSERT_EQ(OZRStart(2, 0, 2), 0);
    LogIn();
  }

  void TearDown() override {
    OsFaultArmAlloc(0, false);
    if (host_ != nullptr && WorkBuffersPresent()) Call("CmdShutdown", {});
    SetHostExecutableSpec(nullptr);
    HostCallback = nullptr;
    if (host_ != nullptr) {
      EXPECT_EQ(host_->live_texts(), 0u);
      EXPECT_EQ(host_->live_arrays(), 0u);
    }
  }

  // Calls the command `name` with `args` (updated with what the plug-in left in them); expects
  // the host to see no breach of its rules. Returns the result location.
  int32_t Call(std::string_view name, std::vector<host::Value>& args) {
    host::CallOutcome outcome = host_->Call(name, args, kUntouched);
    EXPECT_TRUE(outcome.refused.empty()) << name << ": " << outcome.refused;
    for (const std::string& fault : outcome.faults) ADD_FAILURE() << name << ": " << fault;
    return outcome.result;
  }
  int32_t Call(std::string_view name, std::vector<host::Value>&& args) { return Call(name, args); }

  TempFolder tmp_;
  std::unique_ptr<host::HostCore> host_;
};

}  // namespace korva::testing
