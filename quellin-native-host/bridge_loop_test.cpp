#include "quellin-native-host/bridge_loop.h"

#include <functional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "quellin-core/json/reader.h"
#include "quellin-core/json/writer.h"
#include "quellin-native-host/messages.h"
#include "quellin-native-host/state_message.h"

namespace quellin::native_host {
namespace {

json::Value parse(std::string_view text) { return *json::parse(text); }

// The loop with a stand-in service and extension. Each pause runs the next
// step of a script, which may change the service or queue messages; the
// last step queues the end of input.
class BridgeLoopTest : public ::testing::Test {
 protected:
  void run(std::vector<std::function<void()>> steps) {
    auto [producer, consumer] = make_message_queue();
    producer_ = &producer;
    for (const auto& message : initially_) producer.push(message, 1);
    steps.push_back([this] { producer_->close(); });
    std::size_t step = 0;
    BridgePorts ports{
        [&](std::string_view method, const json::Value& params) -> Result<json::Value, std::string> {
          calls_.push_back(std::string(method) + " " + json::write(params).value_or("?"));
          if (!service_up_) return unexpected(std::string("No such file or directory (os error 2)"));
          if (method == "enforcement.get") return parse(R"({"id":1,"ok":true,"data":)" + state_ + "}");
          return parse(R"({"id":1,"ok":false,"error":{"code":"BAD_REQUEST","message":"no"}})");
        },
        [&](std::string_view body) { sent_.emplace_back(body); },
        [&](std::chrono::milliseconds pause) {
          EXPECT_EQ(pause, std::chrono::milliseconds(2000));
          ASSERT_LT(step, steps.size()) << "the loop went on after the end of input";
          steps[step++]();
        },
    };
    bridge_loop(consumer, ports);
    EXPECT_EQ(step, steps.size()) << "the loop ended before the end of input";
    producer_ = nullptr;
  }
  void queue(std::string_view message) { producer_->push(parse(message), message.size()); }

  std::vector<json::Value> initially_;
  std::string state_ = R"({"blocking":false,"ends_at":null,"patterns":[]})";
  bool service_up_ = true;
  std::vector<std::string> calls_;
  std::vector<std::string> sent_;
  MessageProducer* producer_ = nullptr;
};

constexpr const char* kFree = R"({"blocking":false,"endsAt":null,"patterns":[],"type":"state"})";
constexpr const char* kBlocking = R"({"blocking":true,"endsAt":86400000,"patterns":["example.com"],"type":"state"})";

TEST_F(BridgeLoopTest, ThePollSendsOnlyChangesAndEveryHelloIsAnswered) {
  initially_ = {parse(R"({"type":"hello"})")};
  run({
      [&] {
        queue(R"({"type":"hello"})");
        queue(R"({"type":"hello","extra":[1]})");
      },
      [&] { state_ = R"({"blocking":true,"ends_at":"1970-01-02T00:00:00Z","patterns":["example.com"]})"; },
      [&] { service_up_ = false; },
      [&] { service_up_ = true; },  // the same state again: nothing new to send
      [&] { state_ = R"({"blocking":false,"ends_at":null,"patterns":[]})"; },
  });
  // Pass 1: the hello's answer and the first poll; pass 2: two hellos and an
  // unchanged poll; pass 3: the change; passes 4 and 5: nothing; pass 6: the change back.
  EXPECT_EQ(sent_, (std::vector<std::string>{kFree, kFree, kFree, kFree, kBlocking, kFree}));
}

TEST_F(BridgeLoopTest, BlockedCountsGoToTheServiceUnchangedAndOtherMessagesAreIgnored) {
  // The end of the input is not a message: one that claims to be is ignored
  // like any other, and what follows it is still handled.
  initially_ = {parse(R"({"type":"__stdin_closed"})"),
                parse(R"({"type":"blocked_counts","counts":{"b.example":2,"a.example":1}})"),
                parse(R"({"type":"blocked_counts","counts":null})"),
                parse(R"({"type":"blocked_counts","counts":["x"]})"),
                parse(R"({"type":"blocked_counts"})"),
                parse(R"({"type":"Hello"})"),
                parse(R"({"type":["hello"]})"),
                parse("5")};
  run({});
  // The service refuses the last two reports; nothing comes of that.
  EXPECT_EQ(calls_, (std::vector<std::string>{
                        R"(block.report {"counts":{"a.example":1,"b.example":2}})",
                        R"(block.report {"counts":null})",
                        R"(block.report {"counts":["x"]})",
                        "enforcement.get null",
                    }));
  EXPECT_EQ(sent_, std::vector<std::string>{kFree});
}

TEST_F(BridgeLoopTest, AServiceThatCannotBeReachedSendsNothing) {
  service_up_ = false;
  initially_ = {parse(R"({"type":"hello"})")};
  run({[] {}});
  EXPECT_EQ(calls_, (std::vector<std::string>{"enforcement.get null", "enforcement.get null", "enforcement.get null"}));
  EXPECT_TRUE(sent_.empty());
}

TEST(StateMessageTest, FillsTheMessageFromWhateverTheServiceSent) {
  struct Case {
    const char* data;
    const char* message;
  };
  const Case cases[] = {
      {R"({"blocking":true,"ends_at":"1970-01-01T00:00:01.5Z","patterns":[".host.example","a.example/path"]})",
       R"({"blocking":true,"endsAt":1500,"patterns":[".host.example","a.example/path"],"type":"state"})"},
      {R"({"blocking":"true","ends_at":"1969-12-31T23:59:59Z"})",
       R"({"blocking":false,"endsAt":-1000,"patterns":[],"type":"state"})"},
      {R"({"blocking":1,"ends_at":5,"patterns":{"z":1,"a":null}})",
       R"({"blocking":false,"endsAt":null,"patterns":{"a":null,"z":1},"type":"state"})"},
      {R"({"ends_at":"2024-01-01T00:00:00-05:00","patterns":null})",
       R"({"blocking":false,"endsAt":null,"patterns":null,"type":"state"})"},
      {"null", kFree},
      {"[]", kFree},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(state_message_text(state_from_enforcement(parse(c.data))), c.message) << c.data;
  }
}

TEST(StateMessageTest, OnlyAReplyWithDataGivesAState) {
  struct Case {
    Result<json::Value, std::string> reply;
    bool state;
  };
  const Case cases[] = {
      {parse(R"({"id":1,"ok":true,"data":{"blocking":true}})"), true},
      {parse(R"({"id":7,"ok":false,"data":null})"), true},  // "ok" is not read
      {parse(R"({"id":1,"ok":false,"error":{"code":"INTERNAL","message":"database error: x"}})"), false},
      {parse(R"([{"data":{}}])"), false},
      {unexpected(std::string("service timeout")), false},
  };
  for (const auto& c : cases) {
    auto state = fetch_state([&](std::string_view method, const json::Value& params) {
      EXPECT_EQ(method, "enforcement.get");
      EXPECT_TRUE(params.is_null());
      return c.reply;
    });
    EXPECT_EQ(state.has_value(), c.state);
  }
}

}  // namespace
}  // namespace quellin::native_host
