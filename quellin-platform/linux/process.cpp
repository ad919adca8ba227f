#include "quellin-platform/process.h"

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <thread>

#include <fmt/format.h>

extern char** environ;

namespace quellin {
namespace {

ExitStatus decode(int status) {
  ExitStatus result;
  if (WIFEXITED(status)) {
    result.code = WEXITSTATUS(status);
  } else if (WIFSIGNALED(status)) {
    result.signal = WTERMSIG(status);
  }
  return result;
}

Result<int, IoError> wait_blocking(pid_t pid) {
  int status = 0;
  while (::waitpid(pid, &status, 0) < 0) {
    if (errno != EINTR) return unexpected(IoError::from_errno(errno));
  }
  return status;
}

// Polls with a growing pause; these programs run for milliseconds, and a
// poll needs no signal handler and no descriptor the caller must know of.
Result<ExitStatus, IoError> wait_with_limit(pid_t pid, std::chrono::milliseconds limit) {
  auto deadline = std::chrono::steady_clock::now() + limit;
  auto pause = std::chrono::microseconds(500);
  for (;;) {
    int status = 0;
    pid_t done = ::waitpid(pid, &status, WNOHANG);
    if (done == pid) return decode(status);
    if (done < 0 && errno != EINTR) return unexpected(IoError::from_errno(errno));
    auto now = std::chrono::steady_clock::now();
    if (now >= deadline) break;
    std::this_thread::sleep_for(std::min<std::chrono::steady_clock::duration>(pause, deadline - now));
    pause = std::min(pause * 2, std::chrono::microseconds(20000));
  }
  ::kill(pid, SIGKILL);
  auto reaped = wait_blocking(pid);
  if (!reaped) return unexpected(std::move(reaped).error());
  ExitStatus result;
  result.timed_out = true;
  return result;
}

// Owns the spawn attributes and file actions for one start.
class SpawnSetup {
 public:
  SpawnSetup() {
    posix_spawn_file_actions_init(&actions_);
    posix_spawnattr_init(&attr_);
  }
  ~SpawnSetup() {
    posix_spawn_file_actions_destroy(&actions_);
    posix_spawnattr_destroy(&attr_);
  }
  SpawnSetup(const SpawnSetup&) = delete;
  SpawnSetup& operator=(const SpawnSetup&) = delete;

  int prepare(bool show_output, bool new_session = false) {
    int rc = posix_spawn_file_actions_addopen(&actions_, 0, "/dev/null", O_RDONLY, 0);
    if (rc == 0 && !show_output) {
      rc = posix_spawn_file_actions_addopen(&actions_, 1, "/dev/null", O_WRONLY, 0);
      if (rc == 0) rc = posix_spawn_file_actions_adddup2(&actions_, 1, 2);
    }
    // The caller may block or catch signals (a service waiting for SIGTERM);
    // the child starts clean.
    sigset_t none;
    sigset_t all;
    sigemptyset(&none);
    sigfillset(&all);
    if (rc == 0) rc = posix_spawnattr_setsigmask(&attr_, &none);
    if (rc == 0) rc = posix_spawnattr_setsigdefault(&attr_, &all);
    short flags = POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF;
    if (new_session) flags |= POSIX_SPAWN_SETSID;
    if (rc == 0) rc = posix_spawnattr_setflags(&attr_, flags);
    return rc;
  }

  const posix_spawn_file_actions_t* actions() const { return &actions_; }
  const posix_spawnattr_t* attr() const { return &attr_; }

 private:
  posix_spawn_file_actions_t actions_;
  posix_spawnattr_t attr_;
};

// The argument vector of a start: the program's path, then `args`.
class ArgumentVector {
 public:
  ArgumentVector(const std::filesystem::path& program, const std::vector<std::string>& args)
      : texts_{program.string()} {
    texts_.insert(texts_.end(), args.begin(), args.end());
    for (auto& text : texts_) pointers_.push_back(text.data());
    pointers_.push_back(nullptr);
  }
  const char* program() const { return texts_.front().c_str(); }
  char* const* argv() const { return pointers_.data(); }

 private:
  std::vector<std::string> texts_;
  std::vector<char*> pointers_;
};

}  // namespace

std::string ExitStatus::text() const {
  if (timed_out) return "timed out";
  if (signal != 0) return fmt::format("killed by signal {}", signal);
  return fmt::format("exit status {}", code);
}

Result<ExitStatus, IoError> LinuxProcessRunner::run(const std::filesystem::path& program,
                                                    const std::vector<std::string>& args,
                                                    const RunOptions& options) {
  if (!program.is_absolute()) {
    return unexpected(IoError::other("program path is not absolute: " + program.string()));
  }
  const ArgumentVector argv(program, args);
  SpawnSetup setup;
  if (int rc = setup.prepare(options.show_output); rc != 0) {
    return unexpected(IoError::from_errno(rc));
  }
  pid_t pid = 0;
  int rc = ::posix_spawn(&pid, argv.program(), setup.actions(), setup.attr(), argv.argv(), environ);
  if (rc != 0) return unexpected(IoError::from_errno(rc));

  if (options.time_limit) return wait_with_limit(pid, *options.time_limit);
  auto status = wait_blocking(pid);
  if (!status) return unexpected(std::move(status).error());
  return decode(*status);
}

Result<void, IoError> start_detached(const std::filesystem::path& program, const std::vector<std::string>& args) {
  if (!program.is_absolute()) {
    return unexpected(IoError::other("program path is not absolute: " + program.string()));
  }
  const ArgumentVector argv(program, args);
  SpawnSetup setup;
  if (int rc = setup.prepare(false, true); rc != 0) return unexpected(IoError::from_errno(rc));
  pid_t pid = 0;
  // glibc's posix_spawn reports a failed exec as its own error, so success
  // here means the program is running.
  int rc = ::posix_spawn(&pid, argv.program(), setup.actions(), setup.attr(), argv.argv(), environ);
  if (rc != 0) return unexpected(IoError::from_errno(rc));
  // Reaped in the background so that it never lingers as a zombie while
  // this process runs on.
  std::thread([pid] { (void)wait_blocking(pid); }).detach();
  return {};
}

}  // namespace quellin
