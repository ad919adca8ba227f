#include "quellin-platform/service_socket.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <system_error>
#include <utility>

#include <fmt/format.h>

#include "quellin-platform/system_path.h"

namespace quellin {
namespace {

constexpr mode_t kFolderMode = 0755;
constexpr unsigned kSocketMode = 0666;

// The socket's own folder gets mode 0755 however it was made; its parents
// are made as usual.
Result<void, IoError> make_socket_folder(const std::filesystem::path& folder) {
  std::error_code error;
  std::filesystem::create_directories(folder.parent_path(), error);
  if (error) return unexpected(IoError::from_errno(error.value()));
  if (::mkdir(folder.c_str(), kFolderMode) != 0 && errno != EEXIST) {
    return unexpected(IoError::from_errno(errno));
  }
  struct stat st {};
  if (::lstat(folder.c_str(), &st) != 0) return unexpected(IoError::from_errno(errno));
  if (!S_ISDIR(st.st_mode)) return unexpected(IoError::from_errno(ENOTDIR));
  if ((st.st_mode & 07777) != kFolderMode && ::chmod(folder.c_str(), kFolderMode) != 0) {
    return unexpected(IoError::from_errno(errno));
  }
  return {};
}

}  // namespace

std::filesystem::path service_socket_path() {
  return system_path("/run/orvanequellin/orvanequellin.sock");
}

Result<ServiceSocket, IoError> ServiceSocket::listen(const std::filesystem::path& path) {
  if (auto made = make_socket_folder(path.parent_path()); !made) return unexpected(std::move(made).error());
  std::filesystem::path lock_path = path;
  lock_path += ".lock";
  auto lock = FileLock::try_acquire(lock_path);
  if (!lock) {
    if (lock.error().code == EWOULDBLOCK) return unexpected(IoError::from_errno(EADDRINUSE));
    return unexpected(std::move(lock).error());
  }
  // Holding the lock, no other server is alive: whatever is at the path is
  // left over from one that ended.
  if (::unlink(path.c_str()) != 0 && errno != ENOENT) return unexpected(IoError::from_errno(errno));
  auto listener = UnixListener::listen(path, kSocketMode);
  if (!listener) return unexpected(std::move(listener).error());
  return ServiceSocket(path, std::move(*lock), std::move(*listener));
}

ServiceSocket::ServiceSocket(ServiceSocket&& other) noexcept
    : path_(std::exchange(other.path_, {})),
      lock_(std::move(other.lock_)),
      listener_(std::move(other.listener_)) {}

ServiceSocket& ServiceSocket::operator=(ServiceSocket&& other) noexcept {
  if (this != &other) {
    remove_file();
    listener_ = std::move(other.listener_);
    lock_ = std::move(other.lock_);
    path_ = std::exchange(other.path_, {});
  }
  return *this;
}

ServiceSocket::~ServiceSocket() { remove_file(); }

void ServiceSocket::remove_file() {
  // Still holding the lock, so this is our socket and not a newer server's.
  if (!path_.empty()) ::unlink(path_.c_str());
  path_.clear();
}

Result<UnixConnection, IoError> connect_to_service(const std::filesystem::path& path) {
  auto connection = connect_unix_socket(path);
  if (!connection) return connection;
  auto peer = connection->peer_credentials();
  if (!peer) return unexpected(std::move(peer).error());
  const auto self = static_cast<std::uint32_t>(::geteuid());
  if (peer->uid != 0 && peer->uid != self) {
    return unexpected(IoError::other(
        fmt::format("refused the server at {}: it runs as uid {}, neither root nor this user", path.string(),
                    peer->uid)));
  }
  return connection;
}

}  // namespace quellin
