#include "quellin-native-host/frames.h"

#include <memory>

#include "quellin-core/json/reader.h"

namespace quellin::native_host {
namespace {

// Fills all of `buffer`; false when the input ends or fails first.
bool read_exactly(ByteSource& source, char* buffer, std::size_t size) {
  while (size > 0) {
    auto got = source.read(buffer, size);
    if (!got || *got == 0) return false;
    buffer += *got;
    size -= *got;
  }
  return true;
}

}  // namespace

void read_frames(ByteSource& source, const std::function<bool(json::Value, std::size_t)>& deliver) {
  for (;;) {
    unsigned char length_bytes[4];
    if (!read_exactly(source, reinterpret_cast<char*>(length_bytes), sizeof length_bytes)) return;
    const std::uint32_t length = std::uint32_t{length_bytes[0]} | std::uint32_t{length_bytes[1]} << 8 |
                                 std::uint32_t{length_bytes[2]} << 16 | std::uint32_t{length_bytes[3]} << 24;
    if (length == 0 || length > kMaxIncomingFrame) return;

    // One buffer per frame, gone once the frame is parsed.
    auto body = std::make_unique_for_overwrite<char[]>(length);
    if (!read_exactly(source, body.get(), length)) return;
    auto message = json::parse(std::string_view(body.get(), length));
    body.reset();
    if (!message) continue;
    if (!deliver(std::move(*message), length)) return;
  }
}

std::string frame_bytes(std::string_view body) {
  const auto length = static_cast<std::uint32_t>(body.size());
  std::string frame;
  frame.reserve(4 + body.size());
  for (int shift = 0; shift < 32; shift += 8) frame.push_back(static_cast<char>(length >> shift & 0xff));
  frame.append(body);
  return frame;
}

}  // namespace quellin::native_host
