/*
 * Reads the preset file in two stages: the reader walks the top-level members one by one, and the
 * value of "presets" is then decoded field by field into Preset records. The first error ends the
 * parse, so a caller gets a full catalogue or none.
 */
#include "quellin-service/presets/preset_file.h"

#include "quellin-core/json/decode.h"

namespace quellin {
namespace {

json::Decoded decode_into(const json::Value& value, Preset& out) {
  const json::FieldBinding fields[] = {
      json::required_field("key", out.key),
      json::required_field("name", out.name),
      json::optional_field("icon", out.icon),
      json::optional_field("color", out.color),
      json::required_field("patterns", out.patterns),
  };
  return json::decode_fields(value, "struct Preset", fields);
}

json::Decoded decode_presets(const json::Value& value, std::vector<Preset>& out) {
  if (!value.is_array()) return unexpected(json::invalid_type(value, "a sequence"));
  for (const json::Value& element : value.as_array()) {
    Preset preset;
    // One bad preset fails the whole file; those already decoded are dropped by the caller.
    if (auto decoded = decode_into(element, preset); !decoded) return decoded;
    out.push_back(std::move(preset));
  }
  return {};
}

}  // namespace

Result<PresetFile, json::Error> parse_preset_file(std::string_view text) {
  json::Reader reader(text);
  if (auto r = reader.begin_object("struct PresetFile"); !r) return unexpected(std::move(r).error());
  // Empty until "presets" has been read. This tells a missing key, an error, from an empty array,
  // which is a valid file without presets, and also reveals a second "presets".
  std::optional<PresetFile> file;
  while (true) {
    auto key = reader.next_key();
    if (!key) return unexpected(std::move(key).error());
    if (!key->has_value()) break;
    if (**key == "presets" && file) return unexpected(reader.fail(json::duplicate_field("presets")));
    // Every member is read in full, so that its syntax is checked.
    auto value = reader.read_value();
    if (!value) return unexpected(std::move(value).error());
    // Other members are dropped only after their value was read, which also moves the reader on to
    // the next key.
    if (**key != "presets") continue;
    PresetFile read;
    if (auto decoded = decode_presets(*value, read.presets); !decoded) {
      return unexpected(reader.fail(std::move(decoded).error()));
    }
    file = std::move(read);
  }
  if (!file) return unexpected(reader.fail(json::missing_field("presets")));
  if (auto r = reader.end_object(); !r) return unexpected(std::move(r).error());
  if (auto r = reader.finish(); !r) return unexpected(std::move(r).error());
  return std::move(*file);
}

}  // namespace quellin
