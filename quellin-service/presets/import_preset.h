// Copying a built-in preset into a new, ordinary blocklist of the user's.
#pragma once

#include <string>
#include <string_view>

#include "quellin-core/records.h"
#include "quellin-core/result.h"
#include "quellin-service/store/store.h"

namespace quellin {

// The log target of preset imports.
inline constexpr std::string_view kPresetsTarget = "quellin_service::presets";

// Creates a list with the preset's name, colour and icon and adds its
// patterns in order. A pattern the store refuses is logged ("preset pattern
// skipped") and left out; the import goes on. Fails with "unknown preset:
// {key}" (the key compared byte for byte) or the store's text when the list
// cannot be made; nothing is written then. The caller holds the store lock.
Result<Blocklist, std::string> import_preset(Store& store, std::string_view key);

// The same from a given preset file text; a text that does not read counts
// as an empty catalogue.
Result<Blocklist, std::string> import_preset_from(Store& store, std::string_view preset_text,
                                                  std::string_view key);

}  // namespace quellin
