#include "quellin-desktop/testing/fake_service.h"

#include <fmt/format.h>

#include <cstdlib>
#include <utility>

#include "quellin-core/json/reader.h"
#include "quellin-core/json/writer.h"

namespace quellin::testing {
namespace {

std::string quoted(std::string_view text) {
  std::string out;
  if (!json::append_string(out, text)) std::abort();
  return out;
}

std::string method_of(std::string_view line) {
  auto request = json::parse(line);
  if (!request) return "";
  const json::Value* method = request->find("method");
  return method != nullptr && method->is_string() ? method->as_string() : "";
}

}  // namespace

FakeAnswer FakeAnswer::line(std::string_view line) { return {Kind::Bytes, std::string(line) + "\n"}; }

FakeAnswer FakeAnswer::data(std::string_view data_json) {
  return line(fmt::format(R"({{"id":1,"ok":true,"data":{}}})", data_json));
}

FakeAnswer FakeAnswer::error(std::string_view code, std::string_view message) {
  return line(fmt::format(R"({{"id":1,"ok":false,"error":{{"code":{},"message":{}}}}})", quoted(code),
                          quoted(message)));
}

FakeAnswer FakeAnswer::raw(std::string bytes) { return {Kind::Bytes, std::move(bytes)}; }
FakeAnswer FakeAnswer::silent() { return {Kind::Silent, {}}; }
FakeAnswer FakeAnswer::close() { return {Kind::Close, {}}; }

FakeService::FakeService() : FakeService(Options{}) {}

FakeService::FakeService(Options options) : socket_(folder_ / "service.sock"), busy_(options.busy) {
  // A backlog of 0 lets one client wait in the queue: the fake's own filler
  // connection, after which every connect finds the queue full.
  auto listener = UnixListener::listen(socket_, 0666, options.busy ? 0 : 128);
  if (!listener) std::abort();
  listener_ = std::make_unique<UnixListener>(std::move(listener).value());
  if (options.busy) {
    auto filler = connect_unix_socket(socket_);
    if (!filler) std::abort();
    filler_ = std::make_unique<UnixConnection>(std::move(filler).value());
  }
  acceptor_ = std::thread([this] { accept_loop(); });
}

FakeService::~FakeService() {
  {
    std::lock_guard lock(mutex_);
    stopping_ = true;
    for (auto& connection : open_) connection->shutdown();
  }
  freed_.notify_all();
  if (listener_) listener_->interrupt();
  if (acceptor_.joinable()) acceptor_.join();
  // No new worker starts once the acceptor has ended.
  for (std::thread& worker : workers_) worker.join();
}

void FakeService::on(std::string method, FakeAnswer answer) {
  std::lock_guard lock(mutex_);
  answers_.insert_or_assign(std::move(method), std::move(answer));
}

void FakeService::free() {
  {
    std::lock_guard lock(mutex_);
    busy_ = false;
  }
  freed_.notify_all();
}

void FakeService::refuse() {
  listener_->interrupt();
  if (acceptor_.joinable()) acceptor_.join();
  listener_.reset();  // closes the socket; its file stays behind
}

std::vector<std::string> FakeService::lines() const {
  std::lock_guard lock(mutex_);
  return lines_;
}

std::vector<std::string> FakeService::methods() const {
  std::lock_guard lock(mutex_);
  return methods_;
}

std::size_t FakeService::connections() const {
  std::lock_guard lock(mutex_);
  return connections_;
}

void FakeService::accept_loop() {
  {
    std::unique_lock lock(mutex_);
    freed_.wait(lock, [this] { return !busy_ || stopping_; });
    if (stopping_) return;
  }
  // The filler leaves first; the server side of it then reads the end of
  // the stream and its worker ends without an answer.
  filler_.reset();
  for (;;) {
    auto accepted = listener_->accept();
    if (!accepted) return;
    auto connection = std::make_shared<UnixConnection>(std::move(accepted).value());
    std::lock_guard lock(mutex_);
    if (stopping_) return;
    ++connections_;
    open_.push_back(connection);
    workers_.emplace_back([this, connection] { serve(connection); });
  }
}

void FakeService::serve(std::shared_ptr<UnixConnection> connection) {
  std::string received;
  char chunk[4096];
  for (;;) {
    const std::size_t feed = received.find('\n');
    if (feed == std::string::npos) {
      auto got = connection->read(chunk, sizeof chunk);
      if (!got || *got == 0) return;
      received.append(chunk, *got);
      continue;
    }
    std::string line = received.substr(0, feed);
    received.erase(0, feed + 1);
    const std::string method = method_of(line);
    FakeAnswer answer;
    {
      std::lock_guard lock(mutex_);
      lines_.push_back(line);
      methods_.push_back(method);
      answer = answer_for(method);
    }
    switch (answer.kind) {
      case FakeAnswer::Kind::Bytes:
        (void)connection->write_all(answer.bytes);
        connection->shutdown();
        return;
      case FakeAnswer::Kind::Close:
        connection->shutdown();
        return;
      case FakeAnswer::Kind::Silent:
        // Keep the connection open and read on until the client gives up.
        while (true) {
          auto got = connection->read(chunk, sizeof chunk);
          if (!got || *got == 0) return;
        }
    }
  }
}

FakeAnswer FakeService::answer_for(const std::string& method) const {
  auto found = answers_.find(method);
  if (found != answers_.end()) return found->second;
  return FakeAnswer::data("{}");
}

}  // namespace quellin::testing
