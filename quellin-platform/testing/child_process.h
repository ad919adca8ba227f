// A program started by a test, with its own environment, optionally as
// another user, its output captured in files, and stopped by signals the
// test sends: for driving the real service program.
#pragma once

#include <fcntl.h>
#include <grp.h>
#include <signal.h>
#include <sys/types.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "quellin-platform/file_system.h"
#include "quellin-platform/process.h"

extern char** environ;

namespace quellin::testing {

struct ChildOptions {
  std::vector<std::string> args;
  // Variables to set (a value) or remove (nothing); the rest is inherited.
  std::map<std::string, std::optional<std::string>> env;
  // Where standard output and error go, as "stdout" and "stderr".
  std::filesystem::path output_folder;
  // Descriptors to hand the program as its standard input (else /dev/null)
  // and output (else the file above); the test keeps and closes its own.
  int standard_input = -1;
  int standard_output = -1;
  // Run as this user and group (the test must run as root to drop to it).
  std::optional<uid_t> user;
};

class ChildProcess {
 public:
  ChildProcess(const std::filesystem::path& program, ChildOptions options)
      : out_(options.output_folder / "stdout"), err_(options.output_folder / "stderr") {
    std::vector<std::string> env_texts;
    for (char** entry = environ; *entry != nullptr; ++entry) {
      std::string text = *entry;
      if (options.env.count(text.substr(0, text.find('='))) == 0) env_texts.push_back(text);
    }
    for (const auto& [name, value] : options.env) {
      if (value) env_texts.push_back(name + "=" + *value);
    }
    std::vector<std::string> arg_texts{program.string()};
    arg_texts.insert(arg_texts.end(), options.args.begin(), options.args.end());
    std::vector<char*> argv = pointers(arg_texts);
    std::vector<char*> envp = pointers(env_texts);

    pid_ = ::fork();
    if (pid_ == 0) {
      // Only async-signal-safe calls from here to exec.
      sigset_t none;
      sigemptyset(&none);
      ::sigprocmask(SIG_SETMASK, &none, nullptr);
      int out = options.standard_output >= 0 ? options.standard_output
                                             : ::open(out_.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
      int err = ::open(err_.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
      int in = options.standard_input >= 0 ? options.standard_input : ::open("/dev/null", O_RDONLY);
      if (out < 0 || err < 0 || in < 0) ::_exit(126);
      ::dup2(in, 0);
      ::dup2(out, 1);
      ::dup2(err, 2);
      if (options.user) {
        if (::setgroups(0, nullptr) != 0 || ::setgid(*options.user) != 0 || ::setuid(*options.user) != 0) {
          ::_exit(126);
        }
      }
      ::execve(argv[0], argv.data(), envp.data());
      ::_exit(127);
    }
  }

  ~ChildProcess() {
    if (!status_ && pid_ > 0) {
      ::kill(pid_, SIGKILL);
      int status = 0;
      ::waitpid(pid_, &status, 0);
    }
  }
  ChildProcess(const ChildProcess&) = delete;
  ChildProcess& operator=(const ChildProcess&) = delete;

  bool started() const { return pid_ > 0; }
  pid_t pid() const { return pid_; }
  void interrupt() { ::kill(pid_, SIGINT); }
  void terminate() { ::kill(pid_, SIGTERM); }

  // How it ended, once it has; nothing when it still runs after `limit`.
  std::optional<ExitStatus> wait(std::chrono::milliseconds limit) {
    auto deadline = std::chrono::steady_clock::now() + limit;
    while (!status_) {
      int status = 0;
      pid_t done = ::waitpid(pid_, &status, WNOHANG);
      if (done == pid_) {
        ExitStatus result;
        if (WIFEXITED(status)) result.code = WEXITSTATUS(status);
        if (WIFSIGNALED(status)) result.signal = WTERMSIG(status);
        status_ = result;
        break;
      }
      if (std::chrono::steady_clock::now() >= deadline) break;
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return status_;
  }

  // Whether a SIGINT or SIGTERM sent to it waits, taken by none of its
  // threads yet.
  bool interrupt_pending() const { return signal_pending(SIGINT); }
  bool terminate_pending() const { return signal_pending(SIGTERM); }

  std::string output() const { return read_or_empty(out_); }
  std::string errors() const { return read_or_empty(err_); }

 private:
  static std::vector<char*> pointers(std::vector<std::string>& texts) {
    std::vector<char*> result;
    for (auto& text : texts) result.push_back(text.data());
    result.push_back(nullptr);
    return result;
  }
  // The ShdPnd mask of /proc/{pid}/status: signals sent to the whole
  // process that no thread has taken.
  bool signal_pending(int signal) const {
    const std::string status = read_or_empty("/proc/" + std::to_string(pid_) + "/status");
    const std::string::size_type at = status.find("\nShdPnd:");
    if (at == std::string::npos) return false;
    const unsigned long long pending = std::strtoull(status.c_str() + at + 8, nullptr, 16);
    return (pending >> (signal - 1) & 1) != 0;
  }

  static std::string read_or_empty(const std::filesystem::path& path) {
    auto text = read_file(path);
    return text ? *text : std::string();
  }

  std::filesystem::path out_;
  std::filesystem::path err_;
  pid_t pid_ = -1;
  std::optional<ExitStatus> status_;
};

}  // namespace quellin::testing
