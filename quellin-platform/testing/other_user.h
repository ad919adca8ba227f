// Running a piece of a test as another account, to see what the system does
// with a peer that is not root.
#pragma once

#include <grp.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>

namespace quellin::testing {

// Only root can take on another account.
inline bool running_as_root() { return ::geteuid() == 0; }

// Runs `body` (returning an exit code) in a child process that has dropped
// to `uid` for its user and group with no further groups, and returns that
// code; 126 when the child could not drop to it, -1 when it did not exit.
template <class Body>
int run_as_user(std::uint32_t uid, Body&& body) {
  pid_t child = ::fork();
  if (child < 0) return -1;
  if (child == 0) {
    if (::setgroups(0, nullptr) != 0 || ::setresgid(uid, uid, uid) != 0 || ::setresuid(uid, uid, uid) != 0) {
      ::_exit(126);
    }
    ::_exit(body());
  }
  int status = 0;
  while (::waitpid(child, &status, 0) < 0) {
    if (errno != EINTR) return -1;
  }
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

}  // namespace quellin::testing
