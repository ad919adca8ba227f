#include "quellin-desktop/updates/early_updates.h"

#include "quellin-core/pattern_unicode.h"
#include "quellin-core/utf8.h"
#include "quellin-desktop/updates/desktop_data_dir.h"
#include "quellin-platform/file_system.h"

namespace quellin::desktop {

bool early_updates_enabled(const std::filesystem::path& data_dir) {
  auto content = read_file(data_dir / kUpdateChannelFile);
  if (!content || !is_valid_utf8(*content)) return false;
  return trim_unicode_white_space(*content) == kEarlyChannel;
}

bool early_updates_enabled() { return early_updates_enabled(desktop_data_dir()); }

}  // namespace quellin::desktop
