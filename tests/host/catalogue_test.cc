/*
 * Pins the host's command catalogue, the table that ties a command's name, selector and parameters
 * together. The first test fixes the order and the printed signatures, the second fixes lookup in
 * both directions, and the third fixes the text buffer sizes. All three read the table through
 * Catalogue(), so adding, moving or retyping a command has to be matched here.
 */
#include "host/catalogue.h"

#include <gtest/gtest.h>

#include <set>
#include <string>

namespace korva::host {
namespace {

// Every command as the 4D application declares it.
TEST(Catalogue, EveryCommandInSelectorOrder) {
  // An entry's place decides its selector, which is its index plus one: CmdDeleteRecord is 1 and
  // CmdStartup is 24. Inserting a line in the middle renumbers everything after it. A signature
  // split over two literals has a comma only after its last piece.
  const char* const expected[] = {
      "CmdDeleteRecord(company: long in; archive: text in; key: text in) -> long",
      "CmdConfirmDocument(company: long in; archive: text in; document: long in) -> long",
      "CmdWriteMasterDetail(company: long in; archive: text in; option: long in; master: record "
      "text in; details: text array in; count: long in) -> long",
      "CmdNewRecord(archive: text in; record: record text out) -> long",
      "CmdUnlockRecord(company: long in; record: record text in) -> long",
      "CmdLockRecord(company: long in; record: record text in) -> long",
      "CmdScanLocate(scan: record text in/out; key: text in) -> long",
      "CmdScanNext(scan: record text in/out) -> long",
      "CmdScanClose(scan: record text in) -> long",
      "CmdScanOpen(company: long in; archive: text in; keyNumber: long in; scan: record text out) "
      "-> long",
      "CmdListFields(record: record text in; paths: text array out; offsets: long array out) -> "
      "long",
      "CmdGetVersion() -> long",
      "CmdAddressFromBytes(address: long out; part1: long in; part2: long in; part3: long in; "
      "part4: long in)",
      "CmdAddressFromText(text: text in; address: long out) -> long",
      "CmdAddressToText(address: long in; text: text out)",
      "CmdSetFieldValue(record: record text in/out; path: text in; value: text in) -> long",
      "CmdGetFieldValue(record: record text in; path: text in; value: text out) -> long",
      "CmdWriteRecord(company: long in; record: record text in) -> long",
      "CmdReadRecord(company: long in; archive: text in; keyNumber: long in; key: text in; "
      "record: record text out) -> long",
      "CmdLogout() -> long",
      "CmdLogin(user: text in; password: text in; serverWord: long in; serverAddress: long in; "
      "serverPort: long in) -> long",
      "CmdListServers(names: text array out; protocols: long array out; addresses: long array "
      "out; ports: long array out) -> long",
      "CmdShutdown() -> long",
      "CmdStartup() -> long",
  };
  auto catalogue = Catalogue();
  // Stops the test on a mismatch, because the loop runs to the catalogue's size and would read
  // past the end of a shorter list.
  ASSERT_EQ(catalogue.size(), std::size(expected));
  for (size_t i = 0; i < catalogue.size(); ++i) {
    EXPECT_EQ(catalogue[i].selector, static_cast<int32_t>(i + 1));
    EXPECT_EQ(Signature(catalogue[i]), expected[i]);
  }
}

TEST(Catalogue, LookupByNameAndSelector) {
  std::set<std::string> names;
  for (const CommandSpec& command : Catalogue()) {
    // Compares addresses, not contents: FindCommand must return the catalogue's own entry, and a
    // copy with equal fields would fail.
    EXPECT_EQ(FindCommand(command.name), &command);
    EXPECT_EQ(FindCommand(command.selector), &command);
    names.insert(command.name);
  }
  // The set drops repeats, so 24 means that no two commands share a name.
  EXPECT_EQ(names.size(), 24u);
  // 0 and 25 are the neighbours of the valid range 1 to 24.
  for (int32_t selector : {0, -1, -200, 25, 1000}) EXPECT_EQ(FindCommand(selector), nullptr);
  // Names match exactly: other case, a trailing blank or a missing prefix finds nothing.
  for (const char* name : {"", "cmdgetversion", "CmdGetVersion ", "GetVersion"}) {
    EXPECT_EQ(FindCommand(name), nullptr) << name;
  }
}

TEST(Catalogue, TextBuffersOfTheTextsThePluginReads) {
  // The plug-in reads a text into a buffer of 256 bytes, a field value into 512; the other
  // parameters have none.
  for (const CommandSpec& command : Catalogue()) {
    for (const ParamSpec& param : command.params) {
      if (param.kind == ParamKind::kText && param.direction == ParamDirection::kIn) {
        // The value of CmdSetFieldValue gets 512. The value of CmdGetFieldValue has the same name
        // but is an out parameter, so it falls to the other branch and must have 0.
        EXPECT_EQ(param.buffer, std::string(param.name) == "value" ? 512 : 256)
            << command.name << " " << param.name;
      } else {
        EXPECT_EQ(param.buffer, 0) << command.name << " " << param.name;
      }
    }
  }
}

}  // namespace
}  // namespace korva::host
