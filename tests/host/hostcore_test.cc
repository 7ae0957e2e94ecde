/*
 * Drives HostCore against a toy plug-in and checks both sides of each call: what the plug-in gets
 * from the host's callback, and what the caller finds in its arguments afterwards. The fixture
 * attaches and initialises the plug-in, then a test calls it by raw selector or by command name
 * and looks at the result, the fault lines and the changed values. Selectors from 100 up exercise
 * single callback operations, while the named commands go through the catalogue. After every
 * fixture test the host must hold no texts or arrays. The last tests need no plug-in and cover the
 * callback outside a call, loading failures and path handling.
 */
#include "host/hostcore.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "host/host_text.h"

// Entry point of the copy linked into the test. C linkage and the calling convention must agree
// with its definition, or the linked variant would not link or would be called wrongly.
extern "C" void KORVA_STDCALL FourDPackex(int32_t selector, void* block, void* data,
                                          int32_t* result);

namespace korva::host {
namespace {

// The toy plug-in is driven both ways a host can reach a plug-in: loaded from its library, and
// linked into the test.
enum class Reach { kLoaded, kLinked };

// Keeps the order given; each item ends at its first null unit, so a text with an embedded null
// can't be built this way.
std::vector<std::u16string> Texts(std::initializer_list<const char16_t*> items) {
  std::vector<std::u16string> out;
  for (const char16_t* item : items) out.emplace_back(item);
  return out;
}

// The first item becomes element zero, which the count leaves out: four items give an array of
// count 3. Pass at least one item.
Value TextArrayOf(std::initializer_list<const char16_t*> elements) {
  Value v = Value::TextArray(0);
  v.texts = Texts(elements);
  return v;
}

// Counts like TextArrayOf: {0, 5} is element zero plus one element, so its count is 1.
Value LongArrayOf(std::vector<int32_t> elements) {
  Value v = Value::LongArray(0);
  v.longs = std::move(elements);
  return v;
}

// Runs each TEST_P body twice, once per Reach, so a difference between the loaded and the linked
// plug-in shows up as one failing variant.
class HostCoreTest : public ::testing::TestWithParam<Reach> {
 protected:
  // The plug-in has to be attached before Initialise, since a host without one gets no answer. A
  // failed ASSERT here keeps the test body from running.
  void SetUp() override {
    if (GetParam() == Reach::kLoaded) {
      std::string error;
      ASSERT_TRUE(host_.Load(KORVA_TOY_PLUGIN, &error)) << error;
    } else {
      host_.Attach(&FourDPackex);
    }
    InitOutcome init = host_.Initialise();
    ASSERT_TRUE(init.answered());
    ASSERT_TRUE(init.faults.empty());
  }
  void TearDown() override {
    // Whatever a call did, the host holds nothing between calls.
    EXPECT_EQ(host_.live_texts(), 0u);
    EXPECT_EQ(host_.live_arrays(), 0u);
  }

  // The toy selectors, 100 to 116, lie beyond the catalogue's 24 commands, so they can't be called
  // by name. The arguments are updated in place.
  CallOutcome Run(int32_t selector, std::vector<Value>& args) {
    return host_.CallSelector(selector, args);
  }

