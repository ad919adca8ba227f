#include <gtest/gtest.h>

#include "quellin-core/records_json.h"
#include "quellin-core/schedule_window.h"
#include "quellin-service/pipe/dispatch_test_fixture.h"

namespace quellin::pipe {
namespace {

using testing::at;
using testing::kNoWakes;
using testing::text;

class ScheduleMethodsTest : public testing::DispatchTest {
 protected:
  // Mondays 08:00 to 10:00 UTC; now_ (Monday 08:00) lies in its window.
  Schedule morning(bool strict) {
    return Schedule{"", "Morning", true, {1}, "08:00", "10:00", "UTC", strict, {"L"}};
  }

  // Stores the schedule and opens its current window's session.
  std::pair<Schedule, Session> running(bool strict) {
    Schedule schedule = locked()->upsert_schedule(morning(strict)).value();
    const Window window = current_window(schedule, now_).value();
    EXPECT_TRUE(locked()->open_schedule_session(schedule, window).value());
    Session session = locked()->active_sessions(now_).value().at(0);
    take_wakes();
    return {schedule, session};
  }

  std::optional<Schedule> stored(const std::string& id) {
    std::vector<Schedule> schedules = locked()->list_schedules().value();
    for (Schedule& schedule : schedules) {
      if (schedule.id == id) return schedule;
    }
    return std::nullopt;
  }
};

TEST_F(ScheduleMethodsTest, UpsertChecksTheScheduleInOrder) {
  struct Case {
    void (*change)(Schedule&);
    std::string message;
  };
  const Case cases[] = {
      {[](Schedule& s) { s.name = "", s.days_of_week = {}; }, "name is required"},
      {[](Schedule& s) { s.name = " \t\u3000"; }, "name is required"},
      {[](Schedule& s) { s.days_of_week = {}, s.start_time = "x"; }, "pick at least one weekday"},
      {[](Schedule& s) { s.days_of_week = {1, 8}; }, "pick at least one weekday"},
      {[](Schedule& s) { s.days_of_week = {0}; }, "pick at least one weekday"},
      {[](Schedule& s) { s.start_time = "24:00", s.timezone = "nowhere"; }, "times must be HH:MM"},
      {[](Schedule& s) { s.start_time = "7.30"; }, "times must be HH:MM"},
      {[](Schedule& s) { s.end_time = "10:00:00"; }, "times must be HH:MM"},
      {[](Schedule& s) { s.end_time = " 10:00"; }, "times must be HH:MM"},
      {[](Schedule& s) { s.timezone = "europe/berlin", s.blocklist_ids = {}; }, "unknown timezone"},
      {[](Schedule& s) { s.timezone = "../../../etc/localtime"; }, "unknown timezone"},
      {[](Schedule& s) { s.timezone = "/usr/share/zoneinfo/Europe/Berlin"; }, "unknown timezone"},
      {[](Schedule& s) { s.blocklist_ids = {}; }, "pick at least one blocklist"},
  };
  for (const Case& c : cases) {
    Schedule schedule{"", "Work", true, {1, 2, 3}, "09:00", "17:00", "Europe/Berlin", false, {"L"}};
    c.change(schedule);
    EXPECT_EQ(fails(ScheduleUpsert{schedule}), error_body(kInvalidArgument, c.message)) << text(to_json(schedule));
  }
  EXPECT_TRUE(locked()->list_schedules()->empty());
  EXPECT_TRUE(audit().empty());
  EXPECT_EQ(take_wakes(), kNoWakes);
}

TEST_F(ScheduleMethodsTest, ANewScheduleGetsAnIdAndKeepsItsNameAsSent) {
  Schedule schedule{"", "  Deep work  ", true, {7}, "9:30", "17:00", "Europe/Berlin", false, {"L"}};
  const json::Value reply = ok(ScheduleUpsert{schedule});
  const std::string id = reply.find("schedule")->find("id")->as_string();
  EXPECT_EQ(id.size(), 26u);
  schedule.id = id;
  EXPECT_EQ(text(reply), R"({"schedule":)" + text(to_json(schedule)) + "}");
  EXPECT_EQ(stored(id), schedule);
  EXPECT_EQ(audit(), std::vector<std::string>{"schedule.upsert   Deep work  "});
}

TEST_F(ScheduleMethodsTest, OneDigitHoursAndMinutesAreTakenAsSent) {
  struct Case {
    const char* start;
    const char* end;
  };
  for (const Case& c : {Case{"9:5", "17:0"}, Case{"0:0", "23:59"}, Case{"09:5", "1:30"}}) {
    Schedule schedule{"", "Short", true, {1}, c.start, c.end, "UTC", false, {"L"}};
    const json::Value reply = ok(ScheduleUpsert{schedule});
    schedule.id = reply.find("schedule")->find("id")->as_string();
    EXPECT_EQ(stored(schedule.id), schedule) << c.start;
  }
}

TEST_F(ScheduleMethodsTest, ChangingAScheduleFirstEndsItsRunningSession) {
  auto [schedule, session] = running(false);
  schedule.end_time = "11:00";
  ok(ScheduleUpsert{schedule});
  EXPECT_EQ(locked()->get_session(session.id)->end_reason, EndReason::Stopped);
  EXPECT_EQ(stored(schedule.id)->end_time, "11:00");

  // Switching off ends a running session as well (one opened for another
  // window start, since a window's session opens only once).
  const Session reopened = [&] {
    EXPECT_TRUE(
        locked()->open_schedule_session(schedule, {at("2025-03-03T07:59:00Z"), at("2025-03-03T11:00:00Z")}).value());
    return locked()->active_sessions(now_).value().at(0);
  }();
  ok(ScheduleToggle{schedule.id, false});
  EXPECT_EQ(locked()->get_session(reopened.id)->end_reason, EndReason::Stopped);
  EXPECT_FALSE(stored(schedule.id)->enabled);
}

TEST_F(ScheduleMethodsTest, AScheduleWhoseStrictSessionRunsCanOnlyBeSwitchedOn) {
  auto [schedule, session] = running(true);
  const ErrorBody locked_error = error_body(kStrictLocked, "this schedule's strict session is running");
  Schedule edited = schedule;
  edited.name = "Edited";
  EXPECT_EQ(fails(ScheduleUpsert{edited}), locked_error);
  EXPECT_EQ(fails(ScheduleDelete{schedule.id}), locked_error);
  EXPECT_EQ(fails(ScheduleToggle{schedule.id, false}), locked_error);
  EXPECT_EQ(stored(schedule.id), schedule);
  EXPECT_FALSE(locked()->get_session(session.id)->ended_at);

  ok(ScheduleToggle{schedule.id, true});
  EXPECT_FALSE(locked()->get_session(session.id)->ended_at);

  // Free again once its time is up.
  now_ = session.ends_at;
  ok(ScheduleDelete{schedule.id});
  EXPECT_FALSE(stored(schedule.id));
  EXPECT_EQ(audit().back(), "schedule.delete " + schedule.id);
}

TEST_F(ScheduleMethodsTest, UnknownSchedulesAreNotFoundEachInItsOwnWords) {
  EXPECT_EQ(fails(ScheduleDelete{"unknown"}), error_body(kNotFound, "not found"));
  EXPECT_EQ(fails(ScheduleToggle{"unknown", true}), error_body(kNotFound, "schedule not found"));
  const Schedule gone = locked()->upsert_schedule(morning(false)).value();
  ok(ScheduleDelete{gone.id});
  EXPECT_EQ(fails(ScheduleToggle{gone.id, false}), error_body(kNotFound, "schedule not found"));
}

TEST_F(ScheduleMethodsTest, ListsTheLiveSchedulesByStartTimeThenName) {
  Schedule late{"", "A late one", true, {1}, "18:00", "19:00", "UTC", false, {"L"}};
  Schedule early_b{"", "B", true, {1}, "07:00", "08:00", "UTC", false, {"L"}};
  Schedule early_a{"", "A", false, {1}, "07:00", "08:00", "UTC", false, {"L"}};
  for (Schedule* schedule : {&late, &early_b, &early_a}) *schedule = locked()->upsert_schedule(*schedule).value();
  const json::Value reply = ok(ScheduleList{});
  EXPECT_EQ(text(reply), R"({"schedules":[)" + text(to_json(early_a)) + "," + text(to_json(early_b)) + "," +
                             text(to_json(late)) + "]}");
}

}  // namespace
}  // namespace quellin::pipe
