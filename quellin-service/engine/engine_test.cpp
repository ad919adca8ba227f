#include "quellin-service/engine/engine.h"

#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <chrono>
#include <fstream>
#include <functional>
#include <future>
#include <thread>

#include <gtest/gtest.h>

#include "quellin-platform/testing/tree_policy_folders.h"
#include "quellin-service/enforcer/system_enforcer.h"
#include "quellin-service/engine/engine_test_fixture.h"

namespace quellin {
namespace {

using namespace std::chrono_literals;
using Lines = std::vector<std::string>;

// Counts and logs its calls in one list shared with the hook, answers
// verify as the test says, fails apply or clear on demand, and runs a probe
// inside every call.
class FakeEnforcer : public Enforcer {
 public:
  enum class Verify { Intact, Differs, Fails };

  FakeEnforcer(Lines& calls, std::function<void()> probe) : calls_(calls), probe_(std::move(probe)) {}

  Result<void, EnforceError> apply(const Policy& policy) override {
    calls_.push_back("apply");
    probe_();
    applied.push_back(policy);
    if (during_apply) during_apply();
    for (const auto& key : take_on_apply) owned.push_back(key);
    if (apply_error) return unexpected(*apply_error);
    return {};
  }
  Result<void, EnforceError> clear() override {
    calls_.push_back("clear");
    probe_();
    if (clear_error) return unexpected(*clear_error);
    owned.clear();
    return {};
  }
  Result<bool, EnforceError> verify(const Policy& policy) override {
    calls_.push_back("verify");
    probe_();
    verified.push_back(policy);
    if (answer == Verify::Fails) return unexpected(EnforceError::io(IoError::from_errno(EIO)));
    return answer == Verify::Intact;
  }
  std::vector<std::string> owned_policy_keys() const override { return owned; }

  Verify answer = Verify::Intact;
  std::optional<EnforceError> apply_error;
  std::optional<EnforceError> clear_error;
  Lines owned;
  // Taken by every apply, also a failing one, as the system enforcer does.
  Lines take_on_apply;
  std::function<void()> during_apply;
  std::vector<Policy> applied;
  std::vector<Policy> verified;

 private:
  Lines& calls_;
  std::function<void()> probe_;
};

class EngineTest : public testing::EngineStoreTest {
 protected:
  Engine make_engine() {
    auto fake = std::make_unique<FakeEnforcer>(calls_, [this] { expect_store_unlocked(); });
    fake_ = fake.get();
    return Engine(store_, std::move(fake),
                  [this] {
                    calls_.push_back("hook");
                    expect_store_unlocked();
                  },
                  clock());
  }

  // Takes the store lock from another thread, as a socket request would
  // while the enforcer works; it must not have to wait for the tick.
  void expect_store_unlocked() {
    auto probe = std::async(std::launch::async, [this] { (void)store_->lock()->get_state("probe"); });
    EXPECT_EQ(probe.wait_for(10s), std::future_status::ready) << "the tick holds the store lock";
  }

  // A running session of one list: one host and two browser patterns.
  void start_blocking() { start_session(add_list({".a.example", "b.example/path"})); }

