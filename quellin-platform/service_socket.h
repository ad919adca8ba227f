// The service's control socket: where it lies, how the one server takes it,
// and how a client makes sure it talks to the real service.
#pragma once

#include <filesystem>

#include "quellin-core/result.h"
#include "quellin-platform/file_lock.h"
#include "quellin-platform/io_error.h"
#include "quellin-platform/unix_socket.h"

namespace quellin {

// /run/orvanequellin/orvanequellin.sock, under ORVANE_QUELLIN_ROOT when set.
std::filesystem::path service_socket_path();

// The server's hold on the socket. Only one server at a time: it holds an
// exclusive lock on a file beside the socket (the socket's name with
// ".lock" added) for as long as it lives, and only the holder of that lock
// ever removes or replaces the socket file.
class ServiceSocket {
 public:
  // Creates the socket's folder (mode 0755) when missing, takes the lock,
  // removes a socket file that a server which has ended left behind, and
  // listens on a new one (mode 0666: every account may connect; the server
  // decides whom it answers). While another server holds the lock this
  // fails with EADDRINUSE and leaves that server's socket alone.
  static Result<ServiceSocket, IoError> listen(const std::filesystem::path& path);

  ServiceSocket(ServiceSocket&& other) noexcept;
  ServiceSocket& operator=(ServiceSocket&&) noexcept;
  ServiceSocket(const ServiceSocket&) = delete;
  ServiceSocket& operator=(const ServiceSocket&) = delete;
  // Removes the socket file, then lets go of the lock.
  ~ServiceSocket();

  UnixListener& listener() { return listener_; }
  const std::filesystem::path& path() const { return path_; }

 private:
  ServiceSocket(std::filesystem::path path, FileLock lock, UnixListener listener)
      : path_(std::move(path)), lock_(std::move(lock)), listener_(std::move(listener)) {}
  void remove_file();

  std::filesystem::path path_;  // empty once moved from
  FileLock lock_;
  UnixListener listener_;
};

// Connects to the service at `path` and makes sure that the server is root
// or this same user, so that no other account can pose as the service by
// putting its own socket there. Connection errors as connect_unix_socket.
Result<UnixConnection, IoError> connect_to_service(const std::filesystem::path& path = service_socket_path());

}  // namespace quellin
