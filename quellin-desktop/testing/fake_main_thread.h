// A stand-in for the shell's loop thread, for tests without a display: a
// thread that runs posted work in order until it is ended.
#pragma once

#include <condition_variable>
#include <deque>
#include <functional>
#include <mutex>
#include <thread>

#include "quellin-desktop/app/main_thread.h"

namespace quellin::testing {

class FakeMainThread : public desktop::MainThread {
 public:
  // `running` false: a loop that never gets to posted work (stuck).
  explicit FakeMainThread(bool running = true) {
    if (running) thread_ = std::thread([this] { loop(); });
  }
  ~FakeMainThread() override { end(); }

  bool run_inline_here() const override {
    std::lock_guard lock(mutex_);
    return ended_ || std::this_thread::get_id() == loop_id_;
  }

  void post(std::function<void()> work) override {
    std::lock_guard lock(mutex_);
    if (ended_) return;
    queue_.push_back(std::move(work));
    ready_.notify_all();
  }

  // Runs `work` on the loop's thread and waits for it.
  void run_and_wait(std::function<void()> work) {
    std::mutex done_mutex;
    std::condition_variable done_changed;
    bool done = false;
    post([&] {
      work();
      std::lock_guard lock(done_mutex);
      done = true;
      done_changed.notify_all();
    });
    std::unique_lock lock(done_mutex);
    done_changed.wait(lock, [&] { return done; });
  }

  // Ends the loop: work still queued is dropped, later work never runs.
  void end() {
    {
      std::lock_guard lock(mutex_);
      ended_ = true;
      queue_.clear();
    }
    ready_.notify_all();
    if (thread_.joinable()) thread_.join();
  }

 private:
  void loop() {
    std::unique_lock lock(mutex_);
    loop_id_ = std::this_thread::get_id();
    for (;;) {
      ready_.wait(lock, [this] { return ended_ || !queue_.empty(); });
      if (ended_) return;
      auto work = std::move(queue_.front());
      queue_.pop_front();
      lock.unlock();
      work();
      lock.lock();
    }
  }

  mutable std::mutex mutex_;
  std::condition_variable ready_;
  std::deque<std::function<void()>> queue_;
  bool ended_ = false;
  std::thread::id loop_id_;
  std::thread thread_;
};

}  // namespace quellin::testing
