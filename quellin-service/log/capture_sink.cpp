/*
 * Stores copies of events under a mutex and hands out copies, so tests can look while other
 * threads log.
 */
#include "quellin-service/log/capture_sink.h"

#include "quellin-service/log/log_line.h"

namespace quellin::log {

void CaptureSink::write(const Event& event) {
  std::lock_guard lock(mutex_);
  events_.push_back(event);
}

std::vector<Event> CaptureSink::events() const {
  std::lock_guard lock(mutex_);
  return events_;
}

std::vector<std::string> CaptureSink::lines() const {
  std::vector<std::string> lines;
  for (const auto& event : events()) {
    std::string line = format_line(event, false);
    // The time stamp holds no space, so the first one ends it.
    lines.push_back(line.substr(line.find(' ') + 1));
  }
  return lines;
}

}  // namespace quellin::log
