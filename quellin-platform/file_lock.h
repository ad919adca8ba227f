// An exclusive lock on a lock file, held until the object is destroyed, so
// that separate processes (the service, reset, uninstall) never interleave
// their read-change-write of a shared file. The system drops the lock when
// the process ends, so a crash never leaves it stuck.
#pragma once

#include <filesystem>

#include "quellin-core/result.h"
#include "quellin-platform/io_error.h"
#include "quellin-platform/unique_fd.h"

namespace quellin {

class FileLock {
 public:
  // Creates the lock file when missing (mode 0600) and waits until this
  // process holds it exclusively.
  static Result<FileLock, IoError> acquire(const std::filesystem::path& path);
  // The same without waiting: fails with EWOULDBLOCK while another holds it.
  static Result<FileLock, IoError> try_acquire(const std::filesystem::path& path);

 private:
  static Result<FileLock, IoError> lock(const std::filesystem::path& path, int operation);
  explicit FileLock(UniqueFd fd) : fd_(std::move(fd)) {}
  // Closing the only descriptor of the open file releases the lock.
  UniqueFd fd_;
};

}  // namespace quellin
