// The schedule record as requests carry it, and the windows worked out from
// what it holds (its times of day and its zone name come from outside).
// - A record that reads back from what the writer makes of it is equal.
// - Every window starts before it ends; the current window holds the
//   instant it was asked for; the next start lies after it.
#include <array>
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "fuzz/check.h"
#include "quellin-core/json/reader.h"
#include "quellin-core/json/writer.h"
#include "quellin-core/records_json.h"
#include "quellin-core/schedule_window.h"
#include "quellin-core/time_of_day.h"

namespace quellin::fuzz {
namespace {

// An ordinary day, and the nights the clocks moved in Europe and in America.
const std::array<Instant, 4> kInstants{
    *parse_rfc3339("2025-03-05T12:00:00Z"),
    *parse_rfc3339("2025-03-30T01:30:00Z"),
    *parse_rfc3339("2025-11-02T06:30:00Z"),
    *parse_rfc3339("2261-12-31T23:00:00Z"),
};

void check_round_trip(const Schedule& schedule) {
  auto written = json::write(to_json(schedule));
  if (!written) return;  // a text that is not UTF-8 has no JSON form
  auto value = json::parse(*written);
  QUELLIN_FUZZ_CHECK(value, "the written record \"{}\" does not read", escaped(*written));
  Schedule again;
  auto decoded = decode_into(*value, again);
  QUELLIN_FUZZ_CHECK(decoded, "the written record \"{}\" does not decode: {}", escaped(*written),
                     decoded ? std::string() : decoded.error());
  QUELLIN_FUZZ_CHECK(again == schedule, "the written record \"{}\" decodes to another schedule", escaped(*written));
}

void check_windows(Schedule schedule) {
  schedule.enabled = true;
  const bool times_read = parse_time_of_day(schedule.start_time) && parse_time_of_day(schedule.end_time);
  for (const Instant at : kInstants) {
    for (const Window& window : windows_for_date(schedule, at)) {
      QUELLIN_FUZZ_CHECK(times_read, "a window for the times \"{}\" and \"{}\"", escaped(schedule.start_time),
                         escaped(schedule.end_time));
      QUELLIN_FUZZ_CHECK(window.start < window.end, "a window from {} to {}", format_json_time(window.start),
                         format_json_time(window.end));
    }
    if (auto current = current_window(schedule, at)) {
      QUELLIN_FUZZ_CHECK(current->start <= at && at < current->end, "the window from {} to {} is current at {}",
                         format_json_time(current->start), format_json_time(current->end), format_json_time(at));
    }
    if (auto next = next_window_start(schedule, at)) {
      QUELLIN_FUZZ_CHECK(*next > at, "the next start {} after {}", format_json_time(*next), format_json_time(at));
    }
  }
}

}  // namespace
}  // namespace quellin::fuzz

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace quellin;
  auto value = json::parse(fuzz::as_text(data, size));
  if (!value) return 0;
  Schedule schedule;
  if (!decode_into(*value, schedule)) return 0;
  fuzz::check_round_trip(schedule);
  fuzz::check_windows(schedule);
  return 0;
}
