// rsrc: the resource-file tool. Lists, reads, writes, removes and checks the resources of a
// resource file, in either byte order.
//
// Exit status: 0 done; 1 nothing matched (ls with a filter, get, rm) or problems found (check);
// 2 the file cannot be used (missing, not a resource file, unreadable) or the command line is
// wrong.
#include <CLI/CLI.hpp>
#include <algorithm>
#include <cstdio>
#include <fstream>
#include <iostream>
#include <iterator>
#include <sstream>
#include <string>
#include <vector>

#include "binary_stdio.h"
#include "command_line.h"
#include "fileaccess/filespec.h"
#include "resources/resfile.h"
#include "rsrc/check.h"
#include "rsrc/codes.h"
#include "rsrc/dump.h"

namespace {

using korva::rsrc::IdText;
using korva::rsrc::TypeText;

constexpr int kExitOk = 0;
constexpr int kExitNoMatch = 1;
constexpr int kExitUnusable = 2;

// The number is appended in every case, so statuses that share the plain "error" text can still be
// told apart.
std::string StatusText(int32_t status) {
  std::string text;
  switch (status) {
    case korva::kStatusFileNotFound:
      text = "no such file";
      break;
    case korva::kStatusPathNotFound:
      text = "no such folder";
      break;
    case korva::kStatusAccessDenied:
      text = "access denied";
      break;
    case korva::kStatusSharingViolation:
      text = "in use";
      break;
    case korva::kStatusFileExists:
      text = "the file exists";
      break;
    case korva::kStatusDiskFull:
      text = "disk full";
      break;
    case korva::kStatusEndOfFile:
      text = "the file ends too soon";
      break;
    case korva::kStatusBadArgument:
      text = "not a resource file, or not allowed";
      break;
    case korva::kSRStatusDamaged:
      text = "the file is damaged";
      break;
    case korva::kStatusOutOfMemory:
      text = "out of memory";
      break;
    case korva::kStatusNotFound:
      text = "not found";
      break;
    default:
      text = "error";
  }
  return text + " (status " + std::to_string(status) + ")";
}

void Fail(const std::string& path, const std::string& what) {
  std::cerr << "rsrc: " << path << ": " << what << "\n";
}

// Binary mode keeps line ends and control characters as they are in the file. An empty file
// succeeds with no bytes.
bool ReadWhole(const std::string& path, std::string* bytes) {
  std::ifstream in(path, std::ios::binary);
  if (!in) return false;
  bytes->assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
  return !in.bad();
}

// Prints the reason itself, so a caller only has to return kExitUnusable.
bool SpecOf(const std::string& path, korva::FAFileSpec* spec) {
  if (korva::FAPathToSpec(spec, path.c_str(), true) < 0) {
    Fail(path, "the path is too long (folders of 255 characters, names of 63 at most)");
    return false;
  }
  return true;
}

// Opens `path` with `mode`, in the other byte order when `swap` is set or the file's first type
// reads 'lpam'. Returns kExitOk with `file` open, or kExitUnusable after saying why.
int OpenResFile(const std::string& path, bool swap, uint32_t mode, korva::SRFile* file) {
  korva::FAFileSpec spec;
  if (!SpecOf(path, &spec)) return kExitUnusable;
  bool other = swap;
  if (!swap) {
    // This stream closes at the end of the block, before SROpenResFile opens the same path. If the
    // file is missing or has fewer than four bytes, the read fails, `other` stays false and the
    // open below does the reporting. DetectOrder also leaves it false when neither order fits.
    std::ifstream in(path, std::ios::binary);
    char first[4];
    if (in.read(first, 4)) korva::rsrc::DetectOrder(std::string(first, 4), &other);
  }
  const int32_t status =
      korva::SROpenResFile(file, &spec, mode | (other ? korva::kSROtherByteOrder : 0));
  if (status < 0) {
    Fail(path, StatusText(status));
    return kExitUnusable;
  }
  return kExitOk;
}

// For paths where a failed close is news of its own. List and Put call SRCloseResFile directly
// once they have reported an error, so that the user sees one message and not two.
int Close(const std::string& path, korva::SRFile* file) {
  const int32_t status = korva::SRCloseResFile(file);
  if (status < 0) {
    Fail(path, "closing: " + StatusText(status));
    return kExitUnusable;
  }
  return kExitOk;
}

// Adds the error message to the parser of the same name. The call has to stay qualified: without
// korva::rsrc:: it would find this function and recurse without end.
bool ParseType(const std::string& text, uint32_t* type) {
  if (korva::rsrc::ParseType(text, type)) return true;
  std::cerr << "rsrc: TYPE must be four characters, not \"" << text << "\"\n";
  return false;
}

bool ParseId(const std::string& text, uint32_t* id) {
  if (korva::rsrc::ParseId(text, id)) return true;
  std::cerr << "rsrc: ID must be a number or four characters, not \"" << text << "\"\n";
  return false;
}

// Stops at the first bad part, so one message is printed; on false, `id` may be unset and neither
// value should be used.
bool ParseName(const std::string& type_text, const std::string& id_text, uint32_t* type,
               uint32_t* id) {
  return ParseType(type_text, type) && ParseId(id_text, id);
}

// Goes to standard error, so standard output carries nothing but table rows or resource bytes.
void NoMatch(const std::string& what) {
  std::cerr << "No resources matched " << what << "\n";
}

// ---- ls -----------------------------------------------------------------------------------------

struct Listed {
  // Filled from the record's own header when List walks the file, or from the map when it reads
  // that; only the walk sets a note.
  korva::SRMapEntry entry;
  std::string note;
};

// The note has no heading and adds its two-space gap only when there is one, so plain rows have no
// trailing blanks.
void PrintTable(const std::vector<Listed>& rows) {
  std::printf("%-10s  %-12s  %10s  %10s\n", "TYPE", "ID", "OFFSET", "LENGTH");
  for (const Listed& r : rows) {
    std::printf("%-10s  %-12s  %10u  %10u%s%s\n", TypeText(r.entry.type).c_str(),
                IdText(r.entry.id).c_str(), r.entry.offset, r.entry.length,
                r.note.empty() ? "" : "  ", r.note.c_str());
  }
}

// Gathers rows from one of two sources, the records or the map, then closes the file and prints.
// Nothing reaches standard output until both the reading and the closing have succeeded, so a
// failure never leaves half a table.
int List(const std::string& path, const std::string& type_text, const std::string& id_text,
         bool swap, bool all) {
  // An empty text keeps the wildcard, which both branches below take as no filter.
  uint32_t type = korva::kSRAnyType;
  uint32_t id = korva::kSRAnyId;
  if (!type_text.empty() && !ParseType(type_text, &type)) return kExitUnusable;
  if (!id_text.empty() && !ParseId(id_text, &id)) return kExitUnusable;
  korva::SRFile file{};
  if (int r = OpenResFile(path, swap, korva::kSROpenRead, &file); r != kExitOk) return r;

  std::vector<Listed> rows;
  if (all || !korva::BFIsValid(&file.map)) {
    // Every record in file order (with --all), or the resources of a file without a map.
    korva::SRPos pos;
    // The filter is handed to the walk here; the loop itself tests neither type nor id.
    korva::SRInitPos(&pos, type, id);
    int32_t status;
    // Zero means `pos` holds another record. A negative status is a failure, handled after the
    // loop, and a positive one simply ends the walk.
    while ((status = korva::SRNextResource(&file, &pos)) == 0) {
      const korva::SRHeader& h = pos.header;
      std::string note;
      // What `reserved` holds depends on the record's type: the entry count for a map, the former
      // type for a deleted record.
      if (h.type == korva::kSRTypeMapLink) {
        note = "map link";
      } else if (h.type == korva::kSRTypeMap) {
        note = "map, " + std::to_string(h.reserved) + " entries";
      } else if (h.type == korva::kSRTypeDeleted) {
        note = "deleted, was '" + TypeText(h.reserved) + "'";
      }
      // A file without a map comes through here without --all too, and then its bookkeeping
      // records must not be listed as resources.
      if (!all && korva::SRIsBookkeepingType(h.type)) continue;
      rows.push_back(Listed{{h.type, h.id, static_cast<uint32_t>(pos.offset), h.length}, note});
    }
    if (status < 0) {
      Fail(path, StatusText(status));
      korva::SRCloseResFile(&file);
      return kExitUnusable;
    }
  } else {
    for (int32_t i = 0; i < file.count; ++i) {
      korva::SRMapEntry e;
      // Deleted entries still take up a place below file.count, so the table can have fewer rows
      // than the map has entries.
      if (korva::SRGetMapEntry(&file, i, &e) < 0 || e.type == korva::kSRTypeDeleted) continue;
      if ((type != korva::kSRAnyType && e.type != type) || (id != korva::kSRAnyId && e.id != id)) {
        continue;
      }
      rows.push_back(Listed{e, ""});
    }
    // The map's order need not be sorted, so rows go by type, then id, both compared as unsigned
    // codes: id -1 is 0xffffffff and comes after id 5. Entries with the same type and id keep
    // their map order.
    std::stable_sort(rows.begin(), rows.end(), [](const Listed& a, const Listed& b) {
      return a.entry.type != b.entry.type ? a.entry.type < b.entry.type : a.entry.id < b.entry.id;
    });
  }
  if (int r = Close(path, &file); r != kExitOk) return r;
  if (rows.empty()) {
    // Repeats the filter as the user typed it, for example "fdic 5"; without a filter it names the
    // file instead.
    NoMatch(type_text.empty() ? "in " + path : type_text + (id_text.empty() ? "" : " " + id_text));
    return kExitNoMatch;
  }
  PrintTable(rows);
  return kExitOk;
}

// ---- get, put, rm, new --------------------------------------------------------------------------

int Get(const std::string& path, const std::string& type_text, const std::string& id_text,
        const std::string& out_path, bool dump, bool swap) {
  uint32_t type, id;
  // Parsing comes before the open, so a mistyped name never touches the file.
  if (!ParseName(type_text, id_text, &type, &id)) return kExitUnusable;
  korva::SRFile file{};
  if (int r = OpenResFile(path, swap, korva::kSROpenRead, &file); r != kExitOk) return r;
  korva::MBHandle block = nullptr;
  int32_t length = 0;
  const int32_t status = korva::SRLoadResource(&file, type, id, &block, &length);
  // Closed before the status is looked at, so none of the returns below has to do it. The loaded
  // block is still used after this.
  korva::SRCloseResFile(&file);
  if (status == korva::kStatusNotFound) {
    NoMatch("'" + TypeText(type) + "' " + IdText(id) + " in " + path);
    return kExitNoMatch;
  }
  if (status < 0) {
    Fail(path, StatusText(status));
    return kExitUnusable;
  }
  // Copying the bytes lets the block be disposed of at once; the early returns further down then
  // have no handle to release.
  const std::string data(static_cast<const char*>(korva::MBLock(block)),
                         static_cast<size_t>(length));
  korva::MBDispose(block);
  std::ofstream file_out;
  if (!out_path.empty()) {
    // Opening truncates an existing file, so it waits until the resource has been loaded. A
    // resource that is not found leaves the old output file as it was.
    file_out.open(out_path, std::ios::binary | std::ios::trunc);
    if (!file_out) {
      Fail(out_path, "cannot be written");
      return kExitUnusable;
    }
  }
  std::ostream& out = out_path.empty() ? std::cout : file_out;
  // Raw bytes must not go through text mode, which on Windows writes "\n" as "\r\n". A dump to the
  // console is text and keeps the default.
  if (out_path.empty() && !dump) korva::tools::MakeBinary(stdout);
  if (dump) {
    korva::rsrc::HexDump(data, out);
  } else {
    out.write(data.data(), static_cast<std::streamsize>(data.size()));
  }
  // Small writes may still sit in the buffer; flushing first lets the test below see a failure
  // such as a full disk.
  out.flush();
  if (!out) {
    Fail(out_path.empty() ? "standard output" : out_path, "write failed");
    return kExitUnusable;
  }
  return kExitOk;
}

int Put(const std::string& path, const std::string& type_text, const std::string& id_text,
        const std::string& in_path, bool swap) {
  uint32_t type, id;
  if (!ParseName(type_text, id_text, &type, &id)) return kExitUnusable;
  // The input is read in full before the resource file is opened for writing, so unreadable or
  // oversized input leaves that file unchanged.
  std::string data;
  if (in_path == "-") {
    korva::tools::MakeBinary(stdin);
    data.assign(std::istreambuf_iterator<char>(std::cin), std::istreambuf_iterator<char>());
  } else if (!ReadWhole(in_path, &data)) {
    Fail(in_path, "cannot be read");
    return kExitUnusable;
  }
  // Header and data together must fit in a signed 32-bit length. The check also keeps the int32_t
  // cast of data.size() below from changing the value.
  if (data.size() > static_cast<size_t>(INT32_MAX - korva::kSRHeaderSize)) {
    Fail(in_path, "too large for a resource");
    return kExitUnusable;
  }
  korva::SRFile file{};
  if (int r = OpenResFile(path, swap, korva::kSROpenReadWrite, &file); r != kExitOk) return r;
  int32_t status =
      korva::SRAddResourceBytes(&file, type, id, data.data(), static_cast<int32_t>(data.size()));
  if (status < 0) {
    Fail(path, "putting '" + TypeText(type) + "' " + IdText(id) + ": " + StatusText(status));
    korva::SRCloseResFile(&file);
    return kExitUnusable;
  }
  korva::SRHeader key{type, id, 0, 0};
  // Looks the new resource up again to learn where it went. A successful find leaves the position
  // just past the record's header, so stepping back by the header size gives the offset that ls
  // shows. This needs the file open, hence before Close.
  const bool found = korva::SRFindResource(&file, &key, korva::kSRFindInMap) == 0;
  const int32_t offset = korva::SFGetPos(file.file) - korva::kSRHeaderSize;
  if (int r = Close(path, &file); r != kExitOk) return r;
  // A resource that cannot be found through the map, as in a file without one, prints no line, but
  // the put still counts as done.
  if (found) {
    std::printf("'%s' %s: %zu bytes at %d\n", TypeText(type).c_str(), IdText(id).c_str(),
                data.size(), offset);
  }
  return kExitOk;
}

int Remove(const std::string& path, const std::string& type_text, const std::string& id_text,
           bool swap) {
  uint32_t type, id;
  if (!ParseName(type_text, id_text, &type, &id)) return kExitUnusable;
  korva::SRFile file{};
  if (int r = OpenResFile(path, swap, korva::kSROpenReadWrite, &file); r != kExitOk) return r;
  const int32_t status = korva::SRRemoveResource(&file, type, id);
  // Runs whatever the removal returned. Its result becomes the exit status only when the removal
  // succeeded; otherwise the removal's own status decides, though a failed close has printed its
  // message by then.
  const int closed = Close(path, &file);
  if (status == korva::kStatusNotFound) {
    NoMatch("'" + TypeText(type) + "' " + IdText(id) + " in " + path);
    return kExitNoMatch;
  }
  if (status < 0) {
    Fail(path, "removing '" + TypeText(type) + "' " + IdText(id) + ": " + StatusText(status));
    return kExitUnusable;
  }
  return closed;
}

// There is no existing order to detect, so `swap` alone decides how the new file is written. A
// negative `entries` means none was given and is passed on unchanged.
int New(const std::string& path, bool swap, int entries, bool no_map, bool force) {
  korva::FAFileSpec spec;
  if (!SpecOf(path, &spec)) return kExitUnusable;
  uint32_t flags = (force ? korva::kSRCreateReplace : 0) | (no_map ? korva::kSRCreateNoMap : 0) |
                   (swap ? korva::kSROtherByteOrder : 0);
  const int32_t status = korva::SRCreateResFile(&spec, 0, 0, flags, entries);
  if (status < 0) {
    // The hint is added only when the file exists, the one failure that --force can help with.
    Fail(path,
         StatusText(status) + (status == korva::kStatusFileExists ? "; --force replaces it" : ""));
    return kExitUnusable;
  }
  return kExitOk;
}

// ---- check --------------------------------------------------------------------------------------

int Check(const std::string& path) {
  // Works on the bytes in memory and not through an SRFile, so the check does not depend on
  // SROpenResFile accepting the file. CheckImage finds the byte order itself, which is why there
  // is no `swap` here.
  std::string image;
  if (!ReadWhole(path, &image)) {
    Fail(path, "cannot be read");
    return kExitUnusable;
  }
  korva::rsrc::CheckReport report;
  const korva::rsrc::CheckResult result = korva::rsrc::CheckImage(image, &report);
  if (result == korva::rsrc::CheckResult::kUnusable) {
    // An unusable file gives its single reason on standard error and no summary; problems in a
    // usable file are results and go to standard output.
    Fail(path, report.problems.empty() ? "unusable" : report.problems[0]);
    return kExitUnusable;
  }
  for (const std::string& p : report.problems) std::printf("%s: %s\n", path.c_str(), p.c_str());
  // Builds, for example, "a.rsrc: 12 records, 10 map entries: clean", with "no map" in place of
  // the entry count when there is none.
  std::string summary = std::to_string(report.records) + " records, ";
  summary += report.has_map ? std::to_string(report.map_entries) + " map entries" : "no map";
  if (report.other_order) summary += ", other byte order";
  summary += result == korva::rsrc::CheckResult::kClean
                 ? ": clean"
                 : ": " + std::to_string(report.problems.size()) + " problems";
  std::printf("%s: %s\n", path.c_str(), summary.c_str());
  return result == korva::rsrc::CheckResult::kClean ? kExitOk : kExitNoMatch;
}

}  // namespace

