// The bridge's only message to the extension: whether the service blocks,
// until when, and which browser patterns.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "quellin-core/json/value.h"
#include "quellin-native-host/service_call.h"

namespace quellin::native_host {

struct StateMessage {
  bool blocking = false;
  std::optional<std::int64_t> ends_at;  // milliseconds since 1970 (UTC)
  json::Value patterns = json::Array{};

  bool operator==(const StateMessage&) const = default;
};

// The message filled from the data of the service's "enforcement.get":
// blocking only when "blocking" is the JSON true, the end time through
// parse_ends_at, the patterns copied whatever they hold (an empty array when
// missing). Data that is not an object gives the defaults.
StateMessage state_from_enforcement(const json::Value& data);

// {"blocking":...,"endsAt":...,"patterns":...,"type":"state"}, compact, keys
// in byte order, so that an unchanged state always gives the same text.
std::string state_message_text(const StateMessage& message);

// Asks the service for its enforcement state (which also marks the
// extension as seen). Nothing when the call fails or the reply has no "data".
std::optional<StateMessage> fetch_state(const ServiceCall& call_service);

}  // namespace quellin::native_host
