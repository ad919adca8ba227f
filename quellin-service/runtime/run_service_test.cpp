#include "quellin-service/runtime/run_service.h"

#include <functional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "quellin-platform/file_system.h"
#include "quellin-platform/testing/temp_folder.h"
#include "quellin-service/account/account_store.h"
#include "quellin-service/runtime/fake_wait_tools.h"

namespace quellin {
namespace {

using namespace std::chrono_literals;

// The run body over a store in a temporary folder, with an engine whose
// ticks run what the test says and a record of what happened in what order.
class Harness {
 public:
  RunServiceParts parts() {
    RunServiceParts parts;
    parts.open_store = [this] { return Store::open_in(folder_.path()); };
    parts.is_elevated = [this] { return elevated_; };
    parts.build_engine = [this](std::shared_ptr<SharedStore> store, bool elevated) -> Tick {
      store_ = store;
      steps_.push_back(elevated ? "engine elevated" : "engine");
      return [this] {
        tick_starts_.push_back(time_.now);
        const std::size_t n = tick_starts_.size();
        steps_.push_back("tick " + std::to_string(n));
        if (n <= on_tick_.size()) on_tick_[n - 1]();
        return n;
      };
    };
    parts.start_background = [this](const std::shared_ptr<pipe::PipeContext>& context, BackgroundTasks&) {
      context_ = context;
      steps_.push_back("background after " + audit_events());
    };
    parts.wait = time_.tools();
    return parts;
  }

  StoreResult<void> run() {
    BackgroundTasks tasks;
    return run_service(stop_, tasks, parts());
  }

  // The audit events with their details, oldest first, joined by "; ".
  std::string audit_events() {
    auto store = Store::open_in(folder_.path());
    auto lines = store->audit_tail(100);
    std::string events;
    for (auto line = lines->rbegin(); line != lines->rend(); ++line) {
      if (!events.empty()) events += "; ";
      events += line->substr(line->find(' ') + 1);
    }
    return events;
  }

  quellin::testing::TempFolder folder_;
  quellin::testing::FakeWaitTools time_;
  bool elevated_ = false;
  Notify stop_;
  std::vector<std::function<void()>> on_tick_;

  std::shared_ptr<SharedStore> store_;
  std::shared_ptr<pipe::PipeContext> context_;
  std::vector<std::string> steps_;
  std::vector<SteadyTime> tick_starts_;
};

TEST(RunServiceTest, StartsInOrderTicksAtOnceAndStopsOnTheSignal) {
  for (bool elevated : {false, true}) {
    Harness h;
    h.elevated_ = elevated;
    h.on_tick_ = {[&] { h.stop_.notify_one(); }};
    const std::string detail = elevated ? "elevated=true" : "elevated=false";

    ASSERT_TRUE(h.run());
    EXPECT_EQ(h.steps_, (std::vector<std::string>{elevated ? "engine elevated" : "engine",
                                                  "background after service.start " + detail, "tick 1"}));
    EXPECT_EQ(h.audit_events(), "service.start " + detail + "; service.stop ");

    ASSERT_NE(h.context_, nullptr);
    EXPECT_EQ(h.context_->store, h.store_);
    EXPECT_EQ(h.context_->elevated, elevated);
    ASSERT_NE(h.context_->reevaluate, nullptr);
    ASSERT_NE(h.context_->sync_now, nullptr);
    EXPECT_NE(h.context_->reevaluate, h.context_->sync_now);
    EXPECT_FALSE(h.context_->extension_seen.connected_at(std::chrono::steady_clock::now()));
  }
}

// sync.now wakes the sync only while an account may be stored: the run
// body reads whether one is before the server starts.
TEST(RunServiceTest, TellsTheHandlersWhetherAnAccountIsStored) {
  for (bool stored : {false, true}) {
    Harness h;
    if (stored) {
      ASSERT_TRUE(Store::open_in(h.folder_.path())->set_state(kAccountStateKey, "sealed account"));
    }
    h.on_tick_ = {[&] { h.stop_.notify_one(); }};
    ASSERT_TRUE(h.run());
    ASSERT_NE(h.context_, nullptr);
    EXPECT_EQ(h.context_->account_stored, stored);
  }
}

TEST(RunServiceTest, AStoreThatCannotOpenEndsTheRunBeforeAnythingStarts) {
  Harness h;
  ASSERT_TRUE(replace_file(h.folder_ / "quellin.db", "this is not a database"));
  auto result = h.run();
  ASSERT_FALSE(result);
  EXPECT_EQ(result.error().kind(), StoreError::Kind::Db);
  EXPECT_TRUE(h.steps_.empty());
  EXPECT_EQ(h.context_, nullptr);
}

TEST(RunServiceTest, TenReevaluatesDuringATickGiveExactlyOneMoreTick) {
  Harness h;
  // The rotation starts at the timer, then reevaluate, then stop: a second
  // stored reevaluate would win over the stop and show as a third tick.
  h.time_.start = 0;
  h.on_tick_ = {[&] {
                  for (int i = 0; i < 10; ++i) h.context_->reevaluate->notify_one();
                },
                [&] { h.stop_.notify_one(); }};
  ASSERT_TRUE(h.run());
  EXPECT_EQ(h.tick_starts_.size(), 2u);
  // The second tick came at once, not after a pause.
  EXPECT_EQ(h.tick_starts_[1], h.tick_starts_[0]);
}

TEST(RunServiceTest, AStopBeforeTheFirstWaitEndsTheLoopThereOrAfterOneMoreTick) {
  struct Case {
    std::size_t start;
    std::size_t ticks;
  };
  // Rotation from reevaluate: reevaluate, stop, timer; from stop: stop first.
  for (Case c : {Case{1, 2}, Case{2, 1}}) {
    Harness h;
    h.time_.start = c.start;
    h.stop_.notify_one();  // during start-up
    h.on_tick_ = {[&] { h.context_->reevaluate->notify_one(); }};
    ASSERT_TRUE(h.run());
    EXPECT_EQ(h.tick_starts_.size(), c.ticks) << "rotation from " << c.start;
    EXPECT_EQ(h.audit_events(), "service.start elevated=false; service.stop ");
  }
}

TEST(RunServiceTest, TicksComeAFreshPauseAfterThePreviousTickEnded) {
  Harness h;
  // Each tick takes 3 seconds; the next starts 5 seconds after it ended.
  auto slow = [&] { h.time_.now += 3s; };
  h.on_tick_ = {slow, slow, [&] { h.stop_.notify_one(); }};
  ASSERT_TRUE(h.run());
  ASSERT_EQ(h.tick_starts_.size(), 3u);
  EXPECT_EQ(h.tick_starts_[1] - h.tick_starts_[0], 8s);
  EXPECT_EQ(h.tick_starts_[2] - h.tick_starts_[1], 8s);
}

}  // namespace
}  // namespace quellin