  Lines calls_;
  FakeEnforcer* fake_ = nullptr;
  Engine engine_ = make_engine();
};

const std::string kApplyAudit = "enforce.apply 1 hosts / 2 url patterns";
const std::string kTamperAudit = "tamper.detected hosts section differs from applied state";

TEST_F(EngineTest, ActsOnlyWhenTheFingerprintOrTheLiveStateDiffers) {
  enum class Stored { Nothing, Current, Other };
  using Verify = FakeEnforcer::Verify;
  struct Case {
    const char* name;
    bool running;
    Stored stored;
    Verify answer;
    Lines calls;
    Lines audits;
  };
  const Case cases[] = {
      {"idle and nothing in place", false, Stored::Nothing, Verify::Intact, {"verify"}, {}},
      {"idle with leftovers in place", false, Stored::Nothing, Verify::Differs,
       {"verify", "clear", "hook"}, {kTamperAudit, "enforce.clear "}},
      {"idle after an apply", false, Stored::Other, Verify::Intact, {"verify", "clear", "hook"},
       {"enforce.clear "}},
      {"blocking and intact", true, Stored::Current, Verify::Intact, {"verify"}, {}},
      {"blocking and tampered with", true, Stored::Current, Verify::Differs,
       {"verify", "apply", "hook"}, {kTamperAudit, kApplyAudit}},
      {"blocking and unverifiable", true, Stored::Current, Verify::Fails,
       {"verify", "apply", "hook"}, {kTamperAudit, kApplyAudit}},
      {"blocking newly", true, Stored::Nothing, Verify::Intact, {"verify", "apply", "hook"},
       {kApplyAudit}},
      {"blocking something else", true, Stored::Other, Verify::Differs, {"verify", "apply", "hook"},
       {kApplyAudit}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    plant("DELETE FROM sessions; DELETE FROM applied_state; DELETE FROM audit_log");
    if (c.running) start_blocking();
    Policy policy = wanted();
    std::string current = fingerprint_text(policy_fingerprint(policy));
    if (c.stored == Stored::Current) set_state(kAppliedFingerprintKey, current);
    if (c.stored == Stored::Other) set_state(kAppliedFingerprintKey, "123");
    calls_.clear();
    engine_ = make_engine();
    fake_->answer = c.answer;

    EXPECT_EQ(engine_.tick(), c.running ? 1u : 0u);
    EXPECT_EQ(calls_, c.calls);
    EXPECT_EQ(fake_->verified, std::vector<Policy>{policy});
    EXPECT_EQ(audits(), c.audits);
    if (c.calls.size() == 1) {
      EXPECT_EQ(state(kAppliedAtKey), std::nullopt) << "an idle tick writes nothing";
    } else {
      EXPECT_EQ(state(kAppliedFingerprintKey), c.running ? std::optional(current) : std::nullopt);
    }
  }
}

TEST_F(EngineTest, AnApplyRecordsTheAppliedStateAndTheNextTickOnlyVerifies) {
  start_blocking();
  set_state(kLastApplyErrorKey, "io error: earlier");
  Policy policy = wanted();
  const Instant started = now_;
  fake_->take_on_apply = {"K1", "K2"};
  fake_->during_apply = [&] { now_ += 3s; };

  EXPECT_EQ(engine_.tick(), 1u);
  EXPECT_EQ(calls_, (Lines{"verify", "apply", "hook"}));
  EXPECT_EQ(fake_->applied, std::vector<Policy>{policy});
  EXPECT_EQ(state(kAppliedFingerprintKey), fingerprint_text(policy_fingerprint(policy)));
  EXPECT_EQ(state(kAppliedAtKey), format_store_time(started + 3s)) << "the time after applying";
  EXPECT_EQ(state(kOwnedPolicyKeysKey), R"(["K1","K2"])");
  EXPECT_EQ(state(kLastApplyErrorKey), std::nullopt);
  EXPECT_EQ(audits(), Lines{kApplyAudit});

  now_ += 5s;
  fake_->take_on_apply.clear();
  EXPECT_EQ(engine_.tick(), 1u);
  EXPECT_EQ(calls_, (Lines{"verify", "apply", "hook", "verify"}));
  EXPECT_EQ(audits(), Lines{kApplyAudit});
  EXPECT_EQ(state(kAppliedAtKey), format_store_time(started + 3s));
}

TEST_F(EngineTest, TheLastSessionExpiringClearsInTheSameTick) {
  start_blocking();
  ASSERT_EQ(engine_.tick(), 1u);
  fake_->owned = {"K1"};
  now_ += 25min;  // the session's end exactly

  EXPECT_EQ(engine_.tick(), 0u);
  EXPECT_EQ(calls_, (Lines{"verify", "apply", "hook", "verify", "clear", "hook"}));
  EXPECT_EQ(fake_->verified.back(), Policy{});
  EXPECT_EQ(audits(), (Lines{kApplyAudit, "session.expired 1", "enforce.clear "}));
  EXPECT_EQ(state(kAppliedFingerprintKey), std::nullopt);
  EXPECT_EQ(state(kAppliedAtKey), format_store_time(now_));
  EXPECT_EQ(state(kOwnedPolicyKeysKey), "[]");

  // Cleared and idle: only verification from now on.
  EXPECT_EQ(engine_.tick(), 0u);
  EXPECT_EQ(calls_.size(), 7u);
  EXPECT_EQ(calls_.back(), "verify");
}

TEST_F(EngineTest, AnOpenScheduleWindowBlocksInTheTickThatOpensIt) {
  Schedule schedule;
  schedule.name = "Mornings";
  schedule.days_of_week = {1};
  schedule.start_time = "07:30";
  schedule.end_time = "09:00";
  schedule.timezone = "UTC";
  schedule.blocklist_ids = {add_list({".a.example", "b.example/path"})};
  Schedule later = schedule;
  later.name = "Evenings";
  later.start_time = "18:00";
  later.end_time = "19:00";
  ASSERT_TRUE(store_->lock()->upsert_schedule(schedule));
  ASSERT_TRUE(store_->lock()->upsert_schedule(later));

  EXPECT_EQ(engine_.tick(), 1u);
  EXPECT_EQ(audits(), (Lines{"schedule.window_open Mornings", kApplyAudit}));
  Policy policy = wanted();
  EXPECT_EQ(policy.hosts, Lines{"a.example"});
  EXPECT_EQ(fake_->applied, std::vector<Policy>{policy});

  now_ += 5s;
  EXPECT_EQ(engine_.tick(), 1u);
  EXPECT_EQ(audits().size(), 2u) << "the window's session is opened once";
}

TEST_F(EngineTest, AFailureKeepsTheAppliedStateAndIsRecordedUntilARetrySucceeds) {
  const auto denied = EnforceError::hosts_not_accessible(IoError::from_errno(EACCES));
  const auto unreadable = EnforceError::io(IoError::from_errno(EIO));
  struct Case {
    const char* name;
    bool running;
    EnforceError error;
    Lines calls;
    size_t hosts;
  };
  const Case cases[] = {
      {"apply", true, denied, {"verify", "apply"}, 1},
      {"clear", false, unreadable, {"verify", "clear"}, 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    plant("DELETE FROM sessions; DELETE FROM applied_state; DELETE FROM audit_log");
    log_ = std::make_shared<log::CaptureSink>();
    log::ScopedSink scope(log_);
    if (c.running) start_blocking();
    set_state(kAppliedFingerprintKey, "123");
    set_state(kAppliedAtKey, "then");
    calls_.clear();
    engine_ = make_engine();
    // Our policy file was written before the failure, so the key is ours.
    fake_->owned = {"K1"};
    (c.running ? fake_->apply_error : fake_->clear_error) = c.error;

    EXPECT_EQ(engine_.tick(), c.hosts);
    EXPECT_EQ(calls_, c.calls) << "no hook after a failure";
    const std::string text = c.error.text();
    EXPECT_EQ(state(kLastApplyErrorKey), text);
    EXPECT_EQ(audits(), Lines{"enforce.error " + text});
    EXPECT_EQ(log_->lines(), Lines{"ERROR quellin_service::engine: enforcement failed error=" + text});
    EXPECT_EQ(state(kAppliedFingerprintKey), "123");
    EXPECT_EQ(state(kAppliedAtKey), "then");
    EXPECT_EQ(state(kOwnedPolicyKeysKey), R"(["K1"])") << "a restart must still know the key";

    // The next tick tries again; its success wipes the error.
    fake_->apply_error.reset();
    fake_->clear_error.reset();
    EXPECT_EQ(engine_.tick(), c.hosts);
    EXPECT_EQ(calls_.back(), "hook");
    EXPECT_EQ(state(kLastApplyErrorKey), std::nullopt);
    EXPECT_EQ(state(kAppliedAtKey), format_store_time(now_));
  }
}

TEST_F(EngineTest, AnUnreadableStoreLeavesTheBlockingInPlace) {
  start_blocking();
  ASSERT_EQ(engine_.tick(), 1u);
  const auto fingerprint = state(kAppliedFingerprintKey);
  // A value of the wrong type makes the running sessions unreadable.
  plant("UPDATE sessions SET strict = 'yes'");

  EXPECT_EQ(engine_.tick(), 0u);
  EXPECT_EQ(calls_, (Lines{"verify", "apply", "hook"})) << "nothing cleared";
  EXPECT_EQ(state(kAppliedFingerprintKey), fingerprint);
  ASSERT_EQ(log_->lines().size(), 1u);
  EXPECT_TRUE(log_->lines()[0].starts_with(
      " WARN quellin_service::engine: store read failed - enforcement left as it is error=database error: "));

  plant("UPDATE sessions SET strict = 0");
  EXPECT_EQ(engine_.tick(), 1u);
  EXPECT_EQ(calls_.back(), "verify");
}

TEST_F(EngineTest, RequestsAreServedWhileTheEnforcerWorks) {
  // A request starts a session while the tick verifies: the tick goes on
  // with what it read, and the next tick applies the session.
  std::string list = add_list({".a.example", "b.example/path"});
  int enforcer_calls = 0;
  auto start_during_first_verify = [&] {
    if (++enforcer_calls > 1) return;
    auto request = std::async(std::launch::async, [&] { start_session(list); });
    EXPECT_EQ(request.wait_for(10s), std::future_status::ready);
  };
  engine_ = Engine(store_,
                   std::make_unique<FakeEnforcer>(calls_, start_during_first_verify),
                   [this] { calls_.push_back("hook"); }, clock());

  EXPECT_EQ(engine_.tick(), 0u);
  EXPECT_EQ(calls_, Lines{"verify"});
  EXPECT_EQ(engine_.tick(), 1u);
  EXPECT_EQ(calls_, (Lines{"verify", "verify", "apply", "hook"}));
}

class EngineWithSystemEnforcerTest : public testing::EngineStoreTest {
 protected:
  std::string read(const std::filesystem::path& path) {
    auto content = files_->read_file(path);
    return content ? *content : "<missing>";
  }
  void write_hosts(const std::string& content) { std::ofstream(hosts_, std::ios::binary) << content; }

  std::filesystem::path hosts_ = folder_ / "hosts";
  std::shared_ptr<LinuxFileSystem> files_ = std::make_shared<LinuxFileSystem>();
  std::shared_ptr<testing::TreePolicyFolders> folders_ =
      std::make_shared<testing::TreePolicyFolders>(folder_ / "browsers");
  int refreshes_ = 0;
  Engine engine_{store_,
                 std::make_unique<SystemEnforcer>(
                     SystemEnforcerPlaces{hosts_, folder_ / "data", files_, folders_}, Lines{}),
                 [this] { ++refreshes_; }, clock()};
};

TEST_F(EngineWithSystemEnforcerTest, EnforcesRestoresAndClearsTheHostsSectionAndPolicyFiles) {
  const std::string user_lines = "127.0.0.1 localhost\n::1 localhost\n";
  const std::string section =
      "# >>> ORVANE-QUELLIN START (do not edit) >>>\n0.0.0.0 a.example\n:: a.example\n"
      "# <<< ORVANE-QUELLIN END <<<\n";
  const std::string policy_file =
      R"({"DnsOverHttpsMode":"off","URLBlocklist":[".a.example","b.example/path"]})" "\n";
  const std::string all_keys =
      R"(["SOFTWARE\\Policies\\Google\\Chrome","SOFTWARE\\Policies\\Microsoft\\Edge",)"
      R"("SOFTWARE\\Policies\\BraveSoftware\\Brave"])";
  write_hosts(user_lines);
  start_session(add_list({".a.example", "b.example/path"}));

  // Apply: the section and every browser's file of ours.
  EXPECT_EQ(engine_.tick(), 1u);
  EXPECT_EQ(read(hosts_), user_lines + section);
  for (Browser browser : {Browser::Chrome, Browser::Chromium, Browser::Edge, Browser::Brave}) {
    EXPECT_EQ(read(folders_->managed_folder(browser) / "orvanequellin.json"), policy_file);
  }
  EXPECT_EQ(state(kOwnedPolicyKeysKey), all_keys);
  EXPECT_EQ(refreshes_, 1);

  // Nothing changed: nothing written.
  now_ += 5s;
  EXPECT_EQ(engine_.tick(), 1u);
  EXPECT_EQ(audits(), Lines{kApplyAudit});
  EXPECT_EQ(refreshes_, 1);

  // The section removed by hand comes back, under the same fingerprint.
  const auto fingerprint = state(kAppliedFingerprintKey);
  write_hosts(user_lines + "10.0.0.1 added.by.hand\n");
  now_ += 5s;
  EXPECT_EQ(engine_.tick(), 1u);
  EXPECT_EQ(read(hosts_), user_lines + "10.0.0.1 added.by.hand\n" + section);
  EXPECT_EQ(audits(), (Lines{kApplyAudit, kTamperAudit, kApplyAudit}));
  EXPECT_EQ(state(kAppliedFingerprintKey), fingerprint);
  EXPECT_EQ(refreshes_, 2);

  // The session ends: the user's lines alone, no file of ours, nothing owned.
  now_ += 25min;
  EXPECT_EQ(engine_.tick(), 0u);
  EXPECT_EQ(read(hosts_), user_lines + "10.0.0.1 added.by.hand\n");
  EXPECT_EQ(read(folders_->managed_folder(Browser::Edge) / "orvanequellin.json"), "<missing>");
  EXPECT_EQ(state(kOwnedPolicyKeysKey), "[]");
  EXPECT_EQ(audits().back(), "enforce.clear ");
  EXPECT_EQ(refreshes_, 3);
}

// An edit through a shared writable mapping that moves no file time: a
// first write that changes no byte makes the page dirty (and moves the
// file's times, as any first write does); the edit itself, made later,
// lands on that dirty page and moves no time.
class DirtyPageEdit {
 public:
  DirtyPageEdit(const std::filesystem::path& file, std::string_view from) {
    const int fd = ::open(file.c_str(), O_RDWR);
    struct stat info {};
    if (fd < 0 || ::fstat(fd, &info) != 0) std::abort();
    size_ = static_cast<std::size_t>(info.st_size);
    void* mapped = ::mmap(nullptr, size_, PROT_READ | PROT_WRITE, MAP_SHARED, fd, 0);
    ::close(fd);
    if (mapped == MAP_FAILED) std::abort();
    bytes_ = static_cast<char*>(mapped);
    at_ = std::string_view(bytes_, size_).find(from);
    if (at_ == std::string_view::npos) std::abort();
    volatile char* first = bytes_ + at_;
    *first = *first;
  }
  ~DirtyPageEdit() { ::munmap(bytes_, size_); }

  void write(std::string_view to) { std::memcpy(bytes_ + at_, to.data(), to.size()); }

 private:
  char* bytes_ = nullptr;
  std::size_t size_ = 0;
  std::size_t at_ = 0;
};

TEST_F(EngineWithSystemEnforcerTest, AnEditThatMovesNoFileTimeIsRepairedAtTheNextTick) {
  write_hosts("127.0.0.1 localhost\n");
  start_session(add_list({".a.example", "b.example/path"}));
  ASSERT_EQ(engine_.tick(), 1u);
  const std::filesystem::path edge = folders_->managed_folder(Browser::Edge) / "orvanequellin.json";
  const std::string hosts_text = read(hosts_);
  const std::string edge_text = read(edge);

  struct Case {
    std::filesystem::path file;
    std::string_view from, to;
  };
  const Case cases[] = {
      {hosts_, "0.0.0.0 a.example", "0.0.0.0 z.example"},
      // Three entries instead of two.
      {edge, "b.example/path\"", "b.example\",\"th\""},
  };
  for (const auto& c : cases) {
    DirtyPageEdit edit(c.file, c.from);
    // Long enough for the times of that first write to look settled to a
    // check that trusts them; a tick then finds everything in place.
    std::this_thread::sleep_for(2100ms);
    now_ += 5s;
    engine_.tick();
    const std::size_t audited = audits().size();
    edit.write(c.to);
    ASSERT_NE(read(c.file), c.file == hosts_ ? hosts_text : edge_text);
    now_ += 5s;
    EXPECT_EQ(engine_.tick(), 1u);
    EXPECT_EQ(read(hosts_), hosts_text) << c.file;
    EXPECT_EQ(read(edge), edge_text) << c.file;
    const Lines all = audits();
    EXPECT_EQ(Lines(all.begin() + static_cast<std::ptrdiff_t>(audited), all.end()), (Lines{kTamperAudit, kApplyAudit}))
        << c.file;
  }
}

}  // namespace
}  // namespace quellin
