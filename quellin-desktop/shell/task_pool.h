// The shell's runtime for work that must not hold the main thread: the
// page's service calls, the tray's start and stop actions and the update
// task. Each spawned task runs on a worker thread at once; idle workers are
// reused and a new one is started when all are busy, so a slow call (the
// service takes up to 5 s to time out) never queues the next one behind it.
//
// Workers are never joined: the program ends with _exit once its loop is
// done, so no destructor runs while a task is still under way. The pool is
// therefore made once and never destroyed.
#pragma once

#include <condition_variable>
#include <deque>
#include <functional>
#include <mutex>

namespace quellin::desktop {

class TaskPool {
 public:
  void spawn(std::function<void()> task);

 private:
  void work();

  std::mutex mutex_;
  std::condition_variable ready_;
  std::deque<std::function<void()>> queue_;
  int idle_ = 0;
  int workers_ = 0;
};

// The program's one pool, made on first use and kept to the end.
TaskPool& task_pool();

}  // namespace quellin::desktop
