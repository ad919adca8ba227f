// A stand-in server for one connection, for testing clients of a line
// protocol: it takes the client's request line, then answers as the test
// says (a reply, nothing, a closed stream).
#pragma once

#include <cstdlib>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "quellin-platform/testing/temp_folder.h"
#include "quellin-platform/unix_socket.h"

namespace quellin::testing {

class OneShotServer {
 public:
  using Answer = std::function<void(UnixConnection&)>;

  explicit OneShotServer(Answer answer) {
    auto listener = UnixListener::listen(path(), 0600);
    if (!listener) std::abort();
    listener_.emplace(std::move(*listener));
    thread_ = std::thread([this, answer = std::move(answer)] {
      auto served = listener_->accept();
      if (!served) return;
      char byte;
      while (request_.find('\n') == std::string::npos) {
        auto got = served->read(&byte, 1);
        if (!got || *got == 0) break;
        request_.push_back(byte);
      }
      answer(*served);
    });
  }
  ~OneShotServer() {
    // A client that never came must not leave the thread waiting.
    listener_->interrupt();
    if (thread_.joinable()) thread_.join();
  }
  OneShotServer(const OneShotServer&) = delete;
  OneShotServer& operator=(const OneShotServer&) = delete;

  std::filesystem::path path() const { return folder_ / "server.sock"; }

  // What the client sent, line feed included; complete once the answer is
  // over, which this waits for.
  std::string request() {
    if (thread_.joinable()) thread_.join();
    return request_;
  }

  // An answer that writes each text in turn, then closes the connection.
  static Answer reply_with(std::vector<std::string> writes) {
    return [writes = std::move(writes)](UnixConnection& served) {
      for (const auto& bytes : writes) (void)served.write_all(bytes);
    };
  }

 private:
  TempFolder folder_;
  std::optional<UnixListener> listener_;
  std::string request_;
  std::thread thread_;
};

}  // namespace quellin::testing
