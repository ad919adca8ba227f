// A stand-in for the maker's API server, for tests: a loopback HTTP server
// (loopback_http_server.h) inside the test process. It records every
// request, plays scripted replies (any status or body, redirects, stalls
// before the headers or in the middle of the body), and otherwise answers
// as a small stateful server: tokens that rotate on refresh, devices that
// can be revoked, and per collection the rows pushed to it, each stamped
// with a server time so that pulls can ask for what changed since.
#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "quellin-core/json/value.h"
#include "quellin-net/testing/loopback_http_server.h"

namespace quellin::testing {

struct RecordedRequest {
  std::string method;
  std::string target;  // path and query, as sent
  std::optional<std::string> authorization;
  std::optional<std::string> device;  // X-Device-Ulid
  std::string body;

  // The path without the query.
  std::string path() const { return target.substr(0, target.find('?')); }
};

struct ScriptedReply {
  enum class Stall {
    None,
    BeforeHeaders,  // nothing is sent until the server stops
    MidBody,        // headers and the first half of the body, then nothing
  };

  ScriptedReply(int status = 200, std::string body = {}, std::vector<std::pair<std::string, std::string>> headers = {},
                Stall stall = Stall::None)
      : status(status), body(std::move(body)), headers(std::move(headers)), stall(stall) {}

  int status;
  std::string body;
  std::vector<std::pair<std::string, std::string>> headers;  // e.g. {"Location", "/elsewhere"}
  Stall stall;
};

class FakeApiServer {
 public:
  // Https: over TLS, trusted only by clients given
  // LoopbackHttpServer::tls_ca_file().
  explicit FakeApiServer(LoopbackHttpServer::Scheme scheme = LoopbackHttpServer::Scheme::Http);
  FakeApiServer(const FakeApiServer&) = delete;
  FakeApiServer& operator=(const FakeApiServer&) = delete;

  // http://127.0.0.1:{port}, or https://
  const std::string& base_url() const { return server_.base_url(); }

  // ---- Recording and scripting ----

  std::vector<RecordedRequest> requests() const;
  void clear_requests();

  // The next `times` requests with this method and path (query not
  // compared) get `reply` instead of the stateful answer; times < 0: all.
  void script(std::string method, std::string path, ScriptedReply reply, int times = 1);
  void clear_scripts();

  // Called for every request before it is answered, on the server's thread
  // and without the server's lock, e.g. to change the client's store while
  // its request is in flight.
  void on_request(std::function<void(const RecordedRequest&)> hook);

  // ---- The stateful server ----

  struct Tokens {
    std::string access;
    std::string refresh;
  };
  // A fresh pair of valid tokens, as a sign-in would give.
  Tokens issue_tokens();
  // The lifetime sent with refreshed tokens; none leaves expires_in out.
  void set_expires_in(std::optional<std::int64_t> seconds);
  void revoke_device(std::string device_id);

  // Stores a row as if another device had pushed it.
  void put_row(std::string_view collection, json::Value row);
  // The rows of a collection as stored, by id.
  std::map<std::string, json::Value> rows(std::string_view collection) const;
  // The time text the server would send now.
  std::string server_time() const;

 private:
  struct StoredRow {
    json::Value row;
    std::string updated_at;
  };
  struct Answer {
    int status = 200;
    std::string body;
  };

  void handle(const httplib::Request& request, httplib::Response& response);
  Answer answer(const RecordedRequest& request, const std::string& decoded_path, const std::string& updated_since);
  bool authorized(const RecordedRequest& request) const;
  std::string tick();
  std::string time_text(std::uint64_t n) const;

  mutable std::mutex mutex_;
  std::vector<RecordedRequest> requests_;
  struct Script {
    std::string method;
    std::string path;
    ScriptedReply reply;
    int times;
  };
  std::vector<Script> scripts_;
  std::function<void(const RecordedRequest&)> hook_;

  std::uint64_t clock_ = 0;
  std::uint64_t token_serial_ = 0;
  std::set<std::string> access_tokens_;
  std::set<std::string> refresh_tokens_;
  std::optional<std::int64_t> expires_in_ = 3600;
  std::set<std::string> revoked_;
  std::map<std::string, std::map<std::string, StoredRow>, std::less<>> collections_;

  // Last: it stops before the state its answers use goes.
  LoopbackHttpServer server_;
};

}  // namespace quellin::testing
