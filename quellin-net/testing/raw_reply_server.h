// A loopback server for tests that answers every request with bytes given
// as they are: replies that no HTTP library would write, such as two
// Location headers or a status line with two spaces, which the client's
// transport may read otherwise than a look at the lines would. It counts
// every connection, also one over which nothing was sent.
#pragma once

#include <atomic>
#include <mutex>
#include <string>
#include <string_view>
#include <vector>

#include "quellin-net/testing/loopback_listener.h"

namespace quellin::testing {

class RawReplyServer {
 public:
  // Each request, once its headers and the body they state are in, gets
  // `reply` and the connection is closed. Connections are answered at once,
  // each on a thread of its own.
  explicit RawReplyServer(std::string reply);

  // http://127.0.0.1:{port}
  const std::string& base_url() const { return listener_.base_url(); }

  std::size_t connections() const { return connections_.load(); }
  // Every request received, headers and body, as it came.
  std::vector<std::string> requests() const;

 private:
  void answer(int connection);

  std::string reply_;
  std::atomic<std::size_t> connections_{0};
  mutable std::mutex mutex_;
  std::vector<std::string> requests_;
  // Last: it stops before the state its connections use goes.
  LoopbackListener listener_;
};

// "HTTP/1.1 200 OK" with `body` and its length.
std::string raw_ok(std::string_view body);

// Replies that redirect to `elsewhere` (an absolute address) in each form
// that libcurl follows, some of them written so that a look at the header
// lines would read no redirect there, or one to the server's own origin.
struct RawRedirect {
  const char* name;
  std::string reply;
};
std::vector<RawRedirect> raw_redirects_to(const std::string& elsewhere);

}  // namespace quellin::testing
