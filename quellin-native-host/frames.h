// Native-messaging frames, the browser's format on standard input and
// output: a 4-byte little-endian length, then that many bytes of one JSON
// value as UTF-8, with nothing between frames.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>
#include <string_view>

#include "quellin-core/json/value.h"
#include "quellin-core/result.h"
#include "quellin-platform/io_error.h"

namespace quellin::native_host {

// Incoming frames carry 1 to this many bytes. A length outside that range
// means the stream is not ours to read (or is out of step), and nothing
// after it can be trusted.
inline constexpr std::uint32_t kMaxIncomingFrame = 1'000'000;

// Where frames come from; standard input in the program, bytes in memory in
// tests and fuzzing.
class ByteSource {
 public:
  virtual ~ByteSource() = default;
  // Up to `size` bytes into `buffer`, at least one; 0 once the input has ended.
  virtual Result<std::size_t, IoError> read(char* buffer, std::size_t size) = 0;
};

// Reads frames from `source` and hands each body that parses as one JSON
// value, with the body's length in bytes, to `deliver`; a body that does
// not parse is dropped and reading
// goes on. Returns when the input ends or cannot be read (also in the middle
// of a length or a body), when a length lies outside 1..kMaxIncomingFrame
// (without reading that frame's body), or when `deliver` returns false.
void read_frames(ByteSource& source, const std::function<bool(json::Value, std::size_t)>& deliver);

// The frame that carries `body`.
std::string frame_bytes(std::string_view body);

}  // namespace quellin::native_host
