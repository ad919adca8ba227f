#include "quellin-core/time_text.h"

#include <cstdint>

#include <fmt/format.h>

namespace quellin {
namespace {

using std::chrono::days;
using std::chrono::hours;
using std::chrono::minutes;
using std::chrono::nanoseconds;
using std::chrono::seconds;

// The first and the last instant of the years a text may name.
constexpr Instant kEarliestInstant{std::chrono::sys_days{std::chrono::year{1678} / 1 / 1}};
constexpr Instant kLatestInstant{std::chrono::sys_days{std::chrono::year{2262} / 1 / 1} - nanoseconds{1}};

// A cursor over the text. Only ASCII digits count: the text comes from
// peers and must not depend on the locale.
class Reader {
 public:
  explicit Reader(std::string_view text) : text_(text) {}

  bool done() const { return pos_ == text_.size(); }

  // Exactly `count` digits as a number, or nothing.
  std::optional<int> digits(int count) {
    if (text_.size() - pos_ < static_cast<std::size_t>(count)) return std::nullopt;
    int value = 0;
    for (int i = 0; i < count; ++i) {
      char c = text_[pos_ + static_cast<std::size_t>(i)];
      if (c < '0' || c > '9') return std::nullopt;
      value = value * 10 + (c - '0');
    }
    pos_ += static_cast<std::size_t>(count);
    return value;
  }

  // Exactly `count` digits from `lo` to `hi`.
  std::optional<int> number(int count, int lo, int hi) {
    auto value = digits(count);
    if (!value || *value < lo || *value > hi) return std::nullopt;
    return value;
  }

  bool skip_one_of(std::string_view chars) {
    if (done() || chars.find(text_[pos_]) == std::string_view::npos) return false;
    ++pos_;
    return true;
  }

  std::optional<char> take() {
    if (done()) return std::nullopt;
    return text_[pos_++];
  }

  // One or more digits after a decimal point as nanoseconds; digits past
  // the ninth are read but dropped.
  std::optional<nanoseconds> fraction() {
    std::int64_t ns = 0;
    int count = 0;
    while (!done() && text_[pos_] >= '0' && text_[pos_] <= '9') {
      if (count < 9) ns = ns * 10 + (text_[pos_] - '0');
      ++count;
      ++pos_;
    }
    if (count == 0) return std::nullopt;
    for (int i = count; i < 9; ++i) ns *= 10;
    return nanoseconds{ns};
  }

 private:
  std::string_view text_;
  std::size_t pos_ = 0;
};

// The offset's value east of UTC, or nothing.
std::optional<minutes> read_offset(Reader& in) {
  auto sign = in.take();
  if (sign == 'Z' || sign == 'z') return minutes{0};
  if (sign != '+' && sign != '-') return std::nullopt;
  auto hh = in.number(2, 0, 23);
  if (!hh || !in.skip_one_of(":")) return std::nullopt;
  auto mm = in.number(2, 0, 59);
  if (!mm) return std::nullopt;
  minutes offset = hours{*hh} + minutes{*mm};
  return sign == '-' ? -offset : offset;
}

std::string format_time(Instant t, std::string_view offset) {
  // Split off the sub-second part without multiplying back: in the clock's
  // first day, whole days or seconds in nanoseconds lie below its range.
  std::int64_t ns = t.time_since_epoch().count() % 1'000'000'000;
  std::int64_t secs = t.time_since_epoch().count() / 1'000'000'000;
  if (ns < 0) {
    ns += 1'000'000'000;
    secs -= 1;
  }
  std::chrono::sys_seconds whole{seconds{secs}};
  auto day = std::chrono::floor<days>(whole);
  std::chrono::year_month_day ymd{day};
  std::chrono::hh_mm_ss<seconds> tod{whole - day};
  std::string fraction;
  if (ns == 0) {
    // A whole second: no point at all.
  } else if (ns % 1'000'000 == 0) {
    fraction = fmt::format(".{:03}", ns / 1'000'000);
  } else if (ns % 1'000 == 0) {
    fraction = fmt::format(".{:06}", ns / 1'000);
  } else {
    fraction = fmt::format(".{:09}", ns);
  }
  return fmt::format("{:04}-{:02}-{:02}T{:02}:{:02}:{:02}{}{}", static_cast<int>(ymd.year()),
                     static_cast<unsigned>(ymd.month()), static_cast<unsigned>(ymd.day()),
                     tod.hours().count(), tod.minutes().count(), tod.seconds().count(),
                     fraction, offset);
}

}  // namespace

std::optional<Instant> parse_rfc3339(std::string_view text) {
  Reader in(text);
  // Years are limited so that every instant they can name, with any offset
  // applied, fits the nanosecond clock (1677-09-21 to 2262-04-11).
  auto year = in.number(4, 1678, 2261);
  if (!year || !in.skip_one_of("-")) return std::nullopt;
  auto month = in.number(2, 1, 12);
  if (!month || !in.skip_one_of("-")) return std::nullopt;
  auto day = in.number(2, 1, 31);
  if (!day || !in.skip_one_of("Tt ")) return std::nullopt;
  auto hour = in.number(2, 0, 23);
  if (!hour || !in.skip_one_of(":")) return std::nullopt;
  auto minute = in.number(2, 0, 59);
  if (!minute || !in.skip_one_of(":")) return std::nullopt;
  // No leap second: the clock cannot hold one and nothing we talk to writes one.
  auto second = in.number(2, 0, 59);
  if (!second) return std::nullopt;
  nanoseconds sub{0};
  if (in.skip_one_of(".")) {
    auto fraction = in.fraction();
    if (!fraction) return std::nullopt;
    sub = *fraction;
  }
  auto offset = read_offset(in);
  if (!offset || !in.done()) return std::nullopt;

  std::chrono::year_month_day date{std::chrono::year{*year},
                                   std::chrono::month{static_cast<unsigned>(*month)},
                                   std::chrono::day{static_cast<unsigned>(*day)}};
  if (!date.ok()) return std::nullopt;
  const Instant instant = Instant{std::chrono::sys_days{date}} + hours{*hour} + minutes{*minute} +
                          seconds{*second} + sub - *offset;
  // An offset can move the first day of 1678 or the last of 2261 out of the
  // years: such an instant could not be written in UTC and read back.
  if (instant < kEarliestInstant || instant > kLatestInstant) return std::nullopt;
  return instant;
}

std::string format_store_time(Instant t) { return format_time(t, "+00:00"); }

std::string format_json_time(Instant t) { return format_time(t, "Z"); }

}  // namespace quellin
