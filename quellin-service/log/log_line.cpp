/*
 * Builds the text of an event from left to right in a single string. The colour flag decides only
 * whether style codes are put around the pieces, so both forms carry the same text. Field values
 * pass through escape_value on their way in.
 */
#include "quellin-service/log/log_line.h"

#include <chrono>

namespace quellin::log {
namespace {

constexpr std::string_view kReset = "\x1b[0m";
constexpr std::string_view kDim = "\x1b[2m";
constexpr std::string_view kItalic = "\x1b[3m";

struct LevelLook {
  std::string_view text;
  std::string_view colour;
};

// The rows must stay in the order of Level, whose value is the index. INFO and WARN are padded to
// five characters to keep the columns aligned.
const LevelLook& look(Level level) {
  static constexpr LevelLook kLooks[] = {
      {"TRACE", "\x1b[35m"}, {"DEBUG", "\x1b[34m"}, {" INFO", "\x1b[32m"},
      {" WARN", "\x1b[33m"}, {"ERROR", "\x1b[31m"},
  };
  return kLooks[static_cast<size_t>(level)];
}

void append_styled(std::string& out, bool colour, std::string_view style, std::string_view text) {
  if (colour) out += style;
  out += text;
  if (colour) out += kReset;
}

}  // namespace

std::string format_log_time(Instant time) {
  using namespace std::chrono;
  // Rounding down keeps the time of day from going negative before 1970: half a second before the
  // epoch becomes 23:59:59.500000 on 1969-12-31.
  auto micros = floor<microseconds>(time);
  auto day = floor<days>(micros);
  year_month_day date(day);
  hh_mm_ss clock(micros - day);
  return fmt::format("{:04}-{:02}-{:02}T{:02}:{:02}:{:02}.{:06}Z", static_cast<int>(date.year()),
                     static_cast<unsigned>(date.month()), static_cast<unsigned>(date.day()),
                     clock.hours().count(), clock.minutes().count(), clock.seconds().count(),
                     clock.subseconds().count());
}

std::string escape_value(std::string_view value) {
  std::string out;
  out.reserve(value.size());
  for (size_t i = 0; i < value.size(); ++i) {
    // Taken as unsigned, since bytes from 0x80 up would be negative in a signed char and count as
    // control characters below.
    auto byte = static_cast<unsigned char>(value[i]);
    if (byte == '\n') {
      out += "\\n";
    } else if (byte == '\r') {
      out += "\\r";
    } else if (byte == '\t') {
      out += "\\t";
    } else if (byte < 0x20 || byte == 0x7f) {
      out += fmt::format("\\u{{{:x}}}", byte);
    } else if (byte == 0xc2 && i + 1 < value.size() &&
               static_cast<unsigned char>(value[i + 1]) >= 0x80 &&
               static_cast<unsigned char>(value[i + 1]) <= 0x9f) {
      // U+0080..U+009F: the C1 controls, which terminals obey too.
      out += fmt::format("\\u{{{:x}}}", static_cast<unsigned char>(value[i + 1]));
      ++i;
    } else {
      out += static_cast<char>(byte);
    }
  }
  return out;
}

std::string format_line(const Event& event, bool colour) {
  std::string line;
  append_styled(line, colour, kDim, format_log_time(event.time));
  line += ' ';
  append_styled(line, colour, look(event.level).colour, look(event.level).text);
  line += ' ';
  append_styled(line, colour, kDim, event.target + ":");
  line += ' ';
  line += event.message;
  for (const auto& field : event.fields) {
    line += ' ';
    append_styled(line, colour, kItalic, field.name);
    append_styled(line, colour, kDim, "=");
    line += escape_value(field.value);
  }
  return line;
}

}  // namespace quellin::log
