#include "quellin-service/pipe/pipe_server.h"

#include <algorithm>
#include <cerrno>
#include <future>
#include <latch>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "quellin-platform/service_socket.h"
#include "quellin-platform/system_path.h"
#include "quellin-platform/testing/other_user.h"
#include "quellin-platform/testing/temp_folder.h"
#include "quellin-service/log/capture_sink.h"
#include "quellin-service/log/logger.h"
#include "quellin-service/pipe/handle_line.h"

namespace quellin::pipe {
namespace {

using namespace std::chrono_literals;

DispatchResult pong(Request) { return json::Value(json::Object{{"pong", true}}); }

std::string request(int id) { return R"({"id":)" + std::to_string(id) + R"(,"method":"status.get"})"; }
std::string reply(int id) { return R"({"id":)" + std::to_string(id) + R"(,"ok":true,"data":{"pong":true}})"; }

// A client that reads the server's replies line by line.
class Client {
 public:
  explicit Client(UnixConnection connection) : connection_(std::move(connection)) {}

  void send(std::string_view bytes) {
    // A server that has ended the connection may refuse the bytes; what it
    // answered is what the tests look at.
    (void)connection_.write_all(bytes);
  }

  // The next line without its line feed; "<end>" once the server has ended
  // the connection, "<error N>" when reading failed with error number N.
  std::string read_line() {
    for (;;) {
      if (auto feed = buffer_.find('\n'); feed != std::string::npos) {
        std::string line = buffer_.substr(0, feed);
        buffer_.erase(0, feed + 1);
        return line;
      }
      char chunk[65536];
      auto got = connection_.read(chunk, sizeof chunk);
      if (!got) return "<error " + std::to_string(got.error().code) + ">";
      if (*got == 0) return "<end>";
      buffer_.append(chunk, *got);
    }
  }

  // True when the server ended the connection without sending anything
  // more. A server that closes with bytes of ours unread resets it instead.
  bool ended_unanswered() {
    std::string line = read_line();
    return buffer_.empty() && (line == "<end>" || line == "<error " + std::to_string(ECONNRESET) + ">");
  }

  UnixConnection& connection() { return connection_; }

 private:
  UnixConnection connection_;
  std::string buffer_;
};

class PipeServerTest : public ::testing::Test {
 protected:
  PipeServerTest() {
    options_.socket_path = system_path_under(root_.path(), "/run/orvanequellin/orvanequellin.sock");
    options_.login_defs = root_ / "etc/login.defs";  // missing: the default range
  }

  ~PipeServerTest() override { stop(); }

  // Answers status.get with {"pong":true}, like the real handler but
  // without a store, and keeps every line it was given.
  void start(LineHandler handler = {}) {
    if (!handler) {
      handler = [this](std::string_view line) {
        {
          std::lock_guard lock(mutex_);
          handled_.emplace_back(line);
        }
        return handle_line(line, pong);
      };
    }
    server_.emplace(std::move(handler), options_);
    ASSERT_TRUE(server_->listen());
    accept_thread_ = std::thread([this] { served_ = server_->serve_pipe(); });
  }

  void stop() {
    if (!server_) return;
    server_->stop();
    accept_thread_.join();
    server_.reset();
  }

  Client connect() {
    auto connection = connect_to_service(options_.socket_path);
    EXPECT_TRUE(connection) << connection.error().text;
    return Client(std::move(*connection));
  }

  std::vector<std::string> handled() {
    std::lock_guard lock(mutex_);
    return handled_;
  }

