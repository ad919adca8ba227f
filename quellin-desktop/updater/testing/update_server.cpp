#include "quellin-desktop/updater/testing/update_server.h"

#include <httplib.h>

#include <fmt/format.h>

#include <algorithm>

namespace quellin::testing {

UpdateServer::UpdateServer()
    : server_({{"GET", R"(/api/v1/updates/.*)",
                [this](const httplib::Request& request, httplib::Response& response) {
                  answer_release_request(request, response);
                }},
               {"GET", "/installer", [this](const httplib::Request& request, httplib::Response& response) {
                  answer_installer_request(request, response);
                }}}) {}

void UpdateServer::answer_release_request(const httplib::Request& request, httplib::Response& response) {
  int status = 0;
  std::string body;
  bool stall_now = false;
  {
    std::lock_guard lock(mutex_);
    requests_.push_back(UpdateRequest{request.path, {request.headers.begin(), request.headers.end()}});
    status = release_status_;
    body = release_body_;
    stall_now = release_stall_;
  }
  if (stall_now) {
    server_.stall();
    return;
  }
  response.status = status;
  if (status != 204) response.set_content(body, "application/json");
}

void UpdateServer::answer_installer_request(const httplib::Request& request, httplib::Response& response) {
  std::string bytes;
  Delivery delivery{};
  {
    std::lock_guard lock(mutex_);
    requests_.push_back(UpdateRequest{request.path, {request.headers.begin(), request.headers.end()}});
    bytes = installer_;
    delivery = delivery_;
  }
  switch (delivery) {
    case Delivery::WithLength:
      response.set_content(bytes, "application/octet-stream");
      return;
    case Delivery::WithoutLength:
      response.set_chunked_content_provider(
          "application/octet-stream", [bytes](std::size_t offset, httplib::DataSink& sink) {
            const std::size_t piece = std::min<std::size_t>(1000, bytes.size() - offset);
            if (piece > 0) sink.write(bytes.data() + offset, piece);
            if (offset + piece == bytes.size()) sink.done();
            return true;
          });
      return;
    case Delivery::GatedWithLength:
    case Delivery::GatedWithoutLength: {
      auto provider = [this, bytes](std::size_t offset, httplib::DataSink& sink) {
        const std::size_t half = bytes.size() / 2;
        const bool first = offset < half;
        if (!wait_for_gate(first ? 1 : 2)) return false;
        const std::size_t end = first ? half : bytes.size();
        sink.write(bytes.data() + offset, end - offset);
        if (end == bytes.size() && sink.done) sink.done();
        return true;
      };
      if (delivery == Delivery::GatedWithLength) {
        response.set_content_provider(bytes.size(), "application/octet-stream",
                                      [provider](std::size_t offset, std::size_t, httplib::DataSink& sink) {
                                        return provider(offset, sink);
                                      });
      } else {
        response.set_chunked_content_provider("application/octet-stream", provider);
      }
      return;
    }
    case Delivery::StallMidway:
      server_.stall_midway(response, bytes, "application/octet-stream");
      return;
  }
}

void UpdateServer::answer_release(int status, std::string body, bool stall) {
  std::lock_guard lock(mutex_);
  release_status_ = status;
  release_body_ = std::move(body);
  release_stall_ = stall;
}

void UpdateServer::serve_installer(std::string bytes, Delivery delivery) {
  std::lock_guard lock(mutex_);
  installer_ = std::move(bytes);
  delivery_ = delivery;
}

bool UpdateServer::wait_for_gate(int n) {
  return server_.hold_until([&] { return gates_opened_ >= n; });
}

void UpdateServer::open_gate() {
  ++gates_opened_;
  server_.wake();
}

std::size_t UpdateServer::count(const std::string& path) const {
  std::lock_guard lock(mutex_);
  return static_cast<std::size_t>(
      std::count_if(requests_.begin(), requests_.end(), [&](const UpdateRequest& r) { return r.path == path; }));
}

std::vector<UpdateRequest> UpdateServer::requests() const {
  std::lock_guard lock(mutex_);
  return requests_;
}

std::string release_document_for(const std::string& version, const std::string& url, const std::string& signature) {
  const std::string entry = fmt::format(R"({{"url":"{}","signature":"{}"}})", url, signature);
  return fmt::format(
      R"({{"version":"{}","notes":"Steadier blocks.","pub_date":"2026-12-01T09:00:00Z",)"
      R"("platforms":{{"linux-x86_64":{},"linux-aarch64":{}}}}})",
      version, entry, entry);
}

}  // namespace quellin::testing
