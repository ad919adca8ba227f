#include "quellin-service/host/service_parts.h"

#include <chrono>
#include <condition_variable>
#include <mutex>

#include <gtest/gtest.h>

namespace quellin {
namespace {

using namespace std::chrono_literals;

// A runner whose programs run until the test lets them end.
class HeldRunner : public ProcessRunner {
 public:
  Result<ExitStatus, IoError> run(const std::filesystem::path&, const std::vector<std::string>&,
                                  const RunOptions&) override {
    std::unique_lock lock(mutex_);
    released_signal_.wait(lock, [&] { return released_; });
    return ExitStatus{};
  }
  void release() {
    {
      std::lock_guard lock(mutex_);
      released_ = true;
    }
    released_signal_.notify_all();
  }

 private:
  std::mutex mutex_;
  std::condition_variable released_signal_;
  bool released_ = false;
};

TEST(SettleLiveRefreshTest, WaitsForARefreshOnlyAsLongAsTheBound) {
  auto quick = std::make_shared<HeldRunner>();
  quick->release();
  auto finished = std::make_shared<LiveRefresh>(quick);
  finished->spawn();
  settle_live_refresh(finished, 60s);
  EXPECT_FALSE(abandoned_threads());

  auto held = std::make_shared<HeldRunner>();
  auto stuck = std::make_shared<LiveRefresh>(held);
  stuck->spawn();
  std::weak_ptr<LiveRefresh> watch = stuck;
  auto begin = std::chrono::steady_clock::now();
  settle_live_refresh(std::move(stuck), 50ms);
  EXPECT_LT(std::chrono::steady_clock::now() - begin, 30s);
  EXPECT_TRUE(abandoned_threads());
  // Kept alive for the thread that still runs in it.
  EXPECT_FALSE(watch.expired());

  // Once that thread has ended, it is joined and the refresh let go.
  held->release();
  ASSERT_TRUE(watch.lock()->wait(60s));
  EXPECT_FALSE(abandoned_threads());
  EXPECT_TRUE(watch.expired());
}

}  // namespace
}  // namespace quellin
