// Local stream sockets (Unix domain): a listener that accepts clients and
// the connection both sides read and write. Writes never raise SIGPIPE: a
// peer that has gone away is an ordinary write error.
#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <span>
#include <string_view>

#include "quellin-core/result.h"
#include "quellin-platform/io_error.h"
#include "quellin-platform/unique_fd.h"

namespace quellin {

// Who is at the other end, as the system recorded it when the connection
// was made; a peer cannot forge it.
struct PeerCredentials {
  std::uint32_t uid = 0;
  std::uint32_t gid = 0;
  std::int32_t pid = 0;
};

class UnixConnection {
 public:
  // Up to `size` bytes into `buffer`; 0 once the peer has ended its side.
  // Waits for them unless the connection never waits (see set_timeout).
  Result<std::size_t, IoError> read(char* buffer, std::size_t size);
  // The same without waiting: EAGAIN when nothing has come.
  Result<std::size_t, IoError> read_now(char* buffer, std::size_t size);
  // All of `bytes`, however many writes that takes.
  Result<void, IoError> write_all(std::string_view bytes);
  Result<PeerCredentials, IoError> peer_credentials() const;
  // A read or write that waits longer than `limit` fails with EAGAIN; zero
  // waits for ever (the default).
  Result<void, IoError> set_timeout(std::chrono::milliseconds limit);
  // Some of `bytes`, as many as the socket takes now; EAGAIN when it takes
  // none without waiting (a connection that never waits).
  Result<std::size_t, IoError> write_some(std::string_view bytes);
  // The pieces one after the other, in one write that never waits: how
  // many bytes of them, from the first, the socket took now; EAGAIN when
  // it took none.
  Result<std::size_t, IoError> write_some(std::span<const std::string_view> pieces);
  // The bytes the peer has sent that wait to be read, without reading them;
  // 0 also when that cannot be told.
  std::size_t bytes_waiting() const;
  // Ends sending: the peer reads the end of the stream after what was sent.
  void shutdown_write();
  // Ends both directions at once, also for a read or write that another
  // thread is waiting in. The connection stays open until destroyed.
  void shutdown();

 private:
  friend class UnixListener;
  friend class SocketEvents;
  friend Result<UnixConnection, IoError> connect_unix_socket(const std::filesystem::path& path);
  explicit UnixConnection(UniqueFd fd) : fd_(std::move(fd)) {}
  UniqueFd fd_;
};

class UnixListener {
 public:
  // Makes a socket at `path`, which must not exist yet, with the mode
  // `mode`, and listens on it with room for `backlog` clients that wait to
  // be accepted. Destroying the listener closes the socket; its file stays
  // (removing it is the owner's call).
  static Result<UnixListener, IoError> listen(const std::filesystem::path& path, unsigned mode,
                                              int backlog = 128);

  // Waits for the next client. Fails with ECANCELED once interrupt() was
  // called, also when that happened while it waited.
  Result<UnixConnection, IoError> accept();
  // The next client that waits, without waiting; EAGAIN when none does.
  // Its connection's read() waits (for at most set_timeout's limit), while
  // read_now() and the write of pieces never do.
  Result<UnixConnection, IoError> try_accept();
  // Whether a client waits to be accepted, without accepting it.
  bool client_waiting() const;
  // Ends every waiting and later accept(). Safe from any thread.
  void interrupt();

 private:
  friend class SocketEvents;
  UnixListener(UniqueFd fd, UniqueFd wake_fd) : fd_(std::move(fd)), wake_fd_(std::move(wake_fd)) {}
  UniqueFd fd_;
  UniqueFd wake_fd_;  // an eventfd that interrupt() makes readable
};

// Connects to the socket at `path`. ENOENT or ECONNREFUSED: nothing listens
// there; EAGAIN: the listener's queue of waiting clients is full.
Result<UnixConnection, IoError> connect_unix_socket(const std::filesystem::path& path);

}  // namespace quellin
