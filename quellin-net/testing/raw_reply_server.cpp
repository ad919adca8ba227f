/*
 * Reads one request per connection, records it and sends back the fixed reply bytes. The listener
 * runs the constructor's callback on a separate thread for each connection, so the count is atomic
 * and a mutex guards the request list. The free functions build replies to hand to such a server.
 */
#include "quellin-net/testing/raw_reply_server.h"

#include <sys/socket.h>
#include <unistd.h>

#include <fmt/format.h>

#include <cctype>
#include <cstdlib>

namespace quellin::testing {
namespace {

// The body length a request's headers state; 0 without one.
std::size_t stated_length(std::string_view headers) {
  std::string lower(headers);
  for (char& c : lower) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  // The leading CRLF ties the match to the start of a line, so "x-content-length:" is passed over.
  // The 17 below is the length of this search text.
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
    const ssize_t got = listener_.receive(connection, request);
    if (got < 0) return;
    // The client ended its sending early: what came, even nothing, is still recorded and answered,
    // unlike after a timeout or a stop.
    if (got == 0) break;
    if (const std::size_t end = request.find("\r\n\r\n"); wanted == std::string::npos && end != std::string::npos) {
      // With "POST / HTTP/1.1", "Content-Length: 5" and the body "hello", `end` is 34 and `wanted`
      // is 34 + 4 + 5 = 43.
      wanted = end + 4 + stated_length(std::string_view(request).substr(0, end + 2));
    }
  }
  {
    // Recorded before the reply goes out, so a client that has its answer finds its request in
    // requests().
    std::lock_guard lock(mutex_);
    requests_.push_back(request);
  }
  if (send_all(connection, reply_)) ::shutdown(connection, SHUT_WR);
}

std::string raw_ok(std::string_view body) {
  return fmt::format("HTTP/1.1 200 OK\r\nContent-Length: {}\r\n\r\n{}", body.size(), body);
}

std::vector<RawRedirect> raw_redirects_to(const std::string& elsewhere) {
  const std::string location = "Location: " + elsewhere + "\r\n";
  // The length of 0 and the blank line complete the reply, so the client awaits no body.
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
