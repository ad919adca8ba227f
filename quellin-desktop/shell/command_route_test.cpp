#include "quellin-desktop/shell/command_route.h"

#include <gtest/gtest.h>

namespace quellin::desktop {
namespace {

TEST(RouteCommand, LetsTheMainWindowAskOnlyForTheVersionAmongTheBuiltIns) {
  struct Case {
    const char* command;
    const char* window;
    Route route;
  } cases[] = {
      {"plugin:app|version", "main", Route::Version},
      {"plugin:app|version", "other", Route::Refused},
      {"plugin:app|name", "main", Route::Refused},
      {"plugin:window|close", "main", Route::Refused},
      {"plugin:updater|check", "main", Route::Refused},
      {"plugin:App|version", "main", Route::Refused},
      {"plugin:app|version ", "main", Route::Refused},
      {"ipc_request", "main", Route::Application},
      {"Ipc_request", "main", Route::Application},  // the handler refuses what it does not know
      {"", "main", Route::Application},
  };
  for (const auto& c : cases) EXPECT_EQ(route_command(c.command, c.window), c.route) << c.command << " " << c.window;
}

TEST(RefusalText, NamesTheCommand) {
  EXPECT_EQ(refusal_text("plugin:window|close"), "Command plugin:window|close not allowed by ACL");
}

}  // namespace
}  // namespace quellin::desktop