int main(int argc, char** argv) {
  CLI::App app{"rsrc: lists, reads, writes, removes and checks the resources of resource files"};
  // The same command line everywhere: on Windows a path such as /tmp/x is a path, not an option.
  app.allow_windows_style_options(false);
  // Exactly one subcommand has to be given; the shared variables and the dispatch at the end rely
  // on it.
  app.require_subcommand(1);
  app.footer(
      "TYPE is four characters; ID a number or four characters ('1234' in quotes for digits).\n"
      "Exit status: 0 done, 1 no resources matched or problems found, 2 the file or the command "
      "line cannot be used.");

  // The options are bound to these by reference, so they must live until parsing is done.
  // Subcommands can share them because only one runs; each one sets just what it declares, and the
  // rest keep these defaults.
  std::string path, type_text, id_text, out_path, in_path;
  bool swap = false, all = false, dump = false, no_map = false, force = false;
  int entries = -1;
  // Shared by the commands that open an existing file. `new` declares its own --swap because there
  // the flag chooses an order and does not describe one.
  auto swap_flag = [&](CLI::App* cmd) {
    cmd->add_flag("--swap", swap,
                  "the file is in the other byte order (found by itself when it starts 'lpam')");
  };

  CLI::App* ls = app.add_subcommand("ls", "list the resources: type, id, offset and length");
  ls->add_option("FILE", path, "resource file")->required();
  ls->add_option("TYPE", type_text, "only resources of this type");
  ls->add_option("ID", id_text, "only resources of this id");
  ls->add_flag("--all", all, "every record in file order, bookkeeping and deleted ones too");
  swap_flag(ls);

  CLI::App* get = app.add_subcommand("get", "write the bytes of one resource");
  get->add_option("FILE", path, "resource file")->required();
  get->add_option("TYPE", type_text, "resource type")->required();
  get->add_option("ID", id_text, "resource id")->required();
  get->add_option("-o,--output", out_path, "write to this file instead of standard output");
  get->add_flag("--dump", dump, "a hex and characters view instead of the raw bytes");
  swap_flag(get);

  CLI::App* put = app.add_subcommand("put", "add or replace one resource with a file's bytes");
  put->add_option("FILE", path, "resource file")->required();
  put->add_option("TYPE", type_text, "resource type")->required();
  put->add_option("ID", id_text, "resource id")->required();
  put->add_option("INFILE", in_path, "the bytes; - for standard input")->required();
  swap_flag(put);

  CLI::App* rm = app.add_subcommand("rm", "remove one resource");
  rm->add_option("FILE", path, "resource file")->required();
  rm->add_option("TYPE", type_text, "resource type")->required();
  rm->add_option("ID", id_text, "resource id")->required();
  swap_flag(rm);

  CLI::App* create = app.add_subcommand("new", "create an empty resource file");
  create->add_option("FILE", path, "resource file")->required();
  create->add_option("--entries", entries, "room of the map in entries (default 64)");
  create->add_flag("--no-map", no_map, "a file without a map");
  create->add_flag("--force", force, "replace an existing file");
  create->add_flag("--swap", swap, "write the file in the other byte order");

  CLI::App* check = app.add_subcommand(
      "check", "check that the records and the map agree; exit 1 when problems are found");
  check->add_option("FILE", path, "resource file")->required();

  // Zero or more is an exit status to return at once; a negative result means the command line was
  // accepted and a command should run.
  const int parsed = korva::tools::ParseCommandLine(app, "rsrc", argc, argv);
  if (parsed >= 0) return parsed;
  if (ls->parsed()) return List(path, type_text, id_text, swap, all);
  if (get->parsed()) return Get(path, type_text, id_text, out_path, dump, swap);
  if (put->parsed()) return Put(path, type_text, id_text, in_path, swap);
  if (rm->parsed()) return Remove(path, type_text, id_text, swap);
  if (create->parsed()) return New(path, swap, entries, no_map, force);
  if (check->parsed()) return Check(path);
  return kExitUnusable;
}
