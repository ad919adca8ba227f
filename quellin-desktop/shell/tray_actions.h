// What the tray's start and stop items do. They talk to the service only
// through the given call (the real one opens one connection per request)
// and show nothing of what it answers: the window's polls pick the outcome
// up, and a failure is dropped.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "quellin-core/json/value.h"
#include "quellin-core/result.h"

namespace quellin::desktop {

// One request to the service: its whole reply, whatever `ok` says, or the
// transport's error text.
using ServiceCall = std::function<Result<json::Value, std::string>(std::string_view method, json::Value params)>;

// The member "id" of an object when it is a text; nothing otherwise.
std::optional<std::string> id_of(const json::Value& value);

// Starts one non-strict session of `minutes` over every blocklist the
// service lists, in its order; sends nothing more when there is none.
void start_quick_session(const ServiceCall& call, std::uint32_t minutes);

// Asks the service to stop each running session in turn. A strict one is
// refused by the service; the others still get their request.
void stop_sessions(const ServiceCall& call);

}  // namespace quellin::desktop
