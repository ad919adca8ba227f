// The service's wake-ups (stop, reevaluate, sync now): a notification that
// is never lost. Signalling wakes the thread that waits on it; when nobody
// waits, one permit is stored for the next wait, and further signals before
// that wait add nothing, so a burst of signals gives one wake-up.
#pragma once

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <vector>

namespace quellin {

// What one waiting thread sleeps on while it waits for several sources at
// once: each source rings it, and the waiter then looks which one is ready.
class Wakeup {
 public:
  void ring();
  // Sleeps until rung or until `deadline`, and takes the ring.
  void wait_until(std::chrono::steady_clock::time_point deadline);
  // Sleeps until rung, and takes the ring.
  void wait();

 private:
  std::mutex mutex_;
  std::condition_variable rung_signal_;
  bool rung_ = false;
};

class Notify {
 public:
  Notify() = default;
  Notify(const Notify&) = delete;
  Notify& operator=(const Notify&) = delete;

  // Safe from any thread, a signal-watching thread included; never waits
  // for anything but this notification's own short lock.
  void notify_one();

  // Takes the stored permit; false when there is none.
  bool try_take();

  // While attached, every signal rings `wakeup` (besides storing the permit).
  void attach(Wakeup& wakeup);
  void detach(Wakeup& wakeup);

 private:
  std::mutex mutex_;
  bool permit_ = false;
  std::vector<Wakeup*> waiters_;
};

}  // namespace quellin
