// The browser bridge's reading of the service's end time, in milliseconds.
// - Nothing in it may overflow into undefined behaviour, however absurd
//   the fields (the sanitizer stops on any).
// - On the times the service writes (RFC 3339 in UTC ending in "Z"), it
//   agrees with the service's own reader to the millisecond, give or take
//   the one that the floating-point seconds may lose.
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "fuzz/check.h"
#include "quellin-core/time_text.h"
#include "quellin-native-host/parse_ends_at.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace quellin;
  using namespace quellin::fuzz;
  const std::string_view text = as_text(data, size);
  const auto millis = native_host::parse_ends_at(text);

  // The service's form: "T", a UTC time ending in "Z", a year of four digits.
  const bool service_form = text.size() >= 20 && text[10] == 'T' && text.back() == 'Z' &&
                            text.find_first_of("+t") == std::string_view::npos && text[0] != '-';
  if (!service_form) return 0;
  const auto instant = parse_rfc3339(text);
  if (!instant) return 0;
  const auto expected = std::chrono::floor<std::chrono::milliseconds>(*instant).time_since_epoch().count();
  QUELLIN_FUZZ_CHECK(millis && *millis - expected <= 1 && expected - *millis <= 1,
                     "\"{}\" gave {} ms, the service reads {} ms", escaped(text),
                     millis ? std::to_string(*millis) : "nothing", expected);
  return 0;
}
