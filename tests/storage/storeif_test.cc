/*
 * Checks the store interface from leaf names up to whole-file copies, mostly on plain files in a
 * temporary folder. A null location uses the file spec as it is, a folder location joins its
 * folder with the leaf, and a non-null storage pointer sends the call to the stored-file path.
 * Once a file is open, the tag at the start of its handle picks the path instead. The last two
 * tests shut the storage engine down first, so that its own status tells the stored path from file
 * access. The copy tests record progress calls to check chunk sizes and stops.
 */
#include "storage/storeif.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <utility>
#include <vector>

#include "fileaccess/fa_testing.h"
#include "platform/fourcc.h"
#include "storage/store.h"
#include "storage/storeif_stored.h"

namespace korva {
namespace {

using testing::SpecOf;

// Puts the text in the name field without splitting it, so a relative path arrives with its
// separators in the name. The zeroed struct and the size - 1 keep the name terminated.
FAFileSpec NameSpec(const char* name) {
  FAFileSpec spec{};
  std::strncpy(spec.name, name, sizeof spec.name - 1);
  return spec;
}

// ---- Leaf names ---------------------------------------------------------------------------------

TEST(SFLeafName, TakesThePartBehindTheLastBackslashOrColon) {
  // Two of the names hold both separators, in either order, and both give c, so whichever comes
  // last counts. A name that ends in a separator gives an empty leaf and length 0, not an error.
  const std::pair<const char*, const char*> cases[] = {
      {"a\\b:c", "c"},    {"plain.dict", "plain.dict"},
      {"C:file", "file"}, {"sub\\dir\\x.y", "x.y"},
      {"ends\\", ""},     {"", ""},
      {"a:b\\c", "c"},
  };
  for (const auto& [name, leaf] : cases) {
    FAFileSpec spec = NameSpec(name);
    char out[kSFLeafNameSize];
    // The x filling makes a missing NUL visible, as the string comparison would run on into the
    // x's.
    std::memset(out, 'x', sizeof out);
    EXPECT_EQ(SFLeafName(&spec, out, sizeof out), static_cast<int32_t>(std::strlen(leaf))) << name;
    EXPECT_STREQ(out, leaf) << name;
  }
}

TEST(SFLeafName, CutsTheLeafToTheBuffer) {
  // A name field filled to its end without a NUL: a leaf of 64 characters, cut to 63.
  FAFileSpec full{};
  // With no NUL in the source, the search for the leaf must stop at the end of the field.
  std::memset(full.name, 'n', sizeof full.name);
  char out[kSFLeafNameSize + 8];
  std::memset(out, 'x', sizeof out);
  EXPECT_EQ(SFLeafName(&full, out, kSFLeafNameSize), 63);
  EXPECT_EQ(std::string(out), std::string(63, 'n'));

  // copied is the smaller of size - 1 and the 8 characters of the leaf: size 5 gives 4, size 9
  // just fits all 8, and size 1 leaves room for the NUL alone.
  struct Case {
    int32_t size;
    int32_t copied;
    const char* text;
  };
  FAFileSpec spec = NameSpec("dir\\abcdefgh");
  for (const Case& c : {Case{5, 4, "abcd"}, Case{2, 1, "a"}, Case{1, 0, ""}, Case{9, 8, "abcdefgh"},
                        Case{64, 8, "abcdefgh"}}) {
    std::memset(out, 'x', sizeof out);
    EXPECT_EQ(SFLeafName(&spec, out, c.size), c.copied) << c.size;
    EXPECT_STREQ(out, c.text) << c.size;
  }
  // No room even for the NUL: nothing is written.
  out[0] = 'x';
  EXPECT_EQ(SFLeafName(&spec, out, 0), 0);
  EXPECT_EQ(out[0], 'x');
  // A null spec is an error status, unlike the zero size above, which counts as 0 characters
  // copied.
  EXPECT_EQ(SFLeafName(nullptr, out, 8), kStatusBadArgument);
}

// ---- Plain paths --------------------------------------------------------------------------------

class StoreInterface : public testing::FATest {
 protected:
  // A folder location for the temporary folder (or a folder inside it).
  StoreLocation Folder(const std::string& relative = "") const {
    // storage stays null, which marks the location as a folder.
    StoreLocation location{};
    location.folder = SpecOf(dir_.Path(relative, "C:"));
    // The name is empty only if the path ends in a separator, so a non-empty relative must end in
    // a slash, as "store/" does. Without it the last part would be taken for a file name.
    EXPECT_EQ(location.folder.name[0], '\0');
    return location;
  }
};

TEST_F(StoreInterface, AFolderLocationActsOnTheLeafInItsFolder) {
  dir_.MakeFolder("store");
  const StoreLocation location = Folder("store/");
  // The FAFileSpec's own folder is unused, and a relative path in its name gives way to its leaf.
  const FAFileSpec specs[] = {SpecOf("C:\\elsewhere\\res.dat"), NameSpec("sub\\res.dat"),
                              NameSpec("res.dat")};
  // Each pass deletes the file at its end, so the first create of the next pass finds the name
  // free.
  for (const FAFileSpec& spec : specs) {
    ASSERT_EQ(SFCreate(&location, &spec, FourCharCode("crea"), FourCharCode("type")), 0)
        << spec.name;
    EXPECT_TRUE(dir_.Exists("store/res.dat"));
    EXPECT_EQ(SFCreate(&location, &spec, FourCharCode("crea"), FourCharCode("type")),
              kStatusFileExists);

    SFHandle* h = SFOpen(&location, &spec, kFAOpenReadWrite);
    ASSERT_NE(h, nullptr);
    EXPECT_EQ(SFHandleTag(h), kSFPlainFileTag);
    // SFWriteAll answers a status, 0 once all 10 bytes are written, while SFWrite answers a byte
    // count.
    EXPECT_EQ(SFWriteAll(h, "0123456789", 10, kSFFromStart, 0), 0);
    EXPECT_EQ(SFClose(h), 0);
    EXPECT_EQ(dir_.ReadFile("store/res.dat"), "0123456789");

    // Holds no defined value until SFMakeSpec fills it. Turning it back into a path shows that the
    // location's folder and the leaf were joined.
    FAFileSpec made;
    EXPECT_EQ(SFMakeSpec(&location, &spec, &made), 0);
    char path[400];
    FASpecToPath(&made, path, sizeof path, kFAPathFull);
    EXPECT_EQ(std::string(path), dir_.Path("store/res.dat", "C:"));

    EXPECT_EQ(SFDelete(&location, &spec), 0);
    EXPECT_FALSE(dir_.Exists("store/res.dat"));
  }
}

TEST_F(StoreInterface, NoLocationUsesTheSpecUnchanged) {
  const FAFileSpec spec = Spec("plain.dat");
  ASSERT_EQ(SFCreate(nullptr, &spec, 0, 0), 0);
  SFHandle* h = SFOpen(nullptr, &spec, kFAOpenReadWrite);
  ASSERT_NE(h, nullptr);
  EXPECT_EQ(SFWrite(h, "abcdef", 6, kSFFromStart, 0), 6);
  EXPECT_EQ(SFGetEOF(h), 6);
  // 6 - 2 gives position 4, so the read below, at offset 0 from the current position, returns the
  // last two bytes.
  EXPECT_EQ(SFSetPos(h, kSFFromEnd, -2), 0);
  EXPECT_EQ(SFGetPos(h), 4);
  char buf[8] = {};
  // (1, 0) transfers at the current position.
  EXPECT_EQ(SFRead(h, buf, 2, kSFFromCurrent, 0), 2);
  EXPECT_EQ(std::string(buf, 2), "ef");
  // Counts from the start of the file, so the position left by the read before does not matter.
  EXPECT_EQ(SFRead(h, buf, 3, kSFFromStart, 1), 3);
  EXPECT_EQ(std::string(buf, 3), "bcd");
  EXPECT_EQ(SFFlush(h), 0);
  EXPECT_EQ(SFClose(h), 0);

  FAFileSpec copy;
  EXPECT_EQ(SFMakeSpec(nullptr, &spec, &copy), 0);
  // Compares the whole structs, so the bytes behind the NULs must match too and not just the
  // strings.
  EXPECT_EQ(std::memcmp(&copy, &spec, sizeof spec), 0);
  EXPECT_EQ(SFDelete(nullptr, &spec), 0);
  EXPECT_FALSE(dir_.Exists("plain.dat"));
}

TEST_F(StoreInterface, ShortTransfersReportTheLastErrorOfTheHandle) {
  dir_.WriteFile("twenty", std::string(20, 'z'));
  const FAFileSpec spec = Spec("twenty");
  SFHandle* h = SFOpen(nullptr, &spec, kFAOpenRead);
  ASSERT_NE(h, nullptr);
  char buf[16];
  // The file has 20 bytes: at offset 20 none is left and at offset 10 only 10 of the 16, and both
  // count as end of file. At offset 4 the read stops exactly at 20 and succeeds.
  EXPECT_EQ(SFReadAll(h, buf, 16, kSFFromStart, 20), kStatusEndOfFile);
  EXPECT_EQ(SFReadAll(h, buf, 16, kSFFromStart, 10), kStatusEndOfFile);
  EXPECT_EQ(SFGetError(h, 0), kStatusEndOfFile);
  EXPECT_EQ(SFReadAll(h, buf, 16, kSFFromStart, 4), 0);
  // Opened for reading only: a write moves nothing and says why.
  EXPECT_LT(SFWriteAll(h, buf, 4, kSFFromStart, 0), 0);
  EXPECT_EQ(SFClose(h), 0);
}

TEST_F(StoreInterface, AFailedOpenLeavesItsReasonAsThePathsLastError) {
  const FAFileSpec missing = Spec("missing.dat");
  // A null handle carries no reason, so the caller asks SFGetError without a handle. The next
  // failure replaces that value, so it has to be fetched before another call.
  EXPECT_EQ(SFOpen(nullptr, &missing, kFAOpenRead), nullptr);
  EXPECT_EQ(SFGetError(nullptr, 0), kStatusFileNotFound);

  const StoreLocation location = Folder();
  const FAFileSpec name = NameSpec("missing.dat");
  EXPECT_EQ(SFOpen(&location, &name, kFAOpenRead), nullptr);
  EXPECT_EQ(SFGetError(nullptr, 0), kStatusFileNotFound);

  // The folder itself does not exist, which is told apart from a missing file in an existing
  // folder.
  const StoreLocation no_folder = Folder("nothere/");
  EXPECT_EQ(SFOpen(&no_folder, &name, kFAOpenRead), nullptr);
  EXPECT_EQ(SFGetError(nullptr, 0), kStatusPathNotFound);

  EXPECT_EQ(SFOpen(nullptr, nullptr, kFAOpenRead), nullptr);
  EXPECT_EQ(SFGetError(nullptr, 0), kStatusBadArgument);
}

TEST_F(StoreInterface, OpenIntoUsesTheCallersStorageAndCloseLeavesIt) {
  dir_.WriteFile("into", "xyz");
  const StoreLocation location = Folder();
  const FAFileSpec name = NameSpec("into");
  // The size depends on the location: a folder needs room for a file access handle, a storage file
  // for a stored handle.
  ASSERT_EQ(SFHandleSize(&location), sizeof(FAHandle));
  alignas(FAHandle) unsigned char storage[sizeof(FAHandle)];
  // One byte too few is refused, so callers must reserve at least what SFHandleSize answers for
  // the same location.
  EXPECT_EQ(SFOpenInto(storage, sizeof storage - 1, &location, &name, kFAOpenRead),
            kStatusBadArgument);
  ASSERT_EQ(SFOpenInto(storage, sizeof storage, &location, &name, kFAOpenRead), 0);
  // The handle is the caller's buffer itself, so it can be used only while that buffer lives.
  SFHandle* h = static_cast<SFHandle*>(static_cast<void*>(storage));
  EXPECT_EQ(SFHandleTag(h), kSFPlainFileTag);
  char buf[3];
  EXPECT_EQ(SFReadAll(h, buf, 3, kSFFromStart, 0), 0);
  EXPECT_EQ(std::string(buf, 3), "xyz");
  EXPECT_EQ(SFClose(h), 0);  // not freed: the storage is on the stack (ASan would object)
  // Closed: the tag is gone and every handle operation is refused.
  EXPECT_EQ(SFHandleTag(h), 0u);
  EXPECT_EQ(SFGetPos(h), kStatusBadArgument);
  // SFRead answers a count, here 0, so the reason has to be fetched from the last error.
  EXPECT_EQ(SFRead(h, buf, 1, kSFFromStart, 0), 0);
  EXPECT_EQ(SFGetError(nullptr, 0), kStatusBadArgument);
}

TEST_F(StoreInterface, HandleOperationsRefuseNullHandles) {
  char buf[4] = {};
  EXPECT_EQ(SFClose(nullptr), kStatusBadArgument);
  EXPECT_EQ(SFSetPos(nullptr, kSFFromStart, 0), kStatusBadArgument);
  EXPECT_EQ(SFGetPos(nullptr), kStatusBadArgument);
  EXPECT_EQ(SFGetEOF(nullptr), kStatusBadArgument);
  // SFRead and SFWrite show a null handle as 0 bytes moved; the other calls here answer the status
  // itself.
  EXPECT_EQ(SFRead(nullptr, buf, 4, kSFFromStart, 0), 0);
  EXPECT_EQ(SFWrite(nullptr, buf, 4, kSFFromStart, 0), 0);
  EXPECT_EQ(SFReadAll(nullptr, buf, 4, kSFFromStart, 0), kStatusBadArgument);
  EXPECT_EQ(SFWriteAll(nullptr, buf, 4, kSFFromStart, 0), kStatusBadArgument);
  EXPECT_EQ(SFFlush(nullptr), kStatusBadArgument);
}

// ---- Copies -------------------------------------------------------------------------------------

struct Progress {
  std::vector<std::pair<int32_t, int32_t>> calls;
  // -1 matches no call, so by default the copy runs to its end.
  int stop_at = -1;  // 0-based call to answer non-zero
};
// The call is added first, so size - 1 is its own index. The answer is 1 on the call numbered
// stop_at and 0 on the others.
int32_t OnProgress(void* arg, int32_t done, int32_t total) {
  Progress* p = static_cast<Progress*>(arg);
  p->calls.emplace_back(done, total);
  return static_cast<int>(p->calls.size()) - 1 == p->stop_at ? 1 : 0;
}

// The progress calls of a copy of `total` bytes in chunks of `chunk`.
std::vector<std::pair<int32_t, int32_t>> ExpectedCalls(int32_t total, int32_t chunk) {
  // The opening call carries -1 and the full total; for a total of 0 the list ends there.
  std::vector<std::pair<int32_t, int32_t>> calls{{-1, total}};
  for (int32_t done = 0; done < total;) {
    // The last chunk is cut to what remains: 100 bytes in chunks of 30 give 30, 60, 90 and 100.
    done += std::min(chunk, total - done);
    calls.emplace_back(done, total);
  }
  return calls;
}

TEST_F(StoreInterface, CopiesInAndOutUseTheBoundedChunkSizeAndTellProgress) {
  // Large enough that every bound shows: above 2,097,152 bytes.
  const int32_t total = 2200000;
  std::string bytes(static_cast<size_t>(total), '\0');
  // The cast keeps the low 8 bits of i * 7, so neighbouring bytes differ and the values repeat
  // after 256.
  for (int32_t i = 0; i < total; ++i) bytes[static_cast<size_t>(i)] = static_cast<char>(i * 7);
  dir_.WriteFile("source", bytes);
  dir_.MakeFolder("loc");
  const StoreLocation location = Folder("loc/");
  const FAFileSpec source = Spec("source");
  const FAFileSpec inside = NameSpec("inside");
  const FAFileSpec out = Spec("out");

  // Pairs of requested and used chunk size. 3000000 is cut to 2097152, 0 takes 1048576, and a
  // negative request is not treated like 0: -5 gives 1997152. Even the largest size leaves 102848
  // of the 2200000 bytes for a second chunk, so it shows in the calls.
  const std::pair<int32_t, int32_t> chunks[] = {
      {1000000, 1000000}, {3000000, 2097152}, {0, 1048576}, {-5, 1997152}};
  for (const auto& [requested, used] : chunks) {
    Progress in;
    // The replace flag is needed because from the second pass on both destinations exist already.
    ASSERT_EQ(SFCopyIn(&location, &inside, &source, FourCharCode("crea"), FourCharCode("type"),
                       kFACreateReplace, requested, &OnProgress, &in),
              0)
        << requested;
    EXPECT_EQ(in.calls, ExpectedCalls(total, used)) << requested;

    Progress outp;
    ASSERT_EQ(SFCopyOut(&location, &out, &inside, FourCharCode("crea"), FourCharCode("type"),
                        kFACreateReplace, requested, &OnProgress, &outp),
              0)
        << requested;
    EXPECT_EQ(outp.calls, ExpectedCalls(total, used)) << requested;
  }
  // The contents are compared once, after the last pass; the earlier passes are checked by their
  // status and progress calls.
  EXPECT_TRUE(dir_.ReadFile("loc/inside") == bytes);
  EXPECT_TRUE(dir_.ReadFile("out") == bytes);
}

TEST_F(StoreInterface, ANonZeroProgressAnswerStopsTheCopy) {
  dir_.WriteFile("source", std::string(100, 's'));
  const FAFileSpec source = Spec("source");
  const FAFileSpec dest = Spec("dest");
  // Call 0 is the one with -1, before the first chunk; call 1 follows 30 bytes and call 3 follows
  // 90 of the 100. The check after the loop expects dest to exist, so a stopped copy must leave it
  // in place.
  for (int stop_at : {0, 1, 3}) {
    Progress p;
    p.stop_at = stop_at;
    EXPECT_EQ(SFCopyIn(nullptr, &dest, &source, 0, 0, kFACreateReplace, 30, &OnProgress, &p),
              kStatusStopped)
        << stop_at;
    // Nothing is reported after the call that stops the copy: stop_at 3 gives four calls, with -1,
    // 30, 60 and 90.
    EXPECT_EQ(static_cast<int>(p.calls.size()), stop_at + 1);
    // The call index comes from the size of calls, so without a fresh record the second copy would
    // go on counting from the first.
    p = Progress{};
    p.stop_at = stop_at;
    EXPECT_EQ(SFCopyOut(nullptr, &dest, &source, 0, 0, kFACreateReplace, 30, &OnProgress, &p),
              kStatusStopped)
        << stop_at;
  }
  // Without a replace flag an existing destination is kept.
  EXPECT_EQ(SFCopyIn(nullptr, &dest, &source, 0, 0, 0, 30, nullptr, nullptr), kStatusFileExists);
}

// ---- The stored-file path -----------------------------------------------------------------------
//
// With the storage engine not initialised, every stored-file operation answers
// kSFStatusEngineNotInitialised; these tests show that a location with a storage file and a handle
// tagged 'BJFH' reach that path and never file access. The storage engine's tests
// (storeif_stored_test.cc) show the answers of real stored files.

TEST_F(StoreInterface, ALocationWithAStorageFileTakesTheStoredFilePath) {
  // Brings the engine down whatever ran before in this process, as the made-up storage pointer
  // below must not meet a running engine.
  StoreShutdown();
  // Never dereferenced by the path as it stands.
  alignas(8) unsigned char engine_bytes[8] = {};
  StoreLocation stored{};
  // Being non-null is enough to choose the stored path, even with a folder filled in as well.
  stored.storage = reinterpret_cast<StorageFile*>(engine_bytes);
  stored.folder = SpecOf(dir_.Path("", "C:"));
  // A plain file of the same leaf in the folder must not be touched.
  dir_.WriteFile("leaf.dat", "plain");
  const FAFileSpec spec = NameSpec("leaf.dat");

  EXPECT_EQ(SFCreate(&stored, &spec, 1, 2), kSFStatusEngineNotInitialised);
  EXPECT_EQ(SFDelete(&stored, &spec), kSFStatusEngineNotInitialised);
  EXPECT_EQ(SFOpen(&stored, &spec, kFAOpenRead), nullptr);
  // Without a handle there is no tag to follow, so kSFErrorStored says that the stored path's last
  // error is wanted.
  EXPECT_EQ(SFGetError(nullptr, kSFErrorStored), kSFStatusEngineNotInitialised);
  EXPECT_EQ(SFHandleSize(&stored), SFStoredHandleSize());
  alignas(8) unsigned char into[2048];
  // The buffer has to be large enough, or the open below could be refused for its size instead of
  // for the engine.
  ASSERT_GE(sizeof into, SFStoredHandleSize());
  EXPECT_EQ(SFOpenInto(into, sizeof into, &stored, &spec, kFAOpenRead),
            kSFStatusEngineNotInitialised);
  // Names a source that exists, so a missing file cannot be the reason for the refusal.
  const FAFileSpec plain = Spec("leaf.dat");
  EXPECT_EQ(SFCopyIn(&stored, &spec, &plain, 1, 2, 0, 0, nullptr, nullptr),
            kSFStatusEngineNotInitialised);
  const FAFileSpec out = Spec("out.dat");
  EXPECT_EQ(SFCopyOut(&stored, &out, &spec, 1, 2, 0, 0, nullptr, nullptr),
            kSFStatusEngineNotInitialised);
  FAFileSpec made = NameSpec("untouched");
  // The answer is kStatusBadArgument and not the engine's status, the same as with a running
  // engine.
  EXPECT_EQ(SFMakeSpec(&stored, &spec, &made), kStatusBadArgument);
  EXPECT_STREQ(made.name, "untouched");

  EXPECT_EQ(dir_.ReadFile("leaf.dat"), "plain");
  EXPECT_FALSE(dir_.Exists("out.dat"));
}

TEST_F(StoreInterface, HandlesTaggedBJFHTakeTheStoredFilePath) {
  StoreShutdown();
  // A record that begins like every open handle, with the stored-file tag.
  struct {
    // Must stay the first member, since the tag is read from the start of the handle.
    SFHandleHeader header;
    unsigned char rest[64];
  } record{};
  record.header.tag = kSFStoredFileTag;
  SFHandle* h = reinterpret_cast<SFHandle*>(&record);
  ASSERT_EQ(SFHandleTag(h), kSFStoredFileTag);
  EXPECT_EQ(SFPlainHandle(h), nullptr);

  // File access's last error is something else, so a mix-up would show.
  const FAFileSpec missing = Spec("missing");
  ASSERT_EQ(SFOpen(nullptr, &missing, kFAOpenRead), nullptr);
  ASSERT_EQ(SFGetError(nullptr, 0), kStatusFileNotFound);

  char buf[4] = {};
  EXPECT_EQ(SFSetPos(h, kSFFromStart, 0), kSFStatusEngineNotInitialised);
  EXPECT_EQ(SFGetPos(h), kSFStatusEngineNotInitialised);
  EXPECT_EQ(SFGetEOF(h), kSFStatusEngineNotInitialised);
  // Reads and writes answer 0 bytes; their reason comes from SFGetError with the handle, whose tag
  // leads to the stored path.
  EXPECT_EQ(SFRead(h, buf, 4, kSFFromStart, 0), 0);
  EXPECT_EQ(SFWrite(h, buf, 4, kSFFromStart, 0), 0);
  EXPECT_EQ(SFReadAll(h, buf, 4, kSFFromStart, 0), kSFStatusEngineNotInitialised);
  EXPECT_EQ(SFWriteAll(h, buf, 4, kSFFromStart, 0), kSFStatusEngineNotInitialised);
  EXPECT_EQ(SFFlush(h), kSFStatusEngineNotInitialised);
  EXPECT_EQ(SFGetError(h, 0), kSFStatusEngineNotInitialised);
  // The record lies on the stack, so the refused close must not free it.
  EXPECT_EQ(SFClose(h), kSFStatusEngineNotInitialised);
  // File access's own last error was left alone.
  EXPECT_EQ(SFGetError(nullptr, 0), kStatusFileNotFound);
}

}  // namespace
}  // namespace korva