  // The folder has a blank and no closing separator, so HostFolderEndsWithASeparator can tell
  // whether the host adds one.
  HostCore host_{"/tmp/korva host/app"};
};

INSTANTIATE_TEST_SUITE_P(Reach, HostCoreTest, ::testing::Values(Reach::kLoaded, Reach::kLinked),
                         [](const auto& info) {
                           // Makes the variants readable in the output instead of numbering them 0
                           // and 1.
                           return info.param == Reach::kLoaded ? "Loaded" : "Linked";
                         });

TEST_P(HostCoreTest, InitialisationBlockCarriesTheCallbackAndGetsTheAnswer) {
  struct Case {
    int32_t selector;
    uintptr_t answer;
  };
  // Both initialisation selectors must get the same answer; 0 and -2 leave the answer at 0, and
  // that is not reported as a fault.
  for (Case c : {Case{KORVA_SELECTOR_INIT, 0x660}, Case{KORVA_SELECTOR_INIT_ALT, 0x660}, Case{0, 0},
                 Case{-2, 0}}) {
    InitOutcome init = host_.Initialise(c.selector);
    EXPECT_EQ(init.answer, c.answer) << c.selector;
    EXPECT_TRUE(init.faults.empty()) << c.selector;
  }
  // After re-initialising, the callback still answers.
  std::vector<Value> args = {Value::Text(u"abc"), Value::Text(u"old")};
  EXPECT_EQ(Run(100, args).result, kHostOk);
  EXPECT_EQ(args[1].text, u"abc");
}

TEST_P(HostCoreTest, ReplaceTextCopiesAnyUnits) {
  // Covers the empty text, units above Latin-1, a surrogate pair, which counts as two units, and a
  // text of 10000 units.
  const std::u16string cases[] = {u"", u"abc", u"\u00e8\u20ac", u"\U0001F600 smile",
                                  std::u16string(10000, u'x')};
  for (const std::u16string& source : cases) {
    std::vector<Value> args = {Value::Text(source), Value::Text(u"old")};
    CallOutcome outcome = Run(100, args);
    EXPECT_EQ(outcome.result, kHostOk);
    EXPECT_TRUE(outcome.ok()) << outcome.faults.size();
    EXPECT_EQ(args[1].text, source);
    // The source is an in parameter and must come back untouched.
    EXPECT_EQ(args[0].text, source);
  }
}

TEST_P(HostCoreTest, ReplaceTextWithoutUnits) {
  // Units NULL to copy are refused and the target keeps its text.
  std::vector<Value> args = {Value::NoText(), Value::Text(u"old")};
  EXPECT_EQ(Run(100, args).result, kHostErrorBadText);
  EXPECT_EQ(args[1].text, u"old");
  // A target without units receives them.
  args = {Value::Text(u"new"), Value::NoText()};
  CallOutcome outcome = Run(100, args);
  EXPECT_EQ(outcome.result, kHostOk);
  EXPECT_TRUE(outcome.ok());
  // Having no units is a state of its own, separate from the empty text, so the flag must be
  // cleared once units arrive.
  EXPECT_FALSE(args[1].no_units);
  EXPECT_EQ(args[1].text, u"new");
  // Replacing a text by its own units keeps it.
  args = {Value::Text(u"same")};
  // Source and target are the same storage here: a host that freed the target before copying would
  // read freed memory.
  EXPECT_EQ(Run(114, args).result, kHostOk);
  EXPECT_EQ(args[0].text, u"same");
}

TEST_P(HostCoreTest, ResizeKeepsElementZeroAndDisposesOfTheRest) {
  struct Case {
    bool text;
    int32_t to;
    int16_t error;
    int32_t count;  // afterwards
  };
  // Every case starts with count 3, that is elements 0 to 3. Growing to 5 adds blank elements 4
  // and 5, shrinking to 0 still leaves element zero, and a refused size leaves the count at 3.
  const Case cases[] = {
      {true, 5, kHostOk, 5},
      {true, 1, kHostOk, 1},
      {true, 0, kHostOk, 0},
      {false, 4, kHostOk, 4},
      {false, 0, kHostOk, 0},
      {true, -1, kHostErrorBadCount, 3},
      {false, -7, kHostErrorBadCount, 3},
      {false, kHostMaxArrayCount + 1, kHostErrorNoMemory, 3},
  };
  for (const Case& c : cases) {
    Value array =
        c.text ? TextArrayOf({u"t0", u"t1", u"t2", u"t3"}) : LongArrayOf({10, 11, 12, 13});
    // A resize must leave the current element alone, even when the new count is below it:
    // shrinking to 0 still expects 2.
    array.current = 2;
    std::vector<Value> args = {array, Value::Long(c.to)};
    CallOutcome outcome = Run(101, args);
    SCOPED_TRACE(std::to_string(c.to));
    EXPECT_EQ(outcome.result, c.error);
    EXPECT_TRUE(outcome.ok());
    const Value& after = args[0];
    // Fatal, because the loop below indexes up to the expected count.
    ASSERT_EQ(after.count(), c.count);
    EXPECT_EQ(after.current, 2);
    // Runs to the count inclusive, as an array holds count + 1 elements.
    for (int32_t i = 0; i <= c.count; ++i) {
      if (c.text) {
        // Old elements keep their digit, so element 3 is "t3"; anything above 3 is new and must be
        // empty, or 0 for longs.
        std::u16string expected = i <= 3 ? u"t" + std::u16string(1, u'0' + i) : u"";
        EXPECT_EQ(after.texts[i], expected) << i;
      } else {
        EXPECT_EQ(after.longs[i], i <= 3 ? 10 + i : 0) << i;
      }
    }
  }
}

TEST_P(HostCoreTest, ElementWritesOutsideZeroToCountAreIgnored) {
  struct Case {
    int32_t index;
    int16_t error;
  };
  // The arrays have count 3, so 3 is the last valid index and 4 the first refused one.
  const Case cases[] = {{-1, kHostErrorBadIndex},
                        {0, kHostOk},
                        {1, kHostOk},
                        {3, kHostOk},
                        {4, kHostErrorBadIndex},
                        {INT32_MIN, kHostErrorBadIndex}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.index);
    std::vector<Value> texts = {TextArrayOf({u"a", u"b", u"c", u"d"}), Value::Long(c.index),
                                Value::Text(u"new")};
    CallOutcome outcome = Run(102, texts);
    EXPECT_EQ(outcome.result, c.error);
    EXPECT_TRUE(outcome.ok());  // a refused text went back to the plug-in, which freed it
    std::vector<Value> longs = {LongArrayOf({1, 2, 3, 4}), Value::Long(c.index), Value::Long(99)};
    EXPECT_EQ(Run(103, longs).result, c.error);
    for (int32_t i = 0; i <= 3; ++i) {
      // Checks all four elements, not just the target: for index 3 only the last changes, to "new"
      // or 99, and for a refused index none does.
      const bool written = c.error == kHostOk && i == c.index;
      EXPECT_EQ(texts[0].texts[i], written ? u"new" : std::u16string(1, u"abcd"[i]));
      EXPECT_EQ(longs[0].longs[i], written ? 99 : i + 1);
    }
  }
}

// Writes to the wrong kind leave the array as it was. Reads clear their outputs, which is why
// these start as "old" and -1: an untouched output would show.
TEST_P(HostCoreTest, ElementOperationsOnTheOtherKindOfArray) {
  std::vector<Value> args = {LongArrayOf({0, 5}), Value::Long(1), Value::Text(u"t")};
  CallOutcome outcome = Run(102, args);
  EXPECT_EQ(outcome.result, kHostErrorWrongKind);
  EXPECT_TRUE(outcome.ok());
  EXPECT_EQ(args[0].longs, (std::vector<int32_t>{0, 5}));

  args = {TextArrayOf({u"", u"x"}), Value::Long(1), Value::Long(9)};
  EXPECT_EQ(Run(103, args).result, kHostErrorWrongKind);
  EXPECT_EQ(args[0].texts, Texts({u"", u"x"}));

  args = {LongArrayOf({0, 5}), Value::Long(1), Value::Text(u"old"), Value::Long(-1)};
  EXPECT_EQ(Run(104, args).result, kHostErrorWrongKind);
  EXPECT_EQ(args[2].text, u"");
  EXPECT_EQ(args[3].number, 0);

  args = {TextArrayOf({u"", u"x"}), Value::Long(1), Value::Long(-1)};
  EXPECT_EQ(Run(105, args).result, kHostErrorWrongKind);
  EXPECT_EQ(args[2].number, 0);
}

TEST_P(HostCoreTest, ElementReads) {
  struct Case {
    int32_t index;
    int16_t error;
    const char16_t* text;
    int32_t value;
  };
  // Element 1 is empty, so its text and length look just like those of the refused index 3; only
  // the error word tells them apart.
  const Case cases[] = {{0, kHostOk, u"zero", 70},
                        {1, kHostOk, u"", 71},
                        {2, kHostOk, u"\u20ac two", 72},
                        {3, kHostErrorBadIndex, u"", 0},
                        {-1, kHostErrorBadIndex, u"", 0}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.index);
    std::vector<Value> args = {TextArrayOf({u"zero", u"", u"\u20ac two"}), Value::Long(c.index),
                               Value::Text(u"old"), Value::Long(-1)};
    EXPECT_EQ(Run(104, args).result, c.error);
    EXPECT_EQ(args[2].text, c.text);
    // The length counts UTF-16 units: the euro sign, a blank and "two" make 5.
    EXPECT_EQ(args[3].number, static_cast<int32_t>(std::u16string(c.text).size()));
    args = {LongArrayOf({70, 71, 72}), Value::Long(c.index), Value::Long(-1)};
    EXPECT_EQ(Run(105, args).result, c.error);
    EXPECT_EQ(args[2].number, c.value);
  }
}

