#include "quellin-platform/socket_events.h"

#include <sys/epoll.h>
#include <sys/eventfd.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <limits>

namespace quellin {
namespace {

std::uint32_t mask_of(SocketEvents::Interest interest) {
  std::uint32_t mask = 0;
  if (interest.read) mask |= EPOLLIN;
  if (interest.write) mask |= EPOLLOUT;
  return mask;
}

}  // namespace

Result<SocketEvents, IoError> SocketEvents::create() {
  UniqueFd epoll(::epoll_create1(EPOLL_CLOEXEC));
  if (!epoll.valid()) return unexpected(IoError::from_errno(errno));
  UniqueFd wake_fd(::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK));
  if (!wake_fd.valid()) return unexpected(IoError::from_errno(errno));
  SocketEvents events(std::move(epoll), std::move(wake_fd));
  if (auto added = events.control(EPOLL_CTL_ADD, events.wake_fd_.get(), kWakeToken, {.read = true}); !added) {
    return unexpected(std::move(added).error());
  }
  return events;
}

Result<void, IoError> SocketEvents::control(int operation, int fd, std::uint64_t token, Interest interest) {
  epoll_event event{};
  event.events = mask_of(interest);
  event.data.u64 = token;
  if (::epoll_ctl(epoll_.get(), operation, fd, &event) != 0) return unexpected(IoError::from_errno(errno));
  return {};
}

Result<void, IoError> SocketEvents::watch(const UnixListener& listener, std::uint64_t token) {
  return control(EPOLL_CTL_ADD, listener.fd_.get(), token, {.read = true});
}

Result<void, IoError> SocketEvents::watch(const UnixConnection& connection, std::uint64_t token,
                                          Interest interest) {
  return control(EPOLL_CTL_ADD, connection.fd_.get(), token, interest);
}

Result<void, IoError> SocketEvents::change(const UnixConnection& connection, std::uint64_t token,
                                           Interest interest) {
  return control(EPOLL_CTL_MOD, connection.fd_.get(), token, interest);
}

void SocketEvents::forget(const UnixConnection& connection) {
  (void)::epoll_ctl(epoll_.get(), EPOLL_CTL_DEL, connection.fd_.get(), nullptr);
}

void SocketEvents::forget(const UnixListener& listener) {
  (void)::epoll_ctl(epoll_.get(), EPOLL_CTL_DEL, listener.fd_.get(), nullptr);
}

Result<void, IoError> SocketEvents::wait(std::vector<Event>& events, std::chrono::milliseconds limit) {
  epoll_event ready[64];
  const int timeout = limit >= std::chrono::milliseconds(std::numeric_limits<int>::max())
                          ? -1
                          : static_cast<int>(std::max<std::int64_t>(limit.count(), 0));
  int count = 0;
  do {
    count = ::epoll_wait(epoll_.get(), ready, 64, timeout);
  } while (count < 0 && errno == EINTR);
  if (count < 0) return unexpected(IoError::from_errno(errno));
  events.clear();
  for (int i = 0; i < count; ++i) {
    const std::uint32_t mask = ready[i].events;
    if (ready[i].data.u64 == kWakeToken) {
      std::uint64_t drained = 0;
      (void)!::read(wake_fd_.get(), &drained, sizeof drained);
    }
    events.push_back(Event{ready[i].data.u64, (mask & EPOLLIN) != 0, (mask & EPOLLOUT) != 0,
                           (mask & (EPOLLHUP | EPOLLERR)) != 0});
  }
  return {};
}

void SocketEvents::wake() {
  std::uint64_t one = 1;
  (void)!::write(wake_fd_.get(), &one, sizeof one);
}

}  // namespace quellin
