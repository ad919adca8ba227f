// The tray's menu: its entries, in order, and what a pick of each does.
// Nothing ever disables, hides, adds or removes an entry; only the quit
// item's text changes, while an update waits to be installed.
#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <string_view>

namespace quellin::desktop {

struct TrayEntry {
  std::string_view id;  // empty for a separator
  std::string_view text;
};

inline constexpr std::string_view kQuitText = "Quit (service keeps running)";
inline constexpr std::string_view kQuitAndUpdateText = "Quit and update";
inline constexpr std::string_view kTrayTooltip = "Orvane Quellin";

inline constexpr std::array<TrayEntry, 8> kTrayMenu{{
    {"open", "Open Orvane Quellin"},
    {"", ""},
    {"s25", "Start quellin \u00b7 25 min"},
    {"s50", "Start quellin \u00b7 50 min"},
    {"s90", "Start quellin \u00b7 90 min"},
    {"stop", "Stop quellin"},
    {"", ""},
    {"quit", kQuitText},
}};

struct TrayActions {
  std::function<void()> open;                      // show the window "main"
  std::function<void(std::uint32_t minutes)> start;  // spawn a quick session; returns at once
  std::function<void()> stop;                      // spawn stopping the sessions; returns at once
  std::function<void()> quit;                      // install a pending update, then end with 0
};

// Runs the action of the picked item; the id is compared exactly, and any
// other id does nothing.
void on_tray_menu(std::string_view id, const TrayActions& actions);

}  // namespace quellin::desktop
