#include "quellin-service/log/stdout_sink.h"

#include <cstdlib>

#include "quellin-service/log/log_line.h"

namespace quellin::log {

bool colour_wanted() {
  const char* no_colour = std::getenv("NO_COLOR");
  return no_colour == nullptr || *no_colour == '\0';
}

void StdoutSink::write(const Event& event) {
  std::string line = format_line(event, colour_);
  line += '\n';
  // One write per line, so lines of different threads never mix.
  std::lock_guard lock(mutex_);
  std::fwrite(line.data(), 1, line.size(), out_);
  std::fflush(out_);
}

}  // namespace quellin::log