TEST_P(HostCoreTest, FillingAnArrayTheWayThePluginDoes) {
  std::vector<Value> args = {TextArrayOf({u"old0", u"old1"}), Value::Long(3)};
  CallOutcome outcome = Run(113, args);
  // The result is a number of refusals here, not an error word.
  EXPECT_EQ(outcome.result, 2);  // elements -1 and 4 refused
  EXPECT_TRUE(outcome.ok());
  EXPECT_EQ(args[0].texts, Texts({u"e0", u"e1", u"e2", u"e3"}));
}

TEST_P(HostCoreTest, HostFolderEndsWithASeparator) {
  std::vector<Value> args = {Value::Text(u"")};
  CallOutcome outcome = Run(106, args);
  EXPECT_EQ(outcome.result, kHostOk);
  EXPECT_TRUE(outcome.ok());
  // Computed with WithSeparator rather than spelled out, because the separator depends on the
  // platform.
  EXPECT_EQ(args[0].text, FromUtf8(WithSeparator("/tmp/korva host/app")));
  EXPECT_EQ(args[0].text.back(), FromUtf8(host_.folder()).back());
}

TEST_P(HostCoreTest, RefusedOperationsAnswerTheirErrorWord) {
  struct Case {
    int32_t selector;
    int16_t error;
  };
  for (Case c : {Case{109, kHostErrorUnknownOperation}, Case{110, kHostErrorBadText},
                 Case{111, kHostErrorBadText}}) {
    std::vector<Value> args;
    // Only selector 110 works on a parameter; the other two are called without arguments.
    if (c.selector == 110) args.push_back(Value::Text(u"mine"));
    CallOutcome outcome = Run(c.selector, args);
    EXPECT_EQ(outcome.result, c.error) << c.selector;
    EXPECT_TRUE(outcome.ok()) << c.selector;
    if (c.selector == 110) {
      EXPECT_EQ(args[0].text, u"mine");
    }
  }
  // Selector 112 needs an array and an index, so it stands apart from the loop. The refused write
  // must leave element 1 as "a".
  std::vector<Value> args = {TextArrayOf({u"", u"a"}), Value::Long(1)};
  EXPECT_EQ(Run(112, args).result, kHostErrorBadText);
  EXPECT_EQ(args[0].texts, Texts({u"", u"a"}));
}

