// Serving one client: its request lines in, one reply line for each out, in
// order, until the client goes away or sends what no request can be.
#pragma once

#include <cstddef>
#include <functional>
#include <iosfwd>
#include <memory>
#include <string>
#include <string_view>

namespace quellin::pipe {

// One reply as it is sent: `head`, then the text that `shared` points to
// when there is one, then `tail`. A long reply part that many replies
// share (a kept list) goes out from where it is kept, without a copy.
struct Reply {
  Reply() = default;
  // A reply written whole.
  Reply(std::string text) : head(std::move(text)) {}  // NOLINT(google-explicit-constructor)

  std::string head;
  std::shared_ptr<const std::string> shared;
  std::string tail;
  // Run once the reply has been handed to the socket (or could not be):
  // what the request asks to wake waits until then, so that the woken
  // thread does not compete with the reply.
  std::function<void()> then;

  std::string text() const;
  friend bool operator==(const Reply& reply, std::string_view text);
  friend std::ostream& operator<<(std::ostream& out, const Reply& reply);
};

// Turns one request line (without its line end) into the reply (without a
// line feed). Called from several connections at once.
using LineHandler = std::function<Reply(std::string_view line)>;

// The longest request line taken: a client could otherwise make the service
// hold any amount of memory for a line that never ends.
inline constexpr std::size_t kMaxLineBytes = std::size_t{1} << 20;

// The request lines of one connection, from the bytes as they arrive.
// Lines end at each line feed, and one carriage return before it is
// dropped; a last line that the stream ends without a line feed counts too.
// Lines that are empty or only Unicode white space are skipped. The
// connection is to end, silently, at the end of the stream, on a line that
// is not UTF-8 and on a line longer than the limit.
class RequestLines {
 public:
  explicit RequestLines(std::size_t max_line_bytes = kMaxLineBytes) : max_line_bytes_(max_line_bytes) {}

  enum class Next { Line, NeedBytes, End };
  // Line: the next request is in `line`. NeedBytes: more bytes must be read
  // first. End: the connection is to end.
  Next next(std::string& line);

  void append(const char* data, std::size_t size);
  // The client has ended its side: what is left is the last line.
  void end_of_stream() { stream_ended_ = true; }

 private:
  std::string bytes_;
  std::size_t start_ = 0;    // where the next line begins
  std::size_t scanned_ = 0;  // bytes_[start_, scanned_) holds no line feed
  std::size_t max_line_bytes_;
  bool stream_ended_ = false;
};

}  // namespace quellin::pipe
