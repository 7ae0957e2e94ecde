/*
 * Describes commands in one static table (selector, name, ordered parameters, whether there is a
 * long result) and answers lookups on it. An entry with parameters points at one of the constant
 * lists defined before the table, so pointers and spans handed out stay valid while the program
 * runs. A command is found by comparing names one after another, or by using its selector as a
 * position, which makes the order of the entries matter. Signature turns one entry into a line of
 * text through the two functions that name kinds and directions.
 */
#include "host/catalogue.h"

#include <array>

namespace korva::host {

namespace {

using K = ParamKind;
using D = ParamDirection;

// In these lists only a plain text that is read has a size other than 0; with 256, at most 255
// characters count. Record text carries 0 even when it is read.
constexpr ParamSpec kDeleteRecord[] = {
    {"company", K::kLong, D::kIn, 0},
    {"archive", K::kText, D::kIn, 256},
    {"key", K::kText, D::kIn, 256},
};
constexpr ParamSpec kConfirmDocument[] = {
    {"company", K::kLong, D::kIn, 0},
    {"archive", K::kText, D::kIn, 256},
    {"document", K::kLong, D::kIn, 0},
};
constexpr ParamSpec kWriteMasterDetail[] = {
    {"company", K::kLong, D::kIn, 0},      {"archive", K::kText, D::kIn, 256},
    {"option", K::kLong, D::kIn, 0},       {"master", K::kRecordText, D::kIn, 0},
    {"details", K::kTextArray, D::kIn, 0}, {"count", K::kLong, D::kIn, 0},
};
constexpr ParamSpec kNewRecord[] = {
    {"archive", K::kText, D::kIn, 256},
    {"record", K::kRecordText, D::kOut, 0},
};
// Shared by commands 5, 6 and 18, so a change here alters the signature of all three.
constexpr ParamSpec kCompanyRecord[] = {
    {"company", K::kLong, D::kIn, 0},
    {"record", K::kRecordText, D::kIn, 0},
};
// The scan is handed from command to command: kScanOpen writes it, this list and kScanNext read it
// and write it back, and kScanClose only reads it.
constexpr ParamSpec kScanLocate[] = {
    {"scan", K::kRecordText, D::kInOut, 0},
    {"key", K::kText, D::kIn, 256},
};
constexpr ParamSpec kScanNext[] = {
    {"scan", K::kRecordText, D::kInOut, 0},
};
constexpr ParamSpec kScanClose[] = {
    {"scan", K::kRecordText, D::kIn, 0},
};
constexpr ParamSpec kScanOpen[] = {
    {"company", K::kLong, D::kIn, 0},
    {"archive", K::kText, D::kIn, 256},
    {"keyNumber", K::kLong, D::kIn, 0},
    {"scan", K::kRecordText, D::kOut, 0},
};
constexpr ParamSpec kListFields[] = {
    {"record", K::kRecordText, D::kIn, 0},
    {"paths", K::kTextArray, D::kOut, 0},
    {"offsets", K::kLongArray, D::kOut, 0},
};
// The output stands first here but last in kAddressFromText; the order of a list is the order of
// the parameters.
constexpr ParamSpec kAddressFromBytes[] = {
    {"address", K::kLong, D::kOut, 0}, {"part1", K::kLong, D::kIn, 0},
    {"part2", K::kLong, D::kIn, 0},    {"part3", K::kLong, D::kIn, 0},
    {"part4", K::kLong, D::kIn, 0},
};
constexpr ParamSpec kAddressFromText[] = {
    {"text", K::kText, D::kIn, 256},
    {"address", K::kLong, D::kOut, 0},
};
constexpr ParamSpec kAddressToText[] = {
    {"address", K::kLong, D::kIn, 0},
    {"text", K::kText, D::kOut, 0},
};
// The value has twice the room of the other texts: up to 511 characters count, against 255 for the
// path.
constexpr ParamSpec kSetFieldValue[] = {
    {"record", K::kRecordText, D::kInOut, 0},
    {"path", K::kText, D::kIn, 256},
    {"value", K::kText, D::kIn, 512},
};
constexpr ParamSpec kGetFieldValue[] = {
    {"record", K::kRecordText, D::kIn, 0},
    {"path", K::kText, D::kIn, 256},
    {"value", K::kText, D::kOut, 0},
};
constexpr ParamSpec kReadRecord[] = {
    {"company", K::kLong, D::kIn, 0},       {"archive", K::kText, D::kIn, 256},
    {"keyNumber", K::kLong, D::kIn, 0},     {"key", K::kText, D::kIn, 256},
    {"record", K::kRecordText, D::kOut, 0},
};
constexpr ParamSpec kLogin[] = {
    {"user", K::kText, D::kIn, 256},     {"password", K::kText, D::kIn, 256},
    {"serverWord", K::kLong, D::kIn, 0}, {"serverAddress", K::kLong, D::kIn, 0},
    {"serverPort", K::kLong, D::kIn, 0},
};
constexpr ParamSpec kListServers[] = {
    {"names", K::kTextArray, D::kOut, 0},
    {"protocols", K::kLongArray, D::kOut, 0},
    {"addresses", K::kLongArray, D::kOut, 0},
    {"ports", K::kLongArray, D::kOut, 0},
};

// Entry i must have selector i + 1, because the lookup by selector indexes without comparing. The
// array size must match the number of entries: a shorter list would still compile and leave
// entries with a null name, which the search by name would then read.
const std::array<CommandSpec, 24> kCatalogue = {{
    {1, "CmdDeleteRecord", kDeleteRecord, true},
    {2, "CmdConfirmDocument", kConfirmDocument, true},
    {3, "CmdWriteMasterDetail", kWriteMasterDetail, true},
    {4, "CmdNewRecord", kNewRecord, true},
    {5, "CmdUnlockRecord", kCompanyRecord, true},
    {6, "CmdLockRecord", kCompanyRecord, true},
    {7, "CmdScanLocate", kScanLocate, true},
    {8, "CmdScanNext", kScanNext, true},
    {9, "CmdScanClose", kScanClose, true},
    {10, "CmdScanOpen", kScanOpen, true},
    {11, "CmdListFields", kListFields, true},
    {12, "CmdGetVersion", {}, true},
    {13, "CmdAddressFromBytes", kAddressFromBytes, false},
    {14, "CmdAddressFromText", kAddressFromText, true},
    {15, "CmdAddressToText", kAddressToText, false},
    {16, "CmdSetFieldValue", kSetFieldValue, true},
    {17, "CmdGetFieldValue", kGetFieldValue, true},
    {18, "CmdWriteRecord", kCompanyRecord, true},
    {19, "CmdReadRecord", kReadRecord, true},
    {20, "CmdLogout", {}, true},
    {21, "CmdLogin", kLogin, true},
    {22, "CmdListServers", kListServers, true},
    {23, "CmdShutdown", {}, true},
    {24, "CmdStartup", {}, true},
}};

}  // namespace

std::span<const CommandSpec> Catalogue() {
  return kCatalogue;
}

const CommandSpec* FindCommand(std::string_view name) {
  for (const CommandSpec& command : kCatalogue) {
    // Compares the whole name, so "CmdScan" does not find "CmdScanNext".
    if (name == command.name) return &command;
  }
  return nullptr;
}

const CommandSpec* FindCommand(int32_t selector) {
  // The range is tested before the subtraction and the cast, since selector 0 would otherwise
  // become a huge index. Selector 24 reads element 23.
  if (selector < 1 || selector > static_cast<int32_t>(kCatalogue.size())) return nullptr;
  return &kCatalogue[static_cast<size_t>(selector - 1)];
}

const char* ParamKindName(ParamKind kind) {
  switch (kind) {
    case ParamKind::kLong:
      return "long";
    case ParamKind::kText:
      return "text";
    case ParamKind::kRecordText:
      return "record text";
    case ParamKind::kTextArray:
      return "text array";
    case ParamKind::kLongArray:
      return "long array";
  }
  // Reached only by a value that is none of the enumerators. With no default in the switch, a
  // compiler can warn when a new kind has no case.
  return "?";
}

const char* ParamDirectionName(ParamDirection direction) {
  switch (direction) {
    case ParamDirection::kIn:
      return "in";
    case ParamDirection::kOut:
      return "out";
    case ParamDirection::kInOut:
      return "in/out";
  }
  return "?";
}

std::string Signature(const CommandSpec& command) {
  std::string out = command.name;
  out += '(';
  bool first = true;
  for (const ParamSpec& param : command.params) {
    // The separator goes before every parameter but the first, so an empty list gives
    // "CmdGetVersion() -> long".
    if (!first) out += "; ";
    first = false;
    out += param.name;
    out += ": ";
    out += ParamKindName(param.kind);
    out += ' ';
    out += ParamDirectionName(param.direction);
  }
  out += ')';
  // A procedure ends at the bracket: "CmdAddressToText(address: long in; text: text out)".
  if (command.returns_result) out += " -> long";
  return out;
}

}  // namespace korva::host
