#include "quellin-native-host/messages.h"

namespace quellin::native_host {

bool has_type(const json::Value& message, std::string_view type) {
  const json::Value* found = message.find("type");
  return found != nullptr && found->is_string() && found->as_string() == type;
}

}  // namespace quellin::native_host