// A plug-in that breaks the rules must not leave storage behind in the host: each breach gives its
// fault lines, and what was left over is reclaimed before the call returns.
TEST_P(HostCoreTest, BreachesAreReportedAndReclaimed) {
  struct Case {
    int32_t selector;
    std::vector<Value> args;
    std::vector<std::string> faults;  // a piece of each expected fault line, in order
  };
  const Case cases[] = {
      {107, {}, {"kept 1 host text"}},
      {108,
       {TextArrayOf({u"", u"a"}), Value::Long(5)},
       {"array parameter 1 was not written back", "1 array storage left without a parameter"}},
      {115, {Value::Text(u"abc")}, {"parameter 1 says 999 units but holds 3"}},
      {116,
       {Value::Text(u"abc")},
       {"parameter 1 holds units the host did not give it", "kept 1 host text",
        "1 host text of the variables lost"}},
  };
  for (const Case& c : cases) {
    std::vector<Value> args = c.args;
    CallOutcome outcome = Run(c.selector, args);
    // Fatal, because the loop indexes the actual faults by the expected ones; it also catches
    // extra lines.
    ASSERT_EQ(outcome.faults.size(), c.faults.size()) << c.selector;
    for (size_t i = 0; i < c.faults.size(); ++i) {
      EXPECT_NE(outcome.faults[i].find(c.faults[i]), std::string::npos) << outcome.faults[i];
    }
    // Checked after each case, since TearDown would only see the state after the last one.
    EXPECT_EQ(host_.live_texts(), 0u);
    EXPECT_EQ(host_.live_arrays(), 0u);
  }
}

