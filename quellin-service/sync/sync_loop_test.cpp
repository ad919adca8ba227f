// The sync loop: when it runs, what it records and logs, what it wakes, and
// how it stops.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <thread>

#include "quellin-core/json/reader.h"
#include "quellin-service/log/capture_sink.h"
#include "quellin-service/log/logger.h"
#include "quellin-service/sync/sync_loop.h"
#include "quellin-net/testing/fake_api_server.h"
#include "quellin-service/sync/testing/local_service.h"

namespace quellin {
namespace {

using namespace std::chrono_literals;
using testing::FakeApiServer;
using testing::LocalService;

// Time for the loop's waits: it moves only when a wait pauses, and then
// jumps to the pause's end, unless `hold` is set: then the pause sleeps
// until a notification rings. `on_pause` runs first on every pause.
struct StepTime {
  SteadyTime now{std::chrono::hours(1)};
  bool hold = false;
  std::vector<SteadyTime> pauses;
  std::function<void()> on_pause;

  WaitTools tools() {
    return WaitTools{
        [this] { return now; },
        [this](Wakeup& wakeup, SteadyTime deadline) {
          pauses.push_back(deadline);
          if (on_pause) on_pause();
          if (hold) {
            wakeup.wait();
          } else {
            now = deadline;
          }
        },
        [](std::size_t) { return std::size_t{0}; },
    };
  }
};

class SyncLoopTest : public ::testing::Test {
 protected:
  // A loop whose runs are `run`, on the step time.
  std::unique_ptr<SyncLoop> loop(SyncOnce run) {
    SyncLoopOptions options;
    options.base = "http://127.0.0.1:9";
    options.clock = service_.clock().as_clock();
    options.wait = time_.tools();
    options.sync_once = std::move(run);
    return std::make_unique<SyncLoop>(service_.shared_store(), reevaluate_, sync_now_, std::move(options));
  }

  std::optional<std::string> state(std::string_view key) { return service_.store().lock()->get_state(key).value(); }

