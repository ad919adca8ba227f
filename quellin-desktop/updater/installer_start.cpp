#include "quellin-desktop/updater/installer_start.h"

#include <cstdlib>
#include <system_error>
#include <vector>

#include "quellin-platform/file_system.h"
#include "quellin-platform/process.h"

namespace quellin {

std::filesystem::path installer_parent_folder() {
  const char* runtime = std::getenv("XDG_RUNTIME_DIR");
  if (runtime != nullptr && std::filesystem::path(runtime).is_absolute()) return runtime;
  std::error_code ignored;
  std::filesystem::path temp = std::filesystem::temp_directory_path(ignored);
  return temp.empty() ? std::filesystem::path("/tmp") : temp;
}

Result<void, std::string> start_installer(std::string_view bytes, bool relaunch, const std::filesystem::path& parent) {
  auto folder = make_private_folder(parent, "orvanequellin-update-");
  if (!folder) return unexpected("could not make a folder for the installer: " + folder.error().text);
  auto fail = [&](std::string text) -> Result<void, std::string> {
    std::error_code ignored;
    std::filesystem::remove_all(*folder, ignored);
    return unexpected(std::move(text));
  };

  const std::filesystem::path installer = *folder / "orvanequellin-installer";
  auto written = create_file_once(installer, bytes, 0700);
  if (!written) return fail("could not write the installer: " + written.error().text);
  if (!*written) return fail("could not write the installer: the name was taken");

  std::vector<std::string> args{"--quiet"};
  if (relaunch) args.emplace_back("--relaunch");
  auto started = start_detached(installer, args);
  if (!started) return fail("could not start the installer: " + started.error().text);
  return {};
}

}  // namespace quellin
