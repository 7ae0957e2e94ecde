// Load through one ozr-server: eight korva-host processes, each running a script of 500 mixed
// plug-in calls (documents added and read back, writes under lock, rows, scans, deletes, and
// locks and writes on records they all share), checked against a model of each host's calls;
// then the same load with the server killed (SIGKILL) in the middle and restarted on its data
// file: every call answered done is there. Bounded: a fixed number of calls, every wait limited.
#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <random>
#include <set>
#include <string>
#include <vector>

#include "support/served_processes.h"
#include "support/temp_folder.h"

namespace korva::testing {
namespace {

const std::string kApp = KORVA_APP_DIR;
constexpr int kHosts = 8;
constexpr int kCallsPerHost = 500;
constexpr int32_t kLockRefused = -26;

// One step of a host's script: a few plug-in calls with their checks.
struct Op {
  enum Kind { kAdd, kRead, kWrite, kRow, kScan, kDelete, kSharedLock, kSharedWrite } kind;
  int doc = 0;        // the host's document it works on
  std::string value;  // kAdd, kWrite: the total written; kSharedWrite: the city
};

// What a host's documents hold after some of its steps.
struct Doc {
  bool exists = false;
  std::string total;
};

std::string DocKey(int host, int doc) {
  char key[16];
  std::snprintf(key, sizeof key, "H%dD%03d", host, doc);
  return key;
}

std::string Total(int host, int n) {
  return std::to_string(host * 1000 + n) + ",00";
}

// The steps of host `host`: at least kCallsPerHost plug-in calls, chosen at random (seeded by the
// host) among the steps its documents allow. A host never deletes its newest document, so that
// the highest document number always stays in the data file.
std::vector<Op> Steps(int host) {
  std::mt19937 random(static_cast<uint32_t>(1000 + host));
  std::vector<Op> ops;
  std::map<int, Doc> docs;
  int calls = 0;
  int next_doc = 1;
  int n = 0;
  auto existing = [&] {
    std::vector<int> out;
    for (const auto& [k, d] : docs) {
      if (d.exists) out.push_back(k);
    }
    return out;
  };
  while (calls < kCallsPerHost) {
    const std::vector<int> live = existing();
    const int roll = static_cast<int>(random() % 100);
    Op op{Op::kAdd, 0, ""};
    if (live.empty() || roll < 15) {
      op = {Op::kAdd, next_doc++, Total(host, ++n)};
      docs[op.doc] = {true, op.value};
      calls += 13;
    } else {
      const int pick = live[random() % live.size()];
      if (roll < 35) {
        op = {Op::kRead, pick, ""};
        calls += 3;
      } else if (roll < 55) {
        op = {Op::kWrite, pick, Total(host, ++n)};
        docs[pick].total = op.value;
        calls += 5;
      } else if (roll < 65) {
        op = {Op::kRow, pick, ""};
        calls += 2;
      } else if (roll < 75) {
        op = {Op::kScan, live.front(), ""};
        calls += 6;
      } else if (roll < 85 && live.size() >= 2 && pick != live.back()) {
        op = {Op::kDelete, pick, ""};
        docs[pick].exists = false;
        calls += 2;
      } else if (roll < 95) {
        op = {Op::kSharedLock, 0, ""};
        calls += 3;
      } else {
        op = {Op::kSharedWrite, 0, "H" + std::to_string(host) + "W" + std::to_string(++n)};
        calls += 3;
      }
    }
    ops.push_back(op);
  }
  return ops;
}

// The script of a host's steps. Each step ends with print("done I"); values the model cannot
// know beforehand are printed after a tag ("add KEY", "number KEY", "row KEY", "scan KEY",
// "shared", "city VALUE").
std::string Script(int host, const std::vector<Op>& ops) {
  std::string s =
      "$st := CmdStartup\nexpect($st; 0)\n"
      "$st := CmdLogin(\"ADMIN\"; \"korva\"; 0; -1062731500; 1133)\nexpect($st; 0)\n"
      "ARRAY TEXT($rows; 2)\n";
  for (size_t i = 0; i < ops.size(); ++i) {
    const Op& op = ops[i];
    const std::string key = DocKey(host, op.doc);
    const std::string var = "$o" + std::to_string(op.doc);
    const std::string number = "$t" + std::to_string(op.doc);
    switch (op.kind) {
      case Op::kAdd:
        s += "$st := CmdNewRecord(\"DBAC\"; $m)\n";
        s += "$st := CmdSetFieldValue($m; \"ACCL\"; \"" + key + "\")\n";
        s += "$st := CmdSetFieldValue($m; \"ACTO\"; \"" + op.value + "\")\n";
        for (int r = 1; r <= 2; ++r) {
          s += "$st := CmdNewRecord(\"DBRQ\"; $r)\n";
          s += "$st := CmdSetFieldValue($r; \"RQRI\"; \"" + std::to_string(r) + "\")\n";
          s += "$st := CmdSetFieldValue($r; \"RQAR\"; \"" + key + "R" + std::to_string(r) + "\")\n";
          s += "$rows{" + std::to_string(r) + "} := $r\n";
        }
        s += "$n := CmdWriteMasterDetail(1; \"DBAC\"; 0; $m; $rows; 2)\n";
        s += "print(\"add " + key + "\"; $n)\n";
        s += "$st := CmdReadRecord(1; \"DBAC\"; 3; \"" + key + "\"; " + var + ")\nexpect($st; 0)\n";
        s += "$st := CmdGetFieldValue(" + var + "; \"ACTO\"; $v)\nexpect($v; \"" + op.value +
             "\")\n";
        s += "$st := CmdGetFieldValue(" + var + "; \"ACNI\"; " + number + ")\n";
        s += "print(\"number " + key + "\"; " + number + ")\n";
        break;
      case Op::kRead:
        s += "$st := CmdReadRecord(1; \"DBAC\"; 3; \"" + key + "\"; " + var + ")\nexpect($st; 0)\n";
        s += "$st := CmdGetFieldValue(" + var + "; \"ACCL\"; $v)\nexpect($v; \"" + key + "  \")\n";
        s += "$st := CmdGetFieldValue(" + var + "; \"ACNI\"; $v)\n";
        s += "print(\"read " + key + "\"; $v)\n";
        break;
      case Op::kWrite:
        s += "$st := CmdReadRecord(1; \"DBAC\"; 3; \"" + key + "\"; " + var + ")\nexpect($st; 0)\n";
        s += "$st := CmdSetFieldValue(" + var + "; \"ACTO\"; \"" + op.value + "\")\n";
        s += "$st := CmdWriteRecord(1; " + var + ")\nexpect($st; 0)\n";
        s += "$st := CmdReadRecord(1; \"DBAC\"; 3; \"" + key + "\"; $back)\nexpect($st; 0)\n";
        s += "$st := CmdGetFieldValue($back; \"ACTO\"; $v)\nexpect($v; \"" + op.value + "\")\n";
        break;
      case Op::kRow:
        s += "$st := CmdReadRecord(1; \"DBRQ\"; 2; \"" + key + "R2\"; $x)\nexpect($st; 0)\n";
        s += "$st := CmdGetFieldValue($x; \"RQNI\"; $v)\n";
        s += "print(\"row " + key + "\"; $v)\n";
        break;
      case Op::kScan:
        s += "$st := CmdScanOpen(1; \"DBAC\"; 3; $s)\nexpect($st; 0)\n";
        s += "$st := CmdScanLocate($s; \"H" + std::to_string(host) + "D\")\nexpect($st; 1)\n";
        s += "$st := CmdGetFieldValue($s; \"ACCL\"; $v)\nexpect($v; \"" + key + "  \")\n";
        s += "$st := CmdScanNext($s)\n";
        s += "$st2 := CmdGetFieldValue($s; \"ACCL\"; $v)\n";
        s += "print(\"scan " + key + "\"; $st; $v)\n";
        s += "$st := CmdScanClose($s)\nexpect($st; 0)\n";
        break;
      case Op::kDelete:
        s += "$st := CmdDeleteRecord(1; \"DBAC\"; " + number + ")\nexpect($st; 0)\n";
        s += "$st := CmdReadRecord(1; \"DBAC\"; 3; \"" + key + "\"; $g)\nexpect($st; -102)\n";
        break;
      case Op::kSharedLock:
        s += "$st := CmdReadRecord(1; \"DBCL\"; 1; \"C0002\"; $c)\nexpect($st; 0)\n";
        s += "$a := CmdLockRecord(1; $c)\n$b := CmdUnlockRecord(1; $c)\n";
        s += "print(\"shared\"; $a)\n";
        break;
      case Op::kSharedWrite:
        s += "$st := CmdReadRecord(1; \"DBCL\"; 1; \"C0001\"; $c)\nexpect($st; 0)\n";
        s += "$st := CmdSetFieldValue($c; \"CLCI\"; \"" + op.value + "\")\n";
        s += "$w := CmdWriteRecord(1; $c)\n";
        s += "print(\"city " + op.value + "\"; $w)\n";
        break;
    }
    s += "print(\"done " + std::to_string(i) + "\")\n";
  }
  s += "$st := CmdShutdown\nexpect($st; 0)\n";
  return s;
}

// A host's output read as tagged values: tag -> the values printed after it, in order.
struct Output {
  std::map<std::string, std::vector<std::string>> values;
  int last_done = -1;  // the last step printed "done"
};

std::string ValueOf(const std::string& line) {
  const size_t at = line.find(" = ");
  if (at == std::string::npos) return line;
  std::string v = line.substr(at + 3);
  if (v.size() >= 2 && v.front() == '"' && v.back() == '"') v = v.substr(1, v.size() - 2);
  return v;
}

Output Parse(const std::string& text) {
  Output out;
  std::vector<std::string> lines;
  size_t start = 0;
  while (start < text.size()) {
    size_t end = text.find('\n', start);
    if (end == std::string::npos) end = text.size();
    lines.push_back(text.substr(start, end - start));
    start = end + 1;
  }
  std::string tag;
  for (const std::string& line : lines) {
    if (line.size() >= 2 && line.front() == '"' && line.back() == '"') {
      tag = line.substr(1, line.size() - 2);
      if (tag.rfind("done ", 0) == 0) out.last_done = std::stoi(tag.substr(5));
      continue;
    }
    if (!tag.empty() && line.rfind("$", 0) == 0) out.values[tag].push_back(ValueOf(line));
  }
  return out;
}

class ServedLoad : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(StartServer()) << server_.log();
    for (int h = 1; h <= kHosts; ++h) steps_[h] = Steps(h);
  }

