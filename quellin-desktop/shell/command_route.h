// Which calls from the page the shell lets through. The application's own
// commands (plain names) go to its handler; of the shell's built-in commands
// ("plugin:...") the main window may only ask for the version.
#pragma once

#include <string>
#include <string_view>

namespace quellin::desktop {

inline constexpr std::string_view kVersionCommand = "plugin:app|version";

enum class Route {
  Application,  // hand the call to the application's command handler
  Version,      // answer with the configured version
  Refused,      // answer with refusal_text
};

Route route_command(std::string_view command, std::string_view window_label);

// A plain name the application's handler does not take.
std::string unknown_command_text(std::string_view command);

// "Command {command} not allowed by ACL"
std::string refusal_text(std::string_view command);

}  // namespace quellin::desktop
