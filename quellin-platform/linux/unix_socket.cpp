#include "quellin-platform/unix_socket.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/uio.h>
#include <sys/un.h>
#include <unistd.h>

#include <fcntl.h>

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

}  // namespace

Result<std::size_t, IoError> UnixConnection::read(char* buffer, std::size_t size) {
  for (;;) {
    ssize_t got = ::recv(fd_.get(), buffer, size, 0);
    if (got >= 0) return static_cast<std::size_t>(got);
    if (errno != EINTR) return unexpected(IoError::from_errno(errno));
  }
}

Result<std::size_t, IoError> UnixConnection::read_now(char* buffer, std::size_t size) {
  for (;;) {
    ssize_t got = ::recv(fd_.get(), buffer, size, MSG_DONTWAIT);
    if (got >= 0) return static_cast<std::size_t>(got);
    if (errno != EINTR) return unexpected(IoError::from_errno(errno == EWOULDBLOCK ? EAGAIN : errno));
  }
}

Result<void, IoError> UnixConnection::write_all(std::string_view bytes) {
  while (!bytes.empty()) {
    // MSG_NOSIGNAL: a peer that has gone away gives EPIPE instead of a
    // SIGPIPE that would end the whole process.
    ssize_t sent = ::send(fd_.get(), bytes.data(), bytes.size(), MSG_NOSIGNAL);
    if (sent < 0) {
      if (errno == EINTR) continue;
      return unexpected(IoError::from_errno(errno));
    }
    if (sent == 0) return unexpected(IoError::from_errno(EPIPE));
    bytes.remove_prefix(static_cast<std::size_t>(sent));
  }
  return {};
}

Result<std::size_t, IoError> UnixConnection::write_some(std::string_view bytes) {
  for (;;) {
    ssize_t sent = ::send(fd_.get(), bytes.data(), bytes.size(), MSG_NOSIGNAL);
    if (sent >= 0) return static_cast<std::size_t>(sent);
    if (errno != EINTR) return unexpected(IoError::from_errno(errno));
  }
}

Result<std::size_t, IoError> UnixConnection::write_some(std::span<const std::string_view> pieces) {
  constexpr std::size_t kMostPieces = 8;
  iovec vectors[kMostPieces];
  msghdr message{};
  for (std::string_view piece : pieces) {
    if (piece.empty()) continue;
    if (message.msg_iovlen == kMostPieces) break;
    vectors[message.msg_iovlen++] = iovec{const_cast<char*>(piece.data()), piece.size()};
  }
  message.msg_iov = vectors;
  for (;;) {
    ssize_t sent = ::sendmsg(fd_.get(), &message, MSG_NOSIGNAL | MSG_DONTWAIT);
    if (sent >= 0) return static_cast<std::size_t>(sent);
    if (errno != EINTR) return unexpected(IoError::from_errno(errno));
  }
}

std::size_t UnixConnection::bytes_waiting() const {
  int waiting = 0;
  if (::ioctl(fd_.get(), FIONREAD, &waiting) != 0 || waiting < 0) return 0;
  return static_cast<std::size_t>(waiting);
}

Result<PeerCredentials, IoError> UnixConnection::peer_credentials() const {
  ucred credentials{};
  socklen_t length = sizeof credentials;
  if (::getsockopt(fd_.get(), SOL_SOCKET, SO_PEERCRED, &credentials, &length) != 0) {
    return unexpected(IoError::from_errno(errno));
  }
  return PeerCredentials{credentials.uid, credentials.gid, credentials.pid};
}

Result<void, IoError> UnixConnection::set_timeout(std::chrono::milliseconds limit) {
  timeval time{};
  time.tv_sec = static_cast<time_t>(limit.count() / 1000);
  time.tv_usec = static_cast<suseconds_t>((limit.count() % 1000) * 1000);
  for (int option : {SO_RCVTIMEO, SO_SNDTIMEO}) {
    if (::setsockopt(fd_.get(), SOL_SOCKET, option, &time, sizeof time) != 0) {
      return unexpected(IoError::from_errno(errno));
    }
  }
  return {};
}

void UnixConnection::shutdown_write() { (void)::shutdown(fd_.get(), SHUT_WR); }

void UnixConnection::shutdown() { (void)::shutdown(fd_.get(), SHUT_RDWR); }

