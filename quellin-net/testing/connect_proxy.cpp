/*
 * Accepts loopback connections, reads one CONNECT from each, records its target, then refuses,
 * hangs up or tunnels according to the answer fixed at construction. For a tunnel, handle opens a
 * socket to the target port and hands both descriptors to relay, which copies bytes until both
 * directions have ended, a send fails or the listener stops. ProxyEnvironment stands apart: it
 * swaps the process's proxy variables and restores them in its destructor.
 */
#include "quellin-net/testing/connect_proxy.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstdlib>
#include <string_view>

namespace quellin::testing {
namespace {

// A socket connected to 127.0.0.1:`port`; -1 when it cannot be made.
int connect_to_loopback(int port) {
  const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (fd < 0) return -1;
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  address.sin_port = htons(static_cast<std::uint16_t>(port));
  if (::connect(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0) {
    ::close(fd);
    return -1;
  }
  return fd;
}

// The port of a CONNECT target on 127.0.0.1, the only host the tests'
// proxy reaches; 0 for any other.
int loopback_port(std::string_view target) {
  constexpr std::string_view kHost = "127.0.0.1:";
  if (!target.starts_with(kHost)) return 0;
  // atoi needs a terminated string, which a view into the request is not, hence the copy. Text
  // without leading digits gives 0 and so counts as refused, as does 70000.
  const int port = std::atoi(std::string(target.substr(kHost.size())).c_str());
  return port > 0 && port < 65536 ? port : 0;
}

// Sets the environment variable `name`, or unsets it for none.
void set_variable(const std::string& name, const std::optional<std::string>& value) {
  if (value) {
    ::setenv(name.c_str(), value->c_str(), 1);
  } else {
    ::unsetenv(name.c_str());
  }
}

}  // namespace

// The lambda owns the client socket and closes it once handle returns, so handle and relay must
// leave it open.
ConnectProxy::ConnectProxy(Answer answer)
    : answer_(answer), listener_([this](int client) {
        handle(client);
        ::close(client);
      }) {}

std::vector<std::string> ConnectProxy::connects() const {
  std::lock_guard lock(mutex_);
  return connects_;
}

void ConnectProxy::handle(int client) {
  std::string request;
  std::size_t end = std::string::npos;
  while (end == std::string::npos) {
    if (listener_.receive(client, request) <= 0) return;
    end = request.find("\r\n\r\n");
  }
  // "CONNECT host:port HTTP/1.1"
  const std::string_view line = std::string_view(request).substr(0, request.find("\r\n"));
  if (!line.starts_with("CONNECT ")) return;
  const std::string_view target = line.substr(8, line.find(' ', 8) - 8);
  {
    std::lock_guard lock(mutex_);
    connects_.emplace_back(target);
  }
  switch (answer_) {
    case Answer::Close:
      return;
    case Answer::Forbidden:
      send_all(client, "HTTP/1.1 403 Forbidden\r\nContent-Length: 0\r\n\r\n");
      return;
    case Answer::AuthenticationRequired:
      send_all(client,
               "HTTP/1.1 407 Proxy Authentication Required\r\nProxy-Authenticate: Basic realm=\"proxy\"\r\n"
               "Content-Length: 0\r\n\r\n");
      return;
    case Answer::Tunnel:
      break;
  }
  const int port = loopback_port(target);
  const int origin = port == 0 ? -1 : connect_to_loopback(port);
  if (origin < 0) {
    send_all(client, "HTTP/1.1 502 Bad Gateway\r\nContent-Length: 0\r\n\r\n");
    return;
  }
  // The last read may have taken bytes beyond the blank line; they belong to the tunnel and go to
  // the origin first.
  if (send_all(client, "HTTP/1.1 200 Connection established\r\n\r\n")) relay(client, origin, request.substr(end + 4));
  ::close(origin);
}

// Passes bytes both ways until both sides have ended theirs: an end of one
// side is passed on as the end of what the other receives.
void ConnectProxy::relay(int client, int origin, std::string early) {
  if (!send_all(origin, early)) return;
  const int from[2] = {client, origin};
  const int to[2] = {origin, client};
  bool open[2] = {true, true};
  while (open[0] || open[1]) {
    // poll skips negative descriptors, so an ended side no longer wakes the loop. With no timeout,
    // only the third entry can end a tunnel whose two sides are idle.
    pollfd watched[3] = {
        {open[0] ? from[0] : -1, POLLIN, 0}, {open[1] ? from[1] : -1, POLLIN, 0}, {listener_.stopping(), POLLIN, 0}};
    if (::poll(watched, 3, -1) < 0) continue;
    if (watched[2].revents != 0) return;
    for (int side = 0; side < 2; ++side) {
      if (!open[side] || watched[side].revents == 0) continue;
      char buffer[16384];
      const ssize_t got = ::read(from[side], buffer, sizeof buffer);
      if (got <= 0) {
        // Only the write half is shut, so the opposite direction can still deliver its remaining
        // bytes.
        open[side] = false;
        ::shutdown(to[side], SHUT_WR);
      } else if (!send_all(to[side], std::string_view(buffer, static_cast<std::size_t>(got)))) {
        return;
      }
    }
  }
}

ProxyEnvironment::ProxyEnvironment(std::optional<std::string> https_proxy, std::optional<std::string> http_proxy) {
  put("https_proxy", https_proxy);
  put("http_proxy", http_proxy);
  // Left set, these could route requests elsewhere or exempt the loopback host from the proxy.
  for (const char* other : {"HTTPS_PROXY", "all_proxy", "ALL_PROXY", "no_proxy", "NO_PROXY"}) put(other, std::nullopt);
}

ProxyEnvironment::~ProxyEnvironment() {
  for (const auto& [name, value] : saved_) set_variable(name, value);
}

void ProxyEnvironment::put(const std::string& name, const std::optional<std::string>& value) {
  // The old value is copied before the variable changes, since setenv may invalidate the pointer
  // from getenv.
  const char* before = std::getenv(name.c_str());
  saved_.emplace_back(name, before == nullptr ? std::nullopt : std::optional<std::string>(before));
  set_variable(name, value);
}

}  // namespace quellin::testing
