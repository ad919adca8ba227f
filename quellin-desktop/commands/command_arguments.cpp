#include "quellin-desktop/commands/command_arguments.h"

#include <fmt/format.h>

namespace quellin::desktop {

std::string missing_argument_text(std::string_view command, std::string_view key) {
  return fmt::format("missing required argument `{}` for command {}", key, command);
}

std::string invalid_argument_text(std::string_view command, std::string_view key, std::string_view expected) {
  return fmt::format("invalid argument `{}` for command {}: expected {}", key, command, expected);
}

Argument<std::string> text_argument(const json::Value& args, std::string_view command, std::string_view key) {
  const json::Value* value = args.find(key);
  if (value == nullptr) return unexpected(missing_argument_text(command, key));
  if (!value->is_string()) return unexpected(invalid_argument_text(command, key, "a string"));
  return value->as_string();
}

Argument<bool> bool_argument(const json::Value& args, std::string_view command, std::string_view key) {
  const json::Value* value = args.find(key);
  if (value == nullptr) return unexpected(missing_argument_text(command, key));
  if (!value->is_bool()) return unexpected(invalid_argument_text(command, key, "a boolean"));
  return value->as_bool();
}

Argument<std::optional<std::string>> optional_text_argument(const json::Value& args, std::string_view command,
                                                            std::string_view key) {
  const json::Value* value = args.find(key);
  if (value == nullptr || value->is_null()) return std::optional<std::string>();
  if (!value->is_string()) return unexpected(invalid_argument_text(command, key, "a string or null"));
  return std::optional<std::string>(value->as_string());
}

}  // namespace quellin::desktop
