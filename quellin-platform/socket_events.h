// Waiting on many sockets with one thread: a listener, any number of
// connections and a wake-up that other threads send. A connection that
// waits for its client costs a registration here, not a thread.
#pragma once

#include <chrono>
#include <cstdint>
#include <vector>

#include "quellin-core/result.h"
#include "quellin-platform/io_error.h"
#include "quellin-platform/unique_fd.h"
#include "quellin-platform/unix_socket.h"

namespace quellin {

class SocketEvents {
 public:
  // What a connection waits for.
  struct Interest {
    bool read = false;
    bool write = false;
  };

  // What became ready for one registration, by the token it was given.
  // `closed`: the peer hung up or the socket failed; reads and writes tell how.
  struct Event {
    std::uint64_t token = 0;
    bool readable = false;
    bool writable = false;
    bool closed = false;
  };

  // The token of the event that wake() causes.
  static constexpr std::uint64_t kWakeToken = ~std::uint64_t{0};

  static Result<SocketEvents, IoError> create();

  // Reports the listener readable whenever a client waits to be accepted.
  Result<void, IoError> watch(const UnixListener& listener, std::uint64_t token);
  Result<void, IoError> watch(const UnixConnection& connection, std::uint64_t token, Interest interest);
  Result<void, IoError> change(const UnixConnection& connection, std::uint64_t token, Interest interest);
  // Before the connection closes.
  void forget(const UnixConnection& connection);
  // No more reports of waiting clients until the listener is watched again.
  void forget(const UnixListener& listener);

  // Waits until something is ready or wake() was called (an event with
  // kWakeToken), and puts what is ready into `events`; with a `limit`, for
  // at most that long (then `events` is empty).
  Result<void, IoError> wait(std::vector<Event>& events,
                             std::chrono::milliseconds limit = std::chrono::milliseconds::max());
  // Ends the current or next wait. Safe from any thread.
  void wake();

 private:
  SocketEvents(UniqueFd epoll, UniqueFd wake_fd) : epoll_(std::move(epoll)), wake_fd_(std::move(wake_fd)) {}
  Result<void, IoError> control(int operation, int fd, std::uint64_t token, Interest interest);

  UniqueFd epoll_;
  UniqueFd wake_fd_;  // an eventfd
};

}  // namespace quellin
