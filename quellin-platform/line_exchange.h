// One request line out and one reply line back over a connection, as the
// service's clients talk to it. Only the transport: whether to retry, and
// what to tell a user about a failure, is the caller's to decide.
#pragma once

#include <chrono>
#include <string>
#include <string_view>

#include "quellin-core/result.h"
#include "quellin-platform/io_error.h"
#include "quellin-platform/unix_socket.h"

namespace quellin {

struct LineExchangeError {
  enum class Kind {
    kWrite,     // sending the request failed; `io` says why
    kRead,      // reading the reply failed; `io` says why
    kClosed,    // the peer ended the stream before a single byte of a reply
    kTimedOut,  // the request not written within the write limit, or no
                // whole reply line within the read limit
  };
  Kind kind;
  IoError io;  // the system's error for kWrite and kRead, empty otherwise

  bool operator==(const LineExchangeError&) const = default;
};

// Writes `request` and then a line feed (as two writes, within
// `write_limit` counted from the start of writing; zero: without a limit),
// then reads up to the first line feed within `read_limit`, counted from
// the start of reading. Gives the reply line without its line feed and
// without one carriage return directly before it; bytes that end with the
// stream, without a line feed, count as the line and come back unchanged.
// Anything the peer sends after the first line is not read. The reply is
// not checked for UTF-8. `read_limit` must be above zero.
Result<std::string, LineExchangeError> exchange_line(UnixConnection& connection, std::string_view request,
                                                     std::chrono::milliseconds read_limit,
                                                     std::chrono::milliseconds write_limit = {});

}  // namespace quellin
