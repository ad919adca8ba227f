#include "quellin-platform/system_path.h"

#include <cstdlib>

namespace quellin {

std::filesystem::path system_path_under(const std::filesystem::path& root,
                                        std::string_view absolute) {
  std::filesystem::path path(absolute);
  if (root.empty()) return path;
  return root / path.relative_path();
}

std::filesystem::path system_path(std::string_view absolute) {
  const char* root = std::getenv("ORVANE_QUELLIN_ROOT");
  return system_path_under(root == nullptr ? std::filesystem::path() : std::filesystem::path(root),
                           absolute);
}

std::filesystem::path hosts_file_path() { return system_path("/etc/hosts"); }

}  // namespace quellin
