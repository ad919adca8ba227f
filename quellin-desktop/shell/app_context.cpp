#include "quellin-desktop/shell/app_context.h"

#include <algorithm>
#include <charconv>

namespace quellin::desktop {

AppContext build_app_context(std::span<const EmbeddedFile> assets, std::span<const EmbeddedFile> icon_images) {
  AppContext context{WindowConfig{}, AssetTable(assets), {}};
  const AssetTable icons(icon_images);
  for (auto path : icons.paths()) {
    // "/48.png"
    int size = 0;
    auto [end, error] = std::from_chars(path.data() + 1, path.data() + path.size(), size);
    if (error != std::errc() || std::string_view(end, path.data() + path.size() - end) != ".png") continue;
    if (auto image = icons.get(path)) context.icon.push_back({size, std::move(image->bytes)});
  }
  std::sort(context.icon.begin(), context.icon.end(), [](const auto& a, const auto& b) { return a.size < b.size; });
  return context;
}

}  // namespace quellin::desktop