  testing::TempFolder root_;
  PipeServerOptions options_;
  std::optional<PipeServer> server_;
  std::thread accept_thread_;
  Result<void, IoError> served_ = unexpected(IoError::other("still serving"));
  std::mutex mutex_;
  std::vector<std::string> handled_;
};

TEST_F(PipeServerTest, AnswersPipelinedLinesInOrderAndSkipsBlankOnes) {
  start();
  Client client = connect();
  client.send(request(1) + "\n" +                  // line feed
              "\n \n\r\n\t\x0b\x0c\r\n" +            // empty, spaces, a lone CR, tab, VT, FF
              "\xC2\xA0\xE3\x80\x80\n" +             // no-break space, ideographic space
              request(2) + "\r\n" +                 // CR LF
              "  " + request(3) + "\r\r\n" +        // only one CR goes; no trimming
              request(4));                          // no line feed yet
  for (int id : {1, 2, 3}) EXPECT_EQ(client.read_line(), reply(id));
  client.send("\n");
  EXPECT_EQ(client.read_line(), reply(4));
  EXPECT_EQ(handled(), (std::vector<std::string>{request(1), request(2), "  " + request(3) + "\r", request(4)}));

  client.send("not json\n");
  EXPECT_EQ(client.read_line(),
            R"({"id":0,"ok":false,"error":{"code":"BAD_REQUEST","message":"expected ident at line 1 column 2"}})");
  client.send(request(5) + "\n");
  EXPECT_EQ(client.read_line(), reply(5));
}

TEST_F(PipeServerTest, AnswersALastLineWithoutLineFeed) {
  start();
  Client client = connect();
  client.send(request(7));
  client.connection().shutdown_write();
  EXPECT_EQ(client.read_line(), reply(7));
  EXPECT_TRUE(client.ended_unanswered());
}

TEST_F(PipeServerTest, BytesThatAreNotUtf8EndTheConnection) {
  start();
  Client client = connect();
  client.send(request(1) + "\n" + R"({"id":2,"method":"status.get","x":")" + "\xFF" + "\"}\n" + request(3) + "\n");
  EXPECT_EQ(client.read_line(), reply(1));
  EXPECT_TRUE(client.ended_unanswered());

  Client next = connect();
  next.send(request(4) + "\n");
  EXPECT_EQ(next.read_line(), reply(4));
  EXPECT_EQ(handled(), (std::vector<std::string>{request(1), request(4)}));
}

TEST_F(PipeServerTest, ALineOverOneMebibyteEndsTheConnection) {
  start();
  const std::string head = R"({"id":1,"method":"status.get","pad":")";
  const std::string longest = head + std::string(kMaxLineBytes - head.size() - 2, 'a') + "\"}";
  ASSERT_EQ(longest.size(), std::size_t{1} << 20);
  Client client = connect();
  client.send(longest + "\r\n");
  EXPECT_EQ(client.read_line(), reply(1));
  client.send(longest + " \n" + request(2) + "\n");
  EXPECT_TRUE(client.ended_unanswered());

  // Also when the line feed never comes.
  Client endless = connect();
  endless.send(std::string(kMaxLineBytes + 2, ' '));
  EXPECT_TRUE(endless.ended_unanswered());
  EXPECT_EQ(handled().size(), 1u);
}

TEST_F(PipeServerTest, ClosesConnectionsOfOtherAccountsUnanswered) {
  if (!testing::running_as_root()) {
    GTEST_SKIP() << "needs root: connecting as uid 65534 (nobody) takes dropping to that account";
  }
  start();
  // The account must be able to reach the socket through our folders.
  for (auto folder = options_.socket_path.parent_path(); folder != root_.path().parent_path();
       folder = folder.parent_path()) {
    std::filesystem::permissions(folder, std::filesystem::perms(0755));
  }
  int outcome = testing::run_as_user(65534, [&] {
    auto connection = connect_to_service(options_.socket_path);
    if (!connection) return 3;
    Client client(std::move(*connection));
    client.send(request(1) + "\n");
    return client.ended_unanswered() ? 0 : 2;
  });
  EXPECT_EQ(outcome, 0) << "3: could not connect, 2: was answered, 126: could not drop to uid 65534";
  EXPECT_TRUE(handled().empty());

  Client root = connect();
  root.send(request(2) + "\n");
  EXPECT_EQ(root.read_line(), reply(2));
}

