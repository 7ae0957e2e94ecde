// kstore: the storage-file tool. Creates storage files, lists, reads, imports, exports and removes
// their stored files, checks them and shows their header and cache counts.
//
// Every command opens the storage file with journaling, so that a storage file a crash left with
// a journal is first brought back to its last commit, and so that a command that changes the file
// changes it all or not at all.
//
// Exit status: 0 done (check: sound; recover: everything saved); 1 the command failed, the
// storage file or the stored file it read is damaged (check: problems found; recover: something
// could not be saved; compact: the file is damaged and was not changed); 2 the storage file cannot
// be used (missing, not a storage file, damaged beyond opening; recover: the copy cannot be
// written) or the command line is wrong. A damaged file's message names the storage file or the
// stored file the command was working on.
#include <unistd.h>

#include <CLI/CLI.hpp>
#include <cstdio>
#include <iostream>
#include <memory>
#include <string>

#include "binary_stdio.h"
#include "command_line.h"
#include "fileaccess/fileio.h"
#include "fileaccess/filespec.h"
#include "storage/errors.h"
#include "storage/store.h"
#include "storage/store_check.h"
#include "storage/store_salvage.h"
#include "storage/storedfile.h"
#include "values/calendar.h"

namespace {

using namespace korva;  // NOLINT: a tool of the house

// main returns a command's result straight to the shell, so these numbers are part of the tool's
// outward interface.
constexpr int kExitOk = 0;
constexpr int kExitFailed = 1;
constexpr int kExitUnusable = 2;

// Several statuses share one wording, and a status without a case reads "error", so the number in
// parentheses is what tells them apart. It has to stay in the text.
std::string StatusText(int32_t status) {
  std::string text;
  switch (status) {
    case kStatusFileNotFound:
      text = "not found";
      break;
    case kStatusPathNotFound:
      text = "no such folder";
      break;
    case kStatusAccessDenied:
      text = "access denied";
      break;
    case kStatusSharingViolation:
      text = "in use";
      break;
    case kStatusFileExists:
      text = "the file exists";
      break;
    case kStatusDiskFull:
      text = "disk full";
      break;
    case kStatusEndOfFile:
      text = "the file ends too soon";
      break;
    case kStatusOutOfMemory:
      text = "out of memory";
      break;
    case kStatusStopped:
      text = "stopped";
      break;
    case kStoreNotStorageFile:
      text = "not a storage file";
      break;
    case kStoreNameExists:
      text = "a stored file of that name exists";
      break;
    // Block, list and index failures all mean the same to a user, so they fold into one message.
    case kStoreBadBlockRef:
    case kStoreBadListBlock:
    case kStoreBadBlockNumber:
    case kIdxBadAddress:
    case kIdxBadNode:
    case kIdxWrongTag:
    case kIdxWrongAddress:
    case kIdxOutOfOrder:
    case kStoreDamaged:
      text = "the storage file is damaged";
      break;
    default:
      text = "error";
  }
  return text + " (status " + std::to_string(status) + ")";
}

// Messages go to stderr, which keeps them out of the stored bytes that Cat writes to stdout.
void Fail(const std::string& what, int32_t status) {
  std::cerr << "kstore: " << what << ": " << StatusText(status) << "\n";
}

FAFileSpec SpecOf(const std::string& path) {
  FAFileSpec spec{};
  FAPathToSpec(&spec, path.c_str(), true);
  return spec;
}

// An open storage file for the length of a command.
class Store {
 public:
  // The engine is started here and shut down in the destructor, so a Store must outlive every call
  // a command makes on its file.
  Store() { StoreInit(); }
  // Commands that return early rely on this to close the file before the engine shuts down. A
  // failure here is still printed by Close but can no longer change the exit status, which is why
  // the commands call Close themselves when their work succeeded.
  ~Store() {
    if (open_) Close();
    StoreShutdown();
  }
  // 0, or the status (told on stderr).
  int32_t Open(const std::string& path) {
    // Kept before the open is tried, because Close needs it later to name the file in its message.
    path_ = path;
    const FAFileSpec spec = SpecOf(path);
    const int32_t status = StoreOpen(&file_, &spec, kStoreJournal);
    if (status != kStatusOk) {
      Fail(path, status);
      return status;
    }
    // Set only after a successful open, so that the destructor does not close a file that never
    // opened.
    open_ = true;
    return kStatusOk;
  }
  int32_t Close() {
    // Cleared before the close is tried: even when StoreClose fails, the destructor does not close
    // the file a second time.
    open_ = false;
    const int32_t status = StoreClose(&file_);
    if (status != kStatusOk) Fail(path_, status);
    return status;
  }
  StorageFile* get() { return &file_; }