TEST_P(HostCoreTest, FailOperationFailsTheNthCallbackOfThatOperation) {
  // Without a third argument the first matching callback fails. The failure is used up by that, so
  // the second run below succeeds.
  host_.FailOperation(KORVA_OP_RESIZE_ARRAY, -108);
  std::vector<Value> args = {TextArrayOf({u"", u"a"}), Value::Long(4)};
  EXPECT_EQ(Run(101, args).result, -108);
  EXPECT_EQ(args[0].count(), 1);
  EXPECT_EQ(Run(101, args).result, kHostOk);  // one failure only
  EXPECT_EQ(args[0].count(), 4);

  // CmdListServers resizes its four arrays in order: the third resize fails, so the third
  // array stays as it came and the writes into it fall outside.
  host_.FailOperation(KORVA_OP_RESIZE_ARRAY, -50, 3);
  std::vector<Value> servers = {Value::TextArray(0), Value::LongArray(0), Value::LongArray(0),
                                Value::LongArray(0)};
  CallOutcome outcome = host_.Call("CmdListServers", servers);
  EXPECT_TRUE(outcome.ok());
  // Two servers are reported although one array could not grow; the plug-in goes on after the
  // failed resize.
  EXPECT_EQ(outcome.result, 2);
  EXPECT_EQ(servers[0].texts, Texts({u"", u"s1", u"s2"}));
  EXPECT_EQ(servers[1].longs, (std::vector<int32_t>{0, 1, 2}));
  EXPECT_EQ(servers[2].count(), 0);
  EXPECT_EQ(servers[3].longs, (std::vector<int32_t>{0, 1000, 2000}));
  int resizes = 0;
  // The failed resize is logged too. The two runs of selector 101 also resized, so a total of 4
  // shows that the log holds the last call only.
  for (int32_t op : host_.operation_log()) resizes += op == KORVA_OP_RESIZE_ARRAY;
  EXPECT_EQ(resizes, 4);

  // Disarmed, nothing fails.
  host_.FailOperation(KORVA_OP_RESIZE_ARRAY, -50, 1);
  // An error of 0 with a count of 0 takes back the failure armed on the line before.
  host_.FailOperation(KORVA_OP_RESIZE_ARRAY, 0, 0);
  EXPECT_EQ(Run(101, args).result, kHostOk);
}

