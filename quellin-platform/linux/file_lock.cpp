/*
 * Opens the lock file, creating it if needed, and takes an exclusive flock that lives as long as
 * the returned object keeps the descriptor open.
 */
#include "quellin-platform/file_lock.h"

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <cerrno>
#include <utility>

namespace quellin {

Result<FileLock, IoError> FileLock::lock(const std::filesystem::path& path, int operation) {
  UniqueFd fd(::open(path.c_str(), O_RDWR | O_CREAT | O_NOFOLLOW | O_CLOEXEC, 0600));
  if (!fd.valid()) return unexpected(IoError::from_errno(errno));
  // A signal can interrupt the wait, hence the retry. With LOCK_NB a lock held elsewhere fails at
  // once with EWOULDBLOCK.
  while (::flock(fd.get(), operation) != 0) {
    if (errno != EINTR) return unexpected(IoError::from_errno(errno));
  }
  return FileLock(std::move(fd));
}

Result<FileLock, IoError> FileLock::acquire(const std::filesystem::path& path) { return lock(path, LOCK_EX); }

Result<FileLock, IoError> FileLock::try_acquire(const std::filesystem::path& path) {
  return lock(path, LOCK_EX | LOCK_NB);
}

}  // namespace quellin
