#include "quellin-platform/file_lock.h"

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <cerrno>
#include <utility>

namespace quellin {

namespace {

Result<int, IoError> lock_file(const std::filesystem::path& path, int operation) {
  int fd = ::open(path.c_str(), O_RDWR | O_CREAT | O_NOFOLLOW | O_CLOEXEC, 0600);
  if (fd < 0) return unexpected(IoError::from_errno(errno));
  while (::flock(fd, operation) != 0) {
    if (errno == EINTR) continue;
    IoError error = IoError::from_errno(errno);
    ::close(fd);
    return unexpected(std::move(error));
  }
  return fd;
}

}  // namespace

Result<FileLock, IoError> FileLock::acquire(const std::filesystem::path& path) {
  auto fd = lock_file(path, LOCK_EX);
  if (!fd) return unexpected(std::move(fd).error());
  return FileLock(*fd);
}

Result<FileLock, IoError> FileLock::try_acquire(const std::filesystem::path& path) {
  auto fd = lock_file(path, LOCK_EX | LOCK_NB);
  if (!fd) return unexpected(std::move(fd).error());
  return FileLock(*fd);
}

FileLock::FileLock(FileLock&& other) noexcept : fd_(std::exchange(other.fd_, -1)) {}

FileLock& FileLock::operator=(FileLock&& other) noexcept {
  if (this != &other) {
    if (fd_ >= 0) ::close(fd_);
    fd_ = std::exchange(other.fd_, -1);
  }
  return *this;
}

// Closing the only descriptor of the open file releases the lock.
FileLock::~FileLock() {
  if (fd_ >= 0) ::close(fd_);
}

}  // namespace quellin
