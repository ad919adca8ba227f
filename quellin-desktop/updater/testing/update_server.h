// A stand-in for the update server, for tests: a loopback HTTP server
// (loopback_http_server.h) inside the test process. It answers the release request
// with 204, a release document, another status, or nothing at all (a stall
// until it stops), serves one installer at /installer with or without a
// Content-Length and optionally stalling after a first part, and records
// every request with its headers.
#pragma once

#include <atomic>
#include <map>
#include <mutex>
#include <string>
#include <vector>

#include "quellin-net/testing/loopback_http_server.h"

namespace quellin::testing {

struct UpdateRequest {
  std::string path;
  std::map<std::string, std::string> headers;

  std::string header(const std::string& name) const {
    auto found = headers.find(name);
    return found == headers.end() ? std::string() : found->second;
  }
};

class UpdateServer {
 public:
  enum class Delivery {
    WithLength,     // Content-Length, the bytes in one go
    WithoutLength,  // chunked, no Content-Length, in pieces of 1000 bytes
    StallMidway,    // Content-Length, then half the bytes, then nothing
    // As WithLength and WithoutLength, but each half of the bytes waits
    // for open_gate() (the headers go out at once).
    GatedWithLength,
    GatedWithoutLength,
  };

  UpdateServer();
  UpdateServer(const UpdateServer&) = delete;
  UpdateServer& operator=(const UpdateServer&) = delete;

  // http://127.0.0.1:{port}
  const std::string& base_url() const { return server_.base_url(); }
  std::string installer_url() const { return base_url() + "/installer"; }

  // Any request under /api/v1/updates/ gets `status` with `body` (204 and
  // no body until told otherwise); with `stall`, it gets no answer at all.
  void answer_release(int status, std::string body = {}, bool stall = false);
  // /installer serves these bytes.
  void serve_installer(std::string bytes, Delivery delivery = Delivery::WithLength);

  // Lets a gated delivery send its next half.
  void open_gate();

  std::vector<UpdateRequest> requests() const;
  // How many requests went to `path`.
  std::size_t count(const std::string& path) const;

 private:
  void answer_release_request(const httplib::Request& request, httplib::Response& response);
  void answer_installer_request(const httplib::Request& request, httplib::Response& response);
  // Waits until the gate was opened `n` times; false when the server stops.
  bool wait_for_gate(int n);

  mutable std::mutex mutex_;
  std::vector<UpdateRequest> requests_;
  int release_status_ = 204;
  std::string release_body_;
  bool release_stall_ = false;
  std::string installer_;
  Delivery delivery_ = Delivery::WithLength;
  std::atomic<int> gates_opened_ = 0;

  // Last: it stops before the state its answers use goes.
  LoopbackHttpServer server_;
};

// A release document offering `version` for linux-x86_64 and linux-aarch64
// at `url` with `signature` (the base64 of a signature file).
std::string release_document_for(const std::string& version, const std::string& url, const std::string& signature);

}  // namespace quellin::testing
