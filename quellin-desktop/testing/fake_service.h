// A stand-in for the service's control socket, for tests of the desktop
// program: a socket in a temporary folder that records every request line
// and answers by method, as the test scripted it. It can also stay silent,
// end a connection without a reply, send bytes that are not UTF-8 or not
// JSON, refuse connections, or keep its queue full ("busy") until freed.
#pragma once

#include <condition_variable>
#include <cstddef>
#include <filesystem>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "quellin-platform/testing/temp_folder.h"
#include "quellin-platform/unix_socket.h"

namespace quellin::testing {

// What the fake does with one request line.
struct FakeAnswer {
  enum class Kind {
    Bytes,   // sends `bytes` as they are, then ends the connection
    Silent,  // reads on and never answers, until the client goes
    Close,   // ends the connection without sending anything
  };
  Kind kind = Kind::Bytes;
  std::string bytes;

  // A reply line: `line` and one line feed.
  static FakeAnswer line(std::string_view line);
  // {"id":1,"ok":true,"data":<data_json>} and a line feed.
  static FakeAnswer data(std::string_view data_json);
  // {"id":1,"ok":false,"error":{"code":<code>,"message":<message>}} and a line feed.
  static FakeAnswer error(std::string_view code, std::string_view message);
  // Exactly these bytes, nothing added (text that is not UTF-8, no line feed, ...).
  static FakeAnswer raw(std::string bytes);
  static FakeAnswer silent();
  static FakeAnswer close();
};

class FakeService {
 public:
  struct Options {
    // Start with the listener's queue full, so that every connect fails
    // with EAGAIN until free() is called.
    bool busy = false;
  };

  FakeService();
  explicit FakeService(Options options);
  ~FakeService();
  FakeService(const FakeService&) = delete;
  FakeService& operator=(const FakeService&) = delete;

  // Where clients connect (in the fake's own temporary folder).
  const std::filesystem::path& socket_path() const { return socket_; }

  // The answer to every later request for `method`. A method without an
  // answer of its own gets {"id":1,"ok":true,"data":{}}.
  void on(std::string method, FakeAnswer answer);

  // Ends the busy state: the queue drains and clients are served.
  void free();
  // Stops listening; the socket file stays, so connects fail with
  // ECONNREFUSED from now on.
  void refuse();

  // Every request line received so far, without its line feed, in order of
  // arrival; and the "method" of each ("" when the line had none).
  std::vector<std::string> lines() const;
  std::vector<std::string> methods() const;
  // Connections accepted so far.
  std::size_t connections() const;

 private:
  void accept_loop();
  void serve(std::shared_ptr<UnixConnection> connection);
  FakeAnswer answer_for(const std::string& method) const;

  TempFolder folder_;
  std::filesystem::path socket_;
  std::unique_ptr<UnixListener> listener_;
  std::unique_ptr<UnixConnection> filler_;  // holds the queue full while busy

  mutable std::mutex mutex_;
  std::condition_variable freed_;
  bool busy_ = false;
  bool stopping_ = false;
  std::map<std::string, FakeAnswer> answers_;
  std::vector<std::string> lines_;
  std::vector<std::string> methods_;
  std::size_t connections_ = 0;
  std::vector<std::shared_ptr<UnixConnection>> open_;
  std::vector<std::thread> workers_;
  std::thread acceptor_;
};

}  // namespace quellin::testing
