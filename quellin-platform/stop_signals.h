// The signals that ask a running service to stop: SIGINT (Ctrl+C in a
// terminal) and SIGTERM (what systemd sends to stop a service).
#pragma once

#include <functional>
#include <memory>

#include "quellin-core/result.h"
#include "quellin-platform/io_error.h"

namespace quellin {

// Blocks both signals in the calling thread and, since threads inherit the
// mask, in every thread it starts afterwards, so that neither ends the
// process and a StopSignalWatcher receives them instead. Call it before any
// thread is started. Programs run by the process runner start unblocked.
Result<void, IoError> block_stop_signals();

// Receives the first stop signal on a thread of its own and calls
// `on_signal` once, on that thread; then the thread ends. A stop is asked
// for once: further signals stay blocked and pending, unread, so that they
// neither end the process nor ask again (`timeout`, for one, sends SIGTERM
// twice: to the program and to its process group). The signals must be
// blocked (block_stop_signals).
class StopSignalWatcher {
 public:
  static Result<std::unique_ptr<StopSignalWatcher>, IoError> start(std::function<void()> on_signal);
  // Ends the watching thread and waits for it.
  ~StopSignalWatcher();
  StopSignalWatcher(const StopSignalWatcher&) = delete;
  StopSignalWatcher& operator=(const StopSignalWatcher&) = delete;

  struct State;

 private:
  explicit StopSignalWatcher(std::unique_ptr<State> state);
  std::unique_ptr<State> state_;
};

}  // namespace quellin