 private:
  StorageFile file_{};
  std::string path_;
  bool open_ = false;
};

// Takes the highest byte first and puts '.' for a byte outside printable ASCII, so the result has
// four characters whatever the code: 0x54455854 gives "TEXT", 0x41420043 gives "AB.C".
std::string FourCCText(uint32_t code) {
  std::string text;
  for (int shift = 24; shift >= 0; shift -= 8) {
    const char c = static_cast<char>((code >> shift) & 0xFF);
    // A byte of 0x80 or more fails one of the two tests whether char is signed (it is negative) or
    // unsigned (it is above 0x7F).
    text += (c >= 0x20 && c < 0x7F) ? c : '.';
  }
  return text;
}

// Day number 0 stands for no date and gives "-", whatever the time says. Otherwise the time counts
// from midnight: 45296789 ms is 45296 whole seconds, printed as 12:34:56.
std::string DateTimeText(uint16_t day_number, uint32_t milliseconds) {
  if (day_number == 0) return "-";
  CalendarFields date{};
  DayNumberToDate(day_number, &date);
  const uint32_t seconds = milliseconds / 1000;
  char text[32];
  // The % 100 holds the hours to two digits even for a nonsense time: the largest value,
  // 4294967295 ms, is 1193 hours and prints as 93.
  std::snprintf(text, sizeof text, "%04u-%02u-%02u %02u:%02u:%02u", date.year, date.month, date.day,
                seconds / 3600 % 100, seconds / 60 % 60, seconds % 60);
  return text;
}

// The progress bar on stderr, drawn only when stderr is a terminal.
struct Progress {
  const char* verb;
  bool shown;
  // The percentage drawn last. Commands start it at -1, which no real percentage equals, so that
  // 0% is drawn too.
  int last_percent;
};

// The callback that Import and Export hand to the engine, with their Progress as `arg`. It returns
// 0 on every path, and a negative `done` draws nothing.
int32_t DrawProgress(void* arg, int32_t done, int32_t total) {
  Progress* p = static_cast<Progress*>(arg);
  if (!p->shown || done < 0) return 0;
  // The product is taken in 64 bits because done * 100 would overflow an int32_t once `done`
  // passes 21474836, about 20 MB. A total of 0 counts as finished and avoids a division by zero.
  const int percent = total > 0 ? static_cast<int>(static_cast<int64_t>(done) * 100 / total) : 100;
  // Calls within the same percent are dropped to spare the terminal. The last one, with done equal
  // to total, goes through regardless, since it also writes the newline that ends the bar.
  if (percent == p->last_percent && done != total) return 0;
  p->last_percent = percent;
  constexpr int kWidth = 40;
  // Rounds down: 37 percent gives 14 marks and 26 spaces.
  const int filled = percent * kWidth / 100;
  // The leading carriage return moves back to the start of the line, so each drawing overwrites
  // the one before.
  std::fprintf(stderr, "\r%s [%s%s] %3d%% %.1f / %.1f MB", p->verb,
               std::string(static_cast<size_t>(filled), '#').c_str(),
               std::string(static_cast<size_t>(kWidth - filled), ' ').c_str(), percent,
               done / 1048576.0, total / 1048576.0);
  if (done >= total) std::fprintf(stderr, "\n");
  std::fflush(stderr);
  return 0;
}

// ---- Commands -----------------------------------------------------------------------------------

int Create(const std::string& path) {
  // Works without the Store class, which opens a file that already exists, and so pairs StoreInit
  // and StoreShutdown itself.
  StoreInit();
  const FAFileSpec spec = SpecOf(path);
  const int32_t status = StoreCreate(nullptr, &spec, 0, 0);
  StoreShutdown();
  if (status != kStatusOk) {
    Fail(path, status);
    return kExitFailed;
  }
  return kExitOk;
}

int List(const std::string& path) {
  Store store;
  // Open has already printed the reason, so only the exit status is left to give. The other
  // commands built on Store do the same.
  if (store.Open(path) != kStatusOk) return kExitUnusable;
  StoredFileInfo info;
  int32_t status = StoreFirstFile(store.get(), &info);
  while (status == kStatusOk) {
    const StoredFileHeader& h = info.header;
    // The name column is padded to 32 characters but does not cut, so a longer name pushes the
    // rest of its row to the right.
    std::printf("%-32s %10u  kind %-5u %s  created %s  modified %s\n", info.name, h.length, h.kind,
                FourCCText(h.file_type).c_str(),
                DateTimeText(h.created_date, h.created_time).c_str(),
                DateTimeText(h.modified_date, h.modified_time).c_str());
    status = StoreNextFile(store.get(), &info);
  }
  // A complete walk ends with kIdxEnd. Any other status means it broke off, so the rows already
  // printed may not be the whole directory and the command fails.
  if (status != kIdxEnd) {
    Fail(path, status);
    return kExitFailed;
  }
  return store.Close() == kStatusOk ? kExitOk : kExitFailed;
}

int Cat(const std::string& path, const std::string& name) {
  Store store;
  if (store.Open(path) != kStatusOk) return kExitUnusable;
  StoredFile* h = StoreOpenFile(store.get(), name.c_str(), kFAOpenRead);
  if (h == nullptr) {
    // There is no handle to ask after a failed open, so the status is fetched with a null one.
    Fail(name, StoreFileError(nullptr));
    return kExitFailed;
  }
  std::string buffer(65536, '\0');
  int exit = kExitOk;
  // Must come before the first write: in Windows text mode each newline byte would go out as two
  // bytes and alter the stored data.
  korva::tools::MakeBinary(stdout);
  for (;;) {
    // Reads in pieces of 65536 bytes until one comes back short. A file of exactly 65536 bytes
    // therefore takes a second read, which finds the end.
    const int32_t n =
        StoreReadFile(h, buffer.data(), static_cast<int32_t>(buffer.size()), kFAFromCurrent, 0);
    // Writing comes before the test for a short read, so the bytes that arrived ahead of the end
    // or of a read error still go out.
    if (n > 0 &&
        std::fwrite(buffer.data(), 1, static_cast<size_t>(n), stdout) != static_cast<size_t>(n)) {
      exit = kExitFailed;
      break;
    }
    // A short count alone does not tell the end from a failure. Only kStatusEndOfFile is the
    // normal finish; any other status is reported and makes the exit status 1.
    if (n < static_cast<int32_t>(buffer.size())) {
      if (StoreFileError(h) != kStatusEndOfFile) {
        Fail(name, StoreFileError(h));
        exit = kExitFailed;
      }
      break;
    }
  }
  std::fflush(stdout);
  if (StoreCloseFile(h) != kStatusOk) StoreCloseFile(h);
  // An earlier read or write failure survives a good close, and a failed close turns success into
  // failure.
  return store.Close() == kStatusOk ? exit : kExitFailed;
}

int Import(const std::string& path, const std::string& name, const std::string& source) {
  Store store;
  if (store.Open(path) != kStatusOk) return kExitUnusable;
  const FAFileSpec spec = SpecOf(source);
  Progress progress{"import", isatty(STDERR_FILENO) != 0, -1};
  // The two flags together let the name be new or already present. The file type is derived from
  // the source file's name, not from its contents.
  const int32_t status = StoreImportFile(
      store.get(), name.c_str(), &spec, kStoredKindInterface, FAFileTypeFromName(spec.name),
      kStoreImportReplace | kStoreImportCreate, 0, DrawProgress, &progress);
  if (status != kStatusOk) {
    Fail(name + " from " + source, status);
    return kExitFailed;
  }
  // Closing can still fail after a good import, so success is reported only once the file has
  // closed.
  return store.Close() == kStatusOk ? kExitOk : kExitFailed;
}

int Export(const std::string& path, const std::string& name, const std::string& destination) {
  Store store;
  if (store.Open(path) != kStatusOk) return kExitUnusable;
  const FAFileSpec spec = SpecOf(destination);
  Progress progress{"export", isatty(STDERR_FILENO) != 0, -1};
  // The plain file's spec comes before the stored name here, the reverse of StoreImportFile. An
  // existing destination is replaced.
  const int32_t status = StoreExportFile(store.get(), &spec, name.c_str(), 0, 0, kFACreateReplace,
                                         0, DrawProgress, &progress);
  if (status != kStatusOk) {
    Fail(name + " to " + destination, status);
    return kExitFailed;
  }
  return store.Close() == kStatusOk ? kExitOk : kExitFailed;
}

int Remove(const std::string& path, const std::string& name) {
  Store store;
  if (store.Open(path) != kStatusOk) return kExitUnusable;
  const int32_t status = StoreDeleteFile(store.get(), name.c_str());
  // Returning without Close leaves the closing to Store's destructor; the exit status is 1 either
  // way.
  if (status != kStatusOk) {
    Fail(name, status);
    return kExitFailed;
  }
  return store.Close() == kStatusOk ? kExitOk : kExitFailed;
}

// Receives each line StoreCheck reports. The second parameter is there only to fit the callback
// type, and Check passes null for it.
void PrintLine(const char* text, void*) {
  std::printf("  %s\n", text);
}

// Manages the file by hand instead of through Store, because it may end up with either of two
// kinds of open, each with its own close call.
int Check(const std::string& path) {
  StoreInit();
  const FAFileSpec spec = SpecOf(path);
  StorageFile file{};
  // Remembers which open succeeded. It selects the matching close and adds one to the problem
  // count when the directory could not be opened.
  bool whole = true;
  int32_t status = StoreOpen(&file, &spec, kStoreJournal);
  if (status != kStatusOk) {
    // A directory too damaged to open: what can be checked is checked as a plain block file.
    whole = false;
    const int32_t plain = StoreOpenBlockFile(&file, &spec, kStoreNoBuiltinCursor);
    if (plain != kStatusOk) {
      // Reports the status of the first open, not of the fallback, since that is the one that says
      // why the storage file cannot be used.
      Fail(path, status);
      StoreShutdown();
      return kExitUnusable;
    }
    std::printf("%s: the stored-file directory cannot be opened: %s\n", path.c_str(),
                StatusText(status).c_str());
  }
  StoreCheckResult result{};
  status = StoreCheck(&file, &result, PrintLine, nullptr);
  if (whole) {
    StoreClose(&file);
  } else {
    StoreCloseBlockFile(&file);
  }
  StoreShutdown();
  // A negative status means the check itself could not be carried out, so the counts are not
  // printed. Problems that were found are counted in `result` instead.
  if (status < 0) {
    Fail(path, status);
    return kExitUnusable;
  }
  // An unopenable directory is a problem in its own right: even if StoreCheck finds nothing else,
  // the line ends in "1 problems" and the exit status is 1.
  const int problems = result.problems + (whole ? 0 : 1);
  std::printf("%s: %d stored files, %d indexes, %d blocks in use, %d free, %d unreachable: %s\n",
              path.c_str(), result.files, result.indexes, result.used_blocks, result.free_blocks,
              result.unreachable,
              problems == 0 ? "sound" : (std::to_string(problems) + " problems").c_str());
  return problems == 0 ? kExitOk : kExitFailed;
}

int Stat(const std::string& path) {
  Store store;
  if (store.Open(path) != kStatusOk) return kExitUnusable;
  // A reference into the open store, not a copy, so the header has to be printed before the store
  // is closed.
  const FileHeader& h = store.get()->header;
  uint32_t length = 0;
  BlockFileGetSize(&store.get()->disk, &length);
  int files = 0;
  StoredFileInfo info;
  int32_t walked = StoreFirstFile(store.get(), &info);
  // The number of stored files is found by walking the directory. `walked` keeps the status that
  // ended the walk, which is tested after everything has been printed.
  for (; walked == kStatusOk; walked = StoreNextFile(store.get(), &info)) ++files;
  std::printf("file               %s\n", path.c_str());
  std::printf("tag                %s\n", FourCCText(h.tag).c_str());
  std::printf("length             %u\n", length);
  std::printf("block size         %u\n", h.live.block_size);
  std::printf("free-list head     0x%08x\n", h.live.free_head);
  std::printf("end of used area   0x%08x\n", h.live.used_end);
  std::printf("end of reserved    0x%08x\n", h.live.reserved_end);
  std::printf("committed used end 0x%08x\n", h.live.committed_used_end);
  std::printf("committed length   %u\n", h.live.committed_length);
  std::printf("stamp              %u\n", h.live.stamp);
  std::printf("stored files       %d\n", files);
  uint32_t stats[4] = {};
  // Read after the directory walk, so the counts take in the work of this command and not just of
  // the open.
  StoreGetCacheStats(stats);
  std::printf("cache              %u requests, %u hits, %u misses, %u write-backs\n", stats[0],
              stats[1], stats[2], stats[3]);
  // A directory whose walk stops early: the count above is of the stored files met until then.
  if (walked != kIdxEnd) {
    Fail(path + ": the stored-file directory", walked);
    store.Close();
    return kExitFailed;
  }
  return store.Close() == kStatusOk ? kExitOk : kExitFailed;
}

// A stored file's name as the command line gives it: the directory holds a name of at most 99
// characters, and the engine would cut a longer one to them, so that NAME would stand for another
// stored file (an import would replace one that shares its first 99 characters). Such a name is
// refused as a wrong command line.
const CLI::Validator kStoredName(
    [](std::string& name) -> std::string {
      // One byte of the name field is kept for the terminating zero. size() counts bytes, so a
      // UTF-8 name with accented letters reaches the limit with fewer letters.
      constexpr size_t kMost = kStoredNameSize - 1;
      // For CLI11 an empty string means the value is accepted; any other string is the error
      // message.
      if (name.size() <= kMost) return std::string();
      return "the name has " + std::to_string(name.size()) +
             " characters; a stored file's name has at most " + std::to_string(kMost);
    },
    "", "stored file name");

// The file a command builds its copy in, beside `spec`: "~NAME.tmp" (the name cut to fit).
FAFileSpec ScratchFor(const FAFileSpec& spec) {
  // Copying the whole spec keeps the folder, and only the name is replaced below.
  FAFileSpec scratch = spec;
  // The 6 is one byte for '~', four for ".tmp" and one for the terminating zero, so the suffix
  // survives however long the name is. "my.db" becomes "~my.db.tmp".
  std::snprintf(scratch.name, sizeof scratch.name, "~%.*s.tmp",
                static_cast<int>(sizeof scratch.name) - 6, spec.name);
  return scratch;
}

// Called by StoreRecoverFile with the report on a stored file. One saved whole under its own name
// matches none of the conditions and prints nothing; one with several kinds of loss prints several
// lines.
void PrintLoss(const SalvageFileReport& r, void*) {
  // Also true for a stored file without a source name, so the test for an empty source name has to
  // come first below.
  const bool renamed = r.saved_name[0] != '\0' && std::string(r.saved_name) != r.source_name;
  // An empty saved name means nothing was saved, so the remaining figures do not apply.
  if (r.saved_name[0] == '\0') {
    std::printf("  %s: not saved: its cluster at 0x%x cannot be read: %s\n",
                r.source_name[0] != '\0' ? r.source_name : "a stored file without a name",
                r.cluster, StatusText(r.status).c_str());
    return;
  }
  if (r.source_name[0] == '\0') {
    std::printf("  %s: a stored file no directory entry names, found at cluster 0x%x\n",
                r.saved_name, r.cluster);
  } else if (renamed) {
    std::printf("  %s: saved as %s\n", r.source_name, r.saved_name);
  }
  if (r.lost_blocks > 0) {
    // Lost blocks that were filled with zero bytes count as saved as well as lost, which the sum
    // reveals. With a length of 1000, 512 lost and 1000 saved make 1512, so the note is added; 512
    // lost at the end and 488 saved make just 1000, and it is not.
    std::printf("  %s: %u of %u bytes could not be saved, in %u blocks (blocks %u to %u); "
                "%u bytes saved%s\n",
                r.saved_name, r.lost_bytes, r.length, r.lost_blocks, r.first_lost, r.last_lost,
                r.saved_bytes,
                r.saved_bytes + r.lost_bytes > r.length ? ", lost blocks before the end as zero bytes"
                                                         : "");
  } else if (r.lost_bytes > 0) {
    std::printf("  %s: a header file whose header claims %u bytes: saved without them\n",
                r.saved_name, r.lost_bytes);
  }
  // Not a loss: these blocks were recovered by another route, so this line may appear for a file
  // whose bytes are all there.
  if (r.found_by_scan > 0) {
    std::printf("  %s: %u blocks its list tree no longer gives were found by their marks\n",
                r.saved_name, r.found_by_scan);
  }
  if (r.index_entries_lost > 0 || r.indexes_lost > 0) {
    std::printf("  %s: %d index entries could not be saved (%d indexes not at all)\n",
                r.saved_name, r.index_entries_lost, r.indexes_lost);
  }
}

int Recover(const std::string& path, const std::string& out) {
  StoreInit();
  const FAFileSpec source = SpecOf(path);
  const FAFileSpec target = SpecOf(out);
  // The scratch file goes beside the new file, not beside the damaged one, whose folder is left
  // alone.
  const FAFileSpec scratch = ScratchFor(target);
  SalvageResult result{};
  const int32_t status = StoreRecoverFile(&source, &target, &scratch, PrintLoss, nullptr, &result);
  // PrintLoss runs during this call, so the lines on single files come before the summary printed
  // below.
  StoreShutdown();
  if (status != kStatusOk) {
    // When the new file already exists the source is not to blame, so the message names OUT alone.
    Fail(status == kStatusFileExists ? out : path + " to " + out, status);
    return kExitUnusable;
  }
  std::printf("%s: %d stored files: %d saved whole, %d in part, %d not saved", out.c_str(),
              result.files, result.files_whole, result.files_partly, result.files_lost);
  if (result.files_unnamed > 0) {
    std::printf(" (%d of them found without a name)", result.files_unnamed);
  }
  if (result.directory_nodes_lost > 0) {
    std::printf("; %d directory nodes could not be read (the names they held are lost)",
                result.directory_nodes_lost);
  }
  if (result.index_entries_lost > 0) {
    std::printf("; %d entries of the root cluster's indexes lost", result.index_entries_lost);
  }
  std::printf("\n");
  // The exit status comes from SalvageLostAnything and not from the printed counts, so the two
  // have to agree if a new kind of loss is added.
  return SalvageLostAnything(result) ? kExitFailed : kExitOk;
}

int Compact(const std::string& path) {
  StoreInit();
  const FAFileSpec spec = SpecOf(path);
  const FAFileSpec scratch = ScratchFor(spec);
  uint32_t before = 0, after = 0;
  const int32_t status = StoreCompactFile(&spec, &scratch, &before, &after);
  StoreShutdown();
  // This outcome and the next have no case in StatusText and need their own wording and exit
  // status, so both are tested before the general failure below.
  if (status == kCompactDamaged) {
    std::cerr << "kstore: " << path
              << ": the file is damaged and was not changed: run kstore check (kstore recover "
                 "saves what still reads)\n";
    return kExitFailed;
  }
  if (status == kCompactNothingToGain) {
    std::printf("%s: %u bytes, nothing to gain: not changed\n", path.c_str(), before);
    return kExitOk;
  }
  if (status != kStatusOk) {
    Fail(path, status);
    // Only a file that is missing or is no storage file counts as unusable. Other failures, such
    // as a full disk, exit with 1.
    return status == kStoreNotStorageFile || status == kStatusFileNotFound ? kExitUnusable
                                                                           : kExitFailed;
  }
  std::printf("%s: %u bytes, now %u\n", path.c_str(), before, after);
  return kExitOk;
}

}  // namespace

