// The HTTP client over libcurl that the service's sync and the desktop
// program share: one request at a time, each within a total time limit,
// limited to http and https (redirects included), and abortable from
// another thread (the service's stop). Failures are described in the texts
// that the callers show (the sync run after "http error: ").
#pragma once

#include <atomic>
#include <chrono>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "quellin-core/result.h"

namespace quellin {

struct HttpHeader {
  std::string name;
  std::string value;
};

struct HttpRequest {
  enum class Method { Get, Post };

  Method method = Method::Get;
  std::string url;
  std::vector<HttpHeader> headers;
  // Sent with the content type application/json.
  std::optional<std::string> json_body;
  // False: the request is complete once the final reply's status and
  // headers are in; its body is not waited for. The body of a status from
  // 400 to 599 is never read.
  bool read_body = true;
};

struct HttpReply {
  int status = 0;
  std::string body;
  std::string url;  // the address that answered, after any redirects
};

struct HttpFailure {
  enum class Kind {
    Builder,   // the address or a header value cannot make a request
    Send,      // no reply status: connection, TLS, sending, time limit, abort
    Redirect,  // a redirect cannot be followed (too many, or not http/https)
    Body,      // the reply's status arrived, its body could not be read to its end
    Status,    // the reply's status was refused by the caller
  };

  HttpFailure(Kind kind, std::string url = {}, int status = 0)
      : kind(kind), url(std::move(url)), status(status) {}

  Kind kind;
  std::string url;  // the address the failure belongs to
  int status;       // for Status and Body

  // "builder error", "error sending request for url ({url})", "error
  // following redirect for url ({url})", "error decoding response body",
  // "HTTP status client error (404 Not Found) for url ({url})" and the same
  // with "server error" for 5xx.
  std::string description() const;
};

// Ends the request in flight of every client that runs with it, and fails
// every later request at once. Safe to call from any thread.
class HttpAbort {
 public:
  void abort();
  bool aborted() const { return aborted_.load(); }

 private:
  friend class HttpClient;
  std::atomic<bool> aborted_ = false;
  std::mutex mutex_;
  void* waiting_ = nullptr;  // the multi handle of the transfer in flight
};

class HttpClient {
 public:
  // `abort` may be null: the requests then run to their end or time limit.
  static Result<HttpClient, HttpFailure> create(std::chrono::milliseconds time_limit,
                                                std::shared_ptr<HttpAbort> abort);

  HttpClient(HttpClient&&) noexcept;
  HttpClient& operator=(HttpClient&&) noexcept;
  ~HttpClient();

  // Follows up to 10 redirects. Any status is a reply; the caller decides
  // which it refuses. A header value holding a control character is refused
  // as a Builder failure before anything is sent.
  Result<HttpReply, HttpFailure> send(const HttpRequest& request);

 private:
  struct Handles;
  HttpClient(std::unique_ptr<Handles> handles, std::chrono::milliseconds time_limit,
             std::shared_ptr<HttpAbort> abort);

  std::unique_ptr<Handles> handles_;
  std::chrono::milliseconds time_limit_;
  std::shared_ptr<HttpAbort> abort_;
};

}  // namespace quellin
