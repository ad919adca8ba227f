// After every successful apply or clear the engine runs this hook: on a
// short-lived thread named "live-refresh" it flushes the resolver cache, so
// that the hosts file counts at once, and notes that the browsers were asked
// to reload their policies (they watch their policy folders themselves, so
// nothing needs calling for that).
#pragma once

#include <chrono>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

#include "quellin-platform/process.h"

namespace quellin {

class LiveRefresh {
 public:
  explicit LiveRefresh(std::shared_ptr<ProcessRunner> runner);
  // Waits for the refreshes still running. Each is bounded by the time
  // limits of the programs it runs (about 20 seconds at most); call wait()
  // first to stop sooner.
  ~LiveRefresh();
  LiveRefresh(const LiveRefresh&) = delete;
  LiveRefresh& operator=(const LiveRefresh&) = delete;

  // The hook: starts one refresh and returns at once. Refreshes may overlap.
  void spawn();

  // Waits up to `timeout` until no refresh runs; true when none does, and
  // then every refresh thread has been joined.
  bool wait(std::chrono::milliseconds timeout);

 private:
  void refresh();
  void join_finished(std::unique_lock<std::mutex>& lock);

  std::shared_ptr<ProcessRunner> runner_;
  std::mutex mutex_;
  std::condition_variable finished_signal_;
  std::vector<std::thread> threads_;
  std::vector<std::thread::id> finished_;
  size_t running_ = 0;
};

}  // namespace quellin
