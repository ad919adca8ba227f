// The browser bridge's frame reader on what the browser writes to its
// standard input: a 4-byte little-endian length, then that many bytes.
// - It delivers exactly the bodies that read as JSON, in order, and stops
//   at the first length outside 1..kMaxIncomingFrame, at a cut-off frame
//   and once delivery is refused.
// - How the input arrives (all at once, or a few bytes a read) changes
//   nothing.
// - A delivered message, framed again, reads back equal.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>
#include <string_view>
#include <vector>

#include "fuzz/check.h"
#include "quellin-core/json/reader.h"
#include "quellin-core/json/writer.h"
#include "quellin-native-host/frames.h"

namespace quellin::fuzz {
namespace {

// Bytes in memory, handed out `chunk` at most at a time (0: as asked).
class MemorySource : public native_host::ByteSource {
 public:
  MemorySource(std::string_view bytes, std::size_t chunk) : bytes_(bytes), chunk_(chunk) {}
  Result<std::size_t, IoError> read(char* buffer, std::size_t size) override {
    std::size_t n = std::min(size, bytes_.size());
    if (chunk_ != 0) n = std::min(n, chunk_++ % 7 + 1);
    std::memcpy(buffer, bytes_.data(), n);
    bytes_.remove_prefix(n);
    return n;
  }

 private:
  std::string_view bytes_;
  std::size_t chunk_;
};

// What the reader must deliver, worked out frame by frame.
std::vector<json::Value> expected_messages(std::string_view bytes) {
  std::vector<json::Value> messages;
  while (bytes.size() >= 4) {
    std::uint32_t length = 0;
    for (int i = 3; i >= 0; --i) length = length << 8 | static_cast<unsigned char>(bytes[i]);
    bytes.remove_prefix(4);
    if (length == 0 || length > native_host::kMaxIncomingFrame || length > bytes.size()) break;
    if (auto message = json::parse(bytes.substr(0, length))) messages.push_back(std::move(*message));
    bytes.remove_prefix(length);
  }
  return messages;
}

std::vector<json::Value> read_all(std::string_view bytes, std::size_t chunk, std::size_t limit) {
  MemorySource source(bytes, chunk);
  std::vector<json::Value> messages;
  native_host::read_frames(source, [&](json::Value message, std::size_t) {
    messages.push_back(std::move(message));
    return messages.size() < limit;
  });
  return messages;
}

}  // namespace
}  // namespace quellin::fuzz

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace quellin;
  using namespace quellin::fuzz;
  const std::string_view bytes = as_text(data, size);
  const auto expected = expected_messages(bytes);

  const auto whole = read_all(bytes, 0, SIZE_MAX);
  QUELLIN_FUZZ_CHECK(whole == expected, "{} messages delivered, {} expected", whole.size(), expected.size());
  const auto piecemeal = read_all(bytes, 1, SIZE_MAX);
  QUELLIN_FUZZ_CHECK(piecemeal == expected, "{} messages delivered a few bytes at a time, {} expected",
                     piecemeal.size(), expected.size());
  const auto first = read_all(bytes, 0, 1);
  QUELLIN_FUZZ_CHECK(first.size() == std::min<std::size_t>(expected.size(), 1),
                     "{} messages delivered after the first was refused", first.size());

  for (const json::Value& message : expected) {
    auto body = json::write(message);
    if (!body) continue;  // a text that is not UTF-8 has no JSON form
    const auto again = read_all(native_host::frame_bytes(*body), 0, SIZE_MAX);
    QUELLIN_FUZZ_CHECK(again.size() == 1 && json::write(again[0]).value_or("") == *body, "the message \"{}\" framed again reads back otherwise",
                       escaped(*body));
  }
  return 0;
}
