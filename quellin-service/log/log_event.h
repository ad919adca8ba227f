// One structured log event: when, how severe, which part of the service,
// what happened, and named fields.
#pragma once

#include <concepts>
#include <string>
#include <string_view>
#include <vector>

#include <fmt/format.h>

#include "quellin-core/time_text.h"

namespace quellin::log {

// Holds the values that logging code passes to a sink. Field values become text on construction,
// so sinks handle strings only. The order of the levels matters: log_line.cpp uses it as the index
// into its table of names and colours.
enum class Level { Trace, Debug, Info, Warn, Error };

struct Field {
  std::string name;
  std::string value;

  Field(std::string_view name, std::string_view value) : name(name), value(value) {}
  // Without this overload a string literal would convert to bool rather than to string_view, and
  // be logged as "true".
  Field(std::string_view name, const char* value) : name(name), value(value) {}
  Field(std::string_view name, const std::string& value) : name(name), value(value) {}
  Field(std::string_view name, bool value) : name(name), value(value ? "true" : "false") {}
  template <std::integral T>
    requires(!std::same_as<T, bool>)
  Field(std::string_view name, T value) : name(name), value(fmt::format("{}", value)) {}

  bool operator==(const Field&) const = default;
};

struct Event {
  Instant time{};
  Level level = Level::Info;
  std::string target;
  std::string message;
  std::vector<Field> fields;
};

}  // namespace quellin::log
