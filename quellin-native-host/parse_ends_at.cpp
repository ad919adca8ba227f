#include "quellin-native-host/parse_ends_at.h"

#include <cmath>
#include <cstdlib>
#include <limits>
#include <string>
#include <vector>

namespace quellin::native_host {
namespace {

// Arithmetic that wraps around on overflow instead of being undefined:
// done on the unsigned type, whose conversion back is modular in C++20.
std::int64_t wrap_add(std::int64_t a, std::int64_t b) {
  return static_cast<std::int64_t>(static_cast<std::uint64_t>(a) + static_cast<std::uint64_t>(b));
}
std::int64_t wrap_sub(std::int64_t a, std::int64_t b) {
  return static_cast<std::int64_t>(static_cast<std::uint64_t>(a) - static_cast<std::uint64_t>(b));
}
std::int64_t wrap_mul(std::int64_t a, std::int64_t b) {
  return static_cast<std::int64_t>(static_cast<std::uint64_t>(a) * static_cast<std::uint64_t>(b));
}

std::vector<std::string_view> split(std::string_view text, char separator) {
  std::vector<std::string_view> pieces;
  for (;;) {
    const std::size_t at = text.find(separator);
    pieces.push_back(text.substr(0, at));
    if (at == std::string_view::npos) return pieces;
    text.remove_prefix(at + 1);
  }
}

bool is_digit(char c) { return c >= '0' && c <= '9'; }

// An optional sign, then one or more digits and nothing else, within the
// signed 64-bit range.
std::optional<std::int64_t> read_integer(std::string_view text) {
  bool negative = false;
  if (!text.empty() && (text[0] == '+' || text[0] == '-')) {
    negative = text[0] == '-';
    text.remove_prefix(1);
  }
  if (text.empty()) return std::nullopt;
  const std::uint64_t limit = negative ? std::uint64_t{1} << 63 : (std::uint64_t{1} << 63) - 1;
  std::uint64_t magnitude = 0;
  for (char c : text) {
    if (!is_digit(c)) return std::nullopt;
    const auto digit = static_cast<std::uint64_t>(c - '0');
    if (magnitude > (limit - digit) / 10) return std::nullopt;
    magnitude = magnitude * 10 + digit;
  }
  // The negation is done in unsigned arithmetic so that -2^63 comes out whole.
  return negative ? static_cast<std::int64_t>(~magnitude + 1) : static_cast<std::int64_t>(magnitude);
}

bool equals_ignoring_case(std::string_view text, std::string_view lower) {
  if (text.size() != lower.size()) return false;
  for (std::size_t i = 0; i < text.size(); ++i) {
    char c = text[i];
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    if (c != lower[i]) return false;
  }
  return true;
}

// An optional sign, then "inf", "infinity" or "nan" in any letter case, or
// digits with an optional fraction (at least one digit in all) and an
// optional exponent. Checked here in full, because strtod would also take
// white space, hexadecimal numbers and a prefix of the text.
bool is_decimal_number(std::string_view text) {
  if (!text.empty() && (text[0] == '+' || text[0] == '-')) text.remove_prefix(1);
  if (equals_ignoring_case(text, "inf") || equals_ignoring_case(text, "infinity") ||
      equals_ignoring_case(text, "nan")) {
    return true;
  }
  std::size_t at = 0;
  std::size_t digits = 0;
  while (at < text.size() && is_digit(text[at])) ++at, ++digits;
  if (at < text.size() && text[at] == '.') {
    ++at;
    while (at < text.size() && is_digit(text[at])) ++at, ++digits;
  }
  if (digits == 0) return false;
  if (at < text.size() && (text[at] == 'e' || text[at] == 'E')) {
    ++at;
    if (at < text.size() && (text[at] == '+' || text[at] == '-')) ++at;
    const std::size_t exponent_start = at;
    while (at < text.size() && is_digit(text[at])) ++at;
    if (at == exponent_start) return false;
  }
  return at == text.size();
}

std::optional<double> read_seconds(std::string_view text) {
  if (!is_decimal_number(text)) return std::nullopt;
  // strtod rounds correctly and gives an infinity past the double range and
  // zero below it; the program never changes its locale, so "." is the
  // decimal point.
  const std::string terminated(text);
  return std::strtod(terminated.c_str(), nullptr);
}

// Truncation toward zero that saturates instead of being undefined.
std::int64_t saturate(double value) {
  if (std::isnan(value)) return 0;
  constexpr double kTwoTo63 = 9223372036854775808.0;
  if (value >= kTwoTo63) return std::numeric_limits<std::int64_t>::max();
  if (value < -kTwoTo63) return std::numeric_limits<std::int64_t>::min();
  return static_cast<std::int64_t>(value);
}

}  // namespace

std::optional<std::int64_t> parse_ends_at(std::string_view text) {
  const std::size_t t = text.find('T');
  if (t == std::string_view::npos) return std::nullopt;
  const auto date = split(text.substr(0, t), '-');
  std::string_view time = text.substr(t + 1);
  time = time.substr(0, time.find_first_of("Z+"));
  const auto clock = split(time, ':');
  if (date.size() < 3 || clock.size() < 3) return std::nullopt;

  auto year = read_integer(date[0]);
  const auto month = read_integer(date[1]);
  const auto day = read_integer(date[2]);
  const auto hours = read_integer(clock[0]);
  const auto minutes = read_integer(clock[1]);
  const auto seconds = read_seconds(clock[2]);
  if (!year || !month || !day || !hours || !minutes || !seconds) return std::nullopt;

  // Days from the civil date, counting years from March so that the leap
  // day comes last.
  std::int64_t y = *year;
  const std::int64_t m = *month;
  if (m < 3) y = wrap_sub(y, 1);
  const std::int64_t era = y / 400 - (y % 400 < 0 ? 1 : 0);  // floor, never overflows
  const std::int64_t year_of_era = wrap_sub(y, wrap_mul(era, 400));
  const std::int64_t shifted_month = m >= 3 ? m - 3 : m + 9;  // neither can overflow
  std::int64_t days = wrap_mul(era, 146097);
  days = wrap_add(days, wrap_mul(year_of_era, 365));
  days = wrap_add(days, year_of_era / 4);
  days = wrap_sub(days, year_of_era / 100);
  days = wrap_add(days, wrap_add(wrap_mul(153, shifted_month), 2) / 5);
  days = wrap_add(days, *day);

  // 62162121600 seconds are 719469 days, the number of 1970-01-01 in a count
  // in which 0000-03-01 is day 1.
  std::int64_t base = wrap_mul(days, 86400);
  base = wrap_add(base, wrap_mul(*hours, 3600));
  base = wrap_add(base, wrap_mul(*minutes, 60));
  base = wrap_sub(base, 62162121600);

  return saturate(static_cast<double>(base) * 1000.0 + *seconds * 1000.0);
}

std::optional<std::int64_t> parse_ends_at(const json::Value* value) {
  if (value == nullptr || !value->is_string()) return std::nullopt;
  return parse_ends_at(std::string_view(value->as_string()));
}

}  // namespace quellin::native_host

