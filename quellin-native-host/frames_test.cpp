#include "quellin-native-host/frames.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <string>
#include <thread>
#include <vector>

#include <fmt/format.h>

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
  std::atomic<std::size_t> taken_ = 0;
};

std::string length_le(std::uint32_t n) {
  return {static_cast<char>(n & 0xff), static_cast<char>(n >> 8 & 0xff), static_cast<char>(n >> 16 & 0xff),
          static_cast<char>(n >> 24 & 0xff)};
}

std::string frame(std::string_view body) { return length_le(static_cast<std::uint32_t>(body.size())) + std::string(body); }

// The messages read, as compact texts.
std::vector<std::string> read_all(MemorySource& source) {
  std::vector<std::string> texts;
  read_frames(source, [&](json::Value message, std::size_t) {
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

// The end of the input closes the queue after the last message; a message
// that looks like an end is only a message.
TEST(FramesTest, TheReaderClosesTheQueueAfterItsLastMessage) {
  const std::string hello = R"({"type":"hello"})";
  const std::string forged = R"({"type":"__stdin_closed"})";
  for (const std::string& input : {frame(hello) + length_le(9).substr(0, 2), frame(hello) + length_le(9) + "{}",
                                   frame(forged) + frame(hello) + length_le(2'000'000)}) {
    MemorySource source(input, 64);
    auto [producer, consumer] = make_message_queue();
    stdin_reader(source, std::move(producer));
    std::vector<json::Value> queued;
    while (auto message = consumer.take()) queued.push_back(std::move(*message));
    ASSERT_FALSE(queued.empty());
    EXPECT_TRUE(has_type(queued.back(), "hello"));
    EXPECT_TRUE(consumer.closed());
  }
}

// A full queue holds the reader back until the loop takes from it: however
// fast the browser writes, the queue never holds more than its limit, and
// nothing is lost. Alone in the queue, a message larger than the limit
// still fits.
TEST(FramesTest, AFullQueueHoldsTheReaderBackWithoutLosingAMessage) {
  std::string input;
  std::vector<std::string> sent;
  // Keys in byte order, as the messages are written back.
  for (int i = 0; i < 50; ++i) {
    sent.push_back(fmt::format(R"({{"counts":{{"site{}.example":{}}},"type":"blocked_counts"}})", i, i));
    input += frame(sent.back());
  }
  const std::string large = R"({"pad":")" + std::string(500, 'x') + R"(","type":"hello"})";
  sent.push_back(large);
  input += frame(large);
  const std::size_t limit = 200;
  auto [producer, consumer] = make_message_queue(limit);
  MemorySource source(input, 4096);
  std::thread reader([&, producer = std::move(producer)]() mutable { stdin_reader(source, std::move(producer)); });

  std::vector<std::string> taken;
  std::size_t most_read_ahead = 0;
  while (!consumer.closed()) {
    if (auto message = consumer.take()) {
      taken.push_back(json::write(*message).value_or("?"));
    } else {
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    // What the reader took from the input beyond what the loop has seen.
    std::size_t seen = 0;
    for (std::size_t i = 0; i < taken.size(); ++i) seen += 4 + sent[i].size();
    most_read_ahead = std::max(most_read_ahead, source.taken() - seen);
  }
  reader.join();
  EXPECT_EQ(taken, sent);
  // The input is over 3,000 bytes; the queue's 200, the one message the
  // reader holds while it waits and their length fields stay under 1,000.
  ASSERT_GT(input.size(), 3000u);
  EXPECT_LT(most_read_ahead, 1000u);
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
