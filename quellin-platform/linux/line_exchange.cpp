#include "quellin-platform/line_exchange.h"

#include <cerrno>
#include <utility>

namespace quellin {
namespace {

using Kind = LineExchangeError::Kind;
using Clock = std::chrono::steady_clock;

LineExchangeError failed(Kind kind, IoError io = {}) { return LineExchangeError{kind, std::move(io)}; }

}  // namespace

Result<std::string, LineExchangeError> exchange_line(UnixConnection& connection, std::string_view request,
                                                     std::chrono::milliseconds read_limit) {
  if (auto sent = connection.write_all(request); !sent) return unexpected(failed(Kind::kWrite, sent.error()));
  if (auto sent = connection.write_all("\n"); !sent) return unexpected(failed(Kind::kWrite, sent.error()));

  // The limit covers the whole reply, however many reads it takes, so each
  // read may wait only for what is left of it.
  const Clock::time_point deadline = Clock::now() + read_limit;
  std::string line;
  char chunk[8192];
  for (;;) {
    const auto left = std::chrono::ceil<std::chrono::milliseconds>(deadline - Clock::now());
    if (left.count() <= 0) return unexpected(failed(Kind::kTimedOut));
    if (auto set = connection.set_timeout(left); !set) return unexpected(failed(Kind::kRead, set.error()));
    auto got = connection.read(chunk, sizeof chunk);
    if (!got) {
      if (got.error().code == EAGAIN || got.error().code == EWOULDBLOCK) {
        return unexpected(failed(Kind::kTimedOut));
      }
      return unexpected(failed(Kind::kRead, got.error()));
    }
    if (*got == 0) {
      if (line.empty()) return unexpected(failed(Kind::kClosed));
      return line;
    }
    const std::string_view bytes(chunk, *got);
    const std::size_t feed = bytes.find('\n');
    if (feed == std::string_view::npos) {
      line.append(bytes);
      continue;
    }
    line.append(bytes.substr(0, feed));
    if (!line.empty() && line.back() == '\r') line.pop_back();
    return line;
  }
}

}  // namespace quellin
