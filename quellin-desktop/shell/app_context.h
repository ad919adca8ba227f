// Everything the shell must know about this application, built into the
// program: the window, the page's files and the icon. Built once at start
// (off the main thread, see main) and read-only afterwards.
#pragma once

#include <string_view>
#include <vector>

#include "quellin-desktop/shell/asset_table.h"
#include "quellin-desktop/shell/embedded_file.h"

namespace quellin::desktop {

inline constexpr std::string_view kProductName = "Orvane Quellin";
inline constexpr std::string_view kVersion = QUELLIN_VERSION;
// Names the web view's profile folder, so the page's local storage lives
// there from one run to the next.
inline constexpr std::string_view kIdentifier = "com.pellmark.quellin";

// The page's own scheme and origin. Fixed: the page's local storage
// belongs to this origin.
inline constexpr std::string_view kAppScheme = "quellin";
inline constexpr std::string_view kAppHost = "localhost";

struct WindowConfig {
  std::string_view label = "main";
  std::string_view title = kProductName;
  std::string_view url = "quellin://localhost/index.html";
  int width = 980;
  int height = 700;
  int min_width = 760;
  int min_height = 560;
};

// An icon image as PNG bytes; the GTK side decodes it.
struct IconImage {
  int size = 0;
  std::string png;
};

struct AppContext {
  WindowConfig window;
  AssetTable assets;
  // The default window icon, also the tray's, largest last; empty when an
  // image could not be read (the window then has the toolkit's own).
  std::vector<IconImage> icon;
};

AppContext build_app_context(std::span<const EmbeddedFile> assets, std::span<const EmbeddedFile> icon_images);

}  // namespace quellin::desktop