  bool StartServer() {
    return server_.Start(kApp + "/ozr-server", kApp + "/ozr-server.json", Store(),
                         folder_.Native(""));
  }
  std::string Store() const { return folder_.Native("ozr-store.kst"); }

  // Starts every host's script; their process ids.
  std::map<int, pid_t> StartHosts() {
    std::map<int, pid_t> pids;
    for (int h = 1; h <= kHosts; ++h) {
      const std::string script = folder_.Native("host" + std::to_string(h) + ".4dm");
      std::ofstream(script, std::ios::binary) << Script(h, steps_[h]);
      pids[h] = Spawn({kApp + "/korva-host", script},
                      EnvironmentWith({{"KORVA_OZR_SERVER", server_.endpoint()}}), "", OutputOf(h),
                      folder_.Native("host" + std::to_string(h) + ".err"));
    }
    return pids;
  }
  std::string OutputOf(int h) const { return folder_.Native("host" + std::to_string(h) + ".out"); }

  // Runs a checking host that reads every document of `keys` by its key and prints, after the tag
  // "check KEY", the read's status, its total and its number; and customer C0001's city after
  // "city".
  Output Check(const std::vector<std::string>& keys) {
    std::string s =
        "$st := CmdStartup\n$st := CmdLogin(\"ADMIN\"; \"korva\"; 0; -1062731500; 1133)\n"
        "expect($st; 0)\n";
    for (const std::string& key : keys) {
      s += "$x := CmdNewRecord(\"DBAC\"; $o)\n";
      s += "$st := CmdReadRecord(1; \"DBAC\"; 3; \"" + key + "\"; $o)\n";
      s += "$v := \"\"\n$t := \"\"\n";
      s += "$x := CmdGetFieldValue($o; \"ACTO\"; $v)\n$x := CmdGetFieldValue($o; \"ACNI\"; $t)\n";
      s += "print(\"check " + key + "\"; $st; $v; $t)\n";
    }
    s += "$st := CmdReadRecord(1; \"DBCL\"; 1; \"C0001\"; $c)\n";
    s += "$x := CmdGetFieldValue($c; \"CLCI\"; $v)\nprint(\"city\"; $v)\n$st := CmdShutdown\n";
    const std::string script = folder_.Native("check.4dm");
    std::ofstream(script, std::ios::binary) << s;
    const pid_t pid = Spawn({kApp + "/korva-host", script},
                            EnvironmentWith({{"KORVA_OZR_SERVER", server_.endpoint()}}), "",
                            folder_.Native("check.out"), folder_.Native("check.err"));
    EXPECT_EQ(WaitFor(pid, kProcessWait), 0) << ReadWholeFile(folder_.Native("check.err"));
    return Parse(ReadWholeFile(folder_.Native("check.out")));
  }

