// Work that the run body starts beside its loop (the control socket's
// server, the sync loop) and never waits for. The owner ends all of it once
// the run body has returned.
#pragma once

#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "quellin-core/result.h"

namespace quellin {

class BackgroundTasks {
 public:
  BackgroundTasks() = default;
  // Shuts down what still runs.
  ~BackgroundTasks();
  BackgroundTasks(const BackgroundTasks&) = delete;
  BackgroundTasks& operator=(const BackgroundTasks&) = delete;

  // Runs `body` on a thread of its own named `name`. `stop` must make the
  // body return soon, and be safe from any thread and after the body ended.
  // Fails with the system's text when the thread cannot start.
  Result<void, std::string> start(const std::string& name, std::function<void()> body, std::function<void()> stop);

  // Stops every task, newest first, and waits for each thread.
  void shutdown();

 private:
  struct Task {
    std::function<void()> stop;
    std::thread thread;
  };
  std::vector<Task> tasks_;
};

}  // namespace quellin
