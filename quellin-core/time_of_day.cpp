#include "quellin-core/time_of_day.h"

namespace quellin {
namespace {

bool is_digit(char c) { return c >= '0' && c <= '9'; }

}  // namespace

std::optional<std::chrono::minutes> parse_time_of_day(std::string_view text) {
  std::size_t colon = text.find(':');
  if (colon != 1 && colon != 2) return std::nullopt;
  std::string_view hour_text = text.substr(0, colon);
  std::string_view minute_text = text.substr(colon + 1);
  if (minute_text.size() != 2) return std::nullopt;

  int hour = 0;
  for (char c : hour_text) {
    if (!is_digit(c)) return std::nullopt;
    hour = hour * 10 + (c - '0');
  }
  if (!is_digit(minute_text[0]) || !is_digit(minute_text[1])) return std::nullopt;
  int minute = (minute_text[0] - '0') * 10 + (minute_text[1] - '0');
  if (hour > 23 || minute > 59) return std::nullopt;
  return std::chrono::hours{hour} + std::chrono::minutes{minute};
}

}  // namespace quellin
