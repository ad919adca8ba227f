#include "quellin-native-host/service_call.h"

#include <atomic>
#include <thread>

#include <fmt/format.h>
#include <gtest/gtest.h>

#include "quellin-core/json/reader.h"
#include "quellin-core/json/writer.h"
#include "quellin-platform/testing/one_shot_server.h"

namespace quellin::native_host {
namespace {

using namespace std::chrono_literals;
using testing::OneShotServer;

TEST(ServiceCallTest, SendsOneRequestLineAndGivesBackTheReplyUnexamined) {
  struct Case {
    const char* method;
    const char* params;
    std::vector<std::string> reply;
    const char* request;
    const char* result;  // the reply as written back, or the error text
  };
  const Case cases[] = {
      {"enforcement.get", "null", {"{\"id\":1,\"ok\":true,\"data\":{\"blocking\":false}}\n"},
       "{\"id\":1,\"method\":\"enforcement.get\",\"params\":null}\n", R"({"data":{"blocking":false},"id":1,"ok":true})"},
      {"block.report", R"({"counts":{"a.example":3}})", {"{\"id\":9,\"ok\":false}\r\n{\"id\":2}\n"},
       "{\"id\":1,\"method\":\"block.report\",\"params\":{\"counts\":{\"a.example\":3}}}\n", R"({"id":9,"ok":false})"},
      {"enforcement.get", "null", {"{\"id\":1,", "\"ok\":true}"},  // ended by the stream, no line feed
       "{\"id\":1,\"method\":\"enforcement.get\",\"params\":null}\n", R"({"id":1,"ok":true})"},
      {"enforcement.get", "null", {"not json\n"}, "{\"id\":1,\"method\":\"enforcement.get\",\"params\":null}\n",
       "expected ident at line 1 column 2"},
      {"enforcement.get", "null", {}, "{\"id\":1,\"method\":\"enforcement.get\",\"params\":null}\n", "service timeout"},
  };
  for (const auto& c : cases) {
    OneShotServer server(OneShotServer::reply_with(c.reply));
    auto reply = call_service(server.path(), c.method, *json::parse(c.params));
    EXPECT_EQ(reply ? json::write(*reply).value_or("?") : reply.error(), c.result) << c.result;
    EXPECT_EQ(server.request(), c.request);
  }
}

TEST(ServiceCallTest, NeitherWaitsForAMissingServiceNorForeverForASilentOne) {
  testing::TempFolder empty;
  const auto start = std::chrono::steady_clock::now();
  auto missing = call_service(empty / "none.sock", "enforcement.get", json::Value());
  EXPECT_LT(std::chrono::steady_clock::now() - start, 1s);
  ASSERT_FALSE(missing);
  EXPECT_EQ(missing.error(), "No such file or directory (os error 2)");

  std::atomic<bool> done{false};
  OneShotServer silent([&](UnixConnection&) {
    while (!done) std::this_thread::sleep_for(5ms);
  });
  auto late = call_service(silent.path(), "enforcement.get", json::Value(), 100ms);
  done = true;
  ASSERT_FALSE(late);
  EXPECT_EQ(late.error(), "service timeout");

  // A service that takes the connection but never reads: a report far
  // larger than what the socket holds cannot be written, and the call gives
  // up as it does waiting for a reply.
  auto deaf = UnixListener::listen(empty / "deaf.sock", 0600);
  ASSERT_TRUE(deaf);
  json::Object counts;
  for (int i = 0; i < 40'000; ++i) counts.push_back({fmt::format("site{}.example", i), i});
  auto stuck = call_service(empty / "deaf.sock", "block.report", json::Object{{"counts", std::move(counts)}}, 100ms);
  ASSERT_FALSE(stuck);
  EXPECT_EQ(stuck.error(), "service timeout");
}

}  // namespace
}  // namespace quellin::native_host
