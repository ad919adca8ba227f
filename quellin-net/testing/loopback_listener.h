// What the tests' raw socket servers share: a listening socket on
// 127.0.0.1 (a free port) whose connections are accepted from the moment
// it is made until it is destroyed, each handled on a thread of its own.
#pragma once

#include <sys/types.h>

#include <functional>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

namespace quellin::testing {

class LoopbackListener {
 public:
  // `on_connection` gets each accepted connection, on a thread of its own,
  // and owns it from then on.
  explicit LoopbackListener(std::function<void(int connection)> on_connection);
  // Stops accepting, has every connection give up (receive() and
  // stopping()) and waits for them all.
  ~LoopbackListener();
  LoopbackListener(const LoopbackListener&) = delete;
  LoopbackListener& operator=(const LoopbackListener&) = delete;

  // http://127.0.0.1:{port}
  const std::string& base_url() const { return base_url_; }

  // Readable once the listener is being destroyed: whatever a connection
  // waits for, it waits for this too and gives up when it turns readable.
  int stopping() const { return wake_[0]; }

  // Waits up to 5 seconds for bytes on `connection` and appends them to
  // `into`: how many came, 0 when the other side ended its sending, -1
  // when nothing came in time or the listener is stopping.
  ssize_t receive(int connection, std::string& into) const;

 private:
  void serve();

  std::function<void(int connection)> on_connection_;
  std::vector<std::thread> connections_;  // touched by the accepting thread alone
  int listener_ = -1;
  int wake_[2] = {-1, -1};
  std::string base_url_;
  std::thread thread_;
};

// Sends all of `bytes`: false when the connection would not take them.
bool send_all(int connection, std::string_view bytes);

}  // namespace quellin::testing
