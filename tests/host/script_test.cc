/*
 * Scripts written as string literals are run through an Interpreter, with the toy plug-in linked
 * in as the command side, and the exit code, the output and the error text are compared whole.
 * Table rows go through Check to RunScript, which builds a new host and interpreter for each
 * script, so no variable carries over from row to row. The last two tests build their own
 * interpreter, because they need a prepare callback that refuses, single lines run in turn, or a
 * look at the variables afterwards.
 */
#include <gtest/gtest.h>

#include <sstream>
#include <string>

#include "host/hostcore.h"
#include "host/interpreter.h"
#include "host/script_syntax.h"

// With C linkage the parameter types are not part of the linked name, so a mismatch with the
// definition in the toy plug-in would not be told at link time. Change both together.
extern "C" void KORVA_STDCALL FourDPackex(int32_t selector, void* block, void* data,
                                          int32_t* result);

namespace korva::host {
namespace {

// What one script run leaves to compare. The texts are copies, since the streams and the host are
// gone once RunScript returns.
struct Run {
  int code;
  std::string out;
  std::string err;
  // Number of calls of the prepare callback: 0 for a script without commands, 1 for a script that
  // runs two.
  int prepares;
};

// Runs `script` against the toy plug-in (linked in).
Run RunScript(const std::string& script) {
  // The host, the streams and the counter are declared before the interpreter, which is given
  // pointers to them and a callback that refers to the counter. Locals are destroyed in reverse
  // order, so they outlive it.
  HostCore host("/toy/app");
  std::ostringstream out, err;
  int prepares = 0;
  Interpreter interpreter(
      &host,
      [&prepares](HostCore* h, std::string*) {
        // Counted before anything that can fail, so a refused preparation counts as well.
        ++prepares;
        // The host needs the entry point before it can initialise the plug-in. The toy stores its
        // callback pointer when it gets the init selector, and its commands reach the host's
        // operations through that pointer.
        h->Attach(&FourDPackex);
        // A false here stops the script at its first command, so a failed initialisation shows up
        // as a wrong code and error text in the row.
        return h->Initialise().answered();
      },
      &out, &err);
  int code = interpreter.RunScript(script);
  // Both counts are read while the interpreter and its variables still exist, so what a call left
  // behind in the host is seen before a destructor could release it. This holds for failing
  // scripts too, such as the one with a plug-in fault.
  EXPECT_EQ(host.live_texts(), 0u);
  EXPECT_EQ(host.live_arrays(), 0u);
  return Run{code, out.str(), err.str(), prepares};
}

struct Case {
  const char* script;
  // In the tables 0 means the script ran to its end, 1 that an expectation failed or the plug-in
  // broke a rule, and 2 that the script itself is wrong.
  int code;
  const char* out;
  const char* err;
};

// The checks do not abort, so one run reports a wrong code, output and error together, each with
// the script that caused it.
void Check(const Case& c) {
  Run run = RunScript(c.script);
  EXPECT_EQ(run.code, c.code) << c.script;
  EXPECT_EQ(run.out, c.out) << c.script;
  EXPECT_EQ(run.err, c.err) << c.script;
}

// Columns count from 1 and point at the start of the offending token or escape. In $x := 1 2 the
// first number stands in column 7 and the second in 9. An escaped quote takes two columns: the
// text after CmdGetVersion( fills 15 to 18, the bracket is 19 and the stray x is 20.
TEST(Script, SyntaxErrors) {
  // The number rows lie one past either end of the 32-bit range, and the row of twenty nines is
  // too big even for 64 bits, so a conversion that wraps would be noticed. A minus sign must touch
  // its digits: "- 1" is refused at the '-'.
  const Case cases[] = {
      {"$x := \"abc", 2, "", "line 1: syntax error: unterminated text\n"},
      {"$x := \"abc\\", 2, "", "line 1: syntax error: unterminated text\n"},
      {"$x := \"a\\q\"", 2, "",
       "line 1: syntax error: unknown escape at column 9 (the escapes are \\\" \\\\ \\n \\r "
       "\\t \\uXXXX)\n"},
      {"$x := \"\\u12\"", 2, "", "line 1: syntax error: \\u needs four hexadecimal digits\n"},
      {"$x := 2147483648", 2, "",
       "line 1: syntax error: number 2147483648 is outside -2147483648 ... 2147483647\n"},
      {"$x := -2147483649", 2, "",
       "line 1: syntax error: number -2147483649 is outside -2147483648 ... 2147483647\n"},
      {"$x := 99999999999999999999", 2, "",
       "line 1: syntax error: number 99999999999999999999 is outside -2147483648 ... "
       "2147483647\n"},
      {"$x := 12ab", 2, "", "line 1: syntax error: bad number '12ab'\n"},
      {"$ := 1", 2, "", "line 1: syntax error: a variable name must follow '$'\n"},
      {"$x := 1 2", 2, "",
       "line 1: syntax error: unexpected the number 2 at column 9 after the statement\n"},
      {"$x 1", 2, "",
       "line 1: syntax error: expected ':=' after $x, found the number 1 at column 4\n"},
      {"$x := @", 2, "", "line 1: syntax error: unexpected character '@'\n"},
      {"$x := - 1", 2, "", "line 1: syntax error: unexpected character '-'\n"},
      {"\xc3\xa9", 2, "", "line 1: syntax error: unexpected byte 0xc3\n"},
      {"5", 2, "",
       "line 1: syntax error: a statement cannot begin with the number 5 at column 1\n"},
      {"ARRAY REAL($a; 1)", 2, "",
       "line 1: syntax error: expected TEXT or LONGINT after ARRAY, found the name REAL at column "
       "7\n"},
      {"ARRAY TEXT(5; 1)", 2, "",
       "line 1: syntax error: expected the array variable, found the number 5 at column 12\n"},
      {"ARRAY TEXT $a; 1)", 2, "",
       "line 1: syntax error: expected '(', found the variable $a at column 12\n"},
      {"ARRAY LONGINT($a 1)", 2, "",
       "line 1: syntax error: expected ';', found the number 1 at column 18\n"},
      {"ARRAY LONGINT($a; 1", 2, "",
       "line 1: syntax error: expected ')', found the end of the line\n"},
      {"print()", 2, "", "line 1: syntax error: print needs at least one argument\n"},
      {"print(1; )", 2, "", "line 1: syntax error: expected a value, found ')' at column 10\n"},
      {"print(1 2)", 2, "",
       "line 1: syntax error: expected ';' or ')', found the number 2 at column 9\n"},
      {"print", 2, "", "line 1: syntax error: expected '(', found the end of the line\n"},
      {"expect($v)", 2, "", "line 1: syntax error: expect takes 2 arguments, got 1\n"},
      {"expect($v; $w)", 2, "",
       "line 1: syntax error: the second argument of expect must be a literal\n"},
      {"$v := print(1)", 2, "", "line 1: syntax error: print gives no value\n"},
      {"$a{x} := 1", 2, "",
       "line 1: syntax error: expected an index (a number or a variable), found the name x at "
       "column 4\n"},
      {"$a{1 := 1", 2, "", "line 1: syntax error: expected '}', found ':=' at column 6\n"},
      {"CmdGetVersion(", 2, "",
       "line 1: syntax error: expected a value, found the end of the line\n"},
      {"CmdGetVersion(\"\\\"\")x", 2, "",
       "line 1: syntax error: unexpected the name x at column 20 after the statement\n"},
  };
  for (const Case& c : cases) Check(c);
}

TEST(Script, SyntaxErrorsNameATextByItsKindAndColumnNeverByWhatItHolds) {
  // A malformed log-in line: its password must not reach the error output.
  const Case cases[] = {
      {"CmdLogin(\"ADMIN\" \"s3cret\"; 0; 1; 2)", 2, "",
       "line 1: syntax error: expected ';' or ')', found a text at column 18\n"},
      {"CmdLogin(\"ADMIN\"; \"s3cret\" 0; 1; 2)", 2, "",
       "line 1: syntax error: expected ';' or ')', found the number 0 at column 28\n"},
      {"\"s3cret\" := 1", 2, "",
       "line 1: syntax error: a statement cannot begin with a text at column 1\n"},
      {"$p := \"s3cret\" \"s3cret\"", 2, "",
       "line 1: syntax error: unexpected a text at column 16 after the statement\n"},
      {"$a{\"s3cret\"} := 1", 2, "",
       "line 1: syntax error: expected an index (a number or a variable), found a text at "
       "column 4\n"},
      {"CmdLogin(\"ADMIN\"; \"s3\\cret\"; 0; 1; 2)", 2, "",
       "line 1: syntax error: unknown escape at column 22 (the escapes are \\\" \\\\ \\n "
       "\\r \\t \\uXXXX)\n"},
      {"CmdLogin(\"ADMIN\"; \"s3cret", 2, "", "line 1: syntax error: unterminated text\n"},
      // Columns count characters: the two bytes of an accented letter are one column.
      {"$t := \"caf\\u00e9\" \"\\u00e9\"", 2, "",
       "line 1: syntax error: unexpected a text at column 19 after the statement\n"},
      {"$t := \"caf\xc3\xa9\" \"x\"", 2, "",
       "line 1: syntax error: unexpected a text at column 14 after the statement\n"},
  };
  for (const Case& c : cases) {
    Check(c);
    // The search is for the first two characters of the password because one row breaks it after
    // them with a bad escape. It also guards the table: an expected message that held the password
    // would pass Check but fail here.
    EXPECT_EQ(RunScript(c.script).err.find("s3"), std::string::npos) << c.script;
  }
}

TEST(Script, TextsHoldingUPlus0000AreNoFaultOfThePlugin) {
  // The plug-in sees such a text up to its first zero unit; the host keeps the whole of it, and
  // an in parameter it did not change is no fault.
  const Case cases[] = {
      {"$st := CmdAddressFromText(\"1\\u00002\"; $n)\nprint($st; $n)", 0, "$st = 49\n$n = 1\n", ""},
      {"$t := \"1\\u00002\"\n$st := CmdAddressFromText($t; $n)\nprint($t; $n)", 0,
       "$t = \"1\\u00002\"\n$n = 1\n", ""},
      {"ARRAY TEXT($d; 2)\n$d{1} := \"a\\u0000b\"\n$d{2} := \"\\u0000\"\n"
       "$n := CmdWriteMasterDetail(1; \"A\"; 0; \"00\"; $d; 2)\nprint($n; $d)",
       0, "$n = 4\n$d: 2 elements\n$d{1} = \"a\\u0000b\"\n$d{2} = \"\\u0000\"\n", ""},
  };
  for (const Case& c : cases) Check(c);
}

// These lines parse, but fail when they run, with code 2 and the number of the failing line. An
// out parameter must be a plain variable, so an element such as $a{1} is refused, and a variable
// that already exists must have the parameter's kind.
TEST(Script, WrongArguments) {
  // An in/out parameter must exist beforehand, which is why CmdScanNext($s) fails where a pure out
  // parameter would be created. Element 0 can be used, so the range rows ask for 3 of 2 and for
  // -1.
  const Case cases[] = {
      {"CmdFoo", 2, "", "line 1: unknown command CmdFoo\n"},
      {"cmdgetversion", 2, "", "line 1: unknown command cmdgetversion\n"},
      {"$v := CmdAddressToText(1; $t)", 2, "", "line 1: CmdAddressToText returns no result\n"},
      {"CmdAddressToText(1)", 2, "", "line 1: CmdAddressToText takes 2 parameters, got 1\n"},
      {"CmdScanNext", 2, "", "line 1: CmdScanNext takes 1 parameter, got 0\n"},
      {"CmdGetVersion(1)", 2, "", "line 1: CmdGetVersion takes 0 parameters, got 1\n"},
      {"CmdAddressFromText(\"a\"; 5)", 2, "",
       "line 1: parameter 2 (address) of CmdAddressFromText must be a variable\n"},
      {"ARRAY LONGINT($a; 1)\nCmdAddressFromText(\"a\"; $a{1})", 2, "",
       "line 2: parameter 2 (address) of CmdAddressFromText must be a variable\n"},
      {"$t := \"x\"\nCmdAddressFromText(\"a\"; $t)", 2, "",
       "line 2: parameter 2 (address) of CmdAddressFromText takes a long, $t is a text\n"},
      {"CmdAddressToText(\"1\"; $t)", 2, "",
       "line 1: parameter 1 (address) of CmdAddressToText takes a long, got a text\n"},
      {"ARRAY LONGINT($d; 1)\n$n := CmdWriteMasterDetail(1; \"A\"; 0; \"\"; $d; 1)", 2, "",
       "line 2: parameter 5 (details) of CmdWriteMasterDetail takes a text array, got a long "
       "array\n"},
      {"$n := CmdListServers($a; $b; $c; \"x\")", 2, "",
       "line 1: parameter 4 (ports) of CmdListServers must be a variable\n"},
      {"$st := CmdScanNext($s)", 2, "", "line 1: $s is not defined\n"},
      {"print($nope)", 2, "", "line 1: $nope is not defined\n"},
      {"$x := 1\nprint($x{1})", 2, "", "line 2: $x is a long, not an array\n"},
      {"ARRAY LONGINT($a; 2)\nprint($a{3})", 2, "",
       "line 2: $a has no element 3 (it has 2 elements)\n"},
      {"ARRAY LONGINT($a; 1)\nprint($a{-1})", 2, "",
       "line 2: $a has no element -1 (it has 1 element)\n"},
      {"ARRAY LONGINT($a; 2)\nprint($a{$i})", 2, "", "line 2: $i is not defined\n"},
      {"ARRAY LONGINT($a; 2)\n$i := \"1\"\nprint($a{$i})", 2, "",
       "line 3: the index $i is a text, not a long\n"},
      {"ARRAY TEXT($a; 1)\n$a{1} := 5", 2, "",
       "line 2: cannot store a long in $a{1} of a text array\n"},
      {"ARRAY TEXT($a; 1)\nARRAY LONGINT($b; 1)\n$a{1} := $b", 2, "",
       "line 3: cannot store a long array in an element\n"},
      {"ARRAY TEXT($a; -1)", 2, "", "line 1: ARRAY TEXT needs a size of 0 ... 1000000, got -1\n"},
      {"ARRAY LONGINT($a; \"x\")", 2, "", "line 1: ARRAY LONGINT needs a long size, got a text\n"},
      {"ARRAY TEXT($a; 1)\nexpect($a; 1)", 2, "",
       "line 2: expect compares a long or a text, $a is a text array\n"},
  };
  for (const Case& c : cases) Check(c);
}

// expect compares the kind as well as the content, so the long 1 and the text "1" differ. In the
// fault row the toy turns the 5 into 6; the host notices after the call and print(1) is not
// reached.
TEST(Script, ExpectationsAndFaults) {
  const Case cases[] = {
      {"expect(5; 5)\nexpect(\"a\"; \"a\")", 0, "", ""},
      {"expect(5; 6)", 1, "", "line 1: expected 6, got 5\n"},
      {"$s := \"a\"\nexpect($s; 1)", 1, "", "line 2: expected 1, got \"a\"\n"},
      {"expect(1; \"1\")", 1, "", "line 1: expected \"1\", got 1\n"},
      {"expect(\"\\u00e9\"; \"e\")", 1, "", "line 1: expected \"e\", got \"\\u00e9\"\n"},
      // The toy's CmdConfirmDocument changes its in parameter 3.
      {"$r := CmdConfirmDocument(1; \"A\"; 5)\nprint(1)", 1, "",
       "line 1: plug-in fault in CmdConfirmDocument: CmdConfirmDocument changed its in "
       "parameter 3 (document)\n"},
      // The script stops at its first failing line.
      {"print(1)\nexpect(1; 2)\nprint(2)", 1, "1\n", "line 2: expected 2, got 1\n"},
      {"print(1)\n\n// comment\nCmdNoSuch\nprint(2)", 2, "1\n",
       "line 4: unknown command CmdNoSuch\n"},
  };
  for (const Case& c : cases) Check(c);
}

TEST(Script, ValuesAndPrinting) {
  // Element 0 can be stored and printed by index, but is left out of an array's count and listing.
  // An index variable is printed as its value, so $a{$i} shows as $a{2}. In the copy row $b is
  // taken before $a{1} becomes 4, so $b{1} is still 0.
  const Case cases[] = {
      {"print(\"a\\\"b\\\\c\\n\\r\\t\\u0001\\u00E9\\u20ac~\"; -5; 0)", 0,
       "\"a\\\"b\\\\c\\n\\r\\t\\u0001\\u00e9\\u20ac~\"\n-5\n0\n", ""},
      {"print(\"caf\xc3\xa9 \xe2\x82\xac \xf0\x9f\x98\x80\")", 0,
       "\"caf\\u00e9 \\u20ac \\ud83d\\ude00\"\n", ""},
      {"$x := -2147483648\n$y := $x\nprint($x; $y)", 0, "$x = -2147483648\n$y = -2147483648\n", ""},
      {"$t := \"x // not a comment\" // a comment\nprint($t)", 0, "$t = \"x // not a comment\"\n",
       ""},
      {"\xef\xbb\xbf$t := \"crlf\"\r\n\r\n   \t\r\nprint( $t )\r\n", 0, "$t = \"crlf\"\n", ""},
      {"ARRAY TEXT($a; 2)\n$a{1} := \"one\"\n$i := 2\n$a{$i} := $a{1}\n$a{0} := \"zero\"\n"
       "print($a; $a{0}; $a{$i})",
       0, "$a: 2 elements\n$a{1} = \"one\"\n$a{2} = \"one\"\n$a{0} = \"zero\"\n$a{2} = \"one\"\n",
       ""},
      // Declaring an array again resizes it; declaring it with the other kind replaces it.
      {"ARRAY LONGINT($a; 1)\n$a{1} := 7\nARRAY LONGINT($a; 3)\nprint($a)\nARRAY LONGINT($a; 0)\n"
       "print($a)\nARRAY TEXT($a; 1)\nprint($a)",
       0,
       "$a: 3 elements\n$a{1} = 7\n$a{2} = 0\n$a{3} = 0\n$a: 0 elements\n$a: 1 element\n"
       "$a{1} = \"\"\n",
       ""},
      // Assigning replaces a variable of any kind; arrays are copied.
      {"ARRAY LONGINT($a; 1)\n$b := $a\n$a{1} := 4\n$b := $b{1}\nprint($b)\n$b := \"t\"\nprint($b)",
       0, "$b = 0\n$b = \"t\"\n", ""},
  };
  for (const Case& c : cases) Check(c);
}

// The results follow from the toy's commands. Lengths are in UTF-16 units, so the three accented
// letters give 3 and not their 5 UTF-8 bytes. With a count of 2, "ab" and "cde" give 5. The last
// row shows write-back: "rec" becomes "recFLD=v", and the next command already reads the new text.
TEST(Script, CommandsThroughThePlugin) {
  const Case cases[] = {
      {"$v := CmdGetVersion\n$w := CmdGetVersion()\nprint($v; $w)", 0, "$v = 777\n$w = 777\n", ""},
      // An out parameter that does not exist is created with the parameter's kind.
      {"$st := CmdAddressFromText(\"abc\"; $ip)\nprint($st; $ip)", 0, "$st = 97\n$ip = 3\n", ""},
      {"CmdAddressToText(42; $t)\nexpect($t; \"#42\")\nCmdAddressToText(-1; $t)\nprint($t)", 0,
       "$t = \"#-1\"\n", ""},
      {"CmdAddressFromBytes($ip; 1; 2; 3; 4)\nprint($ip)", 0, "$ip = 10\n", ""},
      // An in/out parameter is read and written back; elements are in parameters too.
      {"$s := \"x\"\n$r := CmdScanNext($s)\nprint($s; $r)\n$s := \"end\"\n$r := CmdScanNext($s)\n"
       "print($s; $r)",
       0, "$s = \"x+\"\n$r = 1\n$s = \"end\"\n$r = -16\n", ""},
      {"ARRAY TEXT($k; 1)\n$k{1} := \"\\u00e9t\\u00e9\"\n$n := CmdAddressFromText($k{1}; $len)\n"
       "print($n; $len)",
       0, "$n = 233\n$len = 3\n", ""},
      {"ARRAY LONGINT($r; 2)\n$r{2} := CmdGetVersion\nprint($r{2})", 0, "$r{2} = 777\n", ""},
      {"$n := CmdListServers($names; $protocols; $addresses; $ports)\nprint($n; $names; $ports)", 0,
       "$n = 2\n$names: 2 elements\n$names{1} = \"s1\"\n$names{2} = \"s2\"\n$ports: 2 elements\n"
       "$ports{1} = 1000\n$ports{2} = 2000\n",
       ""},
      {"ARRAY TEXT($d; 3)\n$d{1} := \"ab\"\n$d{2} := \"cde\"\n"
       "$n := CmdWriteMasterDetail(1; \"A\"; 0; \"00\"; $d; 2)\nprint($n)",
       0, "$n = 5\n", ""},
      {"$r := \"rec\"\n$st := CmdSetFieldValue($r; \"FLD\"; \"v\")\n"
       "$st := CmdGetFieldValue($r; \"P\"; $value)\nprint($r; $value)",
       0, "$r = \"recFLD=v\"\n$value = \"P@recFLD=v\"\n", ""},
  };
  for (const Case& c : cases) Check(c);
}

TEST(Script, ThePluginIsPreparedOnceAndOnlyForCommands) {
  // Printing, assigning and expecting are done by the interpreter alone.
  EXPECT_EQ(RunScript("print(1)\n$x := 2\nexpect($x; 2)").prepares, 0);
  // The first command prepares the plug-in and the second uses it as it is.
  EXPECT_EQ(RunScript("$v := CmdGetVersion\n$v := CmdGetVersion").prepares, 1);
  // Arguments are checked before the plug-in is touched.
  EXPECT_EQ(RunScript("CmdAddressToText(1)").prepares, 0);
}

// RunScript's own callback attaches the toy, so this test passes one that writes a reason and
// returns false. The interpreter puts the line number in front of that reason and a newline after
// it.
TEST(Script, APluginThatCannotBePreparedStopsTheScript) {
  HostCore host("/toy/app");
  std::ostringstream out, err;
  Interpreter interpreter(
      &host,
      [](HostCore*, std::string* error) {
        *error = "cannot load the plug-in: /x/Plugins/Korva4DExt.4DX: no such file";
        return false;
      },
      &out, &err);
  EXPECT_EQ(interpreter.RunScript("print(1)\nCmdAddressFromText(\"a\"; $ip)\nprint(2)"),
            kScriptUnavailable);
  // Output of the lines before the failure is kept.
  EXPECT_EQ(out.str(), "1\n");
  EXPECT_EQ(err.str(),
            "line 2: cannot load the plug-in: /x/Plugins/Korva4DExt.4DX: no such file\n");
  EXPECT_EQ(interpreter.Find("$ip"), nullptr);  // an out variable appears only with the call
}

// RunLine leaves it to the caller whether to go on after an error, unlike RunScript, which stops
// at the first failing line.
TEST(Script, LinesRunOneByOneKeepTheirVariables) {
  HostCore host("/toy/app");
  std::ostringstream out, err;
  // None of the three lines is a command, so this refusing callback plays no part in the results.
  Interpreter interpreter(
      &host, [](HostCore*, std::string*) { return false; }, &out, &err);
  EXPECT_EQ(interpreter.RunLine("$a := 5", 1), kScriptOk);
  EXPECT_EQ(interpreter.RunLine("$b := $nope", 2), kScriptError);
  EXPECT_EQ(interpreter.RunLine("print($a)", 3), kScriptOk);
  EXPECT_EQ(out.str(), "$a = 5\n");
  // The 2 is the number the caller passed to RunLine.
  EXPECT_EQ(err.str(), "line 2: $nope is not defined\n");
  // This check must abort the test on failure, since the next line dereferences the pointer. Names
  // are looked up with their '$'.
  ASSERT_NE(interpreter.Find("$a"), nullptr);
  EXPECT_EQ(*interpreter.Find("$a"), Value::Long(5));
}

}  // namespace
}  // namespace korva::host
