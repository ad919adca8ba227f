/*
 * Runs an httplib server on a background thread for as long as the object lives. The constructor
 * registers the routes, binds a port and returns only once the accept loop runs. Handlers that
 * hold back sleep on one condition variable, which wake() and the destructor signal.
 */
#include "quellin-net/testing/loopback_http_server.h"

#include <httplib.h>

#include <fmt/format.h>

#include <chrono>
#include <cstdlib>

namespace quellin::testing {

namespace {

const std::string kTlsFolder = QUELLIN_LOOPBACK_TLS_DIR;

std::unique_ptr<httplib::Server> make_server(LoopbackHttpServer::Scheme scheme) {
  if (scheme == LoopbackHttpServer::Scheme::Http) return std::make_unique<httplib::Server>();
  auto server = std::make_unique<httplib::SSLServer>((kTlsFolder + "/loopback.crt").c_str(),
                                                     (kTlsFolder + "/loopback.key").c_str());
  if (!server->is_valid()) std::abort();
  return server;
}

}  // namespace

std::string LoopbackHttpServer::tls_ca_file() { return kTlsFolder + "/loopback.crt"; }

LoopbackHttpServer::LoopbackHttpServer(std::vector<Route> routes, Scheme scheme) : server_(make_server(scheme)) {
  for (Route& route : routes) {
    if (route.method == "GET") {
      server_->Get(route.pattern, std::move(route.handler));
    } else if (route.method == "POST") {
      server_->Post(route.pattern, std::move(route.handler));
    } else {
      std::abort();
    }
  }
  server_->set_keep_alive_timeout(1);
  const int port = server_->bind_to_any_port("127.0.0.1");
  if (port <= 0) std::abort();
  base_url_ = fmt::format("{}://127.0.0.1:{}", scheme == Scheme::Https ? "https" : "http", port);
  thread_ = std::thread([this] { server_->listen_after_bind(); });
  // A stop before the accept loop runs would be missed, and the loop would
  // then never end.
  while (!server_->is_running()) std::this_thread::sleep_for(std::chrono::milliseconds(1));
}

LoopbackHttpServer::~LoopbackHttpServer() {
  {
    // Set before the join: the listening thread ends only after its running handlers do, so one
    // still held would block thread_.join() forever.
    std::lock_guard lock(mutex_);
    stopping_ = true;
  }
  woken_.notify_all();
  server_->stop();
  thread_.join();
}

// `ready` runs with mutex_ held, so it must not call wake() or hold_until() itself. A stop wins:
// once stopping_ is set, `ready` is not asked and the result is false.
bool LoopbackHttpServer::hold_until(const std::function<bool()>& ready) {
  std::unique_lock lock(mutex_);
  woken_.wait(lock, [&] { return stopping_ || ready(); });
  return !stopping_;
}

void LoopbackHttpServer::stall() {
  hold_until([] { return false; });
}

void LoopbackHttpServer::wake() {
  // Through the lock, so that a handler between its look at the condition
  // and its wait cannot miss the change.
  { std::lock_guard lock(mutex_); }
  woken_.notify_all();
}

void LoopbackHttpServer::stall_midway(httplib::Response& response, std::string content,
                                      std::string_view content_type) {
  const std::size_t length = content.size();
  // Runs when the server writes the body, after the handler has returned. Five bytes are announced
  // as 5, but only 5 / 2 = 2 are sent; returning false then ends the response as failed.
  auto half_then_nothing = [this, content = std::move(content)](std::size_t, std::size_t, httplib::DataSink& sink) {
    sink.write(content.data(), content.size() / 2);
    stall();
    return false;
  };
  response.set_content_provider(length, std::string(content_type), std::move(half_then_nothing));
}

}  // namespace quellin::testing
