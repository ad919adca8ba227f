// Keeps every event in memory, so that tests can check what was logged.
#pragma once

#include <mutex>
#include <string>
#include <vector>

#include "quellin-service/log/log_sink.h"

namespace quellin::log {

class CaptureSink : public Sink {
 public:
  void write(const Event& event) override;

  std::vector<Event> events() const;
  // Each event as its line without colours and without the time stamp and
  // its space, e.g. " WARN quellin_service::engine: enforcement failed error=x".
  std::vector<std::string> lines() const;

 private:
  mutable std::mutex mutex_;
  std::vector<Event> events_;
};

}  // namespace quellin::log
