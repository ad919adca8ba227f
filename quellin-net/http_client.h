// The HTTP client over libcurl that the service's sync and the desktop
// program share: one request at a time, each within a total time limit,
// limited to http and https (redirects included; a request that starts on
// https follows only https redirects), and abortable from another thread
// (the service's stop). What it decides on a reply (its status, where a
// redirect leads, its stated length) it takes from libcurl's own reading
// of that reply. Behind a proxy (libcurl takes it from https_proxy and the
// like), the reply is the origin's alone: the proxy's answer to CONNECT is
// never taken for it, and a proxy that does not open the tunnel is a Send
// failure. Failures are described in the texts that the callers show (the
// sync run after "http error: ").
#pragma once

#include <atomic>
#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "quellin-core/result.h"

namespace quellin {

struct HttpHeader {
  std::string name;
  std::string value;
};

// A name of token characters and a value without control characters: a
// header that can neither end its line nor start another.
bool is_valid_header(const HttpHeader& header);

// One piece of a reply's body as it arrives.
struct HttpBodyPart {
  int status = 0;                        // the final reply's status
  std::optional<std::uint64_t> length;   // its Content-Length, when it states one
  std::string_view data;
};

// The transfer fails once it moved fewer than `bytes_per_second` for all of
// `period` (a Send or Body failure).
struct HttpLowSpeedLimit {
  std::uint32_t bytes_per_second = 0;
  std::chrono::seconds period{0};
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
  // 400 to 599 is read only with read_error_body.
  bool read_body = true;
  bool read_error_body = false;
  // Set: the body is handed over piece by piece as it arrives instead of
  // being collected in HttpReply::body. Returning false ends the transfer
  // as a Body failure. The body of a 3xx reply is always collected: whether
  // the reply is a redirect is known only once it is complete.
  std::function<bool(const HttpBodyPart& part)> on_body;
  std::optional<HttpLowSpeedLimit> low_speed;
  // The most bytes the final reply's body may hold, when it is read: a
  // larger stated Content-Length ends the transfer once the headers are in,
  // and a body that grows past it ends there (both a Body failure), so no
  // more than this is ever read.
  std::optional<std::uint64_t> body_limit;
  // For a request that carries a secret: a redirect to another origin
  // (scheme, host or port; so also from https to http) is not followed but
  // fails as a Redirect, before anything goes there.
  bool same_origin_redirects_only = false;
};

struct HttpReply {
  int status = 0;
  std::string body;
  std::string url;  // the address that answered, after any redirects
};

struct HttpFailure {
  enum class Kind {
    Builder,   // the address or a header value cannot make a request
    Send,      // no reply status: connection, a proxy's refusal, TLS, sending, time limit, abort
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
  // A time limit of 0 is none (for downloads, which may take any time).
  // `ca_file`, when given, is the only certificate authority https servers
  // are checked against instead of the system's (the tests' own servers).
  static Result<HttpClient, HttpFailure> create(std::chrono::milliseconds time_limit,
                                                std::shared_ptr<HttpAbort> abort, std::string ca_file = {});

  HttpClient(HttpClient&&) noexcept;
  HttpClient& operator=(HttpClient&&) noexcept;
  ~HttpClient();

  // Follows up to 10 redirects, each as a request of its own once its
  // target passed the checks, to that target as libcurl's own following
  // reads it (a raw space in it sent as %20, say); a POST stays a POST with
  // its body whatever the redirect's status. Any status is a reply; the
  // caller decides which it refuses. A header that is not valid
  // (is_valid_header) is refused as a Builder failure before anything is
  // sent.
  Result<HttpReply, HttpFailure> send(const HttpRequest& request);

 private:
  struct Handles;
  HttpClient(std::unique_ptr<Handles> handles, std::chrono::milliseconds time_limit,
             std::shared_ptr<HttpAbort> abort, std::string ca_file);

  std::unique_ptr<Handles> handles_;
  std::chrono::milliseconds time_limit_;
  std::shared_ptr<HttpAbort> abort_;
  std::string ca_file_;
};

}  // namespace quellin
