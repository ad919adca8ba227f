/*
 * Checks how the store creates, reads, ends and lists sessions, quick ones and those a schedule
 * opens. Each test sets the fixture's now_, which the store uses as its clock, calls store_, then
 * compares the returned values, the stored column texts and the outbox, where a changed session
 * shows up as "sessions/" plus its id. Several tests empty the outbox after their setup, so that
 * what they find later comes from the call under test. The last two write odd values straight into
 * the table to pin how reading copes with them.
 */
#include <gtest/gtest.h>

#include "quellin-service/store/store_test_fixture.h"

namespace quellin {
namespace {

using testing::at;

class SessionsTest : public testing::StoreTest {
 protected:
  // Uses EXPECT rather than ASSERT because gtest's ASSERT macros return void and can't be used in
  // a function that returns a value. A failed read gives an empty list, which would match a case
  // expecting no sessions, so the EXPECT is what makes it show.
  std::vector<std::string> ids(const StoreResult<std::vector<Session>>& sessions) {
    EXPECT_TRUE(sessions) << sessions.error().text();
    std::vector<std::string> out;
    if (sessions) {
      for (const Session& s : *sessions) out.push_back(s.id);
    }
    return out;
  }

  Schedule work_{"SCHED1", "Work", true, {1, 2, 3, 4, 5}, "09:00", "17:00", "UTC", true, {"L1", "L2"}};
  // 2025-03-03 is a Monday, and these are work_'s hours in UTC. A session takes its start and end
  // from the window passed in, and its blocklists and schedule id from the schedule.
  Window monday_{at("2025-03-03T09:00:00Z"), at("2025-03-03T17:00:00Z")};
};

TEST_F(SessionsTest, AQuickSessionLastsTheMinutesAskedForAtMostADay) {
  now_ = at("2025-03-03T08:00:00.120Z");
  auto short_one = store_.insert_quick_session(25, {"L2", "L1", "L2"}, false);
  ASSERT_TRUE(short_one) << short_one.error().text();
  // The id is copied from the result because the store makes it. The blocklists keep their order
  // and the repeated L2: nothing is sorted or merged.
  Session expected{short_one->id, SessionSource::Quick, now_, at("2025-03-03T08:25:00.120Z"), std::nullopt,
                   std::nullopt, false, {"L2", "L1", "L2"}, std::nullopt};
  EXPECT_EQ(*short_one, expected);
  EXPECT_EQ(store_.get_session(short_one->id).value(), expected);
  EXPECT_EQ(texts("SELECT started_at || ' ' || ends_at || ' ' || blocklist_ids || ' ' || strict FROM sessions"),
            std::vector<std::string>{
                "2025-03-03T08:00:00.120+00:00 2025-03-03T08:25:00.120+00:00 [\"L2\",\"L1\",\"L2\"] 0"});

  // 2000 minutes is 33 h 20 min, so the end is cut to 1440 minutes after the start: the same time
  // of day on 4 March.
  auto long_one = store_.insert_quick_session(2000, {"L1"}, true);
  ASSERT_TRUE(long_one);
  EXPECT_EQ(long_one->ends_at, at("2025-03-04T08:00:00.120Z"));
  EXPECT_TRUE(long_one->strict);
  EXPECT_EQ(outbox(), (std::vector<std::string>{"sessions/" + short_one->id, "sessions/" + long_one->id}));
}

TEST_F(SessionsTest, RunningIsDecidedByComparingTimeTexts) {
  // Ends with a 3-digit fraction, and on a whole second with none: both
  // must order correctly against 9-digit texts of the same second.
  now_ = at("2025-03-03T08:00:00.120Z");
  auto fraction = store_.insert_quick_session(25, {"L"}, false).value();
  now_ = at("2025-03-03T08:05:00Z");
  auto whole = store_.insert_quick_session(25, {"L"}, false).value();

  struct Case {
    const char* at;
    std::vector<std::string> running;
  };
  // Each end is tried just before, at and just after it. The end itself is exclusive: fraction,
  // ending at 08:25:00.120, is gone at exactly that time. Text order works because '+' sorts
  // before both '.' and the digits, so "08:30:00+00:00" comes before "08:30:00.000000001+00:00".
  const Case cases[] = {
      {"2025-03-03T08:25:00.119999999Z", {fraction.id, whole.id}},
      {"2025-03-03T08:25:00.120Z", {whole.id}},
      {"2025-03-03T08:25:00.120000001Z", {whole.id}},
      {"2025-03-03T08:29:59.999999999Z", {whole.id}},
      {"2025-03-03T08:30:00Z", {}},
      {"2025-03-03T08:30:00.000000001Z", {}},
  };
  for (const Case& c : cases) EXPECT_EQ(ids(store_.active_sessions(at(c.at))), c.running) << c.at;
}

TEST_F(SessionsTest, ExpiringEndsDueSessionsAtTheirOwnEnd) {
  auto due = store_.insert_quick_session(25, {"L"}, false).value();
  auto later = store_.insert_quick_session(60, {"L"}, false).value();
  clear_outbox();

  // One second before the earliest end nothing is due, which is a successful 0 and leaves no
  // outbox entry.
  auto none = store_.expire_sessions(at("2025-03-03T08:24:59Z"));
  ASSERT_TRUE(none);
  EXPECT_EQ(*none, 0u);
  EXPECT_TRUE(outbox().empty());

  // The clock is set past due's end, so an ended_at taken from now_ would read 08:40 instead of
  // 08:25. A session whose end equals the given time counts as due, which fits active_sessions no
  // longer listing it at that instant.
  now_ = at("2025-03-03T08:40:00Z");
  auto ended = store_.expire_sessions(at("2025-03-03T08:25:00Z"));  // exactly due's end
  ASSERT_TRUE(ended);
  EXPECT_EQ(*ended, 1u);
  auto session = store_.get_session(due.id).value();
  EXPECT_EQ(session.ended_at, due.ends_at);
  EXPECT_EQ(session.end_reason, EndReason::Completed);
  EXPECT_EQ(texts("SELECT ended_at FROM sessions WHERE id = ?1", {due.id}),
            std::vector<std::string>{"2025-03-03T08:25:00+00:00"});
  EXPECT_EQ(outbox(), std::vector<std::string>{"sessions/" + due.id});
  EXPECT_FALSE(store_.get_session(later.id)->ended_at);
}

TEST_F(SessionsTest, EndingNeedsASessionThatHasNotEnded) {
  auto session = store_.insert_quick_session(25, {"L"}, false).value();
  clear_outbox();
  // Ran out but not yet expired: still ended this way, as stopped, now.
  now_ = at("2025-03-03T09:00:00Z");
  ASSERT_TRUE(store_.end_session(session.id, EndReason::Stopped));
  auto ended = store_.get_session(session.id).value();
  EXPECT_EQ(ended.ended_at, now_);
  EXPECT_EQ(ended.end_reason, EndReason::Stopped);
  EXPECT_EQ(outbox(), std::vector<std::string>{"sessions/" + session.id});

  // A session already ended and an id that never existed give the same not_found, and neither adds
  // to the outbox.
  for (const char* id : {session.id.c_str(), "01NOSUCHSESSION"}) {
    auto again = store_.end_session(id, EndReason::Stopped);
    ASSERT_FALSE(again);
    EXPECT_EQ(again.error(), StoreError::not_found());
  }
  EXPECT_EQ(outbox().size(), 1u);
}

TEST_F(SessionsTest, AScheduleWindowOpensOneSessionEver) {
  now_ = at("2025-03-03T12:00:00Z");  // the window began in the past
  auto first = store_.open_schedule_session(work_, monday_);
  ASSERT_TRUE(first) << first.error().text();
  EXPECT_TRUE(*first);
  auto running = store_.active_sessions(now_).value();
  ASSERT_EQ(running.size(), 1u);
  // The session starts at the window's 09:00, not at the 12:00 when it was opened.
  EXPECT_EQ(running[0], (Session{running[0].id, SessionSource::Schedule, monday_.start, monday_.end, std::nullopt,
                                 std::nullopt, true, {"L1", "L2"}, std::string("SCHED1")}));
  EXPECT_EQ(outbox(), std::vector<std::string>{"sessions/" + running[0].id});

  // A window already used gives false, not an error. Ending the session doesn't free the window,
  // so a stopped schedule session isn't opened again by the next call.
  EXPECT_FALSE(store_.open_schedule_session(work_, monday_).value());
  ASSERT_TRUE(store_.end_session(running[0].id, EndReason::Stopped));
  EXPECT_FALSE(store_.open_schedule_session(work_, monday_).value());

  Schedule other = work_;
  other.id = "SCHED2";
  EXPECT_TRUE(store_.open_schedule_session(other, monday_).value());
  Window tuesday{at("2025-03-04T09:00:00Z"), at("2025-03-04T17:00:00Z")};
  EXPECT_TRUE(store_.open_schedule_session(work_, tuesday).value());
  // SCHED1 on Monday, SCHED2 on Monday and SCHED1 on Tuesday: the two refused calls added no row.
  EXPECT_EQ(texts("SELECT id FROM sessions").size(), 3u);
}

TEST_F(SessionsTest, StoppingAScheduleEndsOnlyItsUnendedSessions) {
  ASSERT_TRUE(store_.open_schedule_session(work_, monday_).value());
  Window tuesday{at("2025-03-04T09:00:00Z"), at("2025-03-04T17:00:00Z")};
  ASSERT_TRUE(store_.open_schedule_session(work_, tuesday).value());
  Schedule other = work_;
  other.id = "SCHED2";
  ASSERT_TRUE(store_.open_schedule_session(other, monday_).value());
  auto quick = store_.insert_quick_session(25, {"L1"}, false).value();
  clear_outbox();

  // It is Monday 10:00, so Tuesday's session hasn't begun. It is stopped all the same, with an
  // ended_at before its own start: what counts is having no end yet, not running now.
  now_ = at("2025-03-03T10:00:00Z");
  auto stopped = store_.stop_schedule_sessions("SCHED1");
  ASSERT_TRUE(stopped);
  EXPECT_EQ(*stopped, 2u);
  EXPECT_EQ(outbox().size(), 2u);
  EXPECT_EQ(texts("SELECT schedule_id || ' ' || ended_at || ' ' || end_reason FROM sessions "
                  "WHERE ended_at IS NOT NULL"),
            (std::vector<std::string>{"SCHED1 2025-03-03T10:00:00+00:00 stopped",
                                      "SCHED1 2025-03-03T10:00:00+00:00 stopped"}));
  EXPECT_FALSE(store_.get_session(quick.id)->ended_at);
  // With nothing left to stop the result is 0, unlike end_session, which fails with not_found.
  EXPECT_EQ(store_.stop_schedule_sessions("SCHED1").value(), 0u);
}

TEST_F(SessionsTest, HistoryIsNewestStartFirst) {
  ASSERT_TRUE(store_.open_schedule_session(work_, monday_).value());  // starts 09:00, in the future
  now_ = at("2025-03-03T08:10:00Z");
  auto quick = store_.insert_quick_session(5, {"L"}, false).value();
  ASSERT_TRUE(store_.end_session(quick.id, EndReason::Stopped));
  now_ = at("2025-03-03T08:20:00Z");
  auto latest_quick = store_.insert_quick_session(5, {"L"}, false).value();

  // The rows were inserted with starts of 09:00, 08:10 and 08:20 and come back as 09:00, 08:20,
  // 08:10, so the order follows the start and not the insertion. Ended and not yet started
  // sessions are both listed.
  auto all = store_.session_history(10).value();
  ASSERT_EQ(all.size(), 3u);
  EXPECT_EQ(all[0].schedule_id, std::optional<std::string>("SCHED1"));
  EXPECT_EQ(all[1].id, latest_quick.id);
  EXPECT_EQ(all[2].id, quick.id);
  EXPECT_EQ(store_.session_history(1).value().size(), 1u);
  EXPECT_TRUE(store_.session_history(0).value().empty());
}

TEST_F(SessionsTest, ReadsOddRowsByTheReadersRules) {
  now_ = at("2025-06-01T00:00:00Z");
  // Bad values that still have the right column type don't fail the read; each falls back to a
  // default.
  plant("INSERT INTO sessions (id, source, started_at, ends_at, ended_at, end_reason, strict, blocklist_ids) VALUES "
        "('A', 'SCHEDULE', 'yesterday', '2025-06-01T02:00:00+02:00', NULL, NULL, 7, 'L1'), "
        "('B', 'schedule', '2025-05-01T00:00:00Z', '2025-05-01T01:00:00Z', 'soon', 'crashed', 0, '[1]'), "
        "('C', 'quick', '2025-05-01T00:00:00Z', '2025-05-01T01:00:00Z', '2025-05-01T01:00:00Z', 'bogus', 0, '[]')");
  // Source names are case-sensitive, so 'SCHEDULE' reads as Quick. An unreadable start becomes
  // now_, 02:00 at +02:00 is midnight UTC, any such nonzero strict is true, and a blocklist text
  // that isn't JSON gives an empty list.
  auto a = store_.get_session("A").value();
  EXPECT_EQ(a.source, SessionSource::Quick);
  EXPECT_EQ(a.started_at, now_);
  EXPECT_EQ(a.ends_at, at("2025-06-01T00:00:00Z"));
  EXPECT_TRUE(a.strict);
  EXPECT_TRUE(a.blocklist_ids.empty());

  // An unreadable ended_at becomes now_ rather than nothing, so the session still counts as ended.
  // A JSON array holding a number instead of texts gives no blocklists.
  auto b = store_.get_session("B").value();
  EXPECT_EQ(b.source, SessionSource::Schedule);
  EXPECT_EQ(b.ended_at, now_);
  EXPECT_EQ(b.end_reason, EndReason::Crashed);
  EXPECT_TRUE(b.blocklist_ids.empty());
  EXPECT_EQ(store_.get_session("C")->end_reason, EndReason::Completed);
}

TEST_F(SessionsTest, AWrongColumnTypeFailsQueriesAndReadsAsNotFoundById) {
  auto session = store_.insert_quick_session(25, {"L"}, true).value();
  // Unlike the odd values above, a text in strict is a wrong stored type, which Row::integer()
  // refuses. The 6 in the message counts columns from 0.
  plant("UPDATE sessions SET strict = 'yes'");
  auto active = store_.active_sessions(now_);
  ASSERT_FALSE(active);
  EXPECT_EQ(active.error().kind(), StoreError::Kind::Db);
  EXPECT_EQ(active.error().text(), "database error: column 6 (strict) holds a text where an integer is expected");
  EXPECT_FALSE(store_.session_history(5));
  // A lookup by id hides the database error: the damaged row looks the same as a missing one.
  EXPECT_EQ(store_.get_session(session.id).error(), StoreError::not_found());
  EXPECT_EQ(store_.get_session("01NOSUCHSESSION").error(), StoreError::not_found());
}

}  // namespace
}  // namespace quellin
