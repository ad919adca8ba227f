#include "quellin-desktop/commands/help_pages.h"

#include "quellin-net/api_base.h"
#include "quellin-platform/process.h"

namespace quellin::desktop {

std::optional<std::string> help_page_address(std::string_view page) {
  // The web site shares its host with the built-in API server, and does not
  // move with ORVANE_QUELLIN_API_URL.
  if (page == "updates" || page == "instant-on") return std::string(kBuiltInApiBase) + "/#" + std::string(page);
  return std::nullopt;
}

Result<void, IoError> open_address(const std::string& address, const std::filesystem::path& opener) {
  return start_detached(opener, {address});
}

}  // namespace quellin::desktop
