/*
 * Pins down what the file access calls return, what status they record and what bytes they leave,
 * from creating and opening to line reading and moving. The tests lay out files through the
 * fixture's folder, work on them by specification or by handle, and often compare the file after
 * the close. Two statuses run through them: the handle's own, and the layer's, which
 * FALastError(nullptr) reads. A complete transfer on a file leaves the status as it was, so such
 * checks depend on the calls before them. Listed handles have to be closed, because the fixture
 * compares the open count at the end.
 */
#include <gtest/gtest.h>

#ifdef _WIN32
#include <windows.h>
#endif

#include <cstring>
#include <iterator>
#include <string>
#include <vector>

#include "fileaccess/fa_testing.h"
#include "fileaccess/fileaccess.h"

namespace korva {
namespace {

using FileIO = testing::FATest;

TEST_F(FileIO, DeleteOfAMissingFileIsSuccess) {
  FAFileSpec missing = Spec("missing");
  EXPECT_EQ(FADelete(&missing), 0);
  FAFileSpec in_missing_folder = Spec("no\\missing");
  // Only the file itself may be missing. A missing folder on the way is still an error.
  EXPECT_EQ(FADelete(&in_missing_folder), kStatusPathNotFound);
  dir_.WriteFile("open", "x");
  FAHandle* h = Open("open", kFAOpenRead);
  FAFileSpec open = Spec("open");
  // A handle open just for reading is enough to block the delete, and once it is closed the same
  // call succeeds.
  EXPECT_EQ(FADelete(&open), kStatusSharingViolation);
  EXPECT_EQ(FAClose(h), 0);
  EXPECT_EQ(FADelete(&open), 0);
  EXPECT_FALSE(dir_.Exists("open"));
  EXPECT_EQ(FADelete(nullptr), kStatusBadArgument);
}

TEST_F(FileIO, CreateOfAnExistingFileFailsAndLeavesItAlone) {
  dir_.WriteFile("old", "content");
  FAFileSpec old = Spec("old");
  // Creation without a replace flag must not truncate: the old bytes are compared below.
  EXPECT_EQ(FACreate(&old, 1, 2), kStatusFileExists);
  EXPECT_EQ(FALastError(nullptr), kStatusFileExists);
  EXPECT_EQ(dir_.ReadFile("old"), "content");
  FAFileSpec fresh = Spec("new");
  EXPECT_EQ(FACreate(&fresh, 1, 2), 0);
  EXPECT_TRUE(dir_.Exists("new"));
  EXPECT_EQ(dir_.ReadFile("new"), "");
  FAFileSpec lost = Spec("no\\new");
  // The missing folder is reported, not created on the way.
  EXPECT_EQ(FACreate(&lost, 1, 2), kStatusPathNotFound);
}

TEST_F(FileIO, ShortReadRecordsEndOfFileAndCompleteOnesRecordNothing) {
  dir_.WriteFile("twenty", "abcdefghijklmnopqrst");
  FAHandle* h = Open("twenty", kFAOpenRead);
  char buf[16];
  // From offset 10 of 20 bytes only 10 of the 16 asked for remain. The short count is the result
  // and end of file the status.
  EXPECT_EQ(FARead(h, buf, 16, kFAFromStart, 10), 10);
  EXPECT_EQ(std::string(buf, 10), "klmnopqrst");
  EXPECT_EQ(h->transferred, 10);
  EXPECT_EQ(FALastError(h), kStatusEndOfFile);
  EXPECT_EQ(FALastError(nullptr), kStatusEndOfFile);
  // A complete transfer and a read of 0 bytes leave the last status as it was.
  EXPECT_EQ(FARead(h, buf, 4, kFAFromStart, 0), 4);
  // Reading nothing must not move the position either: it stays at 4, where the read below picks
  // up "ef".
  EXPECT_EQ(FARead(h, buf, 0, kFAFromCurrent, 0), 0);
  EXPECT_EQ(FALastError(h), kStatusEndOfFile);
  // The read continued where the last one ended.
  EXPECT_EQ(FARead(h, buf, 2, kFAFromCurrent, 0), 2);
  EXPECT_EQ(std::string(buf, 2), "ef");
  EXPECT_EQ(FAClose(h), 0);
}

TEST_F(FileIO, OpenOfAMissingFileTellsWhyThroughTheLayer) {
  int32_t before = FAOpenCount();
  FAFileSpec missing = Spec("missing");
  // A failed open yields no handle to ask, so the reason has to come from the layer's status.
  EXPECT_EQ(FAOpen(&missing, kFAOpenRead), nullptr);
  EXPECT_EQ(FALastError(nullptr), kStatusFileNotFound);
  FAFileSpec lost = Spec("no\\missing");
  EXPECT_EQ(FAOpen(&lost, kFAOpenRead), nullptr);
  EXPECT_EQ(FALastError(nullptr), kStatusPathNotFound);
  EXPECT_EQ(FAOpen(nullptr, kFAOpenRead), nullptr);
  EXPECT_EQ(FALastError(nullptr), kStatusBadArgument);
  dir_.MakeFolder("folder");
  FAFileSpec folder = Spec("folder");
  // A folder exists but cannot be opened as a file, hence access denied and not file not found.
  EXPECT_EQ(FAOpen(&folder, kFAOpenRead), nullptr);
  EXPECT_EQ(FALastError(nullptr), kStatusAccessDenied);
  // None of the failed opens may leave an entry on the list of open handles.
  EXPECT_EQ(FAOpenCount(), before);
}

TEST_F(FileIO, OpenFlagsGiveAccessAndSharing) {
  struct Case {
    uint32_t flags;
    bool can_read;
    bool can_write;
  };
  // Flags of 0 give the same access as read and write together.
  const Case cases[] = {
      {0, true, true},
      {kFAOpenRead, true, false},
      {kFAOpenWrite, false, true},
      {kFAOpenReadWrite, true, true},
  };
  for (const Case& c : cases) {
    // Written anew each time, since a round that can write leaves "Zbcd" behind.
    dir_.WriteFile("f", "abcd");
    FAHandle* h = Open("f", c.flags);
    ASSERT_NE(h, nullptr);
    // The flags are kept as given: 0 stays 0 although it grants both kinds of access.
    EXPECT_EQ(h->open_flags, c.flags);
    char byte;
    // Missing access shows at the transfer, not at the open: the call moves 0 bytes and records
    // access denied.
    EXPECT_EQ(FARead(h, &byte, 1, kFAFromStart, 0), c.can_read ? 1 : 0) << c.flags;
    if (!c.can_read) {
      EXPECT_EQ(FALastError(h), kStatusAccessDenied);
    }
    EXPECT_EQ(FAWrite(h, "Z", 1, kFAFromStart, 0), c.can_write ? 1 : 0) << c.flags;
    if (!c.can_write) {
      EXPECT_EQ(FALastError(h), kStatusAccessDenied);
    }
    EXPECT_EQ(FAClose(h), 0);
    EXPECT_EQ(dir_.ReadFile("f"), c.can_write ? "Zbcd" : "abcd");
  }
}

TEST_F(FileIO, HandlesShareAsTheirFlagsSay) {
  struct Case {
    uint32_t first, second;
    bool second_opens;
  };
  // Readers go along with one writer, in either order shown, but two handles that can write
  // exclude each other. Reading as well makes no difference to that.
  const Case cases[] = {
      {kFAOpenRead, kFAOpenRead, true},        {kFAOpenRead, kFAOpenWrite, true},
      {kFAOpenRead, kFAOpenReadWrite, true},   {kFAOpenWrite, kFAOpenRead, true},
      {kFAOpenWrite, kFAOpenWrite, false},     {kFAOpenReadWrite, kFAOpenReadWrite, false},
      {kFAOpenReadWrite, kFAOpenWrite, false},
  };
  dir_.WriteFile("shared", "x");
  FAFileSpec spec = Spec("shared");
  for (const Case& c : cases) {
    FAHandle* a = FAOpen(&spec, c.first);
    ASSERT_NE(a, nullptr);
    FAHandle* b = FAOpen(&spec, c.second);
    EXPECT_EQ(b != nullptr, c.second_opens) << c.first << " then " << c.second;
    if (b == nullptr) {
      EXPECT_EQ(FALastError(nullptr), kStatusSharingViolation);
    } else {
      // Both handles have to be closed within the round, or a writer left over would refuse the
      // opens of the next one.
      EXPECT_EQ(FAClose(b), 0);
    }
    EXPECT_EQ(FAClose(a), 0);
  }
}

TEST_F(FileIO, PositionModes) {
  dir_.WriteFile("ten", "0123456789");
  FAHandle* h = Open("ten", kFAOpenReadWrite);
  struct Step {
    int mode;
    int32_t offset;
    int32_t status;
    int32_t position;  // after the step
  };
  // The steps build on each other: 4, then 4 + 3 = 7, then 7 - 7 = 0. From the end of ten bytes,
  // -1 gives 9 and 5 gives 15. The refused steps keep that 15.
  const Step steps[] = {
      {kFAFromStart, 4, 0, 4},
      {kFAFromCurrent, 3, 0, 7},
      {kFAFromCurrent, -7, 0, 0},
      {kFAFromEnd, -1, 0, 9},
      {kFAFromEnd, 5, 0, 15},        // beyond the end is allowed on a file
      {kFAFromStart, -1, -131, 15},  // a negative position is refused, the position kept
      {7, 0, -87, 15},               // so is an unknown mode
  };
  for (const Step& s : steps) {
    EXPECT_EQ(FASetPos(h, s.mode, s.offset), s.status) << s.mode << "," << s.offset;
    EXPECT_EQ(FALastError(h), s.status);
    EXPECT_EQ(FAGetPos(h), s.position) << s.mode << "," << s.offset;
  }
  // Standing at 15 did not lengthen the file; moving the position alone writes nothing.
  EXPECT_EQ(FAGetSize(h), 10);
  // (current, 0) transfers where the position is; a failed positioning transfers nothing.
  ASSERT_EQ(FASetPos(h, kFAFromStart, 8), 0);
  char buf[4] = {};
  EXPECT_EQ(FARead(h, buf, 2, kFAFromCurrent, 0), 2);
  EXPECT_EQ(std::string(buf, 2), "89");
  EXPECT_EQ(FARead(h, buf, 2, kFAFromStart, -3), 0);
  EXPECT_EQ(FALastError(h), -131);
  // The target would be 10 - 20 = -10, so the write is given up before any byte moves, as the
  // unchanged file shows at the end.
  EXPECT_EQ(FAWrite(h, "ab", 2, kFAFromEnd, -20), 0);
  EXPECT_EQ(FALastError(h), -131);
  EXPECT_EQ(FAClose(h), 0);
  EXPECT_EQ(dir_.ReadFile("ten"), "0123456789");
}

// Positioned reads and writes, on the file and on its image: the handle's position stays where it
// was, what they record is what FARead and FAWrite record, and a write makes the handle dirty.
TEST_F(FileIO, PositionedTransfersOnTheFileAndTheImage) {
  struct Step {
    const char* name;
    bool write;
    int32_t offset;
    const char* bytes;  // written, or expected back
    int32_t count;
    int32_t moved;
    int32_t status;  // the handle's last status afterwards (kKept: as before the step)
  };
  // A marker, not a status: it has to differ from every status in the tables below.
  constexpr int32_t kKept = 1;
  // Order matters here. The write at 12 on a ten-byte file leaves bytes 10 and 11 as zeros, which
  // the next step reads back between the "9" and the "Z".
  const Step on_file[] = {
      {"read inside", false, 3, "3456", 4, 4, kKept},
      {"read across the end", false, 8, "89", 4, 2, kStatusEndOfFile},
      {"write inside", true, 1, "AB", 2, 2, kKept},
      {"write past the end", true, 12, "Z", 1, 1, kKept},
      {"read the gap", false, 9, "9\0\0Z", 4, 4, kKept},
      {"a negative offset", false, -1, "", 2, 0, -131},
      {"nothing to move", true, 2, "", 0, 0, kKept},
  };
  // An image grows only from its end: a write at 10 extends it to 11 bytes, while one at 12 would
  // leave a gap and is refused. Unlike on the file, a complete transfer here records 0, which
  // clears the earlier end of file.
  const Step in_memory[] = {
      {"read inside", false, 3, "3456", 4, 4, 0},
      {"read across the end", false, 8, "89", 4, 2, kStatusEndOfFile},
      {"write inside", true, 1, "AB", 2, 2, 0},
      {"write at the end", true, 10, "Z", 1, 1, 0},
      {"write past the end", true, 12, "Q", 1, 0, kFAStatusBeyondImage},
      {"a negative offset", false, -1, "", 2, 0, kFAStatusNegativePosition},
      {"read it back", false, 0, "0AB3456789Z", 11, 11, 0},
  };
  struct Mode {
    uint32_t flags;
    const Step* steps;
    size_t count;
    const char* after;  // the file after the close
  };
  const Mode modes[] = {
      {kFAOpenReadWrite, on_file, std::size(on_file), "0AB3456789\0\0Z"},
      {kFAOpenReadWrite | kFAOpenInMemory, in_memory, std::size(in_memory), "0AB3456789Z"},
  };
  for (const Mode& m : modes) {
    dir_.WriteFile("ten", "0123456789");
    FAHandle* h = Open("ten", m.flags);
    ASSERT_NE(h, nullptr);
    // Any place that the steps would not reach by chance will do; it is compared after each step.
    ASSERT_EQ(FASetPos(h, kFAFromStart, 5), 0);
    for (size_t i = 0; i < m.count; ++i) {
      const Step& st = m.steps[i];
      const std::string name = std::string(st.name) + (m.flags & kFAOpenInMemory ? ", image" : "");
      // Taken before the transfer, because a kept status can only be judged against the one it
      // replaces or leaves.
      const int32_t before = FALastError(h);
      char buf[16] = {};
      const int32_t moved = st.write ? FAWriteAt(h, st.bytes, st.count, st.offset)
                                     : FAReadAt(h, buf, st.count, st.offset);
      EXPECT_EQ(moved, st.moved) << name;
      EXPECT_EQ(FALastError(h), st.status == kKept ? before : st.status) << name;
      if (!st.write && moved > 0) {
        // The lengths are explicit since the expected bytes may contain zeros, at which a plain C
        // string would end.
        EXPECT_EQ(std::string(buf, static_cast<size_t>(moved)), std::string(st.bytes, st.moved))
            << name;
      }
      if (st.write && st.moved > 0) {
        EXPECT_TRUE(h->state & kFAStateDirty) << name;
      }
      EXPECT_EQ(FAGetPos(h), 5) << name << ": the position moved";
    }
    // Without a handle the refusal can be read only from the layer. The null buffer below comes
    // with a valid handle, which records it itself.
    EXPECT_EQ(FAReadAt(nullptr, nullptr, 1, 0), 0);
    EXPECT_EQ(FALastError(nullptr), kStatusBadArgument);
    EXPECT_EQ(FAWriteAt(h, nullptr, 1, 0), 0);
    EXPECT_EQ(FALastError(h), kStatusBadArgument);
    EXPECT_EQ(FAClose(h), 0);
    // The file's result holds two zero bytes, so its length is given: 10 bytes, 2 of gap and 1
    // written make 13. The image's result has no zeros and ends by itself.
    const std::string after =
        m.flags & kFAOpenInMemory ? std::string(m.after) : std::string(m.after, 13);
    EXPECT_EQ(dir_.ReadFile("ten"), after);
  }
}

TEST_F(FileIO, StateBitsFollowOpenWriteAndFlush) {
  dir_.WriteFile("s", "");
  FAHandle* h = Open("s", kFAOpenReadWrite);
  EXPECT_EQ(h->tag, kFAHandleTag);
  EXPECT_EQ(h->state, kFAStateOpen | kFAStateAllocated);
  EXPECT_EQ(FAWrite(h, "abc", 3, kFAFromStart, 0), 3);
  EXPECT_EQ(h->state, kFAStateOpen | kFAStateAllocated | kFAStateWritten | kFAStateDirty);
  EXPECT_EQ(FAFlush(h), 0);
  // A flush clears the dirty bit only. The written bit stays, telling that the handle has been
  // written to at some time.
  EXPECT_EQ(h->state, kFAStateOpen | kFAStateAllocated | kFAStateWritten);
  EXPECT_EQ(FASetSize(h, 1), 0);
  EXPECT_TRUE(h->state & kFAStateDirty);
  // The position was 3 after the write and may not stay behind the new end.
  EXPECT_EQ(FAGetPos(h), 1);
  EXPECT_EQ(FASetSize(h, 6), 0);
  EXPECT_EQ(FAGetSize(h), 6);
  EXPECT_EQ(FAClose(h), 0);
  // The bytes gained by growing from 1 to 6 read as zeros; the "bc" cut off before does not come
  // back.
  EXPECT_EQ(dir_.ReadFile("s"), std::string("a\0\0\0\0\0", 6));
}

TEST_F(FileIO, HandlesWithoutTheTagAreRefused) {
  FAHandle untagged;
  std::memset(&untagged, 0, sizeof untagged);
  // The marker is a non-null pointer that stands for "created, not opened", so it must be refused
  // like a null or a zeroed record.
  FAHandle* refused[] = {nullptr, &untagged, FACreatedMarker()};
  FAFileSpec scratch{};
  for (FAHandle* h : refused) {
    char buf[4];
    // Any successful call would do. It sets the layer's status to 0, so the bad argument seen next
    // must come from the transfer.
    ASSERT_EQ(FASetFileSpec(&scratch, nullptr, 0, 0, nullptr, nullptr), 0);  // last status 0
    EXPECT_EQ(FARead(h, buf, 4, kFAFromStart, 0), 0);
    EXPECT_EQ(FALastError(nullptr), kStatusBadArgument);
    ASSERT_EQ(FASetFileSpec(&scratch, nullptr, 0, 0, nullptr, nullptr), 0);
    EXPECT_EQ(FAWrite(h, "x", 1, kFAFromStart, 0), 0);
    EXPECT_EQ(FALastError(nullptr), kStatusBadArgument);
    // These calls return the status directly, whereas a transfer returns a byte count of 0 and
    // leaves the reason to FALastError.
    EXPECT_EQ(FASetPos(h, 0, 0), kStatusBadArgument);
    EXPECT_EQ(FAGetPos(h), kStatusBadArgument);
    EXPECT_EQ(FAGetSize(h), kStatusBadArgument);
    EXPECT_EQ(FASetSize(h, 0), kStatusBadArgument);
    EXPECT_EQ(FAFlush(h), kStatusBadArgument);
    EXPECT_EQ(FAClose(h), kStatusBadArgument);
    EXPECT_EQ(FAReopen(h, 0), kStatusBadArgument);
    EXPECT_EQ(FALoadIntoMemory(h), kStatusBadArgument);
    // Null is left out because FALastError(nullptr) asks for the layer's status instead.
    if (h != nullptr) {
      EXPECT_EQ(FALastError(h), kStatusBadArgument);
    }
  }
  // A negative count is refused on an open handle too.
  dir_.WriteFile("f", "abc");
  FAHandle* h = Open("f", kFAOpenRead);
  char buf[4];
  EXPECT_EQ(FARead(h, buf, -1, kFAFromStart, 0), 0);
  EXPECT_EQ(FALastError(h), kStatusBadArgument);
  EXPECT_EQ(FAClose(h), 0);
}

TEST_F(FileIO, OpenIntoACallersRecord) {
  dir_.WriteFile("f", "abc");
  FAFileSpec spec = Spec("f");
  FAHandle record;
  // FAOpenInto refuses a record that is already open, so it looks at what the record holds.
  // Leftover stack bytes must not pass for an open handle.
  std::memset(&record, 0, sizeof record);
  int32_t listed = FAOpenCount();
  ASSERT_EQ(FAOpenInto(&record, &spec, kFAOpenReadWrite), 0);
  EXPECT_EQ(record.state, kFAStateOpen);  // not allocated by the layer
  // Because the record is not listed, the fixture's open count would not notice a missing close.
  EXPECT_EQ(FAOpenCount(), listed);       // nor on the list
  // An open record is not opened again over itself.
  EXPECT_EQ(FAOpenInto(&record, &spec, kFAOpenRead), kStatusBadArgument);
  EXPECT_EQ(FAWrite(&record, "Z", 1, kFAFromEnd, 0), 1);
  FAFileSpec back;
  ASSERT_EQ(FAGetHandleSpec(&record, &back), 0);
  // Compared byte for byte, so the specification handed back must match in its unused bytes too.
  EXPECT_EQ(std::memcmp(&back, &spec, sizeof spec), 0);
  EXPECT_EQ(FAClose(&record), 0);
  EXPECT_NE(record.tag, kFAHandleTag);  // closed, and the record still ours to read
  EXPECT_EQ(dir_.ReadFile("f"), "abcZ");
  EXPECT_EQ(FAGetHandleSpec(&record, &back), kStatusBadArgument);
  // A failed open into the record leaves it closed, with the reason.
  FAFileSpec missing = Spec("missing");
  // The closed record can be used for another open; being refused above was due to its being open.
  EXPECT_EQ(FAOpenInto(&record, &missing, kFAOpenRead), kStatusFileNotFound);
  EXPECT_NE(record.tag, kFAHandleTag);
  EXPECT_EQ(record.last_status, kStatusFileNotFound);
}

TEST_F(FileIO, LastStatusPerHandleAndPerLayer) {
  dir_.WriteFile("a", "aa");
  dir_.WriteFile("b", "bb");
  FAHandle* a = Open("a", kFAOpenRead);
  FAHandle* b = Open("b", kFAOpenRead);
  char buf[8];
  EXPECT_EQ(FARead(a, buf, 8, kFAFromStart, 0), 2);
  // Unlike a complete read, a successful positioning records 0. That replaces the layer's end of
  // file but leaves the one on the other handle.
  EXPECT_EQ(FASetPos(b, kFAFromStart, 1), 0);
  EXPECT_EQ(FALastError(a), kStatusEndOfFile);
  EXPECT_EQ(FALastError(b), 0);
  EXPECT_EQ(FALastError(nullptr), 0);  // the layer's is the last operation's
  EXPECT_EQ(FAClose(a), 0);
  EXPECT_EQ(FAClose(b), 0);
}

TEST_F(FileIO, ExactTransfersBytesAndFormattedText) {
  FAFileSpec spec = Spec("t");
  // The open below expects an existing file, so it is created first.
  ASSERT_EQ(FACreate(&spec, 0, 0), 0);
  FAHandle* h = Open("t", kFAOpenReadWrite);
  EXPECT_EQ(FAWriteExact(h, "abc", 3, kFAFromStart, 0), 0);
  // 0x164 & 0xFF is 0x64, the letter 'd'.
  EXPECT_EQ(FAWriteByte(h, 0x164), 0);  // the low byte: 'd'
  EXPECT_EQ(FAWriteFormatted(h, "[%d:%s]", 42, "x"), 6);
  const std::string wide(600, 'w');
  // Formatted text is cut at 511 characters and the return value is what was written, so a caller
  // learns of the cut only by comparing lengths.
  EXPECT_EQ(FAWriteFormatted(h, "%s", wide.c_str()), 511);
  char small[8];
  // The caller's buffer sets the limit here: 8 bytes hold 7 characters and the terminator.
  EXPECT_EQ(FAWriteFormattedInto(h, small, sizeof small, "%s", "0123456789"), 7);
  EXPECT_EQ(FAWriteFormattedInto(h, nullptr, 8, "%s", "x"), 0);
  EXPECT_EQ(FALastError(h), kStatusBadArgument);
  char buf[8];
  EXPECT_EQ(FAReadExact(h, buf, 4, kFAFromStart, 0), 0);
  EXPECT_EQ(std::string(buf, 4), "abcd");
  // Only 3 bytes remain for the 8 asked. The exact form makes that a failure where FARead would
  // return 3.
  EXPECT_EQ(FAReadExact(h, buf, 8, kFAFromEnd, -3), kStatusEndOfFile);
  ASSERT_EQ(FASetPos(h, kFAFromEnd, -2), 0);
  EXPECT_EQ(FAReadByte(h), '5');
  EXPECT_EQ(FAReadByte(h), '6');
  // The result carries either a byte or a status, so it has to be compared with the status before
  // it is used as a character.
  EXPECT_EQ(FAReadByte(h), kStatusEndOfFile);
  EXPECT_EQ(FAClose(h), 0);
  EXPECT_EQ(dir_.ReadFile("t"), "abcd[42:x]" + std::string(511, 'w') + "0123456");
}

TEST_F(FileIO, LineEndsAndLines) {
  FAFileSpec spec = Spec("lines");
  ASSERT_EQ(FACreate(&spec, 0, 0), 0);
  FAHandle* h = Open("lines", kFAOpenReadWrite);
  struct End {
    int kind;
    const char* bytes;
  };
  const End ends[] = {
      {kFALineCR, "\r"}, {kFALineCRLF, "\r\n"}, {kFALineLF, "\n"}, {kFALineCRLFToo, "\r\n"}};
  std::string expected;
  for (const End& e : ends) {
    EXPECT_EQ(FAWriteLineEnd(h, e.kind), static_cast<int32_t>(std::strlen(e.bytes)));
    expected += e.bytes;
  }
  // An unknown kind writes nothing, as the comparison of the whole file shows.
  EXPECT_EQ(FAWriteLineEnd(h, 260), 0);
  EXPECT_EQ(FALastError(h), kStatusBadArgument);
  EXPECT_EQ(FAClose(h), 0);
  EXPECT_EQ(dir_.ReadFile("lines"), expected);

  dir_.WriteFile("text", "ab\ncd\r\nef\rgh;ij\r\rlong-line\nk\r");
  h = Open("text", kFAOpenRead);
  struct Line {
    int32_t size;
    std::string text;
    int32_t ended_by;
  };
  // CR LF counts as one end, while two CRs in a row give an empty line. The extra delimiter ends a
  // line too and is reported as itself. A size of 5 leaves room for 4 characters and the
  // terminator, so "long-line" arrives as "long", "-lin" and "e", with 0 as the end until the LF
  // is reached.
  const Line
      lines[] =
          {
              {64, "ab", kFALineLF}, {64, "cd", kFALineCRLF},
              {64, "ef", kFALineCR}, {64, "gh", ';'},
              {64, "ij", kFALineCR}, {64, "", kFALineCR},
              {5, "long", 0},  // the buffer filled: the rest follows
              {5, "-lin", 0},        {5, "e", kFALineLF},
              {64, "k", kFALineCR},  // a CR at the end of the file
          };
  for (const Line& l : lines) {
    char buf[64];
    // A value that no line in the table expects, so a call that forgot to set it would be noticed.
    int32_t ended = 999;
    EXPECT_EQ(FAReadLine(h, buf, l.size, ';', &ended), static_cast<int32_t>(l.text.size()));
    EXPECT_EQ(std::string(buf), l.text);
    EXPECT_EQ(ended, l.ended_by) << l.text;
  }
  char buf[8];
  int32_t ended = 0;
  // The final CR closed the line "k" and does not start an empty one after it.
  EXPECT_EQ(FAReadLine(h, buf, sizeof buf, -1, &ended), kStatusEndOfFile);
  EXPECT_EQ(ended, kStatusEndOfFile);
  EXPECT_STREQ(buf, "");
  EXPECT_EQ(FAClose(h), 0);

  // The last line without a line end.
  dir_.WriteFile("tail", "x\ny");
  h = Open("tail", kFAOpenRead);
  EXPECT_EQ(FAReadLine(h, buf, sizeof buf, -1, &ended), 1);
  EXPECT_EQ(FAReadLine(h, buf, sizeof buf, -1, &ended), 1);
  EXPECT_STREQ(buf, "y");
  // Unfinished last text is still returned with its length; the end of the file shows only in this
  // output. The return value alone turns into end of file on a further call.
  EXPECT_EQ(ended, kStatusEndOfFile);
  EXPECT_EQ(FAClose(h), 0);
}

TEST_F(FileIO, ReopenChangesTheAccess) {
  dir_.WriteFile("f", "abc");
  FAHandle* h = Open("f", kFAOpenRead);
  EXPECT_EQ(FAWrite(h, "Z", 1, kFAFromStart, 0), 0);
  EXPECT_EQ(FAReopen(h, kFAOpenReadWrite), 0);
  EXPECT_EQ(h->open_flags, kFAOpenReadWrite);
  EXPECT_EQ(FAWrite(h, "Z", 1, kFAFromStart, 0), 1);
  // Into memory and out again: the image reaches the file on the way.
  EXPECT_EQ(FAReopen(h, kFAOpenReadWrite | kFAOpenInMemory), 0);
  // Goes to the image only: the file still reads "Zbc" until the next reopen.
  EXPECT_EQ(FAWrite(h, "Y", 1, kFAFromEnd, 0), 1);
  EXPECT_EQ(dir_.ReadFile("f"), "Zbc");
  // The new flags allow no writing, yet the changed image has to be written out before the old
  // access is given up.
  EXPECT_EQ(FAReopen(h, kFAOpenRead), 0);
  EXPECT_EQ(dir_.ReadFile("f"), "ZbcY");
  EXPECT_EQ(FAGetSize(h), 4);
  EXPECT_EQ(FAClose(h), 0);
}

TEST_F(FileIO, InformationAndExistence) {
  dir_.WriteFile("Korva4Dext.dict", "12345");
  dir_.MakeFolder("sub");
  struct Case {
    std::string path;
    int32_t exists;
    uint32_t flags;
    int64_t size;
    uint32_t type;
  };
  // The second column tells a file (1) from a folder (2) and from nothing there (0). A missing
  // parent folder gives a negative status instead.
  const Case cases[] = {
      {dir_.Path("Korva4Dext.dict", "C:"), 1, 0, 5, 0x44494354u},
      {dir_.Path("sub\\", "C:"), 2, kFAInfoFolder, 0, 0},  // folder form
      {dir_.Path("sub", "C:"), 2, kFAInfoFolder, 0, 0},    // the folder's name as the name
      {dir_.Path("missing", "C:"), 0, 0, 0, 0},
      {dir_.Path("no\\missing", "C:"), kStatusPathNotFound, 0, 0, 0},
      {"\\", 2, kFAInfoFolder, 0, 0},
  };
  for (const Case& c : cases) {
    FAFileSpec spec = testing::SpecOf(c.path);
    EXPECT_EQ(FAExists(&spec), c.exists) << c.path;
    FAFileInfo info;
    int32_t status = FAGetInfo(&spec, &info);
    if (c.exists <= 0) {
      // FAGetInfo has no "absent" answer of its own, so 0 from FAExists corresponds to file not
      // found, and other failures are the same in both.
      EXPECT_EQ(status, c.exists == 0 ? kStatusFileNotFound : c.exists) << c.path;
      continue;
    }
    ASSERT_EQ(status, 0) << c.path;
    EXPECT_EQ(info.flags, c.flags) << c.path;
    EXPECT_EQ(info.size, c.size) << c.path;
    EXPECT_EQ(info.file_type, c.type) << c.path;
    EXPECT_GE(info.modified.year, 2024) << c.path;
  }
  FAFileSpec dict = Spec("Korva4Dext.dict");
  ASSERT_EQ(FASetReadOnly(&dict, true), 0);
  FAFileInfo info;
  ASSERT_EQ(FAGetInfo(&dict, &info), 0);
  EXPECT_EQ(info.flags, kFAInfoReadOnly);
  ASSERT_EQ(FASetReadOnly(&dict, false), 0);
  FAHandle* h = Open("Korva4Dext.dict", kFAOpenRead | kFAOpenInMemory);
  // The handle works on an image here, and still the size and type agree with those found by
  // specification.
  ASSERT_EQ(FAGetInfoOfHandle(h, &info), 0);
  EXPECT_EQ(info.size, 5);
  EXPECT_EQ(info.file_type, 0x44494354u);
  EXPECT_EQ(FAClose(h), 0);
}

TEST_F(FileIO, CreateFileFlags) {
  // A null result is a failure and the marker a success without a handle. Only the third may be
  // used and closed.
  enum Result { kNull, kMarker, kHandle };
  struct Case {
    const char* what;
    bool exists;  // "abc" is there before
    uint32_t flags;
    Result result;
    int32_t status;
    int32_t position;  // of the handle
    std::string content;
  };
  // Appending opens the file even without the open flag and starts at its end, position 3 for
  // "abc". It also accepts a missing file, which it creates.
  const Case cases[] = {
      {"create", false, 0, kMarker, 0, 0, ""},
      {"create over", true, 0, kNull, kStatusFileExists, 0, "abc"},
      {"replace", true, kFACreateReplace, kMarker, 0, 0, ""},
      {"create and open", false, kFACreateOpen, kHandle, 0, 0, ""},
      {"open over", true, kFACreateOpen, kNull, kStatusFileExists, 0, "abc"},
      {"replace and open", true, kFACreateReplace | kFACreateOpen, kHandle, 0, 0, ""},
      {"append", true, kFACreateAppend, kHandle, 0, 3, "abc"},
      {"append to nothing", false, kFACreateAppend, kHandle, 0, 0, ""},
  };
  for (const Case& c : cases) {
    FAFileSpec spec = Spec("c");
    // Clears what the previous round left; when there is nothing, that is a success as well.
    FADelete(&spec);
    if (c.exists) dir_.WriteFile("c", "abc");
    FAHandle* h = FACreateFile(&spec, 1, 2, c.flags);
    // The marker is not null, so a null check alone would take it for a real handle.
    Result got = h == nullptr ? kNull : (h == FACreatedMarker() ? kMarker : kHandle);
    EXPECT_EQ(got, c.result) << c.what;
    EXPECT_EQ(FALastError(nullptr), c.status) << c.what;
    if (got == kHandle) {
      EXPECT_EQ(FAGetPos(h), c.position) << c.what;
      EXPECT_EQ(FAClose(h), 0);
    }
    EXPECT_EQ(dir_.ReadFile("c"), c.content) << c.what;
  }
  // Open flags travel with the create flags.
  FAFileSpec spec = Spec("c");
  // Both kinds of flag share one argument, so their bits must not overlap.
  FAHandle* h = FACreateFile(&spec, 0, 0, kFACreateReplace | kFACreateOpen | kFAOpenInMemory);
  ASSERT_NE(h, nullptr);
  EXPECT_NE(h->image, nullptr);
  EXPECT_EQ(FAClose(h), 0);
  // Appending writes behind what is there.
  dir_.WriteFile("c", "abc");
  h = FACreateFile(&spec, 0, 0, kFACreateAppend);
  // Offset 0 from the current position writes where the append left the handle, behind "abc".
  EXPECT_EQ(FAWrite(h, "d", 1, kFAFromCurrent, 0), 1);
  EXPECT_EQ(FAClose(h), 0);
  EXPECT_EQ(dir_.ReadFile("c"), "abcd");
  EXPECT_EQ(FAClose(FACreatedMarker()), kStatusBadArgument);
}

TEST_F(FileIO, ProbeForWriting) {
  dir_.WriteFile("free", "x");
  dir_.WriteFile("busy", "x");
  dir_.WriteFile("ro", "x");
  FAFileSpec ro = Spec("ro");
  ASSERT_EQ(FASetReadOnly(&ro, true), 0);
  // Held open across the loop, so that the probe meets another writer.
  FAHandle* writer = Open("busy", kFAOpenWrite);
  struct Case {
    const char* name;
    int32_t result;
  };
  // Being in use is an ordinary answer, 0, while a missing or read-only file gives a negative
  // status. Callers therefore have to test for 1, not for non-zero.
  const Case cases[] = {
      {"free", 1}, {"busy", 0}, {"missing", kStatusFileNotFound}, {"ro", kStatusAccessDenied}};
  for (const Case& c : cases) {
    FAFileSpec spec = Spec(c.name);
    EXPECT_EQ(FACanWrite(&spec), c.result) << c.name;
  }
  EXPECT_EQ(FAClose(writer), 0);
  FAFileSpec busy = Spec("busy");
  // The same file passes once the writer is gone, so the 0 above came from the open handle.
  EXPECT_EQ(FACanWrite(&busy), 1);
}

TEST_F(FileIO, MoveRenames) {
  dir_.WriteFile("a", "A");
  dir_.WriteFile("b", "B");
  FAFileSpec a = Spec("a"), b = Spec("b"), c = Spec("c");
  // An existing target is never replaced. The move below to a free name shows that the source was
  // still there.
  EXPECT_EQ(FAMove(&a, &b), kStatusAlreadyExists);
  EXPECT_EQ(FAMove(&a, &c), 0);
  EXPECT_EQ(dir_.ReadFile("c"), "A");
  EXPECT_EQ(FAExists(&a), 0);
  // Here the source is gone and the target exists; the missing source is what gets reported.
  EXPECT_EQ(FAMove(&a, &c), kStatusFileNotFound);
}

TEST_F(FileIO, FlushVolume) {
#ifdef _WIN32
  // The system's own answer to flushing drive C:, which it may refuse (an unprivileged user, an
  // emulator), is what the layer reports.
  int32_t expected = 0;
  // Opens the volume itself and flushes it directly, to learn what this machine answers before
  // asking the layer.
  HANDLE h = CreateFileW(L"\\\\.\\C:", GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                         OPEN_EXISTING, 0, nullptr);
  if (h == INVALID_HANDLE_VALUE) {
    expected = -static_cast<int32_t>(GetLastError());
  } else {
    // The error is fetched before CloseHandle, which may overwrite it. Negating it gives the form
    // in which the layer reports system errors.
    if (!FlushFileBuffers(h)) expected = -static_cast<int32_t>(GetLastError());
    CloseHandle(h);
  }
  EXPECT_EQ(FAFlushVolume(), expected);
#else
  EXPECT_EQ(FAFlushVolume(), 0);
#endif
}

}  // namespace
}  // namespace korva
