#include "quellin-platform/unix_socket.h"

#include <poll.h>
#include <sys/eventfd.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <utility>

namespace quellin {
namespace {

Result<sockaddr_un, IoError> socket_address(const std::filesystem::path& path) {
  sockaddr_un address{};
  address.sun_family = AF_UNIX;
  const std::string& text = path.native();
  // The name must fit with its terminating NUL.
  if (text.empty() || text.size() >= sizeof address.sun_path) {
    return unexpected(IoError::from_errno(ENAMETOOLONG));
  }
  std::memcpy(address.sun_path, text.c_str(), text.size() + 1);
  return address;
}

void close_fd(int& fd) {
  if (fd >= 0) ::close(fd);
  fd = -1;
}

}  // namespace

UnixConnection::UnixConnection(UnixConnection&& other) noexcept : fd_(std::exchange(other.fd_, -1)) {}

UnixConnection& UnixConnection::operator=(UnixConnection&& other) noexcept {
  if (this != &other) {
    close_fd(fd_);
    fd_ = std::exchange(other.fd_, -1);
  }
  return *this;
}

UnixConnection::~UnixConnection() { close_fd(fd_); }

Result<std::size_t, IoError> UnixConnection::read(char* buffer, std::size_t size) {
  for (;;) {
    ssize_t got = ::recv(fd_, buffer, size, 0);
    if (got >= 0) return static_cast<std::size_t>(got);
    if (errno != EINTR) return unexpected(IoError::from_errno(errno));
  }
}

Result<void, IoError> UnixConnection::write_all(std::string_view bytes) {
  while (!bytes.empty()) {
    // MSG_NOSIGNAL: a peer that has gone away gives EPIPE instead of a
    // SIGPIPE that would end the whole process.
    ssize_t sent = ::send(fd_, bytes.data(), bytes.size(), MSG_NOSIGNAL);
    if (sent < 0) {
      if (errno == EINTR) continue;
      return unexpected(IoError::from_errno(errno));
    }
    if (sent == 0) return unexpected(IoError::from_errno(EPIPE));
    bytes.remove_prefix(static_cast<std::size_t>(sent));
  }
  return {};
}

Result<PeerCredentials, IoError> UnixConnection::peer_credentials() const {
  ucred credentials{};
  socklen_t length = sizeof credentials;
  if (::getsockopt(fd_, SOL_SOCKET, SO_PEERCRED, &credentials, &length) != 0) {
    return unexpected(IoError::from_errno(errno));
  }
  return PeerCredentials{credentials.uid, credentials.gid, credentials.pid};
}

Result<void, IoError> UnixConnection::set_timeout(std::chrono::milliseconds limit) {
  timeval time{};
  time.tv_sec = static_cast<time_t>(limit.count() / 1000);
  time.tv_usec = static_cast<suseconds_t>((limit.count() % 1000) * 1000);
  for (int option : {SO_RCVTIMEO, SO_SNDTIMEO}) {
    if (::setsockopt(fd_, SOL_SOCKET, option, &time, sizeof time) != 0) {
      return unexpected(IoError::from_errno(errno));
    }
  }
  return {};
}

void UnixConnection::shutdown_write() { (void)::shutdown(fd_, SHUT_WR); }

void UnixConnection::shutdown() { (void)::shutdown(fd_, SHUT_RDWR); }

Result<UnixListener, IoError> UnixListener::listen(const std::filesystem::path& path, unsigned mode,
                                                   int backlog) {
  auto address = socket_address(path);
  if (!address) return unexpected(std::move(address).error());
  int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (fd < 0) return unexpected(IoError::from_errno(errno));
  int wake_fd = ::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
  if (wake_fd < 0) {
    IoError error = IoError::from_errno(errno);
    ::close(fd);
    return unexpected(std::move(error));
  }
  UnixListener listener(fd, wake_fd);
  if (::bind(fd, reinterpret_cast<const sockaddr*>(&*address), sizeof *address) != 0) {
    return unexpected(IoError::from_errno(errno));
  }
  // bind() made the file with the umask's mode; set ours before anyone can
  // connect, and remove the file again when that fails.
  if (::chmod(path.c_str(), static_cast<mode_t>(mode)) != 0 || ::listen(fd, backlog) != 0) {
    IoError error = IoError::from_errno(errno);
    ::unlink(path.c_str());
    return unexpected(std::move(error));
  }
  return listener;
}

UnixListener::UnixListener(UnixListener&& other) noexcept
    : fd_(std::exchange(other.fd_, -1)), wake_fd_(std::exchange(other.wake_fd_, -1)) {}

UnixListener& UnixListener::operator=(UnixListener&& other) noexcept {
  if (this != &other) {
    close_all();
    fd_ = std::exchange(other.fd_, -1);
    wake_fd_ = std::exchange(other.wake_fd_, -1);
  }
  return *this;
}

UnixListener::~UnixListener() { close_all(); }

void UnixListener::close_all() {
  close_fd(fd_);
  close_fd(wake_fd_);
}

Result<UnixConnection, IoError> UnixListener::accept() {
  // Wait on the socket and the wake-up together: closing a descriptor that
  // another thread waits on is not a safe way to stop it.
  pollfd waits[2] = {{fd_, POLLIN, 0}, {wake_fd_, POLLIN, 0}};
  for (;;) {
    if (::poll(waits, 2, -1) < 0) {
      if (errno == EINTR) continue;
      return unexpected(IoError::from_errno(errno));
    }
    if (waits[1].revents != 0) return unexpected(IoError::from_errno(ECANCELED));
    int fd = ::accept4(fd_, nullptr, nullptr, SOCK_CLOEXEC);
    if (fd >= 0) return UnixConnection(fd);
    // The client gave up before it was taken, or a signal came: wait again.
    if (errno != EINTR && errno != ECONNABORTED && errno != EAGAIN) {
      return unexpected(IoError::from_errno(errno));
    }
  }
}

void UnixListener::interrupt() {
  // The count only ever grows, so the eventfd stays readable.
  std::uint64_t one = 1;
  (void)!::write(wake_fd_, &one, sizeof one);
}

Result<UnixConnection, IoError> connect_unix_socket(const std::filesystem::path& path) {
  auto address = socket_address(path);
  if (!address) return unexpected(std::move(address).error());
  int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (fd < 0) return unexpected(IoError::from_errno(errno));
  UnixConnection connection(fd);
  while (::connect(fd, reinterpret_cast<const sockaddr*>(&*address), sizeof *address) != 0) {
    if (errno != EINTR) return unexpected(IoError::from_errno(errno));
  }
  return connection;
}

}  // namespace quellin
