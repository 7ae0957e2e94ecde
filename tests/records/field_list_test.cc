/*
 * Runs the field iterator over small hand-made field tables and checks the paths it lists. Walk
 * builds a dictionary block from a table, formats each path as text, and disposes of the iterator
 * before it frees the block, because the iterator's lock on the block is released by the dispose.
 * The listed texts are also sent back through parseFieldPath and findField, to show that listing
 * and lookup agree.
 */
#include "records/field_list.h"

#include <gtest/gtest.h>

#include <set>
#include <string>
#include <vector>

#include "dictionary/archive.h"
#include "platform/platform.h"
#include "records/field_access.h"
#include "records/field_table_fixture.h"
#include "testing/os_seam.h"

namespace korva {
namespace {

using namespace testing_tables;
using Texts = std::vector<std::string>;

// Every path the iterator yields over `table`, as text.
Texts Walk(const Table& table) {
  const std::vector<uint8_t> bytes = ArchiveBytes(table);
  MBHandle block = nullptr;
  EXPECT_EQ(NewArchiveDictionary(bytes.data(), bytes.size(), &block), 0);
  Texts texts;
  FieldIterator* it = FieldIteratorCreate(block);
  EXPECT_NE(it, nullptr);
  FieldPath item;
  while (it != nullptr && FieldIteratorNext(it, &item) == 0) {
    char text[kFieldPathTextSize];
    formatFieldPath(&item, text, sizeof text);
    texts.push_back(text);
    if (texts.size() > 10000) break;  // a walk that does not end
  }
  if (it != nullptr) {
    // Asking again after the end must give the end again, not restart or read on.
    EXPECT_EQ(FieldIteratorNext(it, &item), kFieldIteratorEnd);
  }
  FieldIteratorDispose(it);
  EXPECT_FALSE(MBIsLocked(block)) << "dispose unlocks the field table";
  FreeArchiveDictionary(block);
  return texts;
}

TEST(FieldIterator, ListsEveryElementInDescriptorOrder) {
  struct Case {
    const char* what;
    Table table;
    Texts expected;
  };
  // A group's first number is how many of the following descriptors are its members, its last how
  // often it repeats. Group("GGGG", 2, 6, 0, 2) owns XXXX and YYYY and has two elements of 6
  // bytes. Groups give no path of their own, and a group with a count of 1 or 0 is written without
  // an index.
  const Case cases[] = {
      {"single and array fields",
       MakeTable(20, {Field("AAAA", 0, 4, 0), Field("BBBB", 3, 4, 4, 3), Field("CCCC", 0, 4, 16)}),
       {"AAAA", "BBBB[1]", "BBBB[2]", "BBBB[3]", "CCCC"}},
      {"a repeated group, member after member, then a plain field",
       MakeTable(30, {Group("GGGG", 2, 6, 0, 2), Field("XXXX", 3, 2, 0), Field("YYYY", 0, 2, 2, 2),
                      Field("ZZZZ", 0, 4, 12)}),
       {"GGGG[1].XXXX", "GGGG[2].XXXX", "GGGG[1].YYYY[1]", "GGGG[1].YYYY[2]", "GGGG[2].YYYY[1]",
        "GGGG[2].YYYY[2]", "ZZZZ"}},
      {"groups of one element and of none, and the fields after them",
       MakeTable(40, {Group("SSSS", 2, 6, 0, 1), Field("MMMM", 3, 2, 0), Field("NNNN", 0, 2, 2, 2),
                      Field("TTTT", 0, 4, 6), Group("OOOO", 1, 2, 10, 0), Field("PPPP", 0, 2, 10),
                      Field("QQQQ", 0, 2, 12)}),
       {"SSSS.MMMM", "SSSS.NNNN[1]", "SSSS.NNNN[2]", "TTTT", "OOOO.PPPP", "QQQQ"}},
      {"two repeated groups in a row",
       MakeTable(40, {Group("G1G1", 1, 2, 0, 2), Field("A1A1", 0, 2, 0), Group("G2G2", 1, 2, 4, 3),
                      Field("B2B2", 0, 2, 4)}),
       {"G1G1[1].A1A1", "G1G1[2].A1A1", "G2G2[1].B2B2", "G2G2[2].B2B2", "G2G2[3].B2B2"}},
      {"no descriptors", MakeTable(0, {}), {}},
      {"groups only", MakeTable(8, {Group("GGGG", 0, 4, 0, 2), Group("HHHH", 0, 4, 0, 1)}), {}},
  };
  for (const Case& c : cases) EXPECT_EQ(Walk(c.table), c.expected) << c.what;
}

TEST(FieldIterator, EveryListedPathResolvesToItsOwnElement) {
  // Each path of the list, given back to the field lookup, lands on a distinct element, and all
  // elements of all fields are listed.
  const Table table =
      MakeTable(80, {Field("HEAD", 0, 4, 0), Group("REPG", 3, 10, 4, 3), Field("RONE", 3, 2, 4),
                     Field("RARR", 0, 2, 6, 3), Field("RTWO", 5, 2, 12), Field("MIDL", 3, 4, 34, 2),
                     Group("ONCE", 2, 6, 42, 1), Field("OONE", 0, 2, 42),
                     Field("OARR", 3, 2, 44, 2), Field("TAIL", 0, 6, 48)});
  const Texts texts = Walk(table);
  // HEAD 1, REPG 3 * (1 + 3 + 1) = 15, MIDL 2, ONCE 1 + 2 = 3 and TAIL 1 make 22 paths.
  const size_t elements = 1 + 3 * (1 + 3 + 1) + 2 + (1 + 2) + 1;
  ASSERT_EQ(texts.size(), elements);
  std::vector<uint8_t> record(80);
  // Addresses stand for elements: a second path landing on a known address makes the insert fail.
  std::set<uint8_t*> seen;
  for (const std::string& text : texts) {
    FieldPath path;
    ASSERT_EQ(parseFieldPath(text.c_str(), &path), 0) << text;
    DataPointer dp;
    ASSERT_EQ(findField(table.View(), record.data(), path, &dp), 0) << text;
    // A path that stopped at a group would carry this bit.
    EXPECT_EQ(dp.type & kFieldGroupBit, 0) << text;
    EXPECT_TRUE(seen.insert(static_cast<uint8_t*>(dp.address)).second) << text << " twice";
  }
}

TEST(FieldIterator, CreationWithoutMemoryLeavesTheBlockAlone) {
  const std::vector<uint8_t> bytes = ArchiveBytes(MakeTable(4, {Field("AAAA", 0, 4, 0)}));
  MBHandle block = nullptr;
  ASSERT_EQ(NewArchiveDictionary(bytes.data(), bytes.size(), &block), 0);
  // Armed only after the block exists, so the failure hits the iterator's creation. A lock left
  // behind here would have no iterator to release it.
  OsFaultArmAlloc(1, false);
  EXPECT_EQ(FieldIteratorCreate(block), nullptr);
  OsFaultArmAlloc(0, false);
  EXPECT_FALSE(MBIsLocked(block));
  FreeArchiveDictionary(block);
}

}  // namespace
}  // namespace korva
