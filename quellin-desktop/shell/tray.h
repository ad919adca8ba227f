// The tray icon "main" and its menu, on the Ayatana indicator: the desktop's
// notification area reaches it over the session bus. Built once on the main
// thread when the loop is ready; lives until the program ends.
#pragma once

#include <filesystem>
#include <memory>
#include <string>
#include <string_view>

#include "quellin-core/result.h"
#include "quellin-desktop/shell/app_context.h"
#include "quellin-desktop/shell/tray_menu.h"
#include "quellin-desktop/updates/quit_item.h"

namespace quellin::desktop {

class Tray {
 public:
  static Result<std::unique_ptr<Tray>, std::string> build(const AppContext& context, TrayActions actions);
  ~Tray();

  // The quit item, for the update state to change its text.
  std::shared_ptr<QuitItem> quit_item();

  // Removes the icon file written for the indicator. Also done when the tray
  // is destroyed; the program calls it itself because it leaves without
  // running destructors.
  void remove_icon_file();

  Tray(const Tray&) = delete;
  Tray& operator=(const Tray&) = delete;

 private:
  struct Widgets;
  class GtkQuitItem;
  Tray(TrayActions actions);

  TrayActions actions_;
  std::unique_ptr<Widgets> widgets_;
  std::filesystem::path icon_folder_;
};

}  // namespace quellin::desktop