TEST_F(PipeServerTest, ASecondServerFailsAndTheFirstGoesOn) {
  auto capture = std::make_shared<log::CaptureSink>();
  log::ScopedSink scoped(capture);
  start();
  PipeServer second([](std::string_view) { return std::string("second"); }, options_);
  auto served = second.serve_pipe();
  ASSERT_FALSE(served);
  EXPECT_EQ(served.error().text, "Address already in use (os error 98)");

  Client client = connect();
  client.send(request(1) + "\n");
  EXPECT_EQ(client.read_line(), reply(1));
  EXPECT_EQ(capture->lines(), (std::vector<std::string>{" INFO quellin_service::pipe: pipe server listening pipe=" +
                                                        options_.socket_path.string()}));
}

TEST_F(PipeServerTest, AClientThatLeavesMidReplyLeavesTheServerServing) {
  // The handler may still be leaving its wait when the test body ends, so
  // the latches live as long as the handler does.
  auto entered = std::make_shared<std::latch>(1);
  auto client_gone = std::make_shared<std::latch>(1);
  start([entered, client_gone](std::string_view line) -> Reply {
    if (line != "big") return handle_line(line, pong);
    entered->count_down();
    client_gone->wait();
    return std::string(8 << 20, 'x');  // far more than the socket holds
  });
  {
    Client leaving = connect();
    leaving.send("big\n");
    entered->wait();
  }
  client_gone->count_down();

  Client next = connect();
  next.send(request(2) + "\n");
  EXPECT_EQ(next.read_line(), reply(2));
}

TEST_F(PipeServerTest, AReplyInPiecesReachesASlowReaderWholeAndInOrder) {
  // Far more than the socket holds, so that the pieces go out over many
  // writes; a different byte at every place shows any piece out of order.
  auto kept = std::make_shared<std::string>();
  for (int i = 0; kept->size() < (3 << 20); ++i) kept->append(std::to_string(i)).push_back(',');
  start([kept](std::string_view line) {
    Reply reply;
    reply.head = "[" + std::string(line) + ":";
    reply.shared = kept;
    reply.tail = "]";
    return reply;
  });
  Client client = connect();
  client.send("first\nsecond\n");
  std::string got;
  char chunk[4096];
  // Small reads with pauses: the server meets a full socket again and again.
  for (int reads = 1; std::count(got.begin(), got.end(), '\n') < 2; ++reads) {
    auto read = client.connection().read(chunk, sizeof chunk);
    ASSERT_TRUE(read && *read > 0);
    got.append(chunk, *read);
    if (reads % 64 == 0) std::this_thread::sleep_for(1ms);
  }
  EXPECT_TRUE(got == "[first:" + *kept + "]\n[second:" + *kept + "]\n") << got.size() << " bytes";
}

TEST_F(PipeServerTest, WhatARepliesAsksToBeDoneAfterwardsIsDoneWithoutFurtherRequests) {
  auto done = std::make_shared<std::promise<void>>();
  start([done](std::string_view line) {
    Reply reply = handle_line(line, pong);
    reply.then = [done] { done->set_value(); };
    return reply;
  });
  Client client = connect();
  client.send(request(1) + "\n");
  EXPECT_EQ(client.read_line(), reply(1));
  EXPECT_EQ(done->get_future().wait_for(10s), std::future_status::ready);
}

TEST_F(PipeServerTest, HoldsAnAccountsConnectionsPastItsLimitUntilOneOfItsOwnEnds) {
  options_.max_connections_per_account = 2;
  start();
  std::vector<Client> served;
  for (int id = 0; id < 2; ++id) {
    served.push_back(connect());
    served.back().send(request(id) + "\n");
    ASSERT_EQ(served.back().read_line(), reply(id));
  }
  // Past the limit: connected, and answered in the order they came once
  // places are free, never closed.
  std::vector<Client> held;
  for (int id = 2; id < 4; ++id) {
    held.push_back(connect());
    held.back().send(request(id) + "\n");
  }
  ASSERT_TRUE(held[0].connection().set_timeout(100ms));
  EXPECT_EQ(held[0].read_line(), "<error " + std::to_string(EAGAIN) + ">");
  ASSERT_TRUE(held[0].connection().set_timeout(5s));
  ASSERT_TRUE(held[1].connection().set_timeout(5s));
  served.erase(served.begin());
  EXPECT_EQ(held[0].read_line(), reply(2));
  served.clear();
  EXPECT_EQ(held[1].read_line(), reply(3));
}

