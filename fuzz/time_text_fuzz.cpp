// The readers of RFC 3339 instants and of times of day.
// - An instant that was read, written in the store's or the replies' form,
//   reads back equal; this holds at the ends of the years too, since a
//   text whose offset moves it out of them is not read.
// - A time of day reads exactly when it is one or two digits of an hour
//   below 24, a colon and one or two digits of a minute below 60.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "fuzz/check.h"
#include "quellin-core/time_of_day.h"
#include "quellin-core/time_text.h"

namespace quellin::fuzz {
namespace {

void check_instant(std::string_view text) {
  auto instant = parse_rfc3339(text);
  if (!instant) return;
  for (const auto& form : {format_json_time(*instant), format_store_time(*instant)}) {
    auto again = parse_rfc3339(form);
    QUELLIN_FUZZ_CHECK(again && *again == *instant, "\"{}\" was written as \"{}\", which reads {}", escaped(text),
                       escaped(form), again ? format_json_time(*again) : std::string("as nothing"));
  }
}

// The rule itself, written plainly.
std::optional<int> expected_minutes(std::string_view text) {
  const auto number = [](std::string_view digits) -> std::optional<int> {
    if (digits.empty() || digits.size() > 2) return std::nullopt;
    int value = 0;
    for (char c : digits) {
      if (c < '0' || c > '9') return std::nullopt;
      value = value * 10 + (c - '0');
    }
    return value;
  };
  const auto colon = text.find(':');
  if (colon == std::string_view::npos) return std::nullopt;
  const auto hour = number(text.substr(0, colon));
  const auto minute = number(text.substr(colon + 1));
  if (!hour || !minute || *hour > 23 || *minute > 59) return std::nullopt;
  return *hour * 60 + *minute;
}

void check_time_of_day(std::string_view text) {
  const auto read = parse_time_of_day(text);
  const auto expected = expected_minutes(text);
  QUELLIN_FUZZ_CHECK(read.has_value() == expected.has_value() && (!read || read->count() == *expected),
                     "\"{}\" reads as {}, expected {}", escaped(text), read ? std::to_string(read->count()) : "nothing",
                     expected ? std::to_string(*expected) : "nothing");
}

}  // namespace
}  // namespace quellin::fuzz

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view text = quellin::fuzz::as_text(data, size);
  quellin::fuzz::check_instant(text);
  quellin::fuzz::check_time_of_day(text);
  return 0;
}
