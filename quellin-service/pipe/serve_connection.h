// Serving one client: its request lines in, one reply line for each out, in
// order, until the client goes away or sends what no request can be.
#pragma once

#include <cstddef>
#include <functional>
#include <string>
#include <string_view>

#include "quellin-platform/unix_socket.h"

namespace quellin::pipe {

// Turns one request line (without its line end) into the reply text
// (without a line feed). Called from several connections at once.
using LineHandler = std::function<std::string(std::string_view line)>;

// The longest request line taken: a client could otherwise make the service
// hold any amount of memory for a line that never ends.
inline constexpr std::size_t kMaxLineBytes = std::size_t{1} << 20;

// Reads lines up to each line feed and drops one carriage return before it;
// a last line that the stream ends without a line feed counts too. A line
// that is empty or only Unicode white space gets no reply. Every other line
// goes to `handle` as it is, and its reply is written with a line feed.
// Ends, silently, at the end of the stream, on a read or write failure, on
// a line that is not UTF-8, and on a line longer than `max_line_bytes`.
// The connection is left for the caller to close.
void serve_connection(UnixConnection& connection, const LineHandler& handle,
                      std::size_t max_line_bytes = kMaxLineBytes);

}  // namespace quellin::pipe
