// Where log events go. A sink is called from any thread, possibly from
// several at once, and must never make its caller wait for slow output: a
// file sink hands lines to a writer thread of its own.
#pragma once

#include "quellin-service/log/log_event.h"

namespace quellin::log {

class Sink {
 public:
  virtual ~Sink() = default;
  virtual void write(const Event& event) = 0;
};

}  // namespace quellin::log
