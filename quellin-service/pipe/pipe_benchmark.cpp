// Round trips of a trivial request through the pipe server, on one
// connection and on 16 at once, beside the same round trips through a bare
// Unix-socket echo server in the same run: the floor that the socket itself
// sets. Each row reports both, with their latencies, and the ratio of their
// rates (pipe / echo).
#include <algorithm>
#include <chrono>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include <benchmark/benchmark.h>

#include "quellin-platform/service_socket.h"
#include "quellin-platform/system_path.h"
#include "quellin-platform/testing/temp_folder.h"
#include "quellin-service/pipe/handle_line.h"
#include "quellin-service/pipe/pipe_server.h"

namespace quellin::pipe {
namespace {

using Clock = std::chrono::steady_clock;

const std::string kRequest = R"({"id":1,"method":"status.get"})" "\n";

// Sends every byte back as it came.
class EchoServer {
 public:
  explicit EchoServer(const std::filesystem::path& path) : listener_(*UnixListener::listen(path, 0600)) {
    accept_thread_ = std::thread([this] {
      while (auto connection = listener_.accept()) {
        threads_.emplace_back([connection = std::move(*connection)]() mutable {
          char chunk[8192];
          for (;;) {
            auto got = connection.read(chunk, sizeof chunk);
            if (!got || *got == 0 || !connection.write_all(std::string_view(chunk, *got))) return;
          }
        });
      }
    });
  }
  // The clients have gone by now, so every connection thread has ended.
  ~EchoServer() {
    listener_.interrupt();
    accept_thread_.join();
    for (auto& thread : threads_) thread.join();
  }

 private:
  UnixListener listener_;
  std::thread accept_thread_;
  std::vector<std::thread> threads_;
};

// Every round trip's time, and the wall time of all of them together.
struct Samples {
  std::vector<double> micros;
  double seconds = 0;
  bool failed = false;

  double percentile(double share) {
    auto at = micros.begin() + static_cast<std::ptrdiff_t>(share * static_cast<double>(micros.size() - 1));
    std::nth_element(micros.begin(), at, micros.end());
    return *at;
  }
  double per_second() const { return static_cast<double>(micros.size()) / seconds; }
};

// Each client makes `round_trips` round trips on its own connection, all
// clients at once; adds what it took to `samples`.
void measure(std::vector<UnixConnection>& clients, int round_trips, Samples& samples) {
  std::mutex mutex;
  auto start = Clock::now();
  std::vector<std::thread> threads;
  for (auto& client : clients) {
    threads.emplace_back([&, &client = client] {
      std::vector<double> mine;
      mine.reserve(static_cast<std::size_t>(round_trips));
      char reply[256];
      bool ok = true;
      for (int i = 0; i < round_trips && ok; ++i) {
        auto sent = Clock::now();
        ok = client.write_all(kRequest).has_value();
        // Replies are short: read until the line feed that ends one.
        for (std::size_t have = 0; ok && (have == 0 || reply[have - 1] != '\n');) {
          auto got = client.read(reply + have, sizeof reply - have);
          ok = got && *got > 0;
          if (ok) have += *got;
        }
        mine.push_back(std::chrono::duration<double, std::micro>(Clock::now() - sent).count());
      }
      std::lock_guard lock(mutex);
      samples.failed = samples.failed || !ok;
      samples.micros.insert(samples.micros.end(), mine.begin(), mine.end());
    });
  }
  for (auto& thread : threads) thread.join();
  samples.seconds += std::chrono::duration<double>(Clock::now() - start).count();
}

std::vector<UnixConnection> open_clients(const std::function<Result<UnixConnection, IoError>()>& connect,
                                         int count) {
  std::vector<UnixConnection> clients;
  for (int i = 0; i < count; ++i) {
    if (auto client = connect()) clients.push_back(std::move(*client));
  }
  return clients;
}

// The echo and the pipe take turns in short rounds, so that a change in the
// machine's load during the run weighs on both alike.
void BM_RoundTrip(benchmark::State& state) {
  const int connections = static_cast<int>(state.range(0));
  constexpr int kRounds = 10;
  const int round_trips = 8000 / connections;
  testing::TempFolder root;
  const auto echo_path = root / "echo.sock";
  PipeServerOptions options;
  options.socket_path = system_path_under(root.path(), "/run/orvanequellin/orvanequellin.sock");
  options.login_defs = root / "login.defs";

  Samples echo;
  Samples pipe;
  for (auto _ : state) {
    EchoServer echo_server(echo_path);
    PipeServer pipe_server(
        [](std::string_view line) {
          return handle_line(line, [](Request) { return DispatchResult(json::Value(json::Object{{"pong", true}})); });
        },
        options);
    if (!pipe_server.listen()) {
      state.SkipWithError("the pipe server could not listen");
      return;
    }
    std::thread accept([&] { (void)pipe_server.serve_pipe(); });
    {
      auto echo_clients = open_clients([&] { return connect_unix_socket(echo_path); }, connections);
      auto pipe_clients = open_clients([&] { return connect_to_service(options.socket_path); }, connections);
      if (echo_clients.size() + pipe_clients.size() != static_cast<std::size_t>(2 * connections)) {
        echo.failed = true;
      } else {
        for (int round = 0; round < kRounds; ++round) {
          measure(echo_clients, round_trips, echo);
          measure(pipe_clients, round_trips, pipe);
        }
      }
    }
    pipe_server.stop();
    accept.join();
  }
  if (echo.failed || pipe.failed) {
    state.SkipWithError("a round trip failed");
    return;
  }
  state.counters["echo_per_s"] = echo.per_second();
  state.counters["echo_p50_us"] = echo.percentile(0.5);
  state.counters["echo_p99_us"] = echo.percentile(0.99);
  state.counters["pipe_per_s"] = pipe.per_second();
  state.counters["pipe_p50_us"] = pipe.percentile(0.5);
  state.counters["pipe_p99_us"] = pipe.percentile(0.99);
  state.counters["pipe_vs_echo"] = pipe.per_second() / echo.per_second();
}
BENCHMARK(BM_RoundTrip)->ArgName("connections")->Arg(1)->Arg(16)->Iterations(1)->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace quellin::pipe
