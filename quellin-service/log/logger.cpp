#include "quellin-service/log/logger.h"

#include <chrono>
#include <mutex>

namespace quellin::log {
namespace {

constexpr Level kLowestWritten = Level::Info;

struct State {
  std::mutex mutex;
  std::shared_ptr<Sink> sink;
};

// Never destroyed: a thread that logs while the program ends must find the
// state intact, and nothing runs during static destruction.
State& state() {
  static State* instance = new State;
  return *instance;
}

}  // namespace

std::shared_ptr<Sink> set_sink(std::shared_ptr<Sink> sink) {
  std::lock_guard lock(state().mutex);
  std::swap(state().sink, sink);
  return sink;
}

void emit(Level level, std::string_view target, std::string_view message,
          std::initializer_list<Field> fields) {
  if (level < kLowestWritten) return;
  std::shared_ptr<Sink> sink;
  {
    std::lock_guard lock(state().mutex);
    sink = state().sink;
  }
  if (!sink) return;
  Event event;
  event.time = std::chrono::time_point_cast<std::chrono::nanoseconds>(std::chrono::system_clock::now());
  event.level = level;
  event.target = target;
  event.message = message;
  event.fields.assign(fields.begin(), fields.end());
  sink->write(event);
}

}  // namespace quellin::log
