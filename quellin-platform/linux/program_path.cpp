#include "quellin-platform/program_path.h"

#include <system_error>

namespace quellin {

Result<std::filesystem::path, IoError> current_program_path() {
  std::error_code error;
  auto path = std::filesystem::read_symlink("/proc/self/exe", error);
  if (error) return unexpected(IoError::from_errno(error.value()));
  return path;
}

}  // namespace quellin
