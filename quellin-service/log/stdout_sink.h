// Log lines on standard output, for the foreground verbs.
#pragma once

#include <cstdio>
#include <mutex>

#include "quellin-service/log/log_sink.h"

namespace quellin::log {

// Colours are on unless NO_COLOR is set to a non-empty value.
bool colour_wanted();

class StdoutSink : public Sink {
 public:
  StdoutSink() : StdoutSink(stdout, colour_wanted()) {}
  // `out` stays owned by the caller and must outlive the sink.
  StdoutSink(std::FILE* out, bool colour) : out_(out), colour_(colour) {}

  void write(const Event& event) override;

 private:
  std::mutex mutex_;
  std::FILE* out_;
  bool colour_;
};

}  // namespace quellin::log
