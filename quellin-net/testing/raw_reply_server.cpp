#include "quellin-net/testing/raw_reply_server.h"

#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <fmt/format.h>

#include <cctype>
#include <cstdlib>

namespace quellin::testing {
namespace {

constexpr int kReadTimeoutMs = 5000;

// The body length a request's headers state; 0 without one.
std::size_t stated_length(std::string_view headers) {
  std::string lower(headers);
  for (char& c : lower) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  const std::size_t at = lower.find("\r\ncontent-length:");
  if (at == std::string::npos) return 0;
  return std::strtoull(lower.c_str() + at + 17, nullptr, 10);
}

}  // namespace

RawReplyServer::RawReplyServer(std::string reply)
    : reply_(std::move(reply)), listener_([this](int connection) {
        ++connections_;
        answer(connection);
        ::close(connection);
      }) {}

std::vector<std::string> RawReplyServer::requests() const {
  std::lock_guard lock(mutex_);
  return requests_;
}

void RawReplyServer::answer(int connection) {
  std::string request;
  std::size_t wanted = std::string::npos;  // the whole request's size, once its headers are in
  while (request.size() < wanted) {
    pollfd watched[2] = {{connection, POLLIN, 0}, {listener_.stopping(), POLLIN, 0}};
    if (::poll(watched, 2, kReadTimeoutMs) <= 0 || watched[1].revents != 0) return;
    char buffer[4096];
    const ssize_t got = ::read(connection, buffer, sizeof buffer);
    if (got <= 0) break;
    request.append(buffer, static_cast<std::size_t>(got));
    if (const std::size_t end = request.find("\r\n\r\n"); wanted == std::string::npos && end != std::string::npos) {
      wanted = end + 4 + stated_length(std::string_view(request).substr(0, end + 2));
    }
  }
  {
    std::lock_guard lock(mutex_);
    requests_.push_back(request);
  }
  std::string_view rest = reply_;
  while (!rest.empty()) {
    const ssize_t sent = ::send(connection, rest.data(), rest.size(), MSG_NOSIGNAL);
    if (sent <= 0) return;
    rest.remove_prefix(static_cast<std::size_t>(sent));
  }
  ::shutdown(connection, SHUT_WR);
}

std::string raw_ok(std::string_view body) {
  return fmt::format("HTTP/1.1 200 OK\r\nContent-Length: {}\r\n\r\n{}", body.size(), body);
}

std::vector<RawRedirect> raw_redirects_to(const std::string& elsewhere) {
  const std::string location = "Location: " + elsewhere + "\r\n";
  const std::string rest = "Content-Length: 0\r\n\r\n";
  return {
      {"a plain 307", "HTTP/1.1 307 Temporary Redirect\r\n" + location + rest},
      // libcurl follows the first; the last leads back to the server.
      {"two Location headers", "HTTP/1.1 307 Temporary Redirect\r\n" + location + "Location: /moved\r\n" + rest},
      {"two spaces before the status", "HTTP/1.1  307 Temporary Redirect\r\n" + location + rest},
      {"a tab before the status", "HTTP/1.1 \t308 Permanent Redirect\r\n" + location + rest},
      // libcurl ends the headers at any line that begins with a CR.
      {"headers ended by CR CR LF", "HTTP/1.1 302 Found\r\n" + location + "Content-Length: 0\r\n\r\r\n"},
      {"a status line without a reason", "HTTP/1.1 301\r\nlocation:" + elsewhere + "\r\n" + rest},
  };
}

}  // namespace quellin::testing
