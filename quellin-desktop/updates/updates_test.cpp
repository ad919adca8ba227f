// The shared update state across its two threads: the loop's (commands,
// tray) and the update task's. Also built under ThreadSanitizer.
#include "quellin-desktop/updates/updates.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <string>
#include <thread>
#include <vector>

#include "quellin-desktop/testing/fake_main_thread.h"

namespace quellin::desktop {
namespace {

using namespace std::chrono_literals;
using testing::FakeMainThread;

// Records the texts it was given and the thread that gave each.
class RecordingQuitItem : public QuitItem {
 public:
  void set_text(std::string_view text) override {
    std::lock_guard lock(mutex_);
    texts_.emplace_back(text);
    threads_.push_back(std::this_thread::get_id());
  }
  std::vector<std::string> texts() const {
    std::lock_guard lock(mutex_);
    return texts_;
  }
  std::vector<std::thread::id> threads() const {
    std::lock_guard lock(mutex_);
    return threads_;
  }

 private:
  mutable std::mutex mutex_;
  std::vector<std::string> texts_;
  std::vector<std::thread::id> threads_;
};

PendingUpdate update(std::string version) {
  PendingUpdate pending;
  pending.release.version = std::move(version);
  pending.installer = "installer bytes";
  return pending;
}

TEST(UpdatesTest, StartsIdleWithNothingPending) {
  Updates updates;
  EXPECT_EQ(updates.status(), UpdateStatus{});
  EXPECT_EQ(update_state_word(updates.status().state), "idle");
  EXPECT_FALSE(updates.has_pending());
}

TEST(UpdatesTest, ThreeCheckNowDuringACycleEndOneWaitOnly) {
  Updates updates;
  std::atomic<bool> cycle_running = true;
  std::atomic<int> asked = 0;
  std::thread task([&] {
    while (asked.load() < 3) std::this_thread::yield();  // the cycle
    cycle_running = false;
    const auto start = std::chrono::steady_clock::now();
    EXPECT_TRUE(updates.wait_for_check_now(60s));
    EXPECT_LT(std::chrono::steady_clock::now() - start, 30s);
    EXPECT_FALSE(updates.wait_for_check_now(50ms));
  });
  std::vector<std::thread> askers;
  for (int i = 0; i < 3; ++i) {
    askers.emplace_back([&] {
      updates.check_now();
      ++asked;
    });
  }
  for (auto& asker : askers) asker.join();
  task.join();
  EXPECT_FALSE(cycle_running);
}

TEST(UpdatesTest, CheckNowEndsAWaitUnderWay) {
  Updates updates;
  std::atomic<bool> woken = false;
  std::thread task([&] { woken = updates.wait_for_check_now(60s); });
  std::this_thread::sleep_for(20ms);
  updates.check_now();
  task.join();
  EXPECT_TRUE(woken);
}

TEST(UpdatesTest, APendingUpdateKeepsShowingReadyThroughFailures) {
  Updates updates;
  updates.set_pending(update("0.2.0"));
  updates.set_status({UpdateState::Ready, "0.2.0", std::nullopt, std::string(kRestartToUpdateText)});
  std::thread task([&] {
    updates.set_status({UpdateState::Downloading, "0.3.0", 0, std::nullopt});
    updates.set_progress_while_downloading(40);
    updates.report_failure(kDownloadFailedText);
    updates.report_failure(kCheckFailedText);
  });
  std::thread page([&] {
    for (int i = 0; i < 100; ++i) (void)update_state_word(updates.status().state);
  });
  task.join();
  page.join();
  const UpdateStatus ready{UpdateState::Ready, "0.2.0", std::nullopt, std::string(kRestartToUpdateText)};
  EXPECT_EQ(updates.status(), ready);
  EXPECT_EQ(updates.pending_version(), "0.2.0");
  ASSERT_TRUE(updates.pending());
  EXPECT_EQ(updates.pending()->installer, "installer bytes");

  updates.set_pending(std::nullopt);
  updates.report_failure(kCheckFailedText);
  const UpdateStatus failed{UpdateState::Failed, std::nullopt, std::nullopt, std::string(kCheckFailedText)};
  EXPECT_EQ(updates.status(), failed);
}

TEST(UpdatesTest, ProgressIsStoredOnlyWhileDownloading) {
  Updates updates;
  updates.set_status({UpdateState::Downloading, "0.3.0", 0, std::nullopt});
  updates.set_progress_while_downloading(55);
  EXPECT_EQ(updates.status().progress, 55);
  updates.set_progress_while_downloading(std::nullopt);
  EXPECT_EQ(updates.status().progress, std::nullopt);
  updates.set_status({UpdateState::Installing, "0.2.0", std::nullopt, std::string(kInstallingText)});
  updates.set_progress_while_downloading(60);
  EXPECT_EQ(updates.status().progress, std::nullopt);
}

TEST(UpdatesTest, SetPendingChangesTheQuitItemOnTheLoopThread) {
  auto loop = std::make_shared<FakeMainThread>();
  auto item = std::make_shared<RecordingQuitItem>();
  Updates updates(loop);
  updates.set_quit_item(item);

  std::thread task([&] {
    updates.set_pending(update("0.2.0"));
    // set_pending waited for the change.
    EXPECT_EQ(item->texts().size(), 1u);
    updates.set_pending(std::nullopt);
  });
  task.join();
  // Nothing was pending and nothing is: the text is set all the same.
  loop->run_and_wait([&] { updates.set_pending(std::nullopt); });

  EXPECT_EQ(item->texts(), (std::vector<std::string>{"Quit and update", "Quit (service keeps running)",
                                                     "Quit (service keeps running)"}));
  std::thread::id loop_id;
  loop->run_and_wait([&] { loop_id = std::this_thread::get_id(); });
  for (const auto& id : item->threads()) EXPECT_EQ(id, loop_id);
}

TEST(UpdatesTest, SetPendingNeverHangsOnALoopThatIsGoneOrStuck) {
  auto item = std::make_shared<RecordingQuitItem>();
  {
    // Ended: the change runs at once on the caller's thread.
    auto ended = std::make_shared<FakeMainThread>();
    ended->end();
    Updates updates(ended);
    updates.set_quit_item(item);
    updates.set_pending(update("0.2.0"));
    EXPECT_EQ(item->texts(), std::vector<std::string>{"Quit and update"});
  }
  {
    // Stuck: the wait is bounded and the update is stored all the same.
    auto stuck = std::make_shared<FakeMainThread>(/*running=*/false);
    Updates updates(stuck);
    updates.set_quit_item(item);
    const auto start = std::chrono::steady_clock::now();
    updates.set_pending(update("0.3.0"));
    const auto took = std::chrono::steady_clock::now() - start;
    EXPECT_GE(took, Updates::kQuitItemWait);
    EXPECT_LT(took, Updates::kQuitItemWait + 3s);
    EXPECT_EQ(updates.pending_version(), "0.3.0");
  }
}

}  // namespace
}  // namespace quellin::desktop
