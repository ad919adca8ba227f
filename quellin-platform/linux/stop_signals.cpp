#include "quellin-platform/stop_signals.h"

#include <poll.h>
#include <pthread.h>
#include <signal.h>
#include <sys/eventfd.h>
#include <sys/signalfd.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <system_error>
#include <thread>

#include "quellin-platform/thread_name.h"
#include "quellin-platform/unique_fd.h"

namespace quellin {
namespace {

sigset_t stop_set() {
  sigset_t set;
  sigemptyset(&set);
  sigaddset(&set, SIGINT);
  sigaddset(&set, SIGTERM);
  return set;
}

}  // namespace

struct StopSignalWatcher::State {
  UniqueFd signal_fd;
  // Written by the destructor to end the thread's wait.
  UniqueFd quit_fd;
  std::thread thread;
};

Result<void, IoError> block_stop_signals() {
  sigset_t set = stop_set();
  if (int rc = pthread_sigmask(SIG_BLOCK, &set, nullptr); rc != 0) {
    return unexpected(IoError::from_errno(rc));
  }
  return {};
}

Result<std::unique_ptr<StopSignalWatcher>, IoError> StopSignalWatcher::start(
    std::function<void()> on_signal) {
  auto state = std::make_unique<State>();
  sigset_t set = stop_set();
  state->signal_fd = UniqueFd(::signalfd(-1, &set, SFD_CLOEXEC));
  if (!state->signal_fd.valid()) return unexpected(IoError::from_errno(errno));
  state->quit_fd = UniqueFd(::eventfd(0, EFD_CLOEXEC));
  if (!state->quit_fd.valid()) return unexpected(IoError::from_errno(errno));

  State* raw = state.get();
  try {
    state->thread = std::thread([raw, on_signal = std::move(on_signal)] {
      set_current_thread_name("stop-signals");
      for (;;) {
        pollfd fds[2] = {{raw->signal_fd.get(), POLLIN, 0}, {raw->quit_fd.get(), POLLIN, 0}};
        if (::poll(fds, 2, -1) < 0) {
          if (errno == EINTR) continue;
          return;
        }
        if (fds[1].revents != 0) return;
        signalfd_siginfo info{};
        ssize_t n = ::read(raw->signal_fd.get(), &info, sizeof info);
        if (n == static_cast<ssize_t>(sizeof info)) {
          on_signal();
          return;
        }
      }
    });
  } catch (const std::system_error& error) {
    return unexpected(IoError::from_errno(error.code().value()));
  }
  return std::unique_ptr<StopSignalWatcher>(new StopSignalWatcher(std::move(state)));
}

StopSignalWatcher::StopSignalWatcher(std::unique_ptr<State> state) : state_(std::move(state)) {}

StopSignalWatcher::~StopSignalWatcher() {
  std::uint64_t one = 1;
  // Nothing else can end the thread; if this write failed the join would
  // hang, but an eventfd write only fails on overflow, which one write
  // cannot reach.
  (void)!::write(state_->quit_fd.get(), &one, sizeof one);
  state_->thread.join();
}

}  // namespace quellin
