#include "quellin-service/runtime/elevation.h"

#include "quellin-platform/append_file.h"
#include "quellin-platform/system_path.h"

namespace quellin {

bool is_elevated() { return opens_for_appending(hosts_file_path()); }

bool opens_for_appending(const std::filesystem::path& file) {
  return AppendFile::open_existing(file).has_value();
}

}  // namespace quellin
