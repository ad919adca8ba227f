// The real browser bridge, fed frames on its standard input as a browser
// would, against the real service in a temporary root.
#include <fcntl.h>
#include <poll.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include "quellin-core/json/reader.h"
#include "quellin-core/json/writer.h"
#include "quellin-core/time_text.h"
#include "tests/control_client.h"
#include "tests/service_program_fixture.h"

namespace quellin {
namespace {

constexpr const char* kBridgeProgram = QUELLIN_NATIVE_HOST_PROGRAM;
// Compared with the bridge's message as text, so the order of the keys and the absence of spaces
// count too.
constexpr const char* kFreeState = R"({"blocking":false,"endsAt":null,"patterns":[],"type":"state"})";

// The bridge as the browser sees it: a pipe to its standard input and one
// from its standard output.
class Bridge {
 public:
  Bridge(const std::filesystem::path& root, const std::filesystem::path& outputs) {
    int in[2];
    int out[2];
    // Close-on-exec keeps the ends held here out of programs started later. A stray copy of in[1]
    // in a second bridge would hold the first one's input open after close_input().
    if (::pipe2(in, O_CLOEXEC) != 0 || ::pipe2(out, O_CLOEXEC) != 0) std::abort();
    testing::ChildOptions options;
    options.env = {{"ORVANE_QUELLIN_ROOT", root.string()}, {"HOME", outputs.string()}};
    options.output_folder = outputs;
    options.standard_input = in[0];
    options.standard_output = out[1];
    // The two ends handed over are closed here once the program has them. If out[1] stayed open, a
    // bridge that had ended would look merely silent: read_exactly() would wait for its deadline
    // instead of seeing the end of the pipe.
    process = std::make_unique<ChildProcess>(kBridgeProgram, std::move(options));
    ::close(in[0]);
    ::close(out[1]);
    to_bridge_ = in[1];
    from_bridge_ = out[0];
  }
  // Runs before the members are destroyed, so both pipes are closed by the time `process` goes.
  ~Bridge() {
    close_input();
    close_output();
  }

  // A frame is the body's length in four bytes, lowest first, then the body: 300 bytes give 2c 01
  // 00 00. A failed assertion leaves only this function, and the calling test runs on.
  void send(std::string_view body) {
    std::string frame(4, '\0');
    for (int i = 0; i < 4; ++i) frame[i] = static_cast<char>(body.size() >> (8 * i) & 0xff);
    frame.append(body);
    ASSERT_TRUE(write_all(to_bridge_, frame));
  }

  // The next message's text; nothing when none comes within `limit`.
  std::optional<std::string> next(std::chrono::milliseconds limit) {
    // One deadline covers header and body together. After a timeout in the middle of a frame the
    // bytes already taken are gone, so a further call would not start at a header.
    const auto deadline = std::chrono::steady_clock::now() + limit;
    std::string header;
    if (!read_exactly(header, 4, deadline)) return std::nullopt;
    std::uint32_t length = 0;
    // The cast keeps a byte from 0x80 up positive: a length of 200 arrives as c8, which a signed
    // char holds as -56.
    for (int i = 0; i < 4; ++i) length |= std::uint32_t{static_cast<unsigned char>(header[i])} << (8 * i);
    std::string body;
    if (!read_exactly(body, length, deadline)) return std::nullopt;
    return body;
  }

  void close_input() {
    // Leaves -1 behind, so that the destructor's second call cannot close a descriptor that has
    // since been given the same number.
    if (to_bridge_ >= 0) ::close(std::exchange(to_bridge_, -1));
  }
  void close_output() {
    if (from_bridge_ >= 0) ::close(std::exchange(from_bridge_, -1));
  }

  std::unique_ptr<ChildProcess> process;

 private:
  // Appends until `into` holds `size` bytes. False on timeout, error or end of the pipe, with
  // whatever came so far left in `into`.
  bool read_exactly(std::string& into, std::size_t size, std::chrono::steady_clock::time_point deadline) {
    while (into.size() < size) {
      const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
      pollfd wait{from_bridge_, POLLIN, 0};
      // The check for zero or less comes first because poll() takes a negative timeout as no
      // limit.
      if (left.count() <= 0 || ::poll(&wait, 1, static_cast<int>(left.count())) <= 0) return false;
      char buffer[4096];
      // Asks for no more than is missing, so the start of a following frame stays in the pipe.
      const ssize_t got = ::read(from_bridge_, buffer, std::min(sizeof buffer, size - into.size()));
      if (got <= 0) return false;
      into.append(buffer, static_cast<std::size_t>(got));
    }
    return true;
  }