TEST_P(HostCoreTest, CommandsByName) {
  // A procedure leaves the result location as it was.
  std::vector<Value> args = {Value::Long(5), Value::Text(u"")};
  // The third argument is what the result location holds before the call. CmdAddressToText is
  // declared without a result, so 4321 must survive.
  CallOutcome outcome = host_.Call("CmdAddressToText", args, 4321);
  EXPECT_TRUE(outcome.ok());
  EXPECT_EQ(outcome.result, 4321);
  EXPECT_EQ(args[1].text, u"#5");

  args = {};
  EXPECT_EQ(host_.Call("CmdGetVersion", args).result, 777);

  // The detail texts are read element by element; those beyond the array read as empty.
  args = {Value::Long(1),
          Value::Utf8("DBSK"),
          Value::Long(0),
          Value::Text(u"00"),
          TextArrayOf({u"zz", u"ab", u"cde", u"f"}),
          Value::Long(6)};
  // The count passed is 6 while the array's own count is 3, so elements 4 to 6 are read past its
  // end without causing a fault.
  outcome = host_.Call("CmdWriteMasterDetail", args);
  EXPECT_TRUE(outcome.ok());
  EXPECT_EQ(outcome.result, 6);

  args = {Value::Text(u"ab,c"), TextArrayOf({u"keep"}), LongArrayOf({7})};
  outcome = host_.Call("CmdListFields", args);
  EXPECT_TRUE(outcome.ok());
  EXPECT_EQ(outcome.result, 2);
  // Element zero keeps what the caller had, "keep" here and 7 below; the fields found start at
  // element 1.
  EXPECT_EQ(args[1].texts, Texts({u"keep", u"ab", u"c"}));
  EXPECT_EQ(args[2].longs, (std::vector<int32_t>{7, 2, 1}));
}

TEST_P(HostCoreTest, ACommandChangingItsInParameterIsAFault) {
  std::vector<Value> args = {Value::Long(1), Value::Utf8("DBSK"), Value::Long(41)};
  CallOutcome outcome = host_.Call("CmdConfirmDocument", args);
  ASSERT_EQ(outcome.faults.size(), 1u);
  // Fault lines number parameters from 1, so parameter 3 is args[2]. The changed value still
  // reaches the caller: 41 comes back as 42.
  EXPECT_EQ(outcome.faults[0], "CmdConfirmDocument changed its in parameter 3 (document)");
  EXPECT_EQ(args[2].number, 42);
}

