#include "quellin-service/engine/build_engine.h"

#include <stdlib.h>

#include <chrono>
#include <fstream>
#include <iterator>
#include <mutex>
#include <optional>
#include <string>

#include <gtest/gtest.h>

#include "quellin-service/engine/engine_test_fixture.h"

namespace quellin {
namespace {

using namespace std::chrono_literals;
using Lines = std::vector<std::string>;

TEST(StoredOwnedPolicyKeysTest, AnythingButAnArrayOfStringsIsNoKey) {
  struct Case {
    const char* stored;  // nullptr: no row
    Lines keys;
  };
  const Case cases[] = {
      {nullptr, {}},
      {"", {}},
      {"not json", {}},
      {R"({"a":"b"})", {}},
      {R"(["a",1])", {}},
      {R"(["a"] ["b"])", {}},
      {"[]", {}},
      {R"( ["SOFTWARE\\Policies\\Google\\Chrome","b"] )", {"SOFTWARE\\Policies\\Google\\Chrome", "b"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.stored ? c.stored : "<no row>");
    testing::TempFolder folder;
    auto store = Store::open_in(folder.path());
    ASSERT_TRUE(store);
    if (c.stored) {
      ASSERT_TRUE(store->set_state(kOwnedPolicyKeysKey, c.stored));
    }
    EXPECT_EQ(stored_owned_policy_keys(*store), c.keys);
  }
}

// Records the programs the live refresh runs.
class CountingRunner : public ProcessRunner {
 public:
  Result<ExitStatus, IoError> run(const std::filesystem::path& program, const std::vector<std::string>&,
                                  const RunOptions&) override {
    std::lock_guard lock(mutex_);
    programs_.push_back(program.string());
    return ExitStatus{};
  }
  Lines programs() {
    std::lock_guard lock(mutex_);
    return programs_;
  }

 private:
  std::mutex mutex_;
  Lines programs_;
};

// Sets an environment variable for one test and puts the old value back.
class ScopedEnv {
 public:
  ScopedEnv(const char* name, const char* value) : name_(name) {
    if (const char* old = ::getenv(name)) old_ = old;
    if (value) {
      ::setenv(name, value, 1);
    } else {
      ::unsetenv(name);
    }
  }
  ~ScopedEnv() {
    if (old_) {
      ::setenv(name_, old_->c_str(), 1);
    } else {
      ::unsetenv(name_);
    }
  }
  ScopedEnv(const ScopedEnv&) = delete;
  ScopedEnv& operator=(const ScopedEnv&) = delete;

 private:
  const char* name_;
  std::optional<std::string> old_;
};

class BuildEngineTest : public testing::EngineStoreTest {
 protected:
  void SetUp() override { start_session(add_list({".a.example", "b.example/path"})); }

  std::shared_ptr<CountingRunner> runner_ = std::make_shared<CountingRunner>();
  std::shared_ptr<LiveRefresh> live_refresh_ = std::make_shared<LiveRefresh>(runner_);
};

TEST_F(BuildEngineTest, WithoutElevationItWarnsAndOnlyPretends) {
  // As after a restart during a session: the fingerprint was stored by the
  // run before, but a dry run has nothing in place.
  set_state(kAppliedFingerprintKey, fingerprint_text(policy_fingerprint(wanted())));
  Engine engine = build_engine(store_, false, live_refresh_, clock());
  EXPECT_EQ(log_->lines(),
            Lines{" WARN quellin_service: not elevated - running with dry-run enforcer (no real blocking)"});

  EXPECT_EQ(engine.tick(), 1u);
  EXPECT_EQ(audits(), (Lines{"tamper.detected hosts section differs from applied state",
                             "enforce.apply 1 hosts / 2 url patterns"}));
  EXPECT_EQ(state(kOwnedPolicyKeysKey), "[]");
  ASSERT_TRUE(live_refresh_->wait(10s));
  EXPECT_EQ(runner_->programs(), Lines{}) << "nothing to refresh";

  EXPECT_EQ(engine.tick(), 1u);
  EXPECT_EQ(audits().size(), 2u);
}

TEST_F(BuildEngineTest, WithElevationItEnforcesOnTheMachinesFilesAndRefreshes) {
  // The machine's files, moved under the test's folder.
  ScopedEnv root("ORVANE_QUELLIN_ROOT", folder_.path().c_str());
  ScopedEnv program_data("ProgramData", nullptr);
  std::filesystem::create_directories(folder_ / "etc");
  std::ofstream(folder_ / "etc" / "hosts") << "127.0.0.1 localhost\n";
  set_state(kOwnedPolicyKeysKey, "not a list");

  Engine engine = build_engine(store_, true, live_refresh_, clock());
  EXPECT_EQ(engine.tick(), 1u);
  ASSERT_TRUE(live_refresh_->wait(10s));

  EXPECT_EQ(audits(), Lines{"enforce.apply 1 hosts / 2 url patterns"});
  std::ifstream hosts(folder_ / "etc" / "hosts");
  std::string content((std::istreambuf_iterator<char>(hosts)), std::istreambuf_iterator<char>());
  EXPECT_NE(content.find("\n0.0.0.0 a.example\n"), std::string::npos) << content;
  EXPECT_TRUE(std::filesystem::exists(folder_ / "var/lib/orvanequellin/hosts.backup"));
  EXPECT_TRUE(std::filesystem::exists(folder_ / "etc/opt/chrome/policies/managed/orvanequellin.json"));
  // The resolver tools are system paths too: a trial never flushes the machine's cache.
  EXPECT_EQ(runner_->programs(), Lines{(folder_ / "usr/bin/resolvectl").string()});
}

}  // namespace
}  // namespace quellin