int main(int argc, char** argv) {
  CLI::App app{
      "kstore: creates storage files, and lists, reads, imports, exports, removes and "
      "checks their stored files; recovers what a damaged one holds, compacts a sound one"};
  // The same command line everywhere: on Windows a path such as /tmp/x is a path, not an option.
  app.allow_windows_style_options(false);
  // Exactly one subcommand must be given. The shared variables below depend on it.
  app.require_subcommand(1);
  // Every subcommand binds its arguments to these same three strings. `other` is the source for
  // import, the destination for export and the new file for recover.
  std::string file, name, other;

  CLI::App* create = app.add_subcommand("create", "create an empty storage file (replacing FILE)");
  create->add_option("FILE", file, "storage file")->required();
  CLI::App* ls = app.add_subcommand("ls", "list the stored files: name, length, kind, type, dates");
  ls->add_option("FILE", file, "storage file")->required();
  CLI::App* cat = app.add_subcommand("cat", "write a stored file to standard output");
  cat->add_option("FILE", file, "storage file")->required();
  // The check runs while the command line is parsed, so an overlong name is refused before the
  // storage file is opened.
  cat->add_option("NAME", name, "stored file")->required()->check(kStoredName);
  CLI::App* import = app.add_subcommand("import", "copy a plain file into a stored file");
  import->add_option("FILE", file, "storage file")->required();
  import->add_option("NAME", name, "stored file (replaced)")->required()->check(kStoredName);
  import->add_option("SRC", other, "plain file to read")->required();
  CLI::App* exp = app.add_subcommand("export", "copy a stored file out to a plain file");
  exp->add_option("FILE", file, "storage file")->required();
  exp->add_option("NAME", name, "stored file")->required()->check(kStoredName);
  exp->add_option("DEST", other, "plain file to write (replaced)")->required();
  CLI::App* rm = app.add_subcommand("rm", "remove a stored file");
  rm->add_option("FILE", file, "storage file")->required();
  rm->add_option("NAME", name, "stored file")->required()->check(kStoredName);
  CLI::App* check = app.add_subcommand(
      "check",
      "check every index, every stored file's list tree, the free list and block 0 "
      "(exit 0 sound, 1 problems found, 2 unusable)");
  check->add_option("FILE", file, "storage file")->required();
  CLI::App* stat = app.add_subcommand("stat", "show the header's fields and the cache counts");
  stat->add_option("FILE", file, "storage file")->required();
  CLI::App* recover = app.add_subcommand(
      "recover",
      "copy every stored file and index that still reads into the new storage file OUT and list "
      "what could not be saved (exit 0 all saved, 1 something lost, 2 nothing can be read or "
      "OUT cannot be written)");
  recover->add_option("FILE", file, "damaged storage file (not changed)")->required();
  recover->add_option("OUT", other, "new storage file (must not exist)")->required();
  CLI::App* compact = app.add_subcommand(
      "compact",
      "rewrite a sound storage file without the space nothing reaches (exit 0 done or nothing "
      "to gain, 1 damaged: refused, 2 unusable)");
  compact->add_option("FILE", file, "storage file")->required();

  const int parsed = korva::tools::ParseCommandLine(app, "kstore", argc, argv);
  // A result of 0 or more is the exit status of a run that ends here; a negative one means a
  // command is to be carried out.
  if (parsed >= 0) return parsed;
  if (create->parsed()) return Create(file);
  if (ls->parsed()) return List(file);
  if (cat->parsed()) return Cat(file, name);
  if (import->parsed()) return Import(file, name, other);
  if (exp->parsed()) return Export(file, name, other);
  if (rm->parsed()) return Remove(file, name);
  if (check->parsed()) return Check(file);
  if (stat->parsed()) return Stat(file);
  if (recover->parsed()) return Recover(file, other);
  if (compact->parsed()) return Compact(file);
  return kExitUnusable;
}
