#include "quellin-service/runtime/wait_first.h"

#include <chrono>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "quellin-service/runtime/fake_wait_tools.h"

namespace quellin {
namespace {

using namespace std::chrono_literals;

using testing::FakeWaitTools;

TEST(NotifyTest, SignalsWithNobodyWaitingLeaveOnePermit) {
  Notify notify;
  EXPECT_FALSE(notify.try_take());
  for (int i = 0; i < 10; ++i) notify.notify_one();
  EXPECT_TRUE(notify.try_take());
  EXPECT_FALSE(notify.try_take());
}

TEST(WaitFirstTest, TheRotationStartsAtTheRandomSource) {
  struct Case {
    bool timer_ready, first_ready, second_ready;
    std::size_t start;
    std::size_t expected;
  };
  const Case cases[] = {
      {true, true, true, 0, 0},
      {true, true, true, 1, 1},
      {true, true, true, 2, 2},
      {true, true, false, 2, 0},   // the second is not ready: round to the timer
      {false, true, true, 0, 1},   // the timer is not ready: on to the first
      {true, false, false, 1, 0},
  };
  for (const auto& c : cases) {
    FakeWaitTools time;
    time.start = c.start;
    Notify first, second;
    if (c.first_ready) first.notify_one();
    if (c.second_ready) second.notify_one();
    auto source = wait_first(c.timer_ready ? 0ms : 5000ms, {&first, &second}, time.tools());
    EXPECT_EQ(source, c.expected) << "start " << c.start;
    EXPECT_EQ(time.random_ranges, std::vector<std::size_t>{3});
    // Only the chosen notification's permit is used; the other stays.
    EXPECT_EQ(first.try_take(), c.first_ready && c.expected != 1);
    EXPECT_EQ(second.try_take(), c.second_ready && c.expected != 2);
  }
}

TEST(WaitFirstTest, TheTimerIsFreshForEveryWait) {
  FakeWaitTools time;
  Notify notify;
  const SteadyTime begin = time.now;
  EXPECT_EQ(wait_first(5000ms, {&notify}, time.tools()), 0u);
  EXPECT_EQ(time.now, begin + 5s);
  EXPECT_EQ(wait_first(5000ms, {&notify}, time.tools()), 0u);
  EXPECT_EQ(time.now, begin + 10s);
  EXPECT_EQ(time.pause_deadlines, (std::vector<SteadyTime>{begin + 5s, begin + 10s}));
}

TEST(WaitFirstTest, ASignalAfterItsSourceWasLookedAtStillEndsTheWait) {
  FakeWaitTools time;
  time.frozen = true;
  Notify notify;
  WaitTools tools = time.tools();
  auto pause = tools.pause;
  // The signal arrives between the look at the sources and the sleep.
  tools.pause = [&](Wakeup& wakeup, SteadyTime deadline) {
    notify.notify_one();
    pause(wakeup, deadline);
  };
  EXPECT_EQ(wait_first(5000ms, {&notify}, tools), 1u);
  EXPECT_FALSE(notify.try_take());
}

TEST(WaitFirstTest, ASignalFromAnotherThreadWakesARealWait) {
  Notify first, second;
  std::thread sender([&] {
    std::this_thread::sleep_for(20ms);
    second.notify_one();
  });
  auto begin = std::chrono::steady_clock::now();
  EXPECT_EQ(wait_first(std::chrono::hours(1), {&first, &second}, system_wait_tools()), 2u);
  EXPECT_LT(std::chrono::steady_clock::now() - begin, 30s);
  sender.join();
}

TEST(WaitFirstTest, SystemRandomCoversEverySource) {
  auto tools = system_wait_tools();
  std::vector<int> seen(3);
  for (int i = 0; i < 300; ++i) {
    auto n = tools.random(3);
    ASSERT_LT(n, 3u);
    ++seen[n];
  }
  for (int count : seen) EXPECT_GT(count, 0);
}

}  // namespace
}  // namespace quellin
