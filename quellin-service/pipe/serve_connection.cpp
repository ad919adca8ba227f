#include "quellin-service/pipe/serve_connection.h"

#include <ostream>

#include "quellin-core/pattern_unicode.h"
#include "quellin-core/utf8.h"

namespace quellin::pipe {
namespace {

constexpr std::size_t kKeptBytes = 64 * 1024;

}  // namespace

std::string Reply::text() const {
  std::string whole = head;
  if (shared) whole += *shared;
  return whole += tail;
}

bool operator==(const Reply& reply, std::string_view text) { return text.compare(reply.text()) == 0; }

std::ostream& operator<<(std::ostream& out, const Reply& reply) { return out << reply.text(); }

RequestLines::Next RequestLines::next(std::string& line) {
  for (;;) {
    std::string_view found;
    const std::size_t feed = bytes_.find('\n', scanned_);
    if (feed != std::string::npos) {
      found = std::string_view(bytes_).substr(start_, feed - start_);
      if (!found.empty() && found.back() == '\r') found.remove_suffix(1);
      start_ = scanned_ = feed + 1;
    } else if (stream_ended_) {
      if (start_ == bytes_.size()) return Next::End;
      found = std::string_view(bytes_).substr(start_);
      start_ = scanned_ = bytes_.size();
    } else {
      scanned_ = bytes_.size();
      // Room for one carriage return past the longest line.
      if (bytes_.size() - start_ > max_line_bytes_ + 1) return Next::End;
      return Next::NeedBytes;
    }
    if (found.size() > max_line_bytes_ || !is_valid_utf8(found)) return Next::End;
    if (trim_unicode_white_space(found).empty()) continue;
    line.assign(found);
    return Next::Line;
  }
}

void RequestLines::append(const char* data, std::size_t size) {
  bytes_.erase(0, start_);
  scanned_ -= start_;
  start_ = 0;
  // An idle connection keeps no room that one long line once needed.
  if (bytes_.empty() && bytes_.capacity() > kKeptBytes) bytes_ = std::string();
  bytes_.append(data, size);
}

}  // namespace quellin::pipe
