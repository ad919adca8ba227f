#include "quellin-native-host/state_message.h"

#include "quellin-core/json/writer.h"
#include "quellin-native-host/messages.h"
#include "quellin-native-host/parse_ends_at.h"

namespace quellin::native_host {

StateMessage state_from_enforcement(const json::Value& data) {
  StateMessage message;
  const json::Value* blocking = data.find("blocking");
  message.blocking = blocking != nullptr && blocking->is_bool() && blocking->as_bool();
  message.ends_at = parse_ends_at(data.find("ends_at"));
  if (const json::Value* patterns = data.find("patterns")) message.patterns = *patterns;
  return message;
}

std::string state_message_text(const StateMessage& message) {
  json::Value ends_at = message.ends_at ? json::Value(*message.ends_at) : json::Value();
  json::Value value = json::Object{{"blocking", message.blocking},
                                   {"endsAt", std::move(ends_at)},
                                   {"patterns", message.patterns},
                                   {"type", std::string(kStateType)}};
  // Every text in it came from a parsed reply and is valid UTF-8, so the
  // writer cannot refuse it.
  return json::write(value).value_or(std::string());
}

std::optional<StateMessage> fetch_state(const ServiceCall& call_service) {
  auto reply = call_service("enforcement.get", json::Value());
  if (!reply) return std::nullopt;
  const json::Value* data = reply->find("data");
  if (data == nullptr) return std::nullopt;
  return state_from_enforcement(*data);
}

}  // namespace quellin::native_host
