// The part every stand-in HTTP server of the tests shares: an HTTP server
// on 127.0.0.1 (a free port) inside the test process, answering on a
// thread of its own from the moment it is made until it is destroyed, and
// a way for an answer to hold back until the test lets it go or the server
// stops (stalls, answers given piece by piece).
//
// What a server answers is its own: it gives its routes when it is made.
// A handler may use the server's owner's state, so the owner declares this
// server after that state: it then stops, and its handlers end, before the
// state is destroyed.
#pragma once

#include <condition_variable>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

namespace httplib {
class Server;
struct Request;
struct Response;
}  // namespace httplib

namespace quellin::testing {

class LoopbackHttpServer {
 public:
  using Handler = std::function<void(const httplib::Request&, httplib::Response&)>;
  struct Route {
    std::string method;   // "GET" or "POST"
    std::string pattern;  // a regular expression over the path
    Handler handler;
  };

  enum class Scheme { Http, Https };

  // Https: over TLS with a certificate for 127.0.0.1 that only clients
  // given tls_ca_file() trust.
  explicit LoopbackHttpServer(std::vector<Route> routes, Scheme scheme = Scheme::Http);
  // Lets every held answer go, then stops the server and waits for it.
  ~LoopbackHttpServer();
  LoopbackHttpServer(const LoopbackHttpServer&) = delete;
  LoopbackHttpServer& operator=(const LoopbackHttpServer&) = delete;

  // http://127.0.0.1:{port}, or https://
  const std::string& base_url() const { return base_url_; }

  // The certificate authority of the https servers, for HttpClient::create.
  static std::string tls_ca_file();

  // Holds the calling handler until `ready` is true (looked at now and
  // after each wake()) or the server stops: false when it stopped.
  bool hold_until(const std::function<bool()>& ready);
  // Holds the calling handler until the server stops: an answer that
  // never comes.
  void stall();
  // Has every held handler look at its condition again; call it after
  // changing what the condition reads.
  void wake();

  // Answers with `content` as the body's stated length, then only the
  // first half of the bytes, then nothing until the server stops.
  void stall_midway(httplib::Response& response, std::string content, std::string_view content_type);

 private:
  std::unique_ptr<httplib::Server> server_;
  std::thread thread_;
  std::string base_url_;

  std::mutex mutex_;
  std::condition_variable woken_;
  bool stopping_ = false;
};

}  // namespace quellin::testing
