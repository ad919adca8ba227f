// The messages between the extension and the bridge: a JSON object whose
// "type" names its kind, compared byte for byte.
#pragma once

#include <string_view>

#include "quellin-core/json/value.h"

namespace quellin::native_host {

// From the extension: asks for the current state at once.
inline constexpr std::string_view kHelloType = "hello";
// From the extension: {"counts": ...}, blocked attempts per site, for the service.
inline constexpr std::string_view kBlockedCountsType = "blocked_counts";
// To the extension: the StateMessage, the only message the bridge writes.
inline constexpr std::string_view kStateType = "state";

// Whether `message` is an object whose "type" is the text `type`.
bool has_type(const json::Value& message, std::string_view type);

}  // namespace quellin::native_host