  // The data file after the server stopped: kstore finds it sound.
  void ExpectSoundDataFile() {
    EXPECT_EQ(server_.Stop(SIGTERM), 0) << server_.log();
    const pid_t pid = Spawn({KORVA_KSTORE, "check", Store()}, EnvironmentWith({}), "",
                            folder_.Native("kstore.out"), folder_.Native("kstore.err"));
    EXPECT_EQ(WaitFor(pid, kProcessWait), 0) << ReadWholeFile(folder_.Native("kstore.out"))
                                             << ReadWholeFile(folder_.Native("kstore.err"));
  }

  TempFolder folder_;
  ServerProcess server_;
  std::map<int, std::vector<Op>> steps_;
};

TEST_F(ServedLoad, EightHostsOf500CallsAgreeWithTheModel) {
  std::map<int, pid_t> pids = StartHosts();
  std::map<int, Output> outputs;
  std::vector<std::string> keys;
  std::map<std::string, Doc> model;
  std::map<std::string, std::string> numbers;  // key -> its document number
  std::set<std::string> cities;                // the cities written with an answer 0
  for (int h = 1; h <= kHosts; ++h) {
    SCOPED_TRACE("host " + std::to_string(h));
    EXPECT_EQ(WaitFor(pids[h], std::chrono::seconds(300)), 0)
        << ReadWholeFile(folder_.Native("host" + std::to_string(h) + ".err"));
    const Output out = Parse(ReadWholeFile(OutputOf(h)));
    EXPECT_EQ(out.last_done, static_cast<int>(steps_[h].size()) - 1);
    for (const Op& op : steps_[h]) {
      const std::string key = DocKey(h, op.doc);
      if (op.kind == Op::kAdd) {
        keys.push_back(key);
        model[key] = {true, op.value};
        const auto added = out.values.find("add " + key);
        const auto read = out.values.find("number " + key);
        ASSERT_TRUE(added != out.values.end() && read != out.values.end()) << key;
        EXPECT_EQ(added->second.at(0), read->second.at(0)) << key;
        numbers[key] = added->second.at(0);
      } else if (op.kind == Op::kWrite) {
        model[key].total = op.value;
      } else if (op.kind == Op::kDelete) {
        model[key].exists = false;
      } else if (op.kind == Op::kSharedWrite) {
        const std::string answer = out.values.at("city " + op.value).at(0);
        EXPECT_TRUE(answer == "0" || answer == std::to_string(kLockRefused)) << answer;
        if (answer == "0") cities.insert(op.value);
      }
    }
    for (const auto& [tag, seen] : out.values) {
      const std::string key = tag.substr(tag.find(' ') + 1);
      if (tag.rfind("read ", 0) == 0 || tag.rfind("row ", 0) == 0) {
        // Every read of a document, and of its rows, finds the number its add answered.
        for (const std::string& number : seen) EXPECT_EQ(number, numbers[key]) << tag;
      }
      if (tag.rfind("scan ", 0) == 0) {
        // The record after the host's first document, in key order: the host's next one or a
        // later host's, never an earlier key; or the end of the archive.
        ASSERT_EQ(seen.size() % 2, 0u);
        for (size_t i = 0; i < seen.size(); i += 2) {
          EXPECT_TRUE((seen[i] == "1" && seen[i + 1] > key) || seen[i] == "-109") << seen[i + 1];
        }
      }
    }
    if (out.values.count("shared") != 0) {
      for (const std::string& answer : out.values.at("shared")) {
        EXPECT_TRUE(answer == "0" || answer == std::to_string(kLockRefused)) << answer;
      }
    }
  }
  ASSERT_FALSE(HasFailure());

  // Document numbers: unique, and without gaps after the seed's document 1.
  std::vector<int> given;
  for (const auto& [key, number] : numbers) given.push_back(std::stoi(number));
  std::sort(given.begin(), given.end());
  ASSERT_FALSE(given.empty());
  for (size_t i = 0; i < given.size(); ++i) EXPECT_EQ(given[i], static_cast<int>(i) + 2);

  // Every document as the model has it: no write lost, every delete made.
  const Output check = Check(keys);
  for (const std::string& key : keys) {
    SCOPED_TRACE(key);
    const std::vector<std::string>& seen = check.values.at("check " + key);
    ASSERT_EQ(seen.size(), 3u);
    if (model[key].exists) {
      EXPECT_EQ(seen[0], "0");
      EXPECT_EQ(seen[1], model[key].total);
      EXPECT_EQ(seen[2], numbers[key]);
    } else {
      EXPECT_EQ(seen[0], "-102");
    }
  }
  if (!cities.empty()) {
    std::string city = check.values.at("city").at(0);
    while (!city.empty() && city.back() == ' ') city.pop_back();
    EXPECT_EQ(cities.count(city), 1u) << city;
  }
  ExpectSoundDataFile();
}

