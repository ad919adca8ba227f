// Reading the preset file: {"presets": [{"key", "name", "icon", "color",
// "patterns"}, ...]}. Other keys are ignored at either level; a key given
// twice, or a missing "presets", "key", "name" or "patterns", is an error
// with the JSON reader's texts ("duplicate field `key`", "missing field
// `patterns`").
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "quellin-core/json/reader.h"
#include "quellin-core/result.h"

namespace quellin {

struct Preset {
  std::string key;
  std::string name;
  std::optional<std::string> icon;
  std::optional<std::string> color;
  std::vector<std::string> patterns;

  bool operator==(const Preset&) const = default;
};

struct PresetFile {
  std::vector<Preset> presets;
};

// Only white space may follow the top-level object.
Result<PresetFile, json::Error> parse_preset_file(std::string_view text);

}  // namespace quellin