TEST_F(PipeServerTest, AFullServerClosesOnlyAHeldClientThatSaidNothingAndElseLetsClientsQueue) {
  options_.max_connections_per_account = 1;
  options_.max_connections = 3;
  start();
  Client served = connect();
  served.send(request(0) + "\n");
  ASSERT_EQ(served.read_line(), reply(0));
  Client silent = connect();
  Client waiting = connect();
  waiting.send(request(1) + "\n");
  // Full. The next client takes the place of the one that said nothing.
  Client next = connect();
  next.send(request(2) + "\n");
  EXPECT_TRUE(silent.ended_unanswered());
  // Full again, with nobody to close: a further client waits to be
  // accepted until a place is free.
  Client queued = connect();
  queued.send(request(3) + "\n");
  for (Client* client : {&waiting, &next, &queued}) ASSERT_TRUE(client->connection().set_timeout(5s));
  {
    Client gone = std::move(served);
  }
  EXPECT_EQ(waiting.read_line(), reply(1));
  {
    Client gone = std::move(waiting);
  }
  EXPECT_EQ(next.read_line(), reply(2));
  {
    Client gone = std::move(next);
  }
  EXPECT_EQ(queued.read_line(), reply(3));
}

TEST_F(PipeServerTest, AnAccountAtItsLimitKeepsNoOtherAccountOut) {
  if (!testing::running_as_root()) GTEST_SKIP() << "needs root: a second account takes dropping to uid 1000";
  options_.max_connections_per_account = 2;
  start();
  for (auto folder = options_.socket_path.parent_path(); folder != root_.path().parent_path();
       folder = folder.parent_path()) {
    std::filesystem::permissions(folder, std::filesystem::perms(0755));
  }
  std::vector<Client> held;
  for (int id = 0; id < 2; ++id) {
    held.push_back(connect());
    held.back().send(request(id) + "\n");
    ASSERT_EQ(held.back().read_line(), reply(id));
  }
  int outcome = testing::run_as_user(1000, [&] {
    auto connection = connect_to_service(options_.socket_path);
    if (!connection) return 3;
    Client client(std::move(*connection));
    client.send(request(5) + "\n");
    return client.read_line() == reply(5) ? 0 : 2;
  });
  EXPECT_EQ(outcome, 0) << "3: could not connect, 2: not answered, 126: could not drop to uid 1000";
}

TEST_F(PipeServerTest, IdleAndNonReadingClientsKeepNoOtherClientWaiting) {
  options_.max_connections_per_account = 200;
  // Far more than a socket holds, so that a client that reads none of it
  // leaves the reply stuck on the server's side.
  const auto big = std::make_shared<std::string>(4 << 20, 'x');
  start([big](std::string_view line) { return line == "big" ? Reply(*big) : handle_line(line, pong); });
  std::vector<Client> idle;
  // Fewer than the socket's queue of clients waiting to be accepted holds,
  // so that connecting never has to wait for the server.
  for (int i = 0; i < 100; ++i) idle.push_back(connect());
  std::vector<Client> not_reading;
  for (int i = 0; i < 8; ++i) {
    not_reading.push_back(connect());
    ASSERT_TRUE(not_reading.back().connection().set_timeout(100ms));
    std::string many;
    for (int k = 0; k < 100; ++k) many += "big\n";
    not_reading.back().send(many);
  }
  for (int id = 0; id < 20; ++id) {
    Client client = connect();
    ASSERT_TRUE(client.connection().set_timeout(5s));
    client.send(request(id) + "\n");
    EXPECT_EQ(client.read_line(), reply(id));
  }
}

