#include "quellin-native-host/frames.h"

#include <algorithm>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "quellin-core/json/writer.h"
#include "quellin-native-host/messages.h"
#include "quellin-native-host/stdin_reader.h"

namespace quellin::native_host {
namespace {

// Input from memory, handed out at most `chunk` bytes a read, that counts
// how much of it was taken.
class MemorySource : public ByteSource {
 public:
  MemorySource(std::string bytes, std::size_t chunk) : bytes_(std::move(bytes)), chunk_(chunk) {}
  Result<std::size_t, IoError> read(char* buffer, std::size_t size) override {
    const std::size_t n = std::min({size, chunk_, bytes_.size() - taken_});
    bytes_.copy(buffer, n, taken_);
    taken_ += n;
    return n;
  }
  std::size_t taken() const { return taken_; }

 private:
  std::string bytes_;
  std::size_t chunk_;
  std::size_t taken_ = 0;
};

std::string length_le(std::uint32_t n) {
  return {static_cast<char>(n & 0xff), static_cast<char>(n >> 8 & 0xff), static_cast<char>(n >> 16 & 0xff),
          static_cast<char>(n >> 24 & 0xff)};
}

std::string frame(std::string_view body) { return length_le(static_cast<std::uint32_t>(body.size())) + std::string(body); }

// The messages read, as compact texts.
std::vector<std::string> read_all(MemorySource& source) {
  std::vector<std::string> texts;
  read_frames(source, [&](json::Value message) {
    texts.push_back(json::write(message).value_or("?"));
    return true;
  });
  return texts;
}

TEST(FramesTest, ReadsFramesWithinTheLimitsAndStopsAtTheFirstThatIsNot) {
  const std::string largest = "\"" + std::string(999'998, 'a') + "\"";  // 1,000,000 bytes
  const std::string hello = R"({"type":"hello"})";
  struct Case {
    const char* name;
    std::string input;
    std::vector<std::string> messages;
    std::size_t taken;  // how far the reader got
  };
  const Case cases[] = {
      {"largest allowed", frame(largest) + frame(hello), {largest, hello}, 4 + 1'000'000 + 4 + hello.size()},
      {"one past the largest", length_le(1'000'001) + std::string(1'000'001, ' '), {}, 4},
      {"big-endian length", std::string("\0\0\0\5", 4) + "hello" + frame(hello), {}, 4},
      {"length zero", length_le(0) + frame(hello), {}, 4},
      {"not JSON, then a frame", frame("abc") + frame(hello), {hello}, 7 + 4 + hello.size()},
      {"not UTF-8", frame("\"\xff\"") + frame(hello), {hello}, 7 + 4 + hello.size()},
      {"text after the value", frame("{} x") + frame("5"), {"5"}, 8 + 5},
      {"white space around it", frame(" \n{}\t "), {"{}"}, 4 + 6},
      {"ends inside a length", frame(hello) + length_le(9).substr(0, 2), {hello}, 4 + hello.size() + 2},
      {"ends inside a body", frame(hello) + length_le(9) + "{\"a\"", {hello}, 4 + hello.size() + 8},
  };
  for (std::size_t chunk : {std::size_t{7}, std::size_t{1} << 20}) {
    for (const auto& c : cases) {
      MemorySource source(c.input, chunk);
      EXPECT_EQ(read_all(source), c.messages) << c.name << " in chunks of " << chunk;
      EXPECT_EQ(source.taken(), c.taken) << c.name << " in chunks of " << chunk;
    }
  }
}

TEST(FramesTest, TheReaderQueuesOneEndOfInputMessageLast) {
  const std::string hello = R"({"type":"hello"})";
  for (const std::string& input : {frame(hello) + length_le(9).substr(0, 2), frame(hello) + length_le(9) + "{}",
                                   frame(hello) + length_le(2'000'000)}) {
    MemorySource source(input, 64);
    auto [producer, consumer] = make_message_queue();
    stdin_reader(source, std::move(producer));
    std::vector<json::Value> queued;
    while (auto message = consumer.take()) queued.push_back(std::move(*message));
    ASSERT_EQ(queued.size(), 2u);
    EXPECT_TRUE(has_type(queued[0], "hello"));
    EXPECT_EQ(json::write(queued[1]).value_or("?"), R"({"type":"__stdin_closed"})");
  }
}

TEST(FramesTest, TheReaderStopsOnceTheLoopIsGone) {
  MemorySource source(frame("1") + frame("2"), 64);
  auto [producer, consumer] = make_message_queue();
  { auto gone = std::move(consumer); }
  stdin_reader(source, std::move(producer));
  EXPECT_EQ(source.taken(), 5u);
}

TEST(FramesTest, AnOutgoingFrameIsItsLittleEndianLengthThenTheBody) {
  EXPECT_EQ(frame_bytes("{}"), std::string("\2\0\0\0{}", 6));
  const std::string body(0x010203, 'x');
  EXPECT_EQ(frame_bytes(body), std::string("\3\2\1\0", 4) + body);
}

}  // namespace
}  // namespace quellin::native_host
