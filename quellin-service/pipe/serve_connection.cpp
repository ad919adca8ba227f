#include "quellin-service/pipe/serve_connection.h"

#include <optional>

#include "quellin-core/pattern_unicode.h"
#include "quellin-core/utf8.h"

namespace quellin::pipe {
namespace {

// Bytes read from the connection and not yet taken as lines.
class LineBuffer {
 public:
  // The next whole line without its line feed, or nothing when no line feed
  // has arrived yet.
  std::optional<std::string_view> next_line() {
    std::size_t feed = bytes_.find('\n', scanned_);
    if (feed == std::string::npos) {
      scanned_ = bytes_.size();
      return std::nullopt;
    }
    std::string_view line = std::string_view(bytes_).substr(start_, feed - start_);
    start_ = scanned_ = feed + 1;
    return line;
  }

  // What is left once the stream has ended: a last line without line feed.
  std::string_view rest() {
    std::string_view line = std::string_view(bytes_).substr(start_);
    start_ = scanned_ = bytes_.size();
    return line;
  }

  std::size_t pending() const { return bytes_.size() - start_; }

  // Lines handed out before are no longer valid after this.
  void append(const char* data, std::size_t size) {
    bytes_.erase(0, start_);
    scanned_ -= start_;
    start_ = 0;
    bytes_.append(data, size);
  }

 private:
  std::string bytes_;
  std::size_t start_ = 0;    // where the next line begins
  std::size_t scanned_ = 0;  // bytes_[start_, scanned_) holds no line feed
};

bool blank(std::string_view line) { return trim_unicode_white_space(line).empty(); }

}  // namespace

void serve_connection(UnixConnection& connection, const LineHandler& handle, std::size_t max_line_bytes) {
  LineBuffer buffer;
  char chunk[8192];
  bool stream_ended = false;
  for (;;) {
    std::string_view line;
    if (auto complete = buffer.next_line()) {
      line = *complete;
      if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    } else if (stream_ended) {
      if (buffer.pending() == 0) return;
      line = buffer.rest();
    } else {
      // Room for one carriage return past the longest line.
      if (buffer.pending() > max_line_bytes + 1) return;
      auto got = connection.read(chunk, sizeof chunk);
      if (!got) return;
      if (*got == 0) {
        stream_ended = true;
      } else {
        buffer.append(chunk, *got);
      }
      continue;
    }

    if (line.size() > max_line_bytes || !is_valid_utf8(line)) return;
    if (blank(line)) continue;
    std::string reply = handle(line);
    reply.push_back('\n');
    if (!connection.write_all(reply)) return;
  }
}

}  // namespace quellin::pipe
