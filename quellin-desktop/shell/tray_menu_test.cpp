#include "quellin-desktop/shell/tray_menu.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace quellin::desktop {
namespace {

TEST(TrayMenu, HasTheEntriesInOrderWithAMiddleDot) {
  std::vector<std::string> shown;
  for (const auto& entry : kTrayMenu) shown.push_back(entry.id.empty() ? "---" : std::string(entry.id) + "=" + std::string(entry.text));
  EXPECT_EQ(shown, (std::vector<std::string>{
                       "open=Open Orvane Quellin", "---", "s25=Start quellin \xC2\xB7 25 min",
                       "s50=Start quellin \xC2\xB7 50 min", "s90=Start quellin \xC2\xB7 90 min", "stop=Stop quellin", "---",
                       "quit=Quit (service keeps running)"}));
}

TEST(OnTrayMenu, RunsThePickedActionAndNothingForOtherIds) {
  std::vector<std::string> done;
  const TrayActions actions{
      [&] { done.push_back("open"); },
      [&](std::uint32_t minutes) { done.push_back("start " + std::to_string(minutes)); },
      [&] { done.push_back("stop"); },
      [&] { done.push_back("quit"); },
  };
  const std::pair<const char*, const char*> cases[] = {
      {"open", "open"}, {"s25", "start 25"}, {"s50", "start 50"}, {"s90", "start 90"}, {"stop", "stop"},
      {"quit", "quit"}, {"Quit", ""}, {"s25 ", ""}, {"s", ""}, {"", ""}, {"main", ""},
  };
  for (const auto& [id, expected] : cases) {
    done.clear();
    on_tray_menu(id, actions);
    EXPECT_EQ(done, *expected ? std::vector<std::string>{expected} : std::vector<std::string>{}) << id;
  }
}

}  // namespace
}  // namespace quellin::desktop
