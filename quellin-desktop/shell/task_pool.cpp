#include "quellin-desktop/shell/task_pool.h"

#include <thread>

#include <fmt/format.h>

#include "quellin-platform/thread_name.h"

namespace quellin::desktop {

void TaskPool::spawn(std::function<void()> task) {
  std::unique_lock lock(mutex_);
  queue_.push_back(std::move(task));
  if (idle_ >= static_cast<int>(queue_.size())) {
    ready_.notify_one();
    return;
  }
  const int number = ++workers_;
  lock.unlock();
  std::thread([this, number] {
    set_current_thread_name(fmt::format("quellin-task{}", number));
    work();
  }).detach();
}

void TaskPool::work() {
  std::unique_lock lock(mutex_);
  for (;;) {
    ++idle_;
    ready_.wait(lock, [&] { return !queue_.empty(); });
    --idle_;
    auto task = std::move(queue_.front());
    queue_.pop_front();
    lock.unlock();
    task();
    task = nullptr;  // let go of what it holds before waiting again
    lock.lock();
  }
}

TaskPool& task_pool() {
  static TaskPool* pool = new TaskPool;  // never destroyed, see the header
  return *pool;
}

}  // namespace quellin::desktop
