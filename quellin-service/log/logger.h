// The service's one log: every part of the service logs through these
// functions, and the program decides once where the events go. Events below
// INFO are dropped; with no sink installed, everything is dropped.
#pragma once

#include <initializer_list>
#include <memory>
#include <string_view>

#include "quellin-service/log/log_event.h"
#include "quellin-service/log/log_sink.h"

namespace quellin::log {

// Installs `sink` (nullptr: none) and returns the one it replaces. Events
// being written meanwhile finish on the old sink.
std::shared_ptr<Sink> set_sink(std::shared_ptr<Sink> sink);

// Stamps the event with the current time and hands it to the sink.
void emit(Level level, std::string_view target, std::string_view message,
          std::initializer_list<Field> fields = {});

inline void debug(std::string_view target, std::string_view message,
                  std::initializer_list<Field> fields = {}) {
  emit(Level::Debug, target, message, fields);
}
inline void info(std::string_view target, std::string_view message,
                 std::initializer_list<Field> fields = {}) {
  emit(Level::Info, target, message, fields);
}
inline void warn(std::string_view target, std::string_view message,
                 std::initializer_list<Field> fields = {}) {
  emit(Level::Warn, target, message, fields);
}
inline void error(std::string_view target, std::string_view message,
                  std::initializer_list<Field> fields = {}) {
  emit(Level::Error, target, message, fields);
}

// Installs a sink for one scope and puts the previous one back afterwards.
class ScopedSink {
 public:
  explicit ScopedSink(std::shared_ptr<Sink> sink) : previous_(set_sink(std::move(sink))) {}
  ~ScopedSink() { set_sink(std::move(previous_)); }
  ScopedSink(const ScopedSink&) = delete;
  ScopedSink& operator=(const ScopedSink&) = delete;

 private:
  std::shared_ptr<Sink> previous_;
};

}  // namespace quellin::log
