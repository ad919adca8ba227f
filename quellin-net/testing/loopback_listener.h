// What the tests' raw socket servers share: a listening socket on
// 127.0.0.1 (a free port) whose connections are accepted on a thread of
// its own from the moment it is made until it is destroyed.
#pragma once

#include <functional>
#include <string>
#include <thread>
#include <vector>

namespace quellin::testing {

class LoopbackListener {
 public:
  enum class Handling {
    Inline,      // one connection after the other, on the accepting thread
    ThreadEach,  // each on a thread of its own, all at once
  };

  // `on_connection` gets each accepted connection and owns it from then on.
  explicit LoopbackListener(std::function<void(int connection)> on_connection, Handling handling = Handling::Inline);
  // Stops accepting, has every connection give up (stopping()) and waits
  // for them all.
  ~LoopbackListener();
  LoopbackListener(const LoopbackListener&) = delete;
  LoopbackListener& operator=(const LoopbackListener&) = delete;

  // http://127.0.0.1:{port}
  const std::string& base_url() const { return base_url_; }

  // Readable once the listener is being destroyed: whatever a connection
  // waits for, it waits for this too and gives up when it turns readable.
  int stopping() const { return wake_[0]; }

 private:
  void serve();

  std::function<void(int connection)> on_connection_;
  Handling handling_;
  std::vector<std::thread> connections_;  // ThreadEach: touched by the accepting thread alone
  int listener_ = -1;
  int wake_[2] = {-1, -1};
  std::string base_url_;
  std::thread thread_;
};

}  // namespace quellin::testing