TEST_F(ServedLoad, EveryCallAnsweredDoneSurvivesTheServerKilledMidLoad) {
  std::map<int, pid_t> pids = StartHosts();
  // Killed once the hosts together finished a third of their steps (or after a minute).
  size_t total = 0;
  for (const auto& [h, ops] : steps_) total += ops.size();
  const auto limit = std::chrono::steady_clock::now() + kProcessWait;
  for (;;) {
    size_t done = 0;
    for (int h = 1; h <= kHosts; ++h)
      done += static_cast<size_t>(Parse(ReadWholeFile(OutputOf(h))).last_done + 1);
    if (done * 3 >= total || std::chrono::steady_clock::now() >= limit) break;
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
  ASSERT_EQ(server_.Stop(SIGKILL), 128 + SIGKILL);
  int stopped = 0;
  for (int h = 1; h <= kHosts; ++h) {
    // Each host stops at its first call without a server (an expect that fails) or ends.
    const int status = WaitFor(pids[h], kProcessWait);
    EXPECT_TRUE(status == 0 || status == 1) << status;
    stopped += status == 1 ? 1 : 0;
  }
  // The kill came in the middle of the load.
  EXPECT_GT(stopped, 0);
  ASSERT_TRUE(StartServer()) << server_.log();

  // Per document: what the steps answered done left, and what the step in flight may have left.
  std::vector<std::string> keys;
  std::map<std::string, std::set<std::string>> allowed;  // key -> "0 TOTAL NUMBER" or "-102"
  for (int h = 1; h <= kHosts; ++h) {
    const Output out = Parse(ReadWholeFile(OutputOf(h)));
    const std::vector<Op>& ops = steps_[h];
    std::map<std::string, Doc> state;
    std::map<std::string, std::string> numbers;
    const int last = out.last_done;
    for (int i = 0; i <= last && i < static_cast<int>(ops.size()); ++i) {
      const Op& op = ops[static_cast<size_t>(i)];
      const std::string key = DocKey(h, op.doc);
      if (op.kind == Op::kAdd) {
        state[key] = {true, op.value};
        numbers[key] = out.values.at("add " + key).at(0);
      }
      if (op.kind == Op::kWrite) state[key].total = op.value;
      if (op.kind == Op::kDelete) state[key].exists = false;
    }
    for (const auto& [key, doc] : state) {
      keys.push_back(key);
      allowed[key].insert(doc.exists ? "0 " + doc.total + " " + numbers[key] : "-102");
    }
    if (last + 1 < static_cast<int>(ops.size())) {
      const Op& flight = ops[static_cast<size_t>(last + 1)];
      const std::string key = DocKey(h, flight.doc);
      if (flight.kind == Op::kWrite) allowed[key].insert("0 " + flight.value + " " + numbers[key]);
      if (flight.kind == Op::kDelete) allowed[key].insert("-102");
    }
  }
  ASSERT_FALSE(keys.empty());
  const Output check = Check(keys);
  std::set<std::string> present_numbers;
  for (const std::string& key : keys) {
    SCOPED_TRACE(key);
    const std::vector<std::string>& seen = check.values.at("check " + key);
    ASSERT_EQ(seen.size(), 3u);
    const std::string found = seen[0] == "0" ? "0 " + seen[1] + " " + seen[2] : seen[0];
    EXPECT_EQ(allowed[key].count(found), 1u) << found;
    if (seen[0] == "0") {
      EXPECT_TRUE(present_numbers.insert(seen[2]).second) << seen[2];
    }
  }
  ExpectSoundDataFile();
}

}  // namespace
}  // namespace korva::testing