// The check goes by value, not by storage: replacing a text by an equal one passes, while
// overwriting one unit in place is a fault. The last text argument picks what the toy
// CmdDeleteRecord does, and the option picks it for CmdWriteMasterDetail.
TEST_P(HostCoreTest, InParametersAreComparedWithWhatTheCallerGave) {
  struct Case {
    const char* name;
    std::vector<Value> args;
    std::vector<std::string> faults;  // exactly, in order
    size_t changed;                   // the argument to look at afterwards
    Value after;                      // what it holds then
  };
  // Option 1 overwrites detail element 1, 2 moves the current element, 3 shrinks the array to
  // count 1, and 4 leaves the details alone.
  auto master = [](int32_t option) {
    return std::vector<Value>{Value::Long(1),
                              Value::Utf8("DBSK"),
                              Value::Long(option),
                              Value::Text(u"0a1b"),
                              TextArrayOf({u"", u"ab", u"c"}),
                              Value::Long(2)};
  };
  Value written = TextArrayOf({u"", u"zz", u"c"});
  Value current = TextArrayOf({u"", u"ab", u"c"});
  // The elements equal the caller's; only the current element differs, and that alone must count
  // as a change.
  current.current = 9;
  const Case cases[] = {
      {"CmdDeleteRecord",
       {Value::Long(1), Value::Text(u"arch"), Value::Text(u"replace")},
       {"CmdDeleteRecord changed its in parameter 2 (archive)"},
       1,
       Value::Text(u"arch!")},
      // Replaced by the same text: new storage, same value, no fault.
      {"CmdDeleteRecord",
       {Value::Long(1), Value::Text(u"arch"), Value::Text(u"same")},
       {},
       1,
       Value::Text(u"arch")},
      // Units written over in place: the record is the host's, the value is not.
      {"CmdDeleteRecord",
       {Value::Long(1), Value::Text(u"arch"), Value::Text(u"poke")},
       {"CmdDeleteRecord changed its in parameter 3 (key)"},
       2,
       Value::Text(u"Xoke")},
      {"CmdDeleteRecord",
       {Value::Long(1), Value::Text(u"arch"), Value::Text(u"clear")},
       {"CmdDeleteRecord changed its in parameter 2 (archive)",
        "1 host text of the variables lost (a text record overwritten, not replaced)"},
       1,
       Value::NoText()},
      {"CmdDeleteRecord",
       {Value::Long(1), Value::Text(u"arch"), Value::Text(u"nothing")},
       {},
       2,
       Value::Text(u"nothing")},
      {"CmdWriteMasterDetail",
       master(1),
       {"CmdWriteMasterDetail changed its in parameter 5 (details)"},
       4,
       written},
      {"CmdWriteMasterDetail",
       master(2),
       {"CmdWriteMasterDetail changed its in parameter 5 (details)"},
       4,
       current},
      {"CmdWriteMasterDetail",
       master(3),
       {"CmdWriteMasterDetail changed its in parameter 5 (details)"},
       4,
       TextArrayOf({u"", u"ab"})},
      {"CmdWriteMasterDetail", master(4), {}, 3, Value::Text(u"0a1b")},
  };
  for (const Case& c : cases) {
    // The position in the table is added because many cases share a command name.
    SCOPED_TRACE(std::string(c.name) + " " + std::to_string(&c - cases));
    std::vector<Value> args = c.args;
    CallOutcome outcome = host_.Call(c.name, args);
    // Compares whole lines and their order, so rewording a fault message means changing this
    // table.
    EXPECT_EQ(outcome.faults, c.faults);
    EXPECT_EQ(args[c.changed], c.after);
    // The arguments the command left alone come back as they went in.
    for (size_t i = 0; i < args.size(); ++i) {
      if (i != c.changed) {
        EXPECT_EQ(args[i], c.args[i]) << i;
      }
    }
  }
}

TEST_P(HostCoreTest, ThousandsOfTextsInOneCall) {
  std::vector<Value> args = {TextArrayOf({u"old0", u"old1"}), Value::Long(5000)};
  CallOutcome outcome = Run(113, args);
  EXPECT_EQ(outcome.result, 2);
  EXPECT_TRUE(outcome.ok());
  // The loop reads up to element 5000, so a wrong count must end the test first.
  ASSERT_EQ(args[0].count(), 5000);
  for (int32_t i : {0, 1, 2, 2500, 4999, 5000}) {
    const std::string expected = "e" + std::to_string(i);
    // Widening char by char is enough, as the expected texts are plain ASCII.
    EXPECT_EQ(args[0].texts[i], std::u16string(expected.begin(), expected.end())) << i;
  }
  // The next call, with far fewer texts, finds the host as after any other call.
  args = {Value::Text(u"abc"), Value::Text(u"old")};
  outcome = Run(100, args);
  EXPECT_TRUE(outcome.ok());
  EXPECT_EQ(args[1].text, u"abc");
}

