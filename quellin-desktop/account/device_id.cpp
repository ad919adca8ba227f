#include "quellin-desktop/account/device_id.h"

#include <unistd.h>

#include <climits>

#include "quellin-core/pattern_unicode.h"
#include "quellin-core/ulid.h"
#include "quellin-core/utf8.h"
#include "quellin-platform/file_system.h"

namespace quellin::desktop {

std::string load_device_id(const std::filesystem::path& data_dir) {
  const std::filesystem::path file = data_dir / "device_id";
  if (auto content = read_file(file); content && is_valid_utf8(*content)) {
    const std::string_view trimmed = trim_unicode_white_space(*content);
    if (!trimmed.empty()) return std::string(trimmed);
  }
  std::string id = new_ulid();
  ReplaceOptions options;
  options.mode = 0600;
  options.keep_mode_and_owner = false;
  (void)replace_file(file, id, options);
  return id;
}

std::string device_name() {
  char name[HOST_NAME_MAX + 1] = {};
  if (::gethostname(name, sizeof name - 1) != 0 || name[0] == '\0') return "Linux PC";
  return name;
}

}  // namespace quellin::desktop
