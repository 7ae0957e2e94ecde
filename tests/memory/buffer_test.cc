/*
 * Exercises the growable BF buffer through its C-style calls: creation, growth, insertion,
 * deletion, locking, searching, formatted text and copying. Most tests run a table of cases, each
 * on a fresh buffer, and compare status, length, capacity and content with values worked out by
 * hand or with a std::string put through the same edit. Buf owns a buffer for the length of a
 * scope, Put fills it and Content reads it back. Calls that add bytes return either an offset or a
 * status in the same integer, so the helpers take a result of zero or more as success. The last
 * test makes allocations fail one after another and compares snapshots taken before and after.
 */
#include "memory/buffer.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <functional>
#include <string>

#include "korva/status.h"
#include "platform/platform.h"
#include "testing/os_seam.h"

namespace korva {
namespace {

// A buffer that frees itself at the end of a test; &buf gives the record, as for a plain BFBuffer.
struct Buf {
  // Starts zeroed, which is the state of a buffer without a block; the default constructor leaves
  // it so, and the copy test uses that as an invalid operand.
  BFBuffer b{};
  Buf() = default;
  // EXPECT rather than ASSERT, because a fatal assertion returns from its function and cannot be
  // used in a constructor. Tests of refused arguments use a plain BFBuffer instead, since this
  // constructor expects success.
  Buf(int32_t capacity, int32_t step) { EXPECT_EQ(BFNew(&b, capacity, step), kStatusOk); }
  ~Buf() { BFDispose(&b); }
  // A copy would hold the same block handle, and both destructors would dispose of it.
  Buf(const Buf&) = delete;
  Buf& operator=(const Buf&) = delete;
  // Lets &buf go straight to the BF calls. The address of the Buf itself is therefore not what &
  // yields, and fields are reached through the member, as in b.b.block.
  BFBuffer* operator&() { return &b; }
};

// Copies out exactly the bytes within the length, through BFRead, so spare capacity never shows.
// The checks are EXPECT because a function that returns a value cannot hold ASSERT.
std::string Content(BFBuffer* b) {
  std::string s(static_cast<size_t>(b->length), '\0');
  if (b->length > 0) {
    EXPECT_EQ(BFRead(b, 0, s.data(), b->length), kStatusOk);
  }
  return s;
}

// Appends the string with its explicit size, so zeros inside it count. A failed ASSERT leaves just
// this helper; the calling test runs on.
void Put(BFBuffer* b, const std::string& s) {
  ASSERT_GE(BFAppend(b, s.data(), static_cast<int32_t>(s.size())), 0);
}

TEST(Buffer, NewChecksItsArgumentsAndDefaultsTheStep) {
  struct Case {
    int32_t capacity, step;
    int32_t status;
    uint16_t step_after;
  };
  // The step is kept in 16 bits, so 65535 is the largest accepted and 65536 is refused rather than
  // cut to 0. A step of 0 asks for the default of 1024.
  const Case cases[] = {
      {0, 0, kStatusOk, 1024},        {10, 1, kStatusOk, 1},
      {0, 65535, kStatusOk, 65535},   {0, 65536, kStatusBadArgument, 0},
      {0, -1, kStatusBadArgument, 0}, {-1, 16, kStatusBadArgument, 0},
  };
  for (const Case& c : cases) {
    BFBuffer b{};
    EXPECT_EQ(BFNew(&b, c.capacity, c.step), c.status) << c.capacity << "/" << c.step;
    EXPECT_EQ(BFIsValid(&b), c.status == kStatusOk);
    if (c.status == kStatusOk) {
      EXPECT_EQ(b.step, c.step_after);
      // The first capacity is taken as given and not rounded to the step.
      EXPECT_EQ(BFCapacity(&b), c.capacity);
      EXPECT_EQ(BFLength(&b), 0);
      // A lock at offset 0 gives a pointer even when the capacity is 0. The loop then looks at the
      // whole capacity, beyond the length of 0, to see that a new block is zeroed.
      void* p = BFLock(&b, 0);
      ASSERT_NE(p, nullptr);
      for (int32_t i = 0; i < c.capacity; ++i) EXPECT_EQ(static_cast<char*>(p)[i], 0);
      BFUnlock(&b);
    }
    // Runs for the refused cases too: disposing of a buffer that never got a block must be
    // harmless.
    BFDispose(&b);
    EXPECT_FALSE(BFIsValid(&b));
  }
}

// Growth takes the needed length and rounds it up to a multiple of the step. With capacity 10 and
// step 4, 11 bytes need 12, and 5 more make 16, which is on the grid already. Capacity plus one
// step would have given 14.
TEST(Buffer, AppendGrowsInWholeStepsOnlyWhenTheFreeRoomIsShort) {
  struct Case {
    int32_t capacity, step;
    int32_t first, second;  // two appends
    int32_t capacity_after_first, capacity_after_second;
  };
  const Case cases[] = {
      {0, 0, 1, 0, 1024, 1024},         // the first byte makes the default step
      {16, 16, 16, 0, 16, 16},          // exactly the free capacity: no growth
      {16, 16, 16, 1, 16, 32},          // one more byte: one more step
      {10, 4, 11, 5, 12, 16},           // rounded up to the step, not to capacity + step
      {0, 1, 7, 3, 7, 10},              // step 1: exactly what is needed
      {100, 1024, 99, 1, 100, 100},     // a capacity off the step grid stays while it suffices
      {100, 1024, 101, 0, 1024, 1024},  // ... and rounds up to the grid when it grows
      {0, 3000, 6001, 0, 9000, 9000},
  };
  for (const Case& c : cases) {
    Buf b(c.capacity, c.step);
    // A null source appends zeros, so the cases need no data. The second append returns the length
    // before it, which is the first count, even when it adds nothing.
    EXPECT_EQ(BFAppend(&b, nullptr, c.first), 0);
    EXPECT_EQ(BFCapacity(&b), c.capacity_after_first) << c.capacity << "/" << c.step;
    EXPECT_EQ(BFAppend(&b, nullptr, c.second), c.first);
    EXPECT_EQ(BFCapacity(&b), c.capacity_after_second) << c.capacity << "/" << c.step;
    EXPECT_EQ(BFLength(&b), c.first + c.second);
  }
}

// Each append returns the length before it: 0, 3, 5, then 7 for the empty one. A negative count is
// refused and the length stays 7.
TEST(Buffer, AppendCopiesBytesOrZerosAndReturnsTheOffset) {
  Buf b(0, 4);
  EXPECT_EQ(BFAppend(&b, "abc", 3), 0);
  EXPECT_EQ(BFAppend(&b, nullptr, 2), 3);
  EXPECT_EQ(BFAppend(&b, "de", 2), 5);
  EXPECT_EQ(BFAppend(&b, "zz", 0), 7);
  EXPECT_EQ(Content(&b), std::string("abc\0\0de", 7));
  EXPECT_EQ(BFAppend(&b, "x", -1), kStatusBadArgument);
  EXPECT_EQ(BFLength(&b), 7);
  // The new bytes of a grown block are zero: setting the length over them shows zeros.
  EXPECT_EQ(BFSetLength(&b, BFCapacity(&b)), 7);
  EXPECT_EQ(Content(&b).substr(7), std::string(1, '\0'));
}

// The capacity of 64 matters: a locked block cannot grow, so the append has to fit in the free
// room while the source pointer is held.
TEST(Buffer, AppendFromTheBuffersOwnLockedBytes) {
  Buf b(64, 64);
  Put(&b, "hello ");
  const char* self = static_cast<const char*>(BFLock(&b, 0));
  EXPECT_EQ(BFAppend(&b, self, 5), 6);
  BFUnlock(&b);
  EXPECT_EQ(Content(&b), "hello hello");
}

TEST(Buffer, InsertPlacesBytesAndChecksTheOffset) {
  struct Case {
    int32_t offset;
    const char* bytes;  // nullptr: zeros
    int32_t n;
    int32_t status;
    std::string after;
  };
  // A negative offset means the end, whatever its size, while an offset beyond the length is
  // refused. The count is looked at first: 0 succeeds even at offset 99, and -1 is a bad argument.
  // With step 4 the capacity is 8, so two more bytes fit and the three zeros make the block grow.
  const Case cases[] = {
      {0, "XY", 2, kStatusOk, "XYabcdef"},
      {3, "XY", 2, kStatusOk, "abcXYdef"},
      {6, "XY", 2, kStatusOk, "abcdefXY"},
      {-1, "XY", 2, kStatusOk, "abcdefXY"},
      {-100, "XY", 2, kStatusOk, "abcdefXY"},
      {2, nullptr, 3, kStatusOk, std::string("ab\0\0\0cdef", 9)},
      {7, "XY", 2, kStatusOutOfRange, "abcdef"},
      {3, "XY", 0, kStatusOk, "abcdef"},
      {99, "XY", 0, kStatusOk, "abcdef"},  // n = 0 returns at once
      {3, "XY", -1, kStatusBadArgument, "abcdef"},
  };
  for (const Case& c : cases) {
    Buf b(0, 4);
    Put(&b, "abcdef");
    EXPECT_EQ(BFInsert(&b, c.offset, c.bytes, c.n), c.status) << c.offset << "/" << c.n;
    EXPECT_EQ(Content(&b), c.after) << c.offset << "/" << c.n;
  }
}

// Bytes taken from the buffer itself, before, across and after the insertion point.
TEST(Buffer, InsertFromTheBuffersOwnLockedBytes) {
  struct Case {
    int32_t source, n, offset;
    std::string after;
  };
  // The inserted bytes are those from before the tail moves. In the third case the source is "cde"
  // at 2 to 4 and the gap opens at 3: "c" stays where it is while "d" and "e" move to 6 and 7, so
  // the copy has to be taken from both sides of the gap.
  const Case cases[] = {
      {0, 2, 4, "abcdabef"},   // source before the gap
      {4, 2, 1, "aefbcdef"},   // source after the gap
      {2, 3, 3, "abccdedef"},  // source across the gap
      {0, 6, 6, "abcdefabcdef"},
  };
  for (const Case& c : cases) {
    Buf b(64, 64);
    Put(&b, "abcdef");
    const char* self = static_cast<const char*>(BFLock(&b, 0));
    EXPECT_EQ(BFInsert(&b, c.offset, self + c.source, c.n), kStatusOk);
    BFUnlock(&b);
    EXPECT_EQ(Content(&b), c.after) << c.source << "/" << c.n << "/" << c.offset;
  }
}

// Locks nest. The two plain locks and the saved one make three; restoring to 2 drops the last, and
// two unlocks release the block. An offset equal to the length is allowed, one past it is not.
TEST(Buffer, LockAllowsOffsetsUpToTheLength) {
  Buf b(16, 16);
  Put(&b, "abcd");
  char* start = static_cast<char*>(BFLock(&b, 0));
  ASSERT_NE(start, nullptr);
  EXPECT_EQ(static_cast<char*>(BFLock(&b, 4)), start + 4);  // just past the data
  EXPECT_EQ(BFLock(&b, 5), nullptr);
  EXPECT_EQ(BFLock(&b, -1), nullptr);
  // Starts at a value no lock count has, so that both results, the 2 locks held before the call
  // and the 0 stored by a refused call, are seen to be written.
  int32_t state = -1;
  EXPECT_EQ(static_cast<char*>(BFLockSaveState(&b, 2, &state)), start + 2);
  EXPECT_EQ(state, 2);
  EXPECT_EQ(BFLockSaveState(&b, 5, &state), nullptr);
  EXPECT_EQ(state, 0);
  BFUnlockRestoreState(&b, 2);
  BFUnlock(&b);
  EXPECT_TRUE(MBIsLocked(b.b.block));
  BFUnlock(&b);
  EXPECT_FALSE(MBIsLocked(b.b.block));  // the refused locks took no lock
}

// The buffer is exactly full, so one more byte needs a bigger block. While the lock holds, that is
// reported as out of memory and nothing changes, so p stays usable; after the unlock the same
// append succeeds at offset 8.
TEST(Buffer, ALockedBufferDoesNotMoveAndRefusesToGrowBeyondItsBlock) {
  Buf b(8, 8);
  Put(&b, "abcdefgh");
  char* p = static_cast<char*>(BFLock(&b, 0));
  EXPECT_EQ(BFAppend(&b, "i", 1), kStatusOutOfMemory);
  EXPECT_EQ(BFInsert(&b, 0, "i", 1), kStatusOutOfMemory);
  EXPECT_EQ(BFCapacity(&b), 8);
  EXPECT_EQ(BFLength(&b), 8);
  EXPECT_EQ(std::string(p, 8), "abcdefgh");
  BFUnlock(&b);
  EXPECT_EQ(BFAppend(&b, "i", 1), 8);
}

// Setting the length never grows the block: 32 is the capacity and 33 is refused. The return value
// is the previous length, so the last call gives 32 although it sets 1.
TEST(Buffer, SetLengthUpToTheCapacity) {
  Buf b(32, 16);
  Put(&b, "abc");
  EXPECT_EQ(BFSetLength(&b, 32), 3);
  EXPECT_EQ(BFSetLength(&b, 33), kStatusBadArgument);
  EXPECT_EQ(BFSetLength(&b, -1), kStatusBadArgument);
  EXPECT_EQ(BFLength(&b), 32);
  EXPECT_EQ(BFSetLength(&b, 1), 32);
  EXPECT_EQ(Content(&b), "a");
}

TEST(Buffer, SetCapacityResizesAndCutsTheLength) {
  struct Case {
    int32_t n;
    int32_t result, capacity, length;
  };
  // Here the result is the length after the call, not the one before: cutting the capacity to 4
  // returns 4. The capacity is set exactly, off the step grid of 16, and a refused value leaves
  // both as they were.
  const Case cases[] = {
      {100, 6, 100, 6}, {6, 6, 6, 6}, {4, 4, 4, 4}, {0, 0, 0, 0}, {-1, kStatusBadArgument, 16, 6},
  };
  for (const Case& c : cases) {
    Buf b(16, 16);
    Put(&b, "abcdef");
    EXPECT_EQ(BFSetCapacity(&b, c.n), c.result) << c.n;
    EXPECT_EQ(BFCapacity(&b), c.capacity);
    EXPECT_EQ(BFLength(&b), c.length);
    EXPECT_EQ(Content(&b), std::string("abcdef").substr(0, static_cast<size_t>(c.length)));
    if (c.n > 16) {  // the growth is zero
      EXPECT_EQ(BFSetLength(&b, c.n), 6);
      EXPECT_EQ(Content(&b).substr(6), std::string(static_cast<size_t>(c.n - 6), '\0'));
    }
  }
}

// With give_back, whole free steps are returned and the remainder stays. Removing 2000 of 3000
// bytes leaves 2072 free, two steps and 24 bytes, so the capacity falls by 2048 to 1024. Unlike
// insertion, a negative offset is an error here, while a negative count removes nothing and
// succeeds.
TEST(Buffer, DeleteRemovesARangeAndGivesBackWholeSteps) {
  struct Case {
    int32_t offset, n;
    bool give_back;
    int32_t status;
    int32_t length_after, capacity_after;
  };
  // A buffer of 3000 bytes in a capacity of 3072 with step 1024.
  const Case cases[] = {
      {0, 100, false, kStatusOk, 2900, 3072},
      {0, 100, true, kStatusOk, 2900, 3072},      // 172 free: less than a step
      {0, 2000, true, kStatusOk, 1000, 1024},     // 2072 free: give back to 1000 + 2072 % 1024
      {1000, 2000, true, kStatusOk, 1000, 1024},  // the tail removed
      {0, 3000, true, kStatusOk, 0, 0},
      {0, 3000, false, kStatusOk, 0, 3072},
      {3000, 0, false, kStatusOk, 3000, 3072},  // an offset at the length with nothing to remove
      {2999, 2, false, kStatusOutOfRange, 3000, 3072},
      {3001, 0, false, kStatusOutOfRange, 3000, 3072},
      {-1, 1, false, kStatusOutOfRange, 3000, 3072},
      {10, -5, false, kStatusOk, 3000, 3072},
  };
  for (const Case& c : cases) {
    Buf b(0, 1024);
    std::string data(3000, '\0');
    // A running alphabet rather than one repeated letter, so that a tail moved to the wrong place
    // shows in the comparison.
    for (size_t i = 0; i < data.size(); ++i) data[i] = static_cast<char>('a' + i % 26);
    Put(&b, data);
    ASSERT_EQ(BFCapacity(&b), 3072);
    EXPECT_EQ(BFDelete(&b, c.offset, c.n, c.give_back), c.status) << c.offset << "/" << c.n;
    EXPECT_EQ(BFLength(&b), c.length_after) << c.offset << "/" << c.n;
    EXPECT_EQ(BFCapacity(&b), c.capacity_after) << c.offset << "/" << c.n;
    std::string expected = data;
    // The model must skip the other cases: a count of -5 cast to size_t would erase the rest of
    // the string, and an offset past its end would throw.
    if (c.status == kStatusOk && c.n > 0)
      expected.erase(static_cast<size_t>(c.offset), static_cast<size_t>(c.n));
    EXPECT_EQ(Content(&b), expected) << c.offset << "/" << c.n;
  }
}

// After clearing, the block handle is still there with size 0, which is why the buffer stays valid
// and can be locked. The step survives too, so one byte brings the capacity back to 1024.
TEST(Buffer, ClearEmptiesTheBlockButKeepsTheBuffer) {
  Buf b(0, 0);
  Put(&b, std::string(5000, 'q'));
  EXPECT_EQ(BFClear(&b), kStatusOk);
  EXPECT_TRUE(BFIsValid(&b));
  EXPECT_EQ(BFCapacity(&b), 0);
  EXPECT_EQ(BFLength(&b), 0);
  EXPECT_EQ(MBGetSize(b.b.block), 0u);
  EXPECT_NE(BFLock(&b, 0), nullptr);
  BFUnlock(&b);
  EXPECT_EQ(BFAppend(&b, "z", 1), 0);
  EXPECT_EQ(BFCapacity(&b), 1024);
}

TEST(Buffer, SetStepReturnsTheOldOneAndTakesEffectOnTheNextGrowth) {
  Buf b(0, 10);
  // Zero serves as a query here, whereas in BFNew it selects the default. The later query shows
  // that the refused values left 100 in place.
  EXPECT_EQ(BFSetStep(&b, 0), 10);  // 0 keeps it
  EXPECT_EQ(BFSetStep(&b, 100), 10);
  EXPECT_EQ(BFSetStep(&b, 65536), kStatusBadArgument);
  EXPECT_EQ(BFSetStep(&b, -1), kStatusBadArgument);
  EXPECT_EQ(BFSetStep(&b, 0), 100);
  EXPECT_EQ(BFAppend(&b, nullptr, 1), 0);
  EXPECT_EQ(BFCapacity(&b), 100);
}

TEST(Buffer, WriteReadAndFillStayInsideTheLength) {
  struct Case {
    int32_t offset, n;
    int32_t status;
  };
  // The bound is the length of 6, not the capacity of 64. An empty range may start at 6 but not at
  // 7. The last case would overflow if offset and count were added in 32 bits, and it must be
  // refused before any byte is touched, since the local arrays hold just 8.
  const Case cases[] = {
      {0, 6, kStatusOk},          {2, 3, kStatusOk},
      {6, 0, kStatusOk},          {5, 2, kStatusOutOfRange},
      {7, 0, kStatusOutOfRange},  {-1, 1, kStatusOutOfRange},
      {0, -1, kStatusOutOfRange}, {1, INT32_MAX, kStatusOutOfRange},
  };
  for (const Case& c : cases) {
    Buf b(64, 64);
    Put(&b, "abcdef");
    std::string expected = "abcdef";
    const char source[8] = {'1', '2', '3', '4', '5', '6', '7', '8'};
    EXPECT_EQ(BFWrite(&b, c.offset, source, c.n), c.status) << c.offset << "/" << c.n;
    if (c.status == kStatusOk)
      expected.replace(static_cast<size_t>(c.offset), static_cast<size_t>(c.n), source,
                       static_cast<size_t>(c.n));
    EXPECT_EQ(Content(&b), expected);

    char out[8] = {};
    EXPECT_EQ(BFRead(&b, c.offset, out, c.n), c.status);
    if (c.status == kStatusOk) {
      EXPECT_EQ(std::string(out, static_cast<size_t>(c.n)),
                expected.substr(static_cast<size_t>(c.offset), static_cast<size_t>(c.n)));
    }

    EXPECT_EQ(BFFill(&b, c.offset, '#', c.n), c.status);
    if (c.status == kStatusOk)
      expected.replace(static_cast<size_t>(c.offset), static_cast<size_t>(c.n),
                       static_cast<size_t>(c.n), '#');
    EXPECT_EQ(Content(&b), expected);
    EXPECT_EQ(BFLength(&b), 6);
  }
}

TEST(Buffer, PadToMultipleAndAppendByte) {
  struct Pad {
    int32_t length, n;
    int32_t status, length_after;
  };
  // Padding rounds the length up to a multiple of n with zeros: 5 becomes 8 for n = 4, and 8
  // stays. n must be positive.
  const Pad pads[] = {
      {0, 4, kStatusOk, 0}, {5, 4, kStatusOk, 8},          {8, 4, kStatusOk, 8},
      {7, 1, kStatusOk, 7}, {3, 0, kStatusBadArgument, 3}, {3, -2, kStatusBadArgument, 3},
  };
  for (const Pad& p : pads) {
    Buf b(0, 16);
    Put(&b, std::string(static_cast<size_t>(p.length), 'x'));
    EXPECT_EQ(BFPadToMultiple(&b, p.n), p.status) << p.length << "/" << p.n;
    EXPECT_EQ(BFLength(&b), p.length_after);
    EXPECT_EQ(Content(&b), std::string(static_cast<size_t>(p.length), 'x') +
                               std::string(static_cast<size_t>(p.length_after - p.length), '\0'));
  }

  Buf b(0, 16);
  // The result is the number of bytes added. With true, the byte is left out when the buffer
  // already ends in it, so the second call returns 0; with false it is added regardless. The
  // content goes "/", "//", "//a", "//a/".
  EXPECT_EQ(BFAppendByte(&b, '/', true), 1);  // an empty buffer takes it
  EXPECT_EQ(BFAppendByte(&b, '/', true), 0);
  EXPECT_EQ(BFAppendByte(&b, '/', false), 1);
  EXPECT_EQ(BFAppendByte(&b, 'a', true), 1);
  EXPECT_EQ(BFAppendByte(&b, '/', true), 1);
  EXPECT_EQ(Content(&b), "//a/");
}

// Zero means a match. Setting bit 0x20 folds ASCII letters: 'C' (0x43) and 'c' (0x63) both become
// 0x63. Ignoring the size shows that the comparison function alone decides what is equal.
int CompareFirstByteCaseless(const void* element, const void* candidate, int32_t) {
  return (*static_cast<const unsigned char*>(element) | 0x20) -
         (*static_cast<const unsigned char*>(candidate) | 0x20);
}

// For a text search, size arrives as a text length, not as kBFTextElement: the match of "three"
// needs it to be 5. The first argument must end in a zero for strlen; the second is read for at
// most size bytes.
int CompareTextCaseless(const void* element, const void* candidate, int32_t size) {
  const char* e = static_cast<const char*>(element);
  const char* c = static_cast<const char*>(candidate);
  if (std::strlen(e) != static_cast<size_t>(size)) return 1;
  for (int32_t i = 0; i < size; ++i) {
    if ((e[i] | 0x20) != (c[i] | 0x20)) return 1;
  }
  return 0;
}

TEST(Buffer, FindElementOfFixedSizeOrText) {
  Buf fixed(0, 16);
  Put(&fixed, "aaaabbbbCCCCdd");  // three whole 4-byte elements and a piece
  struct Case {
    const char* element;
    int32_t size;
    BFCompare compare;
    int32_t result;
  };
  // Elements lie at multiples of the size, and the result is a byte offset. "abbb" does occur at
  // offset 3 but not on a boundary. The 14 bytes sit in a zeroed capacity of 16, so "dd" with two
  // zeros would match if the search went past the length.
  const Case fixed_cases[] = {
      {"aaaa", 4, nullptr, 0},
      {"bbbb", 4, nullptr, 4},
      {"CCCC", 4, nullptr, 8},
      {"dd\0\0", 4, nullptr, -1},  // the piece is no element
      {"abbb", 4, nullptr, -1},    // no match across element boundaries
      {"bb", 2, nullptr, 4},
      {"dd", 2, nullptr, 12},
      {"cxxx", 4, CompareFirstByteCaseless, 8},
      {"aaaa", 0, nullptr, kStatusBadArgument},
      {"aaaa", -1, nullptr, kStatusBadArgument},
      {"aaaa", -3, nullptr, kStatusBadArgument},
  };
  for (const Case& c : fixed_cases) {
    EXPECT_EQ(BFFindElement(&fixed, c.element, c.size, c.compare), c.result)
        << c.element << "/" << c.size;
  }
  EXPECT_EQ(BFFindElement(&fixed, nullptr, 4, nullptr), kStatusBadArgument);

  Buf texts(0, 16);
  // Appended with its size because Put would build a string that ends at the first zero. The texts
  // start at 0, 4, 8 (the empty one), 9 and 15; the last ends with the buffer's length instead of
  // a zero.
  ASSERT_GE(BFAppend(&texts, "one\0two\0\0Three\0four", 19), 0);  // the last one unterminated
  const Case text_cases[] = {
      {"one", kBFTextElement, nullptr, 0},    {"two", kBFTextElement, nullptr, 4},
      {"", kBFTextElement, nullptr, 8},       {"Three", kBFTextElement, nullptr, 9},
      {"three", kBFTextElement, nullptr, -1}, {"three", kBFTextElement, CompareTextCaseless, 9},
      {"four", kBFTextElement, nullptr, 15},  {"fou", kBFTextElement, nullptr, -1},
      {"tw", kBFTextElement, nullptr, -1},
  };
  for (const Case& c : text_cases) {
    EXPECT_EQ(BFFindElement(&texts, c.element, c.size, c.compare), c.result) << c.element;
  }
}

// The terminating zero is not counted: "ab-42" is 5 bytes, so "!" lands at 5, and the 6 bytes of
// "[beef]" inserted at 2 make 12. An empty result still succeeds and returns the length.
TEST(Buffer, FormattedTextIsAppendedOrInsertedWithoutItsZero) {
  Buf b(0, 8);
  EXPECT_EQ(BFAppendFormat(&b, "%s-%d", "ab", 42), 0);
  EXPECT_EQ(BFAppendFormat(&b, "%c", '!'), 5);
  EXPECT_EQ(BFInsertFormat(&b, 2, "[%04x]", 0xbeefu), kStatusOk);
  EXPECT_EQ(Content(&b), "ab[beef]-42!");
  EXPECT_EQ(BFInsertFormat(&b, 99, "%d", 1), kStatusOutOfRange);
  EXPECT_EQ(BFAppendFormat(&b, nullptr), kStatusBadArgument);
  EXPECT_EQ(BFAppendFormat(&b, "%s", ""), 12);
  // A text longer than any small scratch area.
  const std::string long_text(1000, 'L');
  EXPECT_EQ(BFAppendFormat(&b, "<%s>", long_text.c_str()), 12);
  EXPECT_EQ(Content(&b), "ab[beef]-42!<" + long_text + ">");
  EXPECT_EQ(BFInsertFormat(&b, -1, "%s", long_text.c_str()), kStatusOk);
  EXPECT_EQ(BFLength(&b), 12 + 1002 + 1000);
}

TEST(Buffer, CopyTakesTheOtherBuffersContent) {
  Buf source(0, 16);
  Put(&source, "the content");
  struct Case {
    int32_t capacity, step;
    const char* before;
    int32_t capacity_after;
  };
  // The target keeps its own capacity if the 11 bytes fit, as with 64; otherwise it grows by its
  // own step, to 16 for step 8 and to 1024 for the default. The longer old text shows that no tail
  // of it is left.
  const Case cases[] = {
      {64, 16, "old bytes that are longer", 64},
      {4, 8, "old", 16},
      {0, 0, "", 1024},
  };
  for (const Case& c : cases) {
    Buf d(c.capacity, c.step);
    ASSERT_GE(BFAppend(&d, c.before, static_cast<int32_t>(std::strlen(c.before))), 0);
    EXPECT_EQ(BFCopy(&d, &source), kStatusOk);
    EXPECT_EQ(Content(&d), "the content");
    EXPECT_EQ(BFCapacity(&d), c.capacity_after);
  }
  EXPECT_EQ(BFCopy(&source, &source), kStatusOk);
  EXPECT_EQ(Content(&source), "the content");
  Buf none;
  EXPECT_EQ(BFCopy(&none, &source), kStatusBadArgument);
  EXPECT_EQ(BFCopy(&source, &none), kStatusBadArgument);
}

// A zeroed record has no block, and the calls must report that instead of using it. The unlock and
// the disposals at the end return no status to compare; getting past them is the check.
TEST(Buffer, WithoutABlockEveryOperationRefuses) {
  BFBuffer b{};
  char byte = 0;
  EXPECT_FALSE(BFIsValid(&b));
  EXPECT_FALSE(BFIsValid(nullptr));
  EXPECT_EQ(BFAppend(&b, "a", 1), kStatusBadArgument);
  EXPECT_EQ(BFInsert(&b, 0, "a", 1), kStatusBadArgument);
  EXPECT_EQ(BFAppendByte(&b, 'a', false), kStatusBadArgument);
  EXPECT_EQ(BFPadToMultiple(&b, 4), kStatusBadArgument);
  EXPECT_EQ(BFAppendFormat(&b, "%d", 1), kStatusBadArgument);
  EXPECT_EQ(BFInsertFormat(&b, 0, "%d", 1), kStatusBadArgument);
  EXPECT_EQ(BFCapacity(&b), kStatusBadArgument);
  EXPECT_EQ(BFLength(&b), kStatusBadArgument);
  EXPECT_EQ(BFSetLength(&b, 0), kStatusBadArgument);
  EXPECT_EQ(BFSetCapacity(&b, 8), kStatusBadArgument);
  EXPECT_EQ(BFSetStep(&b, 8), kStatusBadArgument);
  EXPECT_EQ(BFClear(&b), kStatusBadArgument);
  EXPECT_EQ(BFDelete(&b, 0, 1, true), kStatusBadArgument);
  EXPECT_EQ(BFWrite(&b, 0, "a", 1), kStatusBadArgument);
  EXPECT_EQ(BFRead(&b, 0, &byte, 1), kStatusBadArgument);
  EXPECT_EQ(BFFill(&b, 0, 'a', 1), kStatusBadArgument);
  EXPECT_EQ(BFFindElement(&b, "a", 1, nullptr), kStatusBadArgument);
  EXPECT_EQ(BFLock(&b, 0), nullptr);
  EXPECT_EQ(BFAppend(nullptr, "a", 1), kStatusBadArgument);
  EXPECT_EQ(BFLength(nullptr), kStatusBadArgument);
  BFUnlock(&b);
  BFDispose(&b);
  BFDispose(nullptr);
}

// The state of a buffer that a failed operation must leave alone.
struct Snapshot {
  // The handle is compared as well as the content, so a failed operation may not swap the block
  // for an equal one.
  MBHandle block;
  int32_t capacity, length;
  uint16_t step;
  size_t block_size;
  std::string bytes;
  // Catches a failure path that returns without releasing a lock it took.
  bool locked;
  bool operator==(const Snapshot&) const = default;
};

// Also called on a buffer without a block, where there is nothing to read. The lock state is noted
// before Content reads through the buffer.
Snapshot Take(BFBuffer* b) {
  Snapshot s{b->block, b->capacity,         b->length, b->step, MBGetSize(b->block),
             "",       MBIsLocked(b->block)};
  if (b->block != nullptr) s.bytes = Content(b);
  return s;
}

// Fails each allocation of each operation in turn until the operation runs without a fault; every
// failed run must report out of memory and leave the buffer as it was.
TEST(BufferFaults, EveryFailedAllocationLeavesTheBufferAsItWas) {
  const std::string long_text(700, 'T');
  struct Op {
    const char* name;
    std::function<void(BFBuffer*)> setup;  // builds the buffer (no fault armed)
    std::function<int32_t(BFBuffer*)> run;
  };
  // Length and capacity are both 8, so an operation that adds even one byte has to allocate.
  auto small = [](BFBuffer* b) {
    ASSERT_EQ(BFNew(b, 8, 8), kStatusOk);
    ASSERT_EQ(BFAppend(b, "abcdefgh", 8), 0);
  };
  auto none = [](BFBuffer* b) { *b = BFBuffer{}; };
  // Its 40 bytes exceed the 8 of the small buffer, which forces BFCopy to grow its target.
  Buf source(0, 16);
  Put(&source, std::string(40, 's'));
  const Op ops[] = {
      {"BFNew", none, [](BFBuffer* b) { return BFNew(b, 100, 0); }},
      {"BFAppend", small, [](BFBuffer* b) { return BFAppend(b, "ij", 2); }},
      {"BFAppend zeros", small, [](BFBuffer* b) { return BFAppend(b, nullptr, 100); }},
      {"BFInsert", small, [](BFBuffer* b) { return BFInsert(b, 3, "ij", 2); }},
      {"BFAppendByte", small, [](BFBuffer* b) { return BFAppendByte(b, 'z', true); }},
      {"BFPadToMultiple", small, [](BFBuffer* b) { return BFPadToMultiple(b, 12); }},
      {"BFSetCapacity", small, [](BFBuffer* b) { return BFSetCapacity(b, 4000); }},
      {"BFAppendFormat short", small, [](BFBuffer* b) { return BFAppendFormat(b, "%d", 12345); }},
      {"BFAppendFormat long", small,
       [&](BFBuffer* b) { return BFAppendFormat(b, "%s", long_text.c_str()); }},
      {"BFInsertFormat long", small,
       [&](BFBuffer* b) { return BFInsertFormat(b, 0, "%s", long_text.c_str()); }},
      {"BFCopy", small, [&](BFBuffer* b) { return BFCopy(b, &source); }},
  };
  for (const Op& op : ops) {
    // Each round starts from a fresh buffer and fails the next allocation. If an operation made
    // two, rounds 1 and 2 would fire and round 3 would run clear and end the loop.
    for (long nth = 1;; ++nth) {
      BFBuffer b{};
      op.setup(&b);
      const Snapshot before = Take(&b);
      // Armed after the setup and the first snapshot, so the count begins with the operation's own
      // allocations. The fired flag is read before disarming, and disarming comes before the
      // second snapshot and the disposal, which must run without a fault.
      OsFaultArmAlloc(nth, false);
      const int32_t result = op.run(&b);
      const bool fired = OsFaultAllocFired();
      OsFaultArmAlloc(0, false);
      if (fired) {
        EXPECT_EQ(result, kStatusOutOfMemory) << op.name << " failing allocation " << nth;
        EXPECT_TRUE(Take(&b) == before) << op.name << " failing allocation " << nth;
      } else {
        EXPECT_GE(result, 0) << op.name;
        // The clear run has to alter the snapshot; otherwise the equality asked of the failed runs
        // would prove nothing.
        EXPECT_FALSE(Take(&b) == before) << op.name << " changed nothing";
      }
      BFDispose(&b);
      if (!fired) break;
      // Bounds the loop: a tenth round that still fires ends the test.
      ASSERT_LT(nth, 10) << op.name;
    }
  }
}

}  // namespace
}  // namespace korva
