// The readers of the JSON array columns (list ids, weekdays, policy keys).
// - A column reads when the tree reader reads an array of strings (or of
//   integers 0 to 255), and to the same elements.
// - What the column writers make of a list that was read reads back equal.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "fuzz/check.h"
#include "quellin-core/json/reader.h"
#include "quellin-service/store/json_columns.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace quellin;
  using namespace quellin::fuzz;
  const std::string_view text = as_text(data, size);
  auto tree = json::parse(text);

  std::optional<std::vector<std::string>> expected_texts;
  std::optional<std::vector<std::uint8_t>> expected_days;
  if (tree && tree->is_array()) {
    expected_texts.emplace();
    expected_days.emplace();
    for (const json::Value& element : tree->as_array()) {
      if (expected_texts && element.is_string()) {
        expected_texts->push_back(element.as_string());
      } else {
        expected_texts.reset();
      }
      if (expected_days && element.kind() == json::Kind::Unsigned && element.as_unsigned() <= 255) {
        expected_days->push_back(static_cast<std::uint8_t>(element.as_unsigned()));
      } else {
        expected_days.reset();
      }
    }
  }

  auto texts = parse_string_list(text);
  QUELLIN_FUZZ_CHECK(texts.has_value() == expected_texts.has_value() && (!texts || *texts == *expected_texts),
                     "the string list column {} (\"{}\")", texts ? "read" : "did not read",
                     texts ? std::string() : escaped(texts.error()));
  if (texts) {
    auto written = string_list_json(*texts);
    if (written) {
      auto again = parse_string_list(*written);
      QUELLIN_FUZZ_CHECK(again && *again == *texts, "the written column \"{}\" reads back otherwise",
                         escaped(*written));
    }
  }

  auto days = parse_day_list(text);
  QUELLIN_FUZZ_CHECK(days.has_value() == expected_days.has_value() && (!days || *days == *expected_days),
                     "the day list column {} (\"{}\")", days ? "read" : "did not read",
                     days ? std::string() : escaped(days.error()));
  if (days) {
    const std::string written = day_list_json(*days);
    auto again = parse_day_list(written);
    QUELLIN_FUZZ_CHECK(again && *again == *days, "the written column \"{}\" reads back otherwise", written);
  }
  return 0;
}
