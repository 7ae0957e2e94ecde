// Locked lists and flush groups.
#include "storage/lockedlist.h"

#include <gtest/gtest.h>

#include <thread>
#include <vector>

#include "korva/status.h"
#include "storage/flushgroup.h"
#include "storage_fixture.h"

namespace korva {
namespace {

using storage_test::PathSpec;

// The link is part of the element, so an item must stay alive and at the same address while it is
// in a list, and it can be in only one list at a time. The initializers below rely on link coming
// before id.
struct Item {
  ListLink link;
  int id;
};

// Collects the ids from head to tail. Passing nullptr to ListNext asks for the first element, and
// a null result ends the walk, so an empty list gives an empty vector.
std::vector<int> Ids(LockedList* list) {
  std::vector<int> ids;
  for (ListLink* l = ListNext(list, nullptr); l != nullptr; l = ListNext(list, l)) {
    ids.push_back(ListElement<Item>(l)->id);
  }
  return ids;
}

TEST(LockedList, AppendPushRemovePopKeepHeadTailAndCount) {
  LockedList list;
  ListInit(&list, 7);
  EXPECT_EQ(list.kind, 7);
  Item items[4] = {{{nullptr}, 1}, {{nullptr}, 2}, {{nullptr}, 3}, {{nullptr}, 4}};
  ListPushFront(&list, &items[1].link);  // empty list: becomes the tail too
  EXPECT_EQ(list.tail, &items[1].link);
  ListAppend(&list, &items[2].link);
  ListPushFront(&list, &items[0].link);
  ListAppend(&list, &items[3].link);
  EXPECT_EQ(Ids(&list), (std::vector<int>{1, 2, 3, 4}));
  EXPECT_EQ(list.count, 4);

  EXPECT_EQ(ListRemove(&list, &items[3].link), kStatusOk);  // the tail
  EXPECT_EQ(list.tail, &items[2].link);
  EXPECT_EQ(ListRemove(&list, &items[1].link), kStatusOk);  // the middle
  // Removing an element that is no longer in the list reports kStatusNotFound and must leave the
  // count alone, which is why it is still 2 below.
  EXPECT_EQ(ListRemove(&list, &items[1].link), kStatusNotFound);
  EXPECT_EQ(Ids(&list), (std::vector<int>{1, 3}));
  EXPECT_EQ(list.count, 2);

  EXPECT_EQ(ListPopFront(&list), &items[0].link);
  EXPECT_EQ(ListHead(&list), &items[2].link);
  // This takes the last element, so the tail has to be cleared along with the head. A stale tail
  // would make the next append link onto an element that has already left.
  EXPECT_EQ(ListPopFront(&list), &items[2].link);
  EXPECT_EQ(ListPopFront(&list), nullptr);
  EXPECT_EQ(list.head, nullptr);
  EXPECT_EQ(list.tail, nullptr);
  EXPECT_EQ(list.count, 0);
  // A removed element can join again, at the end.
  ListAppend(&list, &items[3].link);
  ListAppend(&list, &items[1].link);
  EXPECT_EQ(Ids(&list), (std::vector<int>{4, 2}));
}

// The call returns the first element moved, and the elements keep their order. The source must end
// with head, tail and count all reset, so that it can be used again as an empty list.
TEST(LockedList, TakeAllMovesEveryElementAndEmptiesTheSource) {
  LockedList source;
  LockedList target;
  ListInit(&source, 3);
  ListInit(&target, 9);
  Item items[2] = {{{nullptr}, 1}, {{nullptr}, 2}};
  ListAppend(&source, &items[0].link);
  ListAppend(&source, &items[1].link);
  EXPECT_EQ(ListTakeAll(&target, &source), &items[0].link);
  EXPECT_EQ(Ids(&target), (std::vector<int>{1, 2}));
  EXPECT_EQ(target.count, 2);
  EXPECT_EQ(source.head, nullptr);
  EXPECT_EQ(source.tail, nullptr);
  EXPECT_EQ(source.count, 0);
}

TEST(LockedList, ThreadsAppendingAndRemovingLoseNothing) {
  LockedList list;
  ListInit(&list, 1);
  constexpr int kPerThread = 2000;
  // Sized once and never grown, because a reallocation would move links that are already in the
  // list. Thread t uses only slots t * 2000 to t * 2000 + 1999, so the list is the only thing the
  // threads share.
  std::vector<Item> items(4 * kPerThread);
  std::vector<std::thread> threads;
  for (int t = 0; t < 4; ++t) {
    // t is captured by value because the loop changes it while the threads run.
    threads.emplace_back([&, t] {
      for (int i = 0; i < kPerThread; ++i) {
        Item& item = items[t * kPerThread + i];
        ListAppend(&list, &item.link);
        // Each thread takes out its odd items again, 1000 of 2000, so four threads leave 4000
        // elements.
        if (i % 2 == 1) ListRemove(&list, &item.link);
      }
    });
  }
  // The joins must come before the checks, which read count and follow the next pointers directly.
  // Comparing the walk with the count catches a lost link as well as a lost update.
  for (std::thread& t : threads) t.join();
  EXPECT_EQ(list.count, 4 * kPerThread / 2);
  int walked = 0;
  for (ListLink* l = ListHead(&list); l != nullptr; l = l->next) ++walked;
  EXPECT_EQ(walked, 4 * kPerThread / 2);
}

class FlushGroupTest : public storage_test::EngineTest {};

TEST_F(FlushGroupTest, RemembersEachFileOnceAndFlushesInOrderAtTheOutermostEnd) {
  storage_test::FaultyFiles faults;
  BlockFile files[3] = {};
  for (int i = 0; i < 3; ++i) {
    std::string path = dir_.Native("f" + std::to_string(i));
    ASSERT_EQ(BlockFileCreate(PathSpec(path), 0, 0), kStatusOk);
    ASSERT_EQ(BlockFileOpen(&files[i], PathSpec(path)), kStatusOk);
  }
  FlushGroup group;
  ASSERT_EQ(GroupInit(&group), kStatusOk);
  // Outside a group a request flushes at once.
  EXPECT_EQ(GroupFlush(&group, &files[0]), kStatusOk);
  EXPECT_EQ(faults->flushes, 1);

  // The flush above left the counter at 1; it has to start again from zero for the checks inside
  // the group to hold.
  faults.Rearm();
  GroupBegin(&group);
  GroupBegin(&group);
  EXPECT_EQ(GroupFlush(&group, &files[2]), kStatusOk);
  EXPECT_EQ(GroupFlush(&group, &files[0]), kStatusOk);
  // A repeated request neither adds a second entry nor moves the first, so files[2] is still
  // flushed once and ahead of files[0].
  EXPECT_EQ(GroupFlush(&group, &files[2]), kStatusOk);
  EXPECT_EQ(GroupEnd(&group), kStatusOk);  // inner end: nothing yet
  EXPECT_EQ(faults->flushes, 0);
  EXPECT_EQ(GroupEnd(&group), kStatusOk);
  EXPECT_EQ(faults->flushed, (std::vector<const BlockFile*>{&files[2], &files[0]}));
  // Unbalanced end.
  EXPECT_EQ(GroupEnd(&group), kStatusBadArgument);
  // The group is released before the files are closed, as it works with pointers to them.
  GroupRelease(&group);
  for (BlockFile& f : files) BlockFileClose(&f);
}

// A group remembers up to eight files. One more does not fail or push out an earlier entry: it is
// flushed on the spot while the other eight keep waiting for the end.
TEST_F(FlushGroupTest, ANinthFileIsFlushedAtOnce) {
  storage_test::FaultyFiles faults;
  BlockFile files[9] = {};
  for (int i = 0; i < 9; ++i) {
    std::string path = dir_.Native("f" + std::to_string(i));
    ASSERT_EQ(BlockFileCreate(PathSpec(path), 0, 0), kStatusOk);
    ASSERT_EQ(BlockFileOpen(&files[i], PathSpec(path)), kStatusOk);
  }
  FlushGroup group;
  ASSERT_EQ(GroupInit(&group), kStatusOk);
  GroupBegin(&group);
  for (int i = 0; i < 8; ++i) EXPECT_EQ(GroupFlush(&group, &files[i]), kStatusOk);
  EXPECT_EQ(faults->flushes, 0);
  EXPECT_EQ(GroupFlush(&group, &files[8]), kStatusOk);
  EXPECT_EQ(faults->flushed, (std::vector<const BlockFile*>{&files[8]}));
  // A remembered file asked again stays remembered, though the list is full.
  EXPECT_EQ(GroupFlush(&group, &files[3]), kStatusOk);
  EXPECT_EQ(faults->flushes, 1);
  // A forgotten file is dropped from the group, so the end must skip files[5] and still flush the
  // others in order.
  GroupForget(&group, &files[5]);
  EXPECT_EQ(GroupEnd(&group), kStatusOk);
  // files[8] leads because it was flushed while the group was open. Then come 0, 1, 2, 3, 4, 6 and
  // 7, with files[3] once in its first place despite the second request.
  std::vector<const BlockFile*> want = {&files[8]};
  for (int i = 0; i < 8; ++i) {
    if (i != 5) want.push_back(&files[i]);
  }
  EXPECT_EQ(faults->flushed, want);
  GroupRelease(&group);
  for (BlockFile& f : files) BlockFileClose(&f);
}

}  // namespace
}  // namespace korva
