#include "quellin-platform/line_exchange.h"

#include <atomic>
#include <cerrno>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "quellin-platform/service_socket.h"
#include "quellin-platform/testing/one_shot_server.h"
#include "quellin-platform/testing/temp_folder.h"

namespace quellin {
namespace {

using namespace std::chrono_literals;
using Kind = LineExchangeError::Kind;

using testing::OneShotServer;

Result<std::string, LineExchangeError> exchange(OneShotServer& server, std::chrono::milliseconds limit = 5s) {
  auto connection = connect_to_service(server.path());
  if (!connection) return unexpected(LineExchangeError{Kind::kRead, connection.error()});
  return exchange_line(*connection, R"({"id":1})", limit);
}

TEST(LineExchangeTest, GivesTheFirstReplyLineWithoutItsEnd) {
  struct Case {
    std::vector<std::string> writes;
    std::string line;
  };
  const std::string long_line(20000, 'x');
  const Case cases[] = {
      {{"{\"ok\":true}\n"}, "{\"ok\":true}"},
      {{"first\r\nsecond\n"}, "first"},
      {{"two returns\r\r\n"}, "two returns\r"},
      {{"\n"}, ""},
      {{"in ", "three ", "pieces\n"}, "in three pieces"},
      {{"no line feed"}, "no line feed"},  // the stream's end ends the line
      {{"ends with a return\r"}, "ends with a return\r"},
      {{long_line + "\nmore"}, long_line},
  };
  for (const auto& c : cases) {
    OneShotServer server(OneShotServer::reply_with(c.writes));
    auto line = exchange(server);
    ASSERT_TRUE(line) << c.line;
    EXPECT_EQ(*line, c.line);
    EXPECT_EQ(server.request(), "{\"id\":1}\n");
  }
}

TEST(LineExchangeTest, TellsAClosedStreamFromALateOne) {
  OneShotServer closes(OneShotServer::reply_with({}));
  auto closed = exchange(closes);
  ASSERT_FALSE(closed);
  EXPECT_EQ(closed.error(), (LineExchangeError{Kind::kClosed, {}}));

  std::atomic<bool> done{false};
  OneShotServer silent([&](UnixConnection&) {
    while (!done) std::this_thread::sleep_for(5ms);
  });
  const auto start = std::chrono::steady_clock::now();
  auto late = exchange(silent, 100ms);
  const auto waited = std::chrono::steady_clock::now() - start;
  done = true;
  ASSERT_FALSE(late);
  EXPECT_EQ(late.error().kind, Kind::kTimedOut);
  EXPECT_GE(waited, 100ms);
}

TEST(LineExchangeTest, TheReadLimitCoversTheWholeReply) {
  // A byte every 20 ms never lets one read wait 150 ms, yet the reply as a
  // whole is late.
  std::atomic<bool> done{false};
  OneShotServer dribbles([&](UnixConnection& served) {
    while (!done && served.write_all("x")) std::this_thread::sleep_for(20ms);
  });
  auto late = exchange(dribbles, 150ms);
  done = true;
  ASSERT_FALSE(late);
  EXPECT_EQ(late.error().kind, Kind::kTimedOut);
}

TEST(LineExchangeTest, AWriteToAGoneServerIsAnOsError) {
  testing::TempFolder folder;
  auto listener = UnixListener::listen(folder / "gone.sock", 0600);
  ASSERT_TRUE(listener);
  auto connection = connect_unix_socket(folder / "gone.sock");
  ASSERT_TRUE(connection);
  { auto served = listener->accept(); }  // and closed at once
  auto line = exchange_line(*connection, "hello", 1s);
  ASSERT_FALSE(line);
  EXPECT_EQ(line.error().kind, Kind::kWrite);
  EXPECT_EQ(line.error().io.code, EPIPE);
  EXPECT_EQ(line.error().io.text, "Broken pipe (os error 32)");
}

}  // namespace
}  // namespace quellin