TEST_F(PipeServerTest, AClientAskingAgainAtOnceIsAnsweredHoweverItPausesSplitsOrEnds) {
  start();
  Client chatty = connect();
  ASSERT_TRUE(chatty.connection().set_timeout(5s));
  // Requests right after their replies make the server wait on this
  // connection alone; a request split across writes, one after a pause
  // past that wait, and other clients meanwhile are all served as ever.
  struct Step {
    std::chrono::milliseconds pause;
    std::string bytes;
    int answers;
  };
  const Step steps[] = {
      {0ms, request(1) + "\n", 1},           {0ms, request(2) + "\n", 1},
      {0ms, request(3) + "\n", 1},           {0ms, request(4).substr(0, 9), 0},
      {1ms, request(4).substr(9) + "\n", 1}, {30ms, request(5) + "\n", 1},
      {0ms, request(6) + "\n", 1},           {0ms, request(7) + "\n" + request(8) + "\n", 2},
  };
  int next = 1;
  for (const Step& step : steps) {
    std::this_thread::sleep_for(step.pause);
    chatty.send(step.bytes);
    for (int i = 0; i < step.answers; ++i) EXPECT_EQ(chatty.read_line(), reply(next++));
    Client other = connect();
    ASSERT_TRUE(other.connection().set_timeout(5s));
    other.send(request(100) + "\n");
    EXPECT_EQ(other.read_line(), reply(100));
  }
  // Its end, and the server's stop, while the server waits on it.
  Client ending = connect();
  for (int id : {9, 10}) {
    ending.send(request(id) + "\n");
    EXPECT_EQ(ending.read_line(), reply(id));
  }
  ending.connection().shutdown_write();
  EXPECT_TRUE(ending.ended_unanswered());
  chatty.send(request(11) + "\n");
  EXPECT_EQ(chatty.read_line(), reply(11));
  stop();
  EXPECT_TRUE(served_);
  EXPECT_TRUE(chatty.ended_unanswered());
}

TEST_F(PipeServerTest, StopEndsEveryConnectionAndRemovesTheSocket) {
  start();
  Client idle = connect();
  idle.send(request(1) + "\n");
  ASSERT_EQ(idle.read_line(), reply(1));
  stop();
  EXPECT_TRUE(served_);
  EXPECT_TRUE(idle.ended_unanswered());
  EXPECT_FALSE(std::filesystem::exists(options_.socket_path));
  auto refused = connect_to_service(options_.socket_path);
  ASSERT_FALSE(refused);
  EXPECT_TRUE(refused.error().not_found());
}

TEST_F(PipeServerTest, StopWaitsForAHandlerOnlyAsLongAsAllowed) {
  options_.stop_wait = 20ms;
  auto entered = std::make_shared<std::latch>(1);
  auto release = std::make_shared<std::latch>(1);
  auto returned = std::make_shared<std::promise<void>>();
  auto handler_done = returned->get_future();
  start([entered, release, returned](std::string_view) {
    entered->count_down();
    release->wait();
    returned->set_value();
    return std::string("late");
  });
  Client client = connect();
  client.send("slow\n");
  entered->wait();
  stop();  // returns although the handler still runs
  release->count_down();
  handler_done.wait();
  EXPECT_TRUE(client.ended_unanswered());
}

TEST_F(PipeServerTest, AServerStoppedBeforeServingEndsAtOnce) {
  PipeServer server([](std::string_view) { return std::string(); }, options_);
  server.stop();
  EXPECT_TRUE(server.serve_pipe());
  EXPECT_EQ(server.listen().error().code, ECANCELED);
  EXPECT_FALSE(std::filesystem::exists(options_.socket_path));
}

}  // namespace
}  // namespace quellin::pipe
