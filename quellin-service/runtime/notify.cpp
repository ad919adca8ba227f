#include "quellin-service/runtime/notify.h"

#include <algorithm>
#include <utility>

namespace quellin {

void Wakeup::ring() {
  {
    std::lock_guard lock(mutex_);
    rung_ = true;
  }
  rung_signal_.notify_all();
}

void Wakeup::wait_until(std::chrono::steady_clock::time_point deadline) {
  std::unique_lock lock(mutex_);
  rung_signal_.wait_until(lock, deadline, [&] { return rung_; });
  rung_ = false;
}

void Wakeup::wait() {
  std::unique_lock lock(mutex_);
  rung_signal_.wait(lock, [&] { return rung_; });
  rung_ = false;
}

void Notify::notify_one() {
  // The waiters are rung under the lock: a waiter detaches under the same
  // lock before its Wakeup goes away, so none is rung after that.
  std::lock_guard lock(mutex_);
  permit_ = true;
  for (Wakeup* waiter : waiters_) waiter->ring();
}

bool Notify::try_take() {
  std::lock_guard lock(mutex_);
  return std::exchange(permit_, false);
}

void Notify::attach(Wakeup& wakeup) {
  std::lock_guard lock(mutex_);
  waiters_.push_back(&wakeup);
}

void Notify::detach(Wakeup& wakeup) {
  std::lock_guard lock(mutex_);
  waiters_.erase(std::remove(waiters_.begin(), waiters_.end(), &wakeup), waiters_.end());
}

}  // namespace quellin
