/*
 * Turns a preset into an ordinary stored blocklist: parse the catalogue, find the key, create the
 * list, then add the patterns one by one. The key is looked up before the first write, so an
 * unknown one leaves the store untouched.
 */
#include "quellin-service/presets/import_preset.h"

#include "quellin-service/log/logger.h"
#include "quellin-service/presets/builtin_presets.h"
#include "quellin-service/presets/preset_file.h"

namespace quellin {

Result<Blocklist, std::string> import_preset(Store& store, std::string_view key) {
  return import_preset_from(store, builtin_presets_text(), key);
}

Result<Blocklist, std::string> import_preset_from(Store& store, std::string_view preset_text,
                                                  std::string_view key) {
  auto file = parse_preset_file(preset_text);
  // Stands in when the text does not parse, so that the search below finds nothing and reports an
  // unknown preset.
  const std::vector<Preset> none;
  const std::vector<Preset>& presets = file ? file->presets : none;
  const Preset* preset = nullptr;
  for (const Preset& candidate : presets) {
    if (candidate.key == key) {
      preset = &candidate;
      // The first match wins if a key occurs twice.
      break;
    }
  }
  if (preset == nullptr) return unexpected("unknown preset: " + std::string(key));

  auto list = store.create_blocklist(preset->name, preset->color, preset->icon);
  if (!list) return unexpected(list.error().text());
  // From here the returned list holds just the items added below, in the preset's order and as the
  // store gave them back.
  list->items.clear();
  for (const std::string& pattern : preset->patterns) {
    auto item = store.add_item(list->id, pattern, std::nullopt);
    if (!item) {
      log::warn(kPresetsTarget, "preset pattern skipped", {{"pattern", pattern}, {"error", item.error().text()}});
      continue;
    }
    list->items.push_back(std::move(*item));
  }
  return std::move(*list);
}

}  // namespace quellin
