/*
 * Both ways of opening share one open call and differ only in whether a missing file is created;
 * the descriptor it yields then takes the writes.
 */
#include "quellin-platform/append_file.h"

#include <fcntl.h>

#include <cerrno>
#include <utility>

namespace quellin {
Result<AppendFile, IoError> AppendFile::open_flags(const std::filesystem::path& path, int flags,
                                                  unsigned mode) {
  // O_APPEND has the kernel move to the current end at each write, so text another process added
  // meanwhile is not overwritten.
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

Result<void, IoError> AppendFile::write(std::string_view text) { return write_all(fd_.get(), text); }

}  // namespace quellin
