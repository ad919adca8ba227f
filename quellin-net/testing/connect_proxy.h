// A loopback HTTP proxy for tests that answers CONNECT as the test asks:
// it opens the tunnel (to 127.0.0.1 only) and passes the bytes both ways
// untouched, so that a client talks TLS through it to the test's https
// server as a user behind a proxy does; or it refuses the tunnel, or
// closes the connection without an answer.
//
// ProxyEnvironment points libcurl's own proxy variables at it, the way a
// user's environment does.
#pragma once

#include <mutex>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "quellin-net/testing/loopback_listener.h"

namespace quellin::testing {

class ConnectProxy {
 public:
  enum class Answer {
    Tunnel,                  // "200 Connection established", then the bytes both ways
    Forbidden,               // 403
    AuthenticationRequired,  // 407, with a Proxy-Authenticate challenge
    Close,                   // the connection closed once the CONNECT is in
  };

  // When destroyed, it ends every tunnel and waits for them.
  explicit ConnectProxy(Answer answer = Answer::Tunnel);

  // http://127.0.0.1:{port}
  const std::string& url() const { return listener_.base_url(); }

  // The target ("host:port") of every CONNECT received, answered or not.
  std::vector<std::string> connects() const;

 private:
  void handle(int client);
  void relay(int client, int origin, std::string early);

  Answer answer_;
  mutable std::mutex mutex_;
  std::vector<std::string> connects_;
  // Last: it stops before the state its connections use goes.
  LoopbackListener listener_;
};

// While it lives, libcurl's https_proxy and http_proxy are `proxy` (either
// may be left unset) and nothing is exempted from them; the variables are
// put back as they were when it goes.
class ProxyEnvironment {
 public:
  ProxyEnvironment(std::optional<std::string> https_proxy, std::optional<std::string> http_proxy = std::nullopt);
  ~ProxyEnvironment();
  ProxyEnvironment(const ProxyEnvironment&) = delete;
  ProxyEnvironment& operator=(const ProxyEnvironment&) = delete;

 private:
  // Sets `name` to `value` (unset for none), keeping what it was.
  void put(const std::string& name, const std::optional<std::string>& value);

  std::vector<std::pair<std::string, std::optional<std::string>>> saved_;
};

}  // namespace quellin::testing
