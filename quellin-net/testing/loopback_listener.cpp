/*
 * Accepts loopback connections on one thread and hands each to the callback on a thread of its
 * own. A pipe carries the stop signal: serve() and receive() poll it beside their socket, and the
 * destructor writes to it before joining the threads.
 */
#include "quellin-net/testing/loopback_listener.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <fmt/format.h>

#include <cstdlib>

namespace quellin::testing {
namespace {

constexpr int kReceiveTimeoutMs = 5000;

}  // namespace

LoopbackListener::LoopbackListener(std::function<void(int connection)> on_connection)
    : on_connection_(std::move(on_connection)) {
  listener_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t size = sizeof address;
  // The port is left 0, so bind picks a free one; getsockname then writes it into `address` for
  // base_url_.
  if (listener_ < 0 || ::bind(listener_, reinterpret_cast<sockaddr*>(&address), size) != 0 ||
      ::listen(listener_, 16) != 0 || ::getsockname(listener_, reinterpret_cast<sockaddr*>(&address), &size) != 0 ||
      ::pipe2(wake_, O_CLOEXEC) != 0) {
    std::abort();
  }
  base_url_ = fmt::format("http://127.0.0.1:{}", ntohs(address.sin_port));
  thread_ = std::thread([this] { serve(); });
}

LoopbackListener::~LoopbackListener() {
  const char stop = 's';
  // The code here never reads this byte, so the pipe stays readable and one write wakes every
  // poller.
  if (::write(wake_[1], &stop, 1) != 1) std::abort();
  thread_.join();
  // The accepting thread has ended, so connections_ can no longer grow.
  for (std::thread& connection : connections_) connection.join();
  ::close(listener_);
  ::close(wake_[0]);
  ::close(wake_[1]);
}

void LoopbackListener::serve() {
  for (;;) {
    pollfd watched[2] = {{listener_, POLLIN, 0}, {wake_[0], POLLIN, 0}};
    if (::poll(watched, 2, -1) < 0) continue;
    if (watched[1].revents != 0) return;
    const int connection = ::accept4(listener_, nullptr, nullptr, SOCK_CLOEXEC);
    if (connection >= 0) connections_.emplace_back([this, connection] { on_connection_(connection); });
  }
}

ssize_t LoopbackListener::receive(int connection, std::string& into) const {
  pollfd watched[2] = {{connection, POLLIN, 0}, {wake_[0], POLLIN, 0}};
  if (::poll(watched, 2, kReceiveTimeoutMs) <= 0 || watched[1].revents != 0) return -1;
  char buffer[16384];
  const ssize_t got = ::read(connection, buffer, sizeof buffer);
  if (got > 0) into.append(buffer, static_cast<std::size_t>(got));
  // A read error is reported like an orderly end, as 0; -1 comes only from the poll above.
  return got < 0 ? 0 : got;
}

bool send_all(int connection, std::string_view bytes) {
  while (!bytes.empty()) {
    // MSG_NOSIGNAL makes a closed peer an error here instead of a SIGPIPE, which by default would
    // end the process.
    const ssize_t sent = ::send(connection, bytes.data(), bytes.size(), MSG_NOSIGNAL);
    if (sent <= 0) return false;
    bytes.remove_prefix(static_cast<std::size_t>(sent));
  }
  return true;
}

}  // namespace quellin::testing
