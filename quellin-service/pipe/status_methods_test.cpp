/*
 * Checks the status and diagnostics replies against a store that the tests fill through locked(),
 * or through plant() for raw SQL. Many replies are compared as JSON text, so that nulls, key order
 * and the form of times count too. Two clocks are moved by hand: now_ decides which sessions and
 * windows count, steady_ how long ago the extension asked. One test runs a chain of changes to
 * show that what the context keeps between requests never makes a reply stale.
 */
#include <functional>
#include <string>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

#include "quellin-core/policy.h"
#include "quellin-core/records_json.h"
#include "quellin-service/pipe/dispatch_test_fixture.h"
#include "quellin-service/version.h"

namespace quellin::pipe {
namespace {

using namespace std::chrono_literals;
using std::chrono::milliseconds;
using testing::at;
using testing::text;

class StatusMethodsTest : public testing::DispatchTest {};

// The whole text is compared, so a key that is left out instead of sent as null fails here.
TEST_F(StatusMethodsTest, NothingGoingOnIsFreeWithEveryKeyPresent) {
  EXPECT_EQ(text(ok(StatusGet{})),
            R"({"applied_at":null,"applied_hosts":0,"ends_at":null,"extension_connected":false,)"
            R"("next_scheduled":null,"sessions":[],"state":"free","strict":false})");
}

TEST_F(StatusMethodsTest, ShowsTheActiveSessionsAndWhatTheyBlockNow) {
  const std::string list = new_list();
  ASSERT_TRUE(locked()->add_item(list, "example.com", std::nullopt));
  ASSERT_TRUE(locked()->add_item(list, "news.example/sport", std::nullopt));
  // The 120 ms are there to show that the fraction of a second survives: 08:00:00.120 plus 50
  // minutes must come back as 08:50:00.120Z.
  now_ = at("2025-03-03T08:00:00.120Z");
  const Session normal = new_session(50, {list}, false);
  const Session strict = new_session(25, {"empty"}, true);
  // The longest of the three and strict, but ended at once. If it still counted, ends_at would be
  // 09:30:00.120Z and a third session would be listed.
  const Session ended = new_session(90, {list}, true);
  ASSERT_TRUE(locked()->end_session(ended.id, EndReason::Stopped));

  const json::Value status = ok(StatusGet{});
  EXPECT_EQ(status.find("state")->as_string(), "quellining");
  EXPECT_EQ(text(*status.find("sessions")), "[" + text(to_json(normal)) + "," + text(to_json(strict)) + "]");
  EXPECT_EQ(status.find("ends_at")->as_string(), "2025-03-03T08:50:00.120Z");
  EXPECT_TRUE(status.find("strict")->as_bool());
  const std::vector<Session> active{normal, strict};
  // The expected number of hosts is compiled here from the same sessions and lists, so the test
  // does not depend on how many hosts one item expands to. The check for a non-empty policy keeps
  // 0 == 0 from passing.
  const Policy policy = compile_policy(active, locked()->list_blocklists().value(), now_);
  ASSERT_FALSE(policy.hosts.empty());
  EXPECT_EQ(status.find("applied_hosts")->as_unsigned(), policy.hosts.size());

  // At the normal session's end nothing is active any more.
  now_ = normal.ends_at;
  // The strict session ran 25 minutes and is over by then as well. A session no longer counts at
  // the very instant of its end.
  EXPECT_EQ(ok(StatusGet{}).find("state")->as_string(), "free");
}

TEST_F(StatusMethodsTest, AppliedAtIsReadInAnyOffsetOrLeftNull) {
  struct Case {
    std::string stored;
    std::string shown;
  };
  // 09:00:00.5 at +01:00 is 08:00:00.500 in UTC, with the fraction shown in three digits. A space
  // in place of the T is read too. Text that is no time gives null and does not fail the request.
  const Case cases[] = {
      {"2025-03-03T09:00:00.5+01:00", R"("2025-03-03T08:00:00.500Z")"},
      {"2025-03-03 08:00:00+00:00", R"("2025-03-03T08:00:00Z")"},
      {"yesterday", "null"},
  };
  for (const Case& c : cases) {
    ASSERT_TRUE(locked()->set_state("applied_at", c.stored));
    EXPECT_EQ(text(*ok(StatusGet{}).find("applied_at")), c.shown) << c.stored;
  }
}

TEST_F(StatusMethodsTest, NamesTheEarliestNextWindowAndOnATieTheScheduleListedFirst) {
  // Adds a schedule for all seven days that runs until 23:00, so that only the switch, the start
  // and the zone differ between the cases.
  auto add = [this](std::string name, bool enabled, std::string start, std::string zone) {
    ASSERT_TRUE(locked()->upsert_schedule(
        {"", std::move(name), enabled, {1, 2, 3, 4, 5, 6, 7}, std::move(start), "23:00", std::move(zone), false, {"L"}}));
  };
  // now_ is Monday 08:00 UTC.
  add("Disabled", false, "08:30", "UTC");
  EXPECT_TRUE(ok(StatusGet{}).find("next_scheduled")->is_null()) << "only a disabled schedule";

  // 10:00 in Berlin and 09:00 in UTC are the same instant; "09:00" is listed first.
  add("Alpha", true, "10:00", "Europe/Berlin");
  add("Zeta", true, "09:00", "UTC");
  add("Later", true, "09:30", "UTC");
  // A later candidate replaces the pick only when it starts strictly earlier, so Zeta, met first,
  // keeps its place against Alpha. Ordered by name alone, Alpha would have won.
  EXPECT_EQ(text(*ok(StatusGet{}).find("next_scheduled")), R"({"at":"2025-03-03T09:00:00Z","name":"Zeta"})");
}

TEST_F(StatusMethodsTest, WhatIsKeptBetweenRequestsNeverShowsAnOlderStore) {
  // A context of its own keeps nothing yet: it reads the store afresh.
  auto fresh_reply = [this] {
    // Store and clocks are shared with context_, so a difference between the two replies points to
    // something context_ kept.
    PipeContext fresh;
    fresh.store = context_->store;
    fresh.wall_clock = [this] { return now_; };
    fresh.steady_clock = [this] { return steady_; };
    return write_response(1, dispatch(fresh, StatusGet{})).text();
  };
  const std::string list = new_list();
  auto schedule = [](std::string name, std::string start) {
    return Schedule{"", std::move(name), true, {1, 2, 3, 4, 5, 6, 7}, std::move(start), "23:00", "UTC", false, {"L"}};
  };
  // Set by the change that adds the schedule and used by later ones to move and delete it, so the
  // changes must run in the order listed.
  std::string first;

  // now_ is Monday 08:00 UTC.
  const std::vector<std::pair<std::string, std::function<void()>>> changes = {
      {"nothing", [] {}},
      {"a schedule added", [&] { first = locked()->upsert_schedule(schedule("First", "09:00")).value().id; }},
      {"an earlier schedule added", [&] { ASSERT_TRUE(locked()->upsert_schedule(schedule("Early", "08:30"))); }},
      {"the applied time written", [&] { ASSERT_TRUE(locked()->set_state("applied_at", "2025-03-03T07:59:00Z")); }},
      {"the applied time written by another connection",
       [&] { plant("UPDATE applied_state SET value = '2025-03-03T07:59:30Z' WHERE key = 'applied_at'"); }},
      {"a schedule moved by another connection",
       [&] { plant("UPDATE schedules SET start_time = '08:10' WHERE id = ?1", {first}); }},
      {"the first window's start passing", [&] { now_ += 15min; }},
      {"a schedule deleted", [&] { ASSERT_TRUE(locked()->delete_schedule(first)); }},
      {"a session started", [&] { new_session(30, {list}, true); }},
      {"an item added", [&] { ASSERT_TRUE(locked()->add_item(list, "example.com", std::nullopt)); }},
      {"the session's end passing", [&] { now_ += 31min; }},
  };
  // The steps build on each other. Once First is moved to 08:10 and now_ goes to 08:15, the next
  // window has to be Early at 08:30 although no row was written: the schedules may be kept, but
  // the next start must be worked out anew. The 30-minute session then ends at 08:45, and 31
  // minutes on it is 08:46.
  for (const auto& [after, change] : changes) {
    change();
    // Asked twice: once read, once kept.
    for (int ask = 0; ask < 2; ++ask) {
      EXPECT_EQ(write_response(1, call(StatusGet{})), fresh_reply()) << after << ", ask " << ask;
    }
  }
}

TEST_F(StatusMethodsTest, TheExtensionIsConnectedForFifteenSecondsAfterItLastAsked) {
  EXPECT_FALSE(ok(StatusGet{}).find("extension_connected")->as_bool());
  ok(EnforcementGet{});
  // Still connected at 14.9 seconds and no longer at exactly 15. The status request in between
  // does not renew the time; only the enforcement request before it counted as a sign of the
  // extension.
  steady_ += milliseconds(14'900);
  EXPECT_TRUE(ok(StatusGet{}).find("extension_connected")->as_bool());
  steady_ += milliseconds(100);
  EXPECT_FALSE(ok(StatusGet{}).find("extension_connected")->as_bool());
}

TEST_F(StatusMethodsTest, DiagnosticsFallBackToNullsAndShowTheNewestAuditLines) {
  for (int i = 0; i < 25; ++i) locked()->audit("test.event", std::to_string(i));
  const json::Value fresh = ok(DiagnosticsGet{});
  EXPECT_EQ(fresh.find("version")->as_string(), kServiceVersion);
  EXPECT_FALSE(fresh.find("elevated")->as_bool());
  EXPECT_EQ(fresh.find("db_path")->as_string(), (folder_ / "quellin.db").string());
  EXPECT_TRUE(fresh.find("applied_fingerprint")->is_null());
  EXPECT_TRUE(fresh.find("last_apply_error")->is_null());
  const auto& tail = fresh.find("audit_tail")->as_array();
  // Of the 25 events the newest 20 are shown, newest first: 24 down to 5.
  ASSERT_EQ(tail.size(), 20u);
  EXPECT_EQ(tail.front().as_string(), "2025-03-03T08:00:00+00:00 test.event 24");
  EXPECT_EQ(tail.back().as_string(), "2025-03-03T08:00:00+00:00 test.event 5");

  context_->elevated = true;
  ASSERT_TRUE(locked()->set_state("applied_fingerprint", "1234"));
  ASSERT_TRUE(locked()->set_state("last_apply_error", "hosts file is read-only"));
  // With the table gone the audit tail cannot be read. The reply must then carry an empty tail and
  // all its other values, so that diagnostics still answer when part of the store is broken.
  plant("DROP TABLE audit_log");
  EXPECT_EQ(text(ok(DiagnosticsGet{})),
            R"({"applied_fingerprint":"1234","audit_tail":[],"db_path":)" + text(fresh.find("db_path")->as_string()) +
                R"(,"elevated":true,"last_apply_error":"hosts file is read-only","version":")" +
                std::string(kServiceVersion) + R"("})");
}

}  // namespace
}  // namespace quellin::pipe
