#include "quellin-desktop/shell/tray.h"

#include <gtk/gtk.h>
#include <libayatana-appindicator/app-indicator.h>
#include <stdlib.h>

#include <system_error>

#include "quellin-platform/file_system.h"

namespace quellin::desktop {
namespace {

constexpr const char* kIconName = "orvane-quellin";

// The indicator takes its icon from a file: the embedded one is written to
// a folder only this user can read, under the runtime folder.
Result<std::filesystem::path, std::string> write_icon(const AppContext& context) {
  if (context.icon.empty()) return unexpected(std::string("the program carries no icon"));
  std::string pattern = (std::filesystem::path(g_get_user_runtime_dir()) / "orvanequellin-tray-XXXXXX").string();
  if (::mkdtemp(pattern.data()) == nullptr) {
    return unexpected("cannot make the tray icon's folder: " + std::generic_category().message(errno));
  }
  const std::filesystem::path folder = pattern;
  // The largest image: the notification area scales it to its own size.
  if (!replace_file(folder / (std::string(kIconName) + ".png"), context.icon.back().png)) {
    std::error_code ignored;
    std::filesystem::remove_all(folder, ignored);
    return unexpected(std::string("cannot write the tray icon"));
  }
  return folder;
}

}  // namespace

struct Tray::Widgets {
  AppIndicator* indicator = nullptr;
  GtkWidget* menu = nullptr;
  GtkWidget* quit = nullptr;
};

Tray::Tray(TrayActions actions) : actions_(std::move(actions)), widgets_(std::make_unique<Widgets>()) {}

Tray::~Tray() {
  if (widgets_->indicator) g_object_unref(widgets_->indicator);
  remove_icon_file();
}

void Tray::remove_icon_file() {
  if (icon_folder_.empty()) return;
  std::error_code ignored;
  std::filesystem::remove_all(icon_folder_, ignored);
  icon_folder_.clear();
}

Result<std::unique_ptr<Tray>, std::string> Tray::build(const AppContext& context, TrayActions actions) {
  std::unique_ptr<Tray> tray(new Tray(std::move(actions)));
  auto folder = write_icon(context);
  if (!folder) return unexpected(folder.error());
  tray->icon_folder_ = *folder;

  GtkWidget* menu = gtk_menu_new();
  for (const auto& entry : kTrayMenu) {
    GtkWidget* item = nullptr;
    if (entry.id.empty()) {
      item = gtk_separator_menu_item_new();
    } else {
      const std::string text(entry.text);
      item = gtk_menu_item_new_with_label(text.c_str());
      g_object_set_data_full(G_OBJECT(item), "quellin-id", g_strndup(entry.id.data(), entry.id.size()), g_free);
      g_signal_connect(item, "activate", G_CALLBACK(+[](GtkMenuItem* picked, gpointer data) {
                         const auto* id = static_cast<const char*>(g_object_get_data(G_OBJECT(picked), "quellin-id"));
                         on_tray_menu(id, static_cast<Tray*>(data)->actions_);
                       }),
                       tray.get());
      if (entry.id == "quit") tray->widgets_->quit = item;
    }
    gtk_menu_shell_append(GTK_MENU_SHELL(menu), item);
  }
  gtk_widget_show_all(menu);
  tray->widgets_->menu = menu;

  const std::string theme_path = folder->string();
  AppIndicator* indicator = app_indicator_new_with_path("main", kIconName, APP_INDICATOR_CATEGORY_APPLICATION_STATUS,
                                                        theme_path.c_str());
  if (indicator == nullptr) return unexpected(std::string("cannot create the tray icon"));
  const std::string tooltip(kTrayTooltip);
  app_indicator_set_title(indicator, tooltip.c_str());
  app_indicator_set_menu(indicator, GTK_MENU(menu));
  app_indicator_set_status(indicator, APP_INDICATOR_STATUS_ACTIVE);
  tray->widgets_->indicator = indicator;
  return tray;
}

// Holds its own reference to the menu item, so the update state may keep
// it as long as it likes.
class Tray::GtkQuitItem : public QuitItem {
 public:
  explicit GtkQuitItem(GtkWidget* item) : item_(GTK_WIDGET(g_object_ref(item))) {}
  ~GtkQuitItem() override { g_object_unref(item_); }
  void set_text(std::string_view text) override {
    const std::string label(text);
    gtk_menu_item_set_label(GTK_MENU_ITEM(item_), label.c_str());
  }

 private:
  GtkWidget* item_;
};

std::shared_ptr<QuitItem> Tray::quit_item() { return std::make_shared<GtkQuitItem>(widgets_->quit); }

}  // namespace quellin::desktop