  int to_bridge_ = -1;
  int from_bridge_ = -1;
};

class NativeHostTest : public ServiceProgramTest {
 protected:
  void SetUp() override {
    service_ = start({"console"});
    ASSERT_TRUE(eventually([&] { return client_.reachable(); }, 30s)) << service_->output();
  }

  std::unique_ptr<Bridge> start_bridge() {
    // Each bridge gets its own home and output folder, bridge1, bridge2 and so on, so two in one
    // test do not mix their files.
    auto folder = outputs_ / fmt::format("bridge{}", ++bridges_);
    EXPECT_TRUE(LinuxFileSystem().create_folders(folder));
    return std::make_unique<Bridge>(root_.path(), folder);
  }

  std::unique_ptr<ChildProcess> service_;
  ControlClient client_{socket_in(root_.path())};
  int bridges_ = 0;
};

TEST_F(NativeHostTest, TellsTheExtensionTheStateAndPassesItsCountsOn) {
  auto bridge = start_bridge();
  EXPECT_EQ(bridge->next(3s), kFreeState);
  // Asked without a retry, which works only after the first state has come from the bridge.
  EXPECT_TRUE(client_.data("status.get").find("extension_connected")->as_bool());

  // A session started by another client reaches the extension at the next poll.
  const json::Value list = *client_.data("preset.import", R"({"key":"news"})").find("blocklist");
  const json::Value session =
      *client_
           .data("session.start",
                 fmt::format(R"({{"minutes":25,"blocklist_ids":["{}"],"strict":false}})", list.find("id")->as_string()))
           .find("session");
  // Taken once session.start has been answered, so the 2.5 s below leave out the time the request
  // took.
  const auto started = std::chrono::steady_clock::now();
  auto state = bridge->next(3s);
  ASSERT_TRUE(state);
  EXPECT_LE(std::chrono::steady_clock::now() - started, 2500ms);
  auto ends_at = parse_rfc3339(session.find("ends_at")->as_string());
  ASSERT_TRUE(ends_at);
  // The service gives the end as RFC 3339 text, the bridge as milliseconds since 1970: 00:00:25
  // UTC on the first day would be 25000.
  const json::Value expected = json::Object{
      {"blocking", true},
      {"endsAt", std::chrono::duration_cast<std::chrono::milliseconds>(ends_at->time_since_epoch()).count()},
      {"patterns", *client_.data("enforcement.get").find("patterns")},
      {"type", "state"}};
  EXPECT_EQ(*state, json::write(expected).value());

  // A hello is answered at once, changed or not; a message from the
  // extension that claims the input has ended changes nothing.
  bridge->send(R"({"type":"__stdin_closed"})");
  bridge->send(R"({"type":"hello"})");
  // A bridge that had taken the claim for a real end of input would send nothing here.
  EXPECT_EQ(bridge->next(3s), *state);

  bridge->send(R"({"type":"blocked_counts","counts":{"news.example":3,"video.example":1}})");
  bridge->send(R"({"type":"blocked_counts","counts":{"news.example":2}})");
  // The two messages must add up, 3 + 2 = 5 for news.example. The test reads no answer to them, so
  // it asks until the sum is there.
  EXPECT_TRUE(eventually(
      [&] {
        return json::write(client_.data("block.top", "{}")).value_or("") ==
               R"({"top":[{"count":5,"domain":"news.example"},{"count":1,"domain":"video.example"}]})";
      },
      5s))
      << json::write(client_.data("block.top", "{}")).value_or("");
}

TEST_F(NativeHostTest, EndsWithZeroWhenTheBrowserClosesEitherSide) {
  // Input closed: the bridge ends within a poll period.
  auto closed_input = start_bridge();
  EXPECT_EQ(closed_input->next(3s), kFreeState);
  closed_input->close_input();
  auto status = closed_input->process->wait(3s);
  ASSERT_TRUE(status) << "still running";
  EXPECT_EQ(*status, (ExitStatus{0, 0, false}));

  // Output closed: the next message it writes ends it, not a SIGPIPE.
  auto closed_output = start_bridge();
  closed_output->close_output();
  // Gives the bridge something to write into the pipe that has lost its reader. Its input stays
  // open, so the end of input cannot be what stops it.
  closed_output->send(R"({"type":"hello"})");
  status = closed_output->process->wait(3s);
  ASSERT_TRUE(status) << "still running";
  EXPECT_EQ(*status, (ExitStatus{0, 0, false}));
}

}  // namespace
}  // namespace quellin