  LocalService service_;
  StepTime time_;
  std::shared_ptr<Notify> reevaluate_ = std::make_shared<Notify>();
  std::shared_ptr<Notify> sync_now_ = std::make_shared<Notify>();
  std::shared_ptr<log::CaptureSink> log_ = std::make_shared<log::CaptureSink>();
  log::ScopedSink scoped_log_{log_};
};

TEST_F(SyncLoopTest, RunsComeAFullPauseAfterTheStartAndAfterEachRun) {
  const SteadyTime start = time_.now;
  std::vector<SteadyTime> runs;
  std::unique_ptr<SyncLoop> the_loop;
  the_loop = loop([&](SharedStore&, std::string_view, const SyncRunOptions&) -> SyncResult<SyncCounts> {
    runs.push_back(time_.now);
    time_.now += 7s;  // the run itself takes a while
    if (runs.size() == 3) the_loop->stop();
    return SyncCounts{};
  });
  the_loop->run();
  EXPECT_EQ(runs, (std::vector<SteadyTime>{start + 60s, start + 127s, start + 194s}));
}

TEST_F(SyncLoopTest, SyncNowStartsARunAndAnyNumberOfThemDuringARunOneMore) {
  time_.hold = true;  // the pause never runs out by itself
  int runs = 0;
  std::unique_ptr<SyncLoop> the_loop;
  the_loop = loop([&](SharedStore&, std::string_view, const SyncRunOptions&) -> SyncResult<SyncCounts> {
    if (++runs == 1) {
      for (int i = 0; i < 3; ++i) sync_now_->notify_one();
    }
    return SyncCounts{};
  });
  time_.on_pause = [&] {
    if (runs == 2) the_loop->stop();
  };
  sync_now_->notify_one();
  the_loop->run();
  EXPECT_EQ(runs, 2);
  EXPECT_EQ(time_.pauses.size(), 1u);  // only the wait after the second run had to sleep
}

TEST_F(SyncLoopTest, OutcomesAreRecordedLoggedAndWakeTheEngineAfterAPull) {
  struct Case {
    SyncResult<SyncCounts> result;
    const char* last_sync_at;  // "before": left as it was
    const char* last_sync_error;
    bool reevaluate;
    std::vector<std::string> log;
  };
  const Case cases[] = {
      {SyncCounts{0, 0}, "2025-03-03T08:00:00+00:00", nullptr, false, {}},
      {SyncCounts{2, 0}, "2025-03-03T08:00:00+00:00", nullptr, false, {" INFO quellin_service: sync pushed=2 pulled=0"}},
      {SyncCounts{0, 3}, "2025-03-03T08:00:00+00:00", nullptr, true, {" INFO quellin_service: sync pushed=0 pulled=3"}},
      {unexpected(SyncError::not_signed_in()), "before", "old", false, {}},
      {unexpected(SyncError::account_changed()), "before", "old", false, {}},
      {unexpected(SyncError::unauthorized()), "before", "unauthorized (token rejected)", false,
       {" WARN quellin_service: sync failed error=unauthorized (token rejected)"}},
      {unexpected(SyncError::http("builder error")), "before", "http error: builder error", false,
       {" WARN quellin_service: sync failed error=http error: builder error"}},
  };
  for (const Case& c : cases) {
    {
      auto store = service_.store().lock();
      ASSERT_TRUE(store->set_state(kLastSyncAtKey, "before"));
      ASSERT_TRUE(store->set_state(kLastSyncErrorKey, "old"));
    }
    (void)reevaluate_->try_take();
    std::unique_ptr<SyncLoop> the_loop =
        loop([&](SharedStore&, std::string_view, const SyncRunOptions&) { return c.result; });
    time_.hold = true;
    time_.on_pause = [&] { the_loop->stop(); };
    sync_now_->notify_one();
    auto before = log_->lines().size();
    the_loop->run();

    EXPECT_EQ(state(kLastSyncAtKey), c.last_sync_at);
    EXPECT_EQ(state(kLastSyncErrorKey), c.last_sync_error ? std::optional<std::string>(c.last_sync_error) : std::nullopt);
    EXPECT_EQ(reevaluate_->try_take(), c.reevaluate);
    const auto lines = log_->lines();
    EXPECT_EQ(std::vector<std::string>(lines.begin() + static_cast<std::ptrdiff_t>(before), lines.end()), c.log);
  }
}

TEST_F(SyncLoopTest, TheBaseAddressIsReadOnceWhenTheLoopStarts) {
  ::setenv("ORVANE_QUELLIN_API_URL", "http://first.invalid", 1);
  std::vector<std::string> bases;
  SyncLoopOptions options;
  options.wait = time_.tools();
  std::unique_ptr<SyncLoop> the_loop;
  options.sync_once = [&](SharedStore&, std::string_view base, const SyncRunOptions&) -> SyncResult<SyncCounts> {
    bases.emplace_back(base);
    ::setenv("ORVANE_QUELLIN_API_URL", "http://second.invalid", 1);
    if (bases.size() == 2) the_loop->stop();
    return SyncCounts{};
  };
  the_loop = std::make_unique<SyncLoop>(service_.shared_store(), reevaluate_, sync_now_, std::move(options));
  the_loop->run();
  ::unsetenv("ORVANE_QUELLIN_API_URL");
  EXPECT_EQ(bases, (std::vector<std::string>{"http://first.invalid", "http://first.invalid"}));
}

TEST_F(SyncLoopTest, ARealRunThatPulledRecordsItsTimeAndWakesTheEngine) {
  FakeApiServer server;
  service_.sign_in(server);
  server.put_row("blocklists", json::parse(R"({"ulid":"01OTHER000000000000000000A","name":"From elsewhere"})").value());
  SyncLoopOptions options;
  options.base = server.base_url();
  options.clock = service_.clock().as_clock();
  options.wait = time_.tools();
  SyncLoop the_loop(service_.shared_store(), reevaluate_, sync_now_, std::move(options));
  time_.hold = true;
  time_.on_pause = [&] { the_loop.stop(); };
  sync_now_->notify_one();
  the_loop.run();

  EXPECT_EQ(state(kLastSyncAtKey), "2025-03-03T08:00:00+00:00");
  EXPECT_TRUE(reevaluate_->try_take());
  EXPECT_EQ(log_->lines(), std::vector<std::string>{" INFO quellin_service: sync pushed=0 pulled=1"});
  EXPECT_EQ(service_.store().lock()->list_blocklists().value().at(0).name, "From elsewhere");
}

TEST_F(SyncLoopTest, AStopEndsTheRequestInFlightAndRecordsNothing) {
  FakeApiServer server;
  service_.sign_in(server, std::nullopt);
  server.script("GET", "/api/v1/sync/blocklists", {200, "{}", {}, testing::ScriptedReply::Stall::BeforeHeaders});
  SyncLoopOptions options;
  options.base = server.base_url();
  options.request_time_limit = 60s;
  SyncLoop the_loop(service_.shared_store(), reevaluate_, sync_now_, std::move(options));
  std::thread running([&] { the_loop.run(); });
  sync_now_->notify_one();
  for (int i = 0; i < 1000 && server.requests().empty(); ++i) std::this_thread::sleep_for(10ms);
  ASSERT_EQ(server.requests().size(), 1u);

  const auto stopped_at = std::chrono::steady_clock::now();
  the_loop.stop();
  running.join();
  EXPECT_LT(std::chrono::steady_clock::now() - stopped_at, 5s);
  EXPECT_EQ(state(kLastSyncErrorKey), std::nullopt);
  EXPECT_TRUE(log_->lines().empty());
}

TEST_F(SyncLoopTest, AStopBeforeTheLoopRunsEndsItAtItsFirstWait) {
  int runs = 0;
  auto the_loop = loop([&](SharedStore&, std::string_view, const SyncRunOptions&) -> SyncResult<SyncCounts> {
    ++runs;
    return SyncCounts{};
  });
  sync_now_->notify_one();
  the_loop->stop();
  the_loop->run();
  the_loop->stop();
  EXPECT_EQ(runs, 0);
}

}  // namespace
}  // namespace quellin
