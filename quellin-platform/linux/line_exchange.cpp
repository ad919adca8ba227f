/*
 * Sends a request line and collects the reply line, bounding waits by deadlines instead of a fixed
 * timeout per call. Before each bounded read or write the connection's timeout is set to the time
 * left, so many small steps cannot add up past the limit. Reading has its own deadline, which
 * starts once the request is out.
 */
#include "quellin-platform/line_exchange.h"

#include <cerrno>
#include <utility>

namespace quellin {
namespace {

using Kind = LineExchangeError::Kind;
using Clock = std::chrono::steady_clock;

LineExchangeError failed(Kind kind, IoError io = {}) { return LineExchangeError{kind, std::move(io)}; }

// A socket timeout that runs out is reported as one of these codes, which lets it be told apart
// from a real failure.
bool timed_out(const IoError& error) { return error.code == EAGAIN || error.code == EWOULDBLOCK; }

// All of `bytes` before `deadline`: each write may wait only for what is
// left of it, so a peer that stops reading cannot hold the writer longer.
Result<void, LineExchangeError> write_before(UnixConnection& connection, std::string_view bytes,
                                             Clock::time_point deadline) {
  while (!bytes.empty()) {
    // Rounded up, so 0.4 ms left still allows a wait of 1 ms; rounded down it would be 0 and count
    // as timed out too early.
    const auto left = std::chrono::ceil<std::chrono::milliseconds>(deadline - Clock::now());
    if (left.count() <= 0) return unexpected(failed(Kind::kTimedOut));
    if (auto set = connection.set_timeout(left); !set) return unexpected(failed(Kind::kWrite, set.error()));
    auto sent = connection.write_some(bytes);
    if (!sent) {
      if (timed_out(sent.error())) return unexpected(failed(Kind::kTimedOut));
      return unexpected(failed(Kind::kWrite, sent.error()));
    }
    // A write may take only part of the bytes; the rest goes out in the next round, under the same
    // deadline.
    bytes.remove_prefix(*sent);
  }
  return {};
}

}  // namespace

Result<std::string, LineExchangeError> exchange_line(UnixConnection& connection, std::string_view request,
                                                     std::chrono::milliseconds read_limit,
                                                     std::chrono::milliseconds write_limit) {
  if (write_limit.count() > 0) {
    // One deadline serves both writes, so the line feed gets only what the request left over.
    const Clock::time_point deadline = Clock::now() + write_limit;
    if (auto sent = write_before(connection, request, deadline); !sent) return unexpected(sent.error());
    if (auto sent = write_before(connection, "\n", deadline); !sent) return unexpected(sent.error());
  } else {
    if (auto sent = connection.write_all(request); !sent) return unexpected(failed(Kind::kWrite, sent.error()));
    if (auto sent = connection.write_all("\n"); !sent) return unexpected(failed(Kind::kWrite, sent.error()));
  }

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
      if (timed_out(got.error())) return unexpected(failed(Kind::kTimedOut));
      return unexpected(failed(Kind::kRead, got.error()));
    }
    if (*got == 0) {
      // Chunks without a line feed were appended, so an empty line here means that no byte came at
      // all.
      if (line.empty()) return unexpected(failed(Kind::kClosed));
      return line;
    }
    const std::string_view bytes(chunk, *got);
    // Only the new chunk is searched, since earlier ones held no line feed.
    const std::size_t feed = bytes.find('\n');
    if (feed == std::string_view::npos) {
      line.append(bytes);
      continue;
    }
    line.append(bytes.substr(0, feed));
    // Checked on the joined line, because the carriage return may have ended the previous chunk.
    if (!line.empty() && line.back() == '\r') line.pop_back();
    return line;
  }
}

}  // namespace quellin
