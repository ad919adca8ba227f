#include "quellin-service/runtime/background_tasks.h"

#include <system_error>

#include "quellin-platform/thread_name.h"

namespace quellin {

BackgroundTasks::~BackgroundTasks() { shutdown(); }

Result<void, std::string> BackgroundTasks::start(const std::string& name, std::function<void()> body,
                                                 std::function<void()> stop) {
  try {
    std::thread thread([name, body = std::move(body)] {
      set_current_thread_name(name);
      body();
    });
    tasks_.push_back(Task{std::move(stop), std::move(thread)});
  } catch (const std::system_error& error) {
    return unexpected(std::string(error.what()));
  }
  return {};
}

void BackgroundTasks::shutdown() {
  while (!tasks_.empty()) {
    Task task = std::move(tasks_.back());
    tasks_.pop_back();
    task.stop();
    task.thread.join();
  }
}

}  // namespace quellin