Result<UnixListener, IoError> UnixListener::listen(const std::filesystem::path& path, unsigned mode,
                                                   int backlog) {
  auto address = socket_address(path);
  if (!address) return unexpected(std::move(address).error());
  // Non-blocking, so that a client that gave up between the wake-up and
  // the accept cannot leave accept() waiting.
  UniqueFd fd(::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0));
  if (!fd.valid()) return unexpected(IoError::from_errno(errno));
  UniqueFd wake_fd(::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK));
  if (!wake_fd.valid()) return unexpected(IoError::from_errno(errno));
  UnixListener listener(std::move(fd), std::move(wake_fd));
  const int socket_fd = listener.fd_.get();
  if (::bind(socket_fd, reinterpret_cast<const sockaddr*>(&*address), sizeof *address) != 0) {
    return unexpected(IoError::from_errno(errno));
  }
  // bind() made the file with the umask's mode; set ours before anyone can
  // connect, and remove the file again when that fails.
  if (::chmod(path.c_str(), static_cast<mode_t>(mode)) != 0 || ::listen(socket_fd, backlog) != 0) {
    IoError error = IoError::from_errno(errno);
    ::unlink(path.c_str());
    return unexpected(std::move(error));
  }
  return listener;
}

Result<UnixConnection, IoError> UnixListener::accept() {
  // Wait on the socket and the wake-up together: closing a descriptor that
  // another thread waits on is not a safe way to stop it.
  pollfd waits[2] = {{fd_.get(), POLLIN, 0}, {wake_fd_.get(), POLLIN, 0}};
  for (;;) {
    if (::poll(waits, 2, -1) < 0) {
      if (errno == EINTR) continue;
      return unexpected(IoError::from_errno(errno));
    }
    if (waits[1].revents != 0) return unexpected(IoError::from_errno(ECANCELED));
    UniqueFd fd(::accept4(fd_.get(), nullptr, nullptr, SOCK_CLOEXEC));
    if (fd.valid()) return UnixConnection(std::move(fd));
    // The client gave up before it was taken, or a signal came: wait again.
    if (errno != EINTR && errno != ECONNABORTED && errno != EAGAIN) {
      return unexpected(IoError::from_errno(errno));
    }
  }
}

Result<UnixConnection, IoError> UnixListener::try_accept() {
  for (;;) {
    UniqueFd fd(::accept4(fd_.get(), nullptr, nullptr, SOCK_CLOEXEC));
    if (fd.valid()) return UnixConnection(std::move(fd));
    if (errno == EINTR || errno == ECONNABORTED) continue;
    return unexpected(IoError::from_errno(errno == EWOULDBLOCK ? EAGAIN : errno));
  }
}

bool UnixListener::client_waiting() const {
  pollfd wait{fd_.get(), POLLIN, 0};
  int ready = 0;
  do {
    ready = ::poll(&wait, 1, 0);
  } while (ready < 0 && errno == EINTR);
  return ready > 0 && (wait.revents & POLLIN) != 0;
}

void UnixListener::interrupt() {
  // The count only ever grows, so the eventfd stays readable.
  std::uint64_t one = 1;
  (void)!::write(wake_fd_.get(), &one, sizeof one);
}

Result<UnixConnection, IoError> connect_unix_socket(const std::filesystem::path& path) {
  auto address = socket_address(path);
  if (!address) return unexpected(std::move(address).error());
  // Non-blocking while connecting: a listener whose queue is full then
  // fails the connect with EAGAIN at once instead of holding the caller
  // until a place frees up (a local connect never waits otherwise).
  UniqueFd fd(::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0));
  if (!fd.valid()) return unexpected(IoError::from_errno(errno));
  const int socket_fd = fd.get();
  UnixConnection connection(std::move(fd));
  while (::connect(socket_fd, reinterpret_cast<const sockaddr*>(&*address), sizeof *address) != 0) {
    if (errno != EINTR) return unexpected(IoError::from_errno(errno));
  }
  const int flags = ::fcntl(socket_fd, F_GETFL);
  if (flags < 0 || ::fcntl(socket_fd, F_SETFL, flags & ~O_NONBLOCK) != 0) {
    return unexpected(IoError::from_errno(errno));
  }
  return connection;
}

}  // namespace quellin
