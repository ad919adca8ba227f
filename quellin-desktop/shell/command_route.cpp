#include "quellin-desktop/shell/command_route.h"

#include <fmt/format.h>

namespace quellin::desktop {

Route route_command(std::string_view command, std::string_view window_label) {
  if (!command.starts_with("plugin:")) return Route::Application;
  if (command == kVersionCommand && window_label == "main") return Route::Version;
  return Route::Refused;
}

std::string unknown_command_text(std::string_view command) { return fmt::format("command {} not found", command); }

std::string refusal_text(std::string_view command) { return fmt::format("Command {} not allowed by ACL", command); }

}  // namespace quellin::desktop
