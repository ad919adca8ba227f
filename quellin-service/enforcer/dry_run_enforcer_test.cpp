/*
 * Takes one enforcer through its states in order: fresh, applied, cleared. Each state is checked
 * with verify, and the log lines are compared at the end, so the steps depend on those before
 * them.
 */
#include "quellin-service/enforcer/dry_run_enforcer.h"

#include <gtest/gtest.h>

#include "quellin-service/log/capture_sink.h"
#include "quellin-service/log/logger.h"

namespace quellin {
namespace {

const Policy kEmpty{};
const Policy kP{{"a.com", "b.com", "c.com"}, {"a.com", "x.com/path"}};

// A failed call is reported here as its own test failure, so it can't pass for a plain "no" under
// EXPECT_FALSE.
bool verified(DryRunEnforcer& enforcer, const Policy& policy) {
  auto answer = enforcer.verify(policy);
  EXPECT_TRUE(answer);
  return answer && *answer;
}

TEST(DryRunEnforcerTest, VerifiesWhatItLastAppliedAndNothingElse) {
  auto capture = std::make_shared<log::CaptureSink>();
  log::ScopedSink scope(capture);
  DryRunEnforcer enforcer;
  EXPECT_TRUE(verified(enforcer, kEmpty));
  EXPECT_FALSE(verified(enforcer, kP));

  ASSERT_TRUE(enforcer.apply(kP));
  EXPECT_TRUE(verified(enforcer, kP));
  // After kEmpty, each entry changes just one of kP's two lists, so a comparison that skipped
  // either list or ignored host order would fail.
  const Policy others[] = {
      kEmpty,
      {{"a.com", "b.com"}, kP.url_patterns},                 // shorter
      {{"a.com", "c.com", "b.com"}, kP.url_patterns},        // order
      {{"a.com", "b.com", "d.com"}, kP.url_patterns},        // text
      {kP.hosts, {"a.com"}},                                 // patterns
  };
  for (const auto& other : others) EXPECT_FALSE(verified(enforcer, other));

  ASSERT_TRUE(enforcer.clear());
  EXPECT_TRUE(verified(enforcer, kEmpty));
  EXPECT_FALSE(verified(enforcer, kP));
  EXPECT_TRUE(enforcer.owned_policy_keys().empty());

  // The whole list must match, which also shows that verify logs nothing.
  EXPECT_EQ(capture->lines(), (std::vector<std::string>{
                                  " INFO quellin_service::enforcer: dry-run apply hosts=3 urls=2",
                                  " INFO quellin_service::enforcer: dry-run clear",
                              }));
}

}  // namespace
}  // namespace quellin
