#include "quellin-platform/append_file.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <utility>

namespace quellin {
Result<AppendFile, IoError> AppendFile::open_flags(const std::filesystem::path& path, int flags,
                                                  unsigned mode) {
  UniqueFd fd(::open(path.c_str(), O_WRONLY | O_APPEND | O_CLOEXEC | O_NOCTTY | flags, mode));
  if (!fd.valid()) return unexpected(IoError::from_errno(errno));
  return AppendFile(std::move(fd));
}

Result<AppendFile, IoError> AppendFile::open(const std::filesystem::path& path, unsigned mode) {
  return open_flags(path, O_CREAT, mode);
}

Result<AppendFile, IoError> AppendFile::open_existing(const std::filesystem::path& path) {
  return open_flags(path, 0, 0);
}

Result<void, IoError> AppendFile::write(std::string_view text) {
  while (!text.empty()) {
    ssize_t n = ::write(fd_.get(), text.data(), text.size());
    if (n < 0) {
      if (errno == EINTR) continue;
      return unexpected(IoError::from_errno(errno));
    }
    text.remove_prefix(static_cast<size_t>(n));
  }
  return {};
}

}  // namespace quellin
