// The processes of a served-session test (POSIX only): an ozr-server on a free loopback port, and
// korva-host processes, either driven line by line at their prompt through a pseudo-terminal or
// running a whole script. Every wait is bounded (kProcessWait); a process still running when its
// object goes is ended (SIGTERM, then SIGKILL) and reaped.
#pragma once

#include <fcntl.h>
#include <poll.h>
#include <pty.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <chrono>
#include <cstring>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

extern char** environ;

namespace korva::testing {

constexpr std::chrono::seconds kProcessWait{60};

// The environment of this process with `changes` applied (an empty value removes the variable).
inline std::vector<std::string> EnvironmentWith(const std::map<std::string, std::string>& changes) {
  std::vector<std::string> out;
  for (char** e = environ; *e != nullptr; ++e) {
    const std::string entry = *e;
    const std::string name = entry.substr(0, entry.find('='));
    if (changes.count(name) == 0) out.push_back(entry);
  }
  for (const auto& [name, value] : changes) {
    if (!value.empty()) out.push_back(name + "=" + value);
  }
  return out;
}

inline std::vector<char*> Pointers(std::vector<std::string>& texts) {
  std::vector<char*> out;
  for (std::string& t : texts) out.push_back(t.data());
  out.push_back(nullptr);
  return out;
}

// Waits for `pid` at most `limit`; its exit status (128 + signal when a signal ended it), or -1
// when it is still running.
inline int WaitFor(pid_t pid, std::chrono::milliseconds limit) {
  const auto end = std::chrono::steady_clock::now() + limit;
  for (;;) {
    int status = 0;
    const pid_t done = waitpid(pid, &status, WNOHANG);
    if (done == pid) return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
    if (done < 0) return -1;
    if (std::chrono::steady_clock::now() >= end) return -1;
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
}

// Ends `pid` (SIGTERM, then SIGKILL after five seconds) and reaps it.
inline void EndProcess(pid_t pid) {
  if (pid <= 0) return;
  kill(pid, SIGTERM);
  if (WaitFor(pid, std::chrono::seconds(5)) < 0) {
    kill(pid, SIGKILL);
    WaitFor(pid, std::chrono::seconds(5));
  }
}

// Spawns `argv` with `env`, its standard input from `input` ("" : /dev/null), its output to
// `output` and its error output to `errors`. The process id, or -1.
inline pid_t Spawn(std::vector<std::string> argv, std::vector<std::string> env,
                   const std::string& input, const std::string& output, const std::string& errors) {
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, 0, input.empty() ? "/dev/null" : input.c_str(),
                                   O_RDONLY, 0);
  posix_spawn_file_actions_addopen(&actions, 1, output.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
  posix_spawn_file_actions_addopen(&actions, 2, errors.c_str(), O_WRONLY | O_CREAT | O_APPEND,
                                   0644);
  std::vector<char*> args = Pointers(argv);
  std::vector<char*> envp = Pointers(env);
  pid_t pid = -1;
  const int failed = posix_spawn(&pid, args[0], &actions, nullptr, args.data(), envp.data());
  posix_spawn_file_actions_destroy(&actions);
  return failed == 0 ? pid : -1;
}

inline std::string ReadWholeFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream text;
  text << in.rdbuf();
  return text.str();
}

// An ozr-server listening on 127.0.0.1 at a port the system chose.
class ServerProcess {
 public:
  ServerProcess() = default;
  ServerProcess(const ServerProcess&) = delete;
  ServerProcess& operator=(const ServerProcess&) = delete;
  ~ServerProcess() { EndProcess(pid_); }

