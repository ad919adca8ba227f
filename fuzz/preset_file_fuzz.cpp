// The preset file reader.
// - A file it reads is JSON to the tree reader too.
// - The presets it read, written back as a file, read back equal.
// - Every pattern of a file goes through the pattern parser, as an import
//   does.
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "fuzz/check.h"
#include "quellin-core/json/reader.h"
#include "quellin-core/json/writer.h"
#include "quellin-core/pattern.h"
#include "quellin-service/presets/preset_file.h"

namespace quellin::fuzz {
namespace {

json::Value to_json(const Preset& preset) {
  json::Array patterns(preset.patterns.begin(), preset.patterns.end());
  return json::Object{{"key", preset.key},        {"name", preset.name},
                      {"icon", preset.icon},      {"color", preset.color},
                      {"patterns", std::move(patterns)}};
}

}  // namespace
}  // namespace quellin::fuzz

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace quellin;
  using namespace quellin::fuzz;
  const std::string_view text = as_text(data, size);
  auto file = parse_preset_file(text);
  if (!file) return 0;
  auto tree = json::parse(text);
  QUELLIN_FUZZ_CHECK(tree, "a preset file that the tree reader refuses: {}", tree ? "" : tree.error().text());

  json::Array presets;
  for (const Preset& preset : file->presets) {
    presets.push_back(to_json(preset));
    for (const auto& pattern : preset.patterns) (void)parse_pattern(pattern);
  }
  auto written = json::write(json::Object{{"presets", std::move(presets)}});
  if (!written) return 0;  // a text that is not UTF-8 has no JSON form
  auto again = parse_preset_file(*written);
  QUELLIN_FUZZ_CHECK(again, "the written file \"{}\" does not read: {}", escaped(*written),
                     again ? "" : again.error().text());
  QUELLIN_FUZZ_CHECK(again->presets == file->presets, "the written file \"{}\" reads as other presets",
                     escaped(*written));
  return 0;
}
