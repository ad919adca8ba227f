/*
 * Drives session start, stop and history through the dispatcher and then reads the store and the
 * audit log back, so that both the reply and what it left behind are checked. ok() and fails()
 * send a typed request and hand back the reply or the error body. Time is the fixture's now_,
 * moved by hand, which lets a test stand exactly on a session's end.
 */
#include <gtest/gtest.h>

#include "quellin-core/records_json.h"
#include "quellin-service/pipe/dispatch_test_fixture.h"

namespace quellin::pipe {
namespace {

using std::chrono::minutes;
using std::chrono::nanoseconds;
using testing::text;

class SessionMethodsTest : public testing::DispatchTest {};

TEST_F(SessionMethodsTest, StartChecksMinutesFirstThenTheLists) {
  struct Case {
    SessionStart request;
    std::string message;
  };
  // The first case breaks both rules and still gets the minutes message, which pins the order of
  // the two checks.
  const Case cases[] = {
      {{0, {}, false}, "minutes must be > 0"},
      {{0, {"L"}, true}, "minutes must be > 0"},
      {{25, {}, false}, "pick at least one blocklist"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(fails(c.request), error_body(kInvalidArgument, c.message));
  }
  // A refused start returns before its transaction is opened, so neither a row nor an audit line
  // may be left.
  EXPECT_TRUE(locked()->session_history(10)->empty());
  EXPECT_TRUE(audit().empty());
}

TEST_F(SessionMethodsTest, StartStoresAtMostADayButAuditsTheMinutesAsked) {
  // 2000 minutes is more than a day: the stored session is cut to 1440, while the audit line keeps
  // the 2000 asked for. The unknown list id is stored as given, since start only asks that the ids
  // are not empty.
  const json::Value reply = ok(SessionStart{2000, {"no-such-list", "L"}, false});
  const auto stored = locked()->session_history(1).value();
  ASSERT_EQ(stored.size(), 1u);
  EXPECT_EQ(stored[0].ends_at - stored[0].started_at, minutes(1440));
  EXPECT_EQ(stored[0].blocklist_ids, (std::vector<std::string>{"no-such-list", "L"}));
  EXPECT_EQ(text(reply), R"({"session":)" + text(to_json(stored[0])) + "}");

  ok(SessionStart{25, {"L"}, true});
  EXPECT_EQ(audit(), (std::vector<std::string>{"session.start 2000 min, strict=false",
                                               "session.start 25 min, strict=true"}));
}

TEST_F(SessionMethodsTest, AStrictSessionStopsOnlyOnceItsTimeIsUp) {
  const Session strict = new_session(25, {"L"}, true);
  // Stop is refused while now < ends_at, so one nanosecond short is still locked and ends_at
  // itself is free.
  now_ = strict.ends_at - nanoseconds(1);
  EXPECT_EQ(fails(SessionStop{strict.id}), error_body(kStrictLocked, "strict session cannot be stopped early"));
  EXPECT_EQ(audit(), std::vector<std::string>{"session.stop_denied " + strict.id});
  EXPECT_FALSE(locked()->get_session(strict.id)->ended_at);

  now_ = strict.ends_at;
  EXPECT_EQ(text(ok(SessionStop{strict.id})), "{}");
  const Session stopped = locked()->get_session(strict.id).value();
  EXPECT_EQ(stopped.end_reason, EndReason::Stopped);
  EXPECT_EQ(audit().back(), "session.stop " + strict.id);
}

TEST_F(SessionMethodsTest, StopLooksAtStrictAndEndOnly) {
  // Ended some other way, but its time is not up: still refused.
  const Session strict = new_session(25, {"L"}, true);
  ASSERT_TRUE(locked()->end_session(strict.id, EndReason::Crashed));
  EXPECT_EQ(fails(SessionStop{strict.id}).code, kStrictLocked);

  // Unknown, or not strict and already ended: not found, and no audit.
  const Session normal = new_session(25, {"L"}, false);
  ASSERT_TRUE(locked()->end_session(normal.id, EndReason::Completed));
  // Counted after the setup, so that only lines written by the two failing stops would show.
  const std::size_t audited = audit().size();
  EXPECT_EQ(fails(SessionStop{"unknown"}), error_body(kNotFound, "not found"));
  EXPECT_EQ(fails(SessionStop{normal.id}), error_body(kNotFound, "not found"));
  EXPECT_EQ(audit().size(), audited);
}

TEST_F(SessionMethodsTest, HistoryIsNewestFirstWithinItsLimits) {
  // 600 sessions a minute apart, the newest starting at 09:59.
  plant(
      "WITH RECURSIVE n(i) AS (SELECT 0 UNION ALL SELECT i + 1 FROM n WHERE i < 599) "
      "INSERT INTO sessions (id, source, started_at, ends_at, strict, blocklist_ids) "
      "SELECT printf('S%03d', i), 'quick', strftime('%Y-%m-%dT%H:%M:%S+00:00', '2025-03-03 00:00:00', "
      "printf('+%d minutes', i)), '2025-03-04T00:00:00+00:00', 0, '[]' FROM n");
  struct Case {
    std::optional<std::uint32_t> limit;
    std::size_t count;
  };
  // No limit means 50, and 1000 is cut to 500, which the 600 rows are enough to show. 0 is taken
  // as asked and gives an empty list, not the default.
  const Case cases[] = {{std::nullopt, 50}, {1000, 500}, {500, 500}, {0, 0}, {3, 3}};
  for (const Case& c : cases) {
    const json::Value reply = ok(HistoryList{c.limit});
    const auto& sessions = reply.find("sessions")->as_array();
    // 9999 only stands for "no limit" in the failure message.
    EXPECT_EQ(sessions.size(), c.count) << c.limit.value_or(9999);
    if (!sessions.empty()) {
      EXPECT_EQ(sessions[0].find("id")->as_string(), "S599");
    }
  }
}

}  // namespace
}  // namespace quellin::pipe
