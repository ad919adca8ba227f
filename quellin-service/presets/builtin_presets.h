// The catalogue of ready-made blocklists built into the service: a constant
// JSON text, never read from or written to disk.
#pragma once

#include <string_view>

namespace quellin {

// The preset file: social, video, news, shopping, gaming, in that order.
std::string_view builtin_presets_text();

}  // namespace quellin