  // Starts `program` on the configuration `config` with the data file `store`; its output and
  // log go to `folder`/server-N.out and .log. True once it said where it listens.
  bool Start(const std::string& program, const std::string& config, const std::string& store,
             const std::string& folder, const std::string& listen = "127.0.0.1:0") {
    ++starts_;
    out_ = folder + "/server-" + std::to_string(starts_) + ".out";
    log_ = folder + "/server-" + std::to_string(starts_) + ".log";
    pid_ = Spawn({program, "--config", config, "--listen", listen},
                 EnvironmentWith({{"KORVA_OZR_STORE", store}, {"KORVA_OZR_SERVER", ""}}), "", out_,
                 log_);
    if (pid_ < 0) return false;
    const std::string prefix = "ozr-server: listening on ";
    const auto end = std::chrono::steady_clock::now() + kProcessWait;
    while (std::chrono::steady_clock::now() < end) {
      const std::string text = ReadWholeFile(out_);
      const size_t at = text.find(prefix);
      const size_t eol = at == std::string::npos ? at : text.find('\n', at);
      if (eol != std::string::npos) {
        endpoint_ = text.substr(at + prefix.size(), eol - at - prefix.size());
        return true;
      }
      if (WaitFor(pid_, std::chrono::milliseconds(0)) >= 0) {
        pid_ = -1;
        return false;
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    return false;
  }

  const std::string& endpoint() const { return endpoint_; }
  uint16_t port() const {
    return static_cast<uint16_t>(std::stoi(endpoint_.substr(endpoint_.rfind(':') + 1)));
  }
  std::string log() const { return ReadWholeFile(log_); }
  pid_t pid() const { return pid_; }

  // Sends `signal` and waits for the end: the exit status, or -1.
  int Stop(int signal) {
    if (pid_ <= 0) return -1;
    kill(pid_, signal);
    const int status = WaitFor(pid_, kProcessWait);
    if (status >= 0) pid_ = -1;
    return status;
  }

 private:
  pid_t pid_ = -1;
  int starts_ = 0;
  std::string out_, log_, endpoint_;
};

// A korva-host at its prompt on a pseudo-terminal, run line by line.
class HostProcess {
 public:
  HostProcess() = default;
  HostProcess(const HostProcess&) = delete;
  HostProcess& operator=(const HostProcess&) = delete;
  ~HostProcess() {
    if (master_ >= 0) close(master_);
    EndProcess(pid_);
  }

  // Starts `program` with the environment changes `env`; true once its prompt is there.
  bool Start(const std::string& program, const std::map<std::string, std::string>& env) {
    std::vector<std::string> environment = EnvironmentWith(env);
    struct termios modes;
    std::memset(&modes, 0, sizeof modes);
    modes.c_iflag = ICRNL;
    modes.c_lflag = ICANON;  // lines as typed, no echo
    modes.c_cc[VMIN] = 1;
    cfsetispeed(&modes, B38400);
    cfsetospeed(&modes, B38400);
    pid_ = forkpty(&master_, nullptr, &modes, nullptr);
    if (pid_ == 0) {
      std::vector<std::string> argv = {program};
      std::vector<char*> args = Pointers(argv);
      std::vector<char*> envp = Pointers(environment);
      execve(args[0], args.data(), envp.data());
      _exit(127);
    }
    if (pid_ < 0) return false;
    std::string ignored;
    return ReadToPrompt(&ignored);
  }

  // Runs one line; what it printed (standard output and error alike) before the next prompt.
  // Empty, with failed() set, when the prompt does not come back in time.
  std::string Run(const std::string& line) {
    const std::string text = line + "\n";
    if (write(master_, text.data(), text.size()) != static_cast<ssize_t>(text.size())) {
      failed_ = true;
      return std::string();
    }
    std::string out;
    if (!ReadToPrompt(&out)) return std::string();
    return out;
  }

  // The value `print($name)` shows for a long variable, or a very negative number when the line
  // is not there.
  int32_t Long(const std::string& name) {
    const std::string out = Run("print($" + name + ")");
    const std::string prefix = "$" + name + " = ";
    const size_t at = out.find(prefix);
    if (at == std::string::npos) return INT32_MIN;
    return std::stoi(out.substr(at + prefix.size()));
  }

  void Kill() {
    if (pid_ > 0) {
      kill(pid_, SIGKILL);
      WaitFor(pid_, kProcessWait);
      pid_ = -1;
    }
  }

  bool failed() const { return failed_; }

 private:
  bool ReadToPrompt(std::string* out) {
    const auto end = std::chrono::steady_clock::now() + kProcessWait;
    std::string got;
    while (std::chrono::steady_clock::now() < end) {
      struct pollfd p = {master_, POLLIN, 0};
      if (poll(&p, 1, 100) <= 0) continue;
      char buffer[4096];
      const ssize_t n = read(master_, buffer, sizeof buffer);
      if (n <= 0) break;
      for (ssize_t i = 0; i < n; ++i) {
        if (buffer[i] != '\r') got += buffer[i];
      }
      if (got.size() >= 2 && got.compare(got.size() - 2, 2, "> ") == 0 &&
          (got.size() == 2 || got[got.size() - 3] == '\n')) {
        *out = got.substr(0, got.size() - 2);
        return true;
      }
    }
    failed_ = true;
    *out = got;
    return false;
  }

  pid_t pid_ = -1;
  int master_ = -1;
  bool failed_ = false;
};

}  // namespace korva::testing