// Each of these is turned down before the plug-in runs: unknown name, wrong number of arguments,
// or wrong kind. The message names the parameter by position and name.
TEST_P(HostCoreTest, CallsTheHostRefuses) {
  struct Case {
    const char* name;
    std::vector<Value> args;
    const char* refused;
  };
  const Case cases[] = {
      {"CmdNoSuch", {}, "unknown command CmdNoSuch"},
      {"CmdAddressToText", {Value::Long(1)}, "CmdAddressToText takes 2 parameters, got 1"},
      {"CmdScanNext", {}, "CmdScanNext takes 1 parameter, got 0"},
      {"CmdAddressToText",
       {Value::Text(u"1"), Value::Text(u"")},
       "parameter 1 (address) of CmdAddressToText takes a long, got a text"},
      {"CmdListFields",
       {Value::Text(u""), Value::LongArray(0), Value::LongArray(0)},
       "parameter 2 (paths) of CmdListFields takes a text array, got a long array"},
  };
  for (const Case& c : cases) {
    std::vector<Value> args = c.args;
    CallOutcome outcome = host_.Call(c.name, args, 17);
    EXPECT_EQ(outcome.refused, c.refused);
    // The initial 17 stays in place, so a refusal has to be read from refused and not from the
    // result.
    EXPECT_EQ(outcome.result, 17);
  }
  // This host never had Load or Attach called, so a call is refused and initialisation goes
  // unanswered.
  HostCore detached("/x");
  std::vector<Value> none;
  EXPECT_EQ(detached.Call("CmdGetVersion", none).refused, "no plug-in is attached");
  EXPECT_FALSE(detached.Initialise().answered());
}

TEST(HostCallback, OutsideACallAnswersNoCall) {
  // The text record starts with lengths of 5, so the zero expected below proves that the callback
  // cleared it instead of leaving it alone.
  KorvaNewTextArea area{0, reinterpret_cast<const KorvaUnichar*>(u"x"), {nullptr, 5, 5}};
  HostCore::Callback(KORVA_OP_NEW_TEXT, &area);
  EXPECT_EQ(area.error, kHostErrorNoCall);
  EXPECT_EQ(area.text.units, nullptr);
  EXPECT_EQ(area.text.length, 0);
  HostCore::Callback(KORVA_OP_NEW_TEXT, nullptr);  // nowhere to answer: nothing happens
}

TEST(PluginLibrary, LoadFailures) {
  struct Case {
    std::string path;
    std::string reason;  // a piece of the reason
  };
  // The first path doesn't exist and the reason must name it. The second is a real library that
  // lacks the entry point, so loading gets further before it fails.
  const Case cases[] = {
      {"/nonexistent/Plugins/Korva4DExt.4DX", "/nonexistent/Plugins/Korva4DExt.4DX"},
      {KORVA_NO_ENTRY, "exports no FourDPackex"},
  };
  for (const Case& c : cases) {
    HostCore host("/tmp");
    std::string error;
    EXPECT_FALSE(host.Load(c.path, &error));
    EXPECT_NE(error.find(c.reason), std::string::npos) << error;
    // A failed load must leave the host detached, not half attached.
    EXPECT_FALSE(host.attached());
  }
}

TEST(HostPaths, SeparatorsAndDefaultPlugin) {
  // An empty path stays empty; adding a separator would turn it into the root folder.
  EXPECT_EQ(WithSeparator(""), "");
  EXPECT_EQ(WithSeparator("/a/b/"), "/a/b/");
#ifdef _WIN32
  EXPECT_EQ(WithSeparator("C:\\app"), "C:\\app\\");
  // The folder already ends with a separator, which must not be doubled before Plugins.
  EXPECT_EQ(DefaultPluginPath("C:\\app\\"), "C:\\app\\Plugins\\Korva4DExt.4DX");
#else
  EXPECT_EQ(WithSeparator("/a/b"), "/a/b/");
  EXPECT_EQ(DefaultPluginPath("/a/app/"), "/a/app/Plugins/Korva4DExt.4DX");
#endif
  std::string exe = ExecutableFolder();
  ASSERT_FALSE(exe.empty());
  // WithSeparator changes nothing only if the separator is already there, so this proves that
  // ExecutableFolder returns its path with one.
  EXPECT_EQ(WithSeparator(exe), exe);
}

}  // namespace
}  // namespace korva::host
