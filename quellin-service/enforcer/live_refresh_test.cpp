/*
 * Runs LiveRefresh against a fake process runner and a captured log, so no real program is
 * started. The fake notes each command and returns a chosen status for resolvectl, and its gate
 * can hold refreshes in the middle of a run. The tests then check which programs ran, what was
 * logged, and that waiting ends on time.
 */
#include "quellin-service/enforcer/live_refresh.h"

#include <condition_variable>
#include <mutex>

#include <gtest/gtest.h>

#include "quellin-service/log/capture_sink.h"
#include "quellin-service/log/logger.h"

namespace quellin {
namespace {

using namespace std::chrono_literals;
using Lines = std::vector<std::string>;

// Records the programs run; resolvectl's answer is chosen by the test, and a
// closed gate holds every run until the test opens it.
class FakeRunner : public ProcessRunner {
 public:
  explicit FakeRunner(ExitStatus resolvectl) : resolvectl_(resolvectl) {}

  Result<ExitStatus, IoError> run(const std::filesystem::path& program,
                                  const std::vector<std::string>& args,
                                  const RunOptions&) override {
    std::unique_lock lock(mutex_);
    // Waiting releases the mutex, so open_gate() can get in. The call is recorded after the gate,
    // so a held run does not show in calls() yet.
    gate_changed_.wait(lock, [&] { return open_; });
    calls_.push_back(program.string() + " " + args.at(0));
    // Programs other than resolvectl get the default status, which stands for success.
    return program == "/usr/bin/resolvectl" ? resolvectl_ : ExitStatus{};
  }

  void close_gate() { set_gate(false); }
  void open_gate() { set_gate(true); }
  Lines calls() {
    std::lock_guard lock(mutex_);
    return calls_;
  }

 private:
  void set_gate(bool open) {
    std::lock_guard lock(mutex_);
    open_ = open;
    gate_changed_.notify_all();
  }

  ExitStatus resolvectl_;
  std::mutex mutex_;
  std::condition_variable gate_changed_;
  bool open_ = true;
  Lines calls_;
};

TEST(LiveRefreshTest, FlushesTheResolverCacheAndFallsBackWhenResolvectlFails) {
  struct Case {
    const char* name;
    ExitStatus resolvectl;
    Lines calls;
    Lines log;
  };
  const Case cases[] = {
      {"resolvectl works", ExitStatus{}, {"/usr/bin/resolvectl flush-caches"},
       {" INFO quellin_service::enforcer::system_impl: browser live refresh requested"}},
      {"resolvectl fails", ExitStatus{1, 0, false},
       {"/usr/bin/resolvectl flush-caches", "/usr/sbin/nscd --invalidate=hosts"},
       {" WARN quellin_service::enforcer::system_impl: resolvectl unavailable - falling back to nscd",
        " INFO quellin_service::enforcer::system_impl: browser live refresh requested"}},
  };
  for (const auto& c : cases) {
    auto capture = std::make_shared<log::CaptureSink>();
    log::ScopedSink scope(capture);
    auto runner = std::make_shared<FakeRunner>(c.resolvectl);
    LiveRefresh refresh(runner);
    refresh.spawn();
    // The refresh works on another thread, so its calls and log lines are complete only once
    // wait() has returned true.
    ASSERT_TRUE(refresh.wait(10s)) << c.name;
    EXPECT_EQ(runner->calls(), c.calls) << c.name;
    EXPECT_EQ(capture->lines(), c.log) << c.name;
  }
}

TEST(LiveRefreshTest, SpawnReturnsAtOnceAndWaitIsBounded) {
  auto capture = std::make_shared<log::CaptureSink>();
  log::ScopedSink scope(capture);
  auto runner = std::make_shared<FakeRunner>(ExitStatus{});
  // Declared after the runner and the log scope and so destroyed before them; the refresh left
  // running at the end still finds both.
  LiveRefresh refresh(runner);
  runner->close_gate();
  refresh.spawn();
  refresh.spawn();
  // Both refreshes are held at the gate, so the wait has to give up after 20 ms.
  EXPECT_FALSE(refresh.wait(20ms));
  runner->open_gate();
  ASSERT_TRUE(refresh.wait(10s));
  EXPECT_EQ(runner->calls().size(), 2u);
  // With resolvectl working, each refresh runs one program and logs one line.
  EXPECT_EQ(capture->lines().size(), 2u);
  refresh.spawn();  // left running: the destructor waits for it
}

}  // namespace
}  // namespace quellin
