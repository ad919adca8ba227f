#include "quellin-desktop/updates/desktop_data_dir.h"

#include <cstdlib>

#include "quellin-core/utf8.h"
#include "quellin-platform/user_folders.h"

namespace quellin::desktop {

std::filesystem::path desktop_data_dir() {
  const char* app_data = std::getenv("APPDATA");
  const std::filesystem::path parent =
      app_data != nullptr && is_valid_utf8(app_data) ? std::filesystem::path(app_data) : user_config_folder();
  std::filesystem::path folder = parent / "OrvaneQuellin";
  (void)create_private_folders(folder);
  return folder;
}

}  // namespace quellin::desktop
