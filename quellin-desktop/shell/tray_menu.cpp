#include "quellin-desktop/shell/tray_menu.h"

namespace quellin::desktop {

void on_tray_menu(std::string_view id, const TrayActions& actions) {
  if (id == "s25") {
    actions.start(25);
  } else if (id == "s50") {
    actions.start(50);
  } else if (id == "s90") {
    actions.start(90);
  } else if (id == "open") {
    actions.open();
  } else if (id == "stop") {
    actions.stop();
  } else if (id == "quit") {
    actions.quit();
  }
}

}  // namespace quellin::desktop
