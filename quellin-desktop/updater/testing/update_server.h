// A stand-in for the update server, for tests: an HTTP server on 127.0.0.1
// (a free port) inside the test process. It answers the release request
// with 204, a release document, another status, or nothing at all (a stall
// until it stops), serves one installer at /installer with or without a
// Content-Length and optionally stalling after a first part, and records
// every request with its headers.
#pragma once

#include <condition_variable>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

namespace httplib {
class Server;
}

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
  ~UpdateServer();
  UpdateServer(const UpdateServer&) = delete;
  UpdateServer& operator=(const UpdateServer&) = delete;

  // http://127.0.0.1:{port}
  const std::string& base_url() const { return base_url_; }
  std::string installer_url() const { return base_url_ + "/installer"; }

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
  void stall();
  // Waits until the gate was opened `n` times; false when the server stops.
  bool wait_for_gate(int n);

  std::unique_ptr<httplib::Server> server_;
  std::thread thread_;
  std::string base_url_;

  mutable std::mutex mutex_;
  std::condition_variable released_;
  bool stopping_ = false;
  std::vector<UpdateRequest> requests_;
  int release_status_ = 204;
  std::string release_body_;
  bool release_stall_ = false;
  std::string installer_;
  Delivery delivery_ = Delivery::WithLength;
  int gates_opened_ = 0;
};

// A release document offering `version` for linux-x86_64 and linux-aarch64
// at `url` with `signature` (the base64 of a signature file).
std::string release_document_for(const std::string& version, const std::string& url, const std::string& signature);

}  // namespace quellin::testing
