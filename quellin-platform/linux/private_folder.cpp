#include "quellin-platform/private_folder.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

namespace quellin {
namespace {

constexpr mode_t kFolderMode = 0700;
constexpr mode_t kFileMode = 0600;

// By path, never by opening the file: closing a descriptor of the database
// would drop every lock this process holds on it, the database's own
// connections' included. The entry is looked at without following a link,
// and only root can swap it for one between the look and the change: the
// folder above is root's, closed before what is in it.
Result<void, IoError> set_mode(const std::filesystem::path& path, bool folder) {
  struct stat st {};
  if (::lstat(path.c_str(), &st) != 0) {
    if (errno == ENOENT) return {};
    return unexpected(IoError::from_errno(errno));
  }
  if (folder ? !S_ISDIR(st.st_mode) : !S_ISREG(st.st_mode)) return {};
  // A file that is another name of a file elsewhere (the hosts file, say)
  // or that another account owns is not ours to close: its mode is that
  // other file's too.
  if (!folder && (st.st_nlink > 1 || st.st_uid != ::geteuid())) return {};
  const mode_t wanted = folder ? kFolderMode : kFileMode;
  if ((st.st_mode & 07777) != wanted && ::chmod(path.c_str(), wanted) != 0 && errno != ENOENT) {
    return unexpected(IoError::from_errno(errno));
  }
  return {};
}

}  // namespace

Result<void, IoError> make_folder_private(const std::filesystem::path& folder) {
  struct stat st {};
  if (::lstat(folder.c_str(), &st) != 0) return unexpected(IoError::from_errno(errno));
  if (!S_ISDIR(st.st_mode)) return unexpected(IoError::from_errno(ENOTDIR));
  if (auto set = set_mode(folder, true); !set) return set;
  std::error_code error;
  std::filesystem::recursive_directory_iterator it(folder, error);
  for (; !error && it != std::filesystem::recursive_directory_iterator(); it.increment(error)) {
    const std::filesystem::file_status status = it->symlink_status(error);
    if (error) break;
    if (!std::filesystem::is_directory(status) && !std::filesystem::is_regular_file(status)) continue;
    if (auto set = set_mode(it->path(), std::filesystem::is_directory(status)); !set) return set;
  }
  if (error && error != std::errc::no_such_file_or_directory) return unexpected(IoError::from_errno(error.value()));
  return {};
}

}  // namespace quellin
