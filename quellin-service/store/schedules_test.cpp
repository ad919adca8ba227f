/*
 * Covers the life of a schedule: stored, changed, deleted and brought back under one id. As well
 * as the returned values, the tests read the raw columns, since created_at and deleted_at are not
 * part of what list_schedules returns.
 */
#include <gtest/gtest.h>

#include "quellin-service/store/store_test_fixture.h"

namespace quellin {
namespace {

using testing::at;

class SchedulesTest : public testing::StoreTest {
 protected:
  // Everything the tests do not vary is fixed here: enabled, days 1 and 2, an end at 17:00 UTC,
  // not strict, and one list id.
  static Schedule make(std::string id, std::string name, std::string start) {
    return Schedule{std::move(id), std::move(name), true, {1, 2}, std::move(start), "17:00", "UTC", false, {"L1"}};
  }
};

TEST_F(SchedulesTest, UpsertGivesANewIdOnceAndThenUpdatesTheSameRow) {
  auto stored = store_.upsert_schedule(make("", "Work", "09:00"));
  ASSERT_TRUE(stored) << stored.error().text();
  EXPECT_EQ(stored->id.size(), 26u);
  // The columns are joined without separators: 1 for enabled, [1,2] for the days, 0 for strict,
  // ["L1"] for the lists, then the creation time.
  EXPECT_EQ(texts("SELECT enabled || days_of_week || strict || blocklist_ids || created_at FROM schedules"),
            std::vector<std::string>{"1[1,2]0[\"L1\"]2025-03-03T08:00:00+00:00"});

  // A day later, so that an update which overwrote created_at would show below.
  now_ = at("2025-03-04T08:00:00Z");
  Schedule changed = *stored;
  changed.name = "Deep work";
  changed.enabled = false;
  changed.strict = true;
  changed.days_of_week = {7};
  auto updated = store_.upsert_schedule(changed);
  ASSERT_TRUE(updated);
  EXPECT_EQ(*updated, changed);
  EXPECT_EQ(store_.list_schedules().value(), std::vector<Schedule>{changed});
  EXPECT_EQ(texts("SELECT created_at FROM schedules"), std::vector<std::string>{"2025-03-03T08:00:00+00:00"});
  // Two upserts of one row leave a single entry.
  EXPECT_EQ(outbox(), std::vector<std::string>{"schedules/" + stored->id});
}

TEST_F(SchedulesTest, UpsertRevivesADeletedScheduleAndKeepsAGivenId) {
  ASSERT_TRUE(store_.upsert_schedule(make("MINE", "Work", "09:00")));
  ASSERT_TRUE(store_.delete_schedule("MINE"));
  EXPECT_TRUE(store_.list_schedules().value().empty());

  // The same id is saved again after its deletion. It must become one live row with the new name,
  // not a second row.
  auto back = store_.upsert_schedule(make("MINE", "Back", "10:00"));
  ASSERT_TRUE(back);
  auto live = store_.list_schedules().value();
  ASSERT_EQ(live.size(), 1u);
  EXPECT_EQ(live[0].id, "MINE");
  EXPECT_EQ(live[0].name, "Back");
  EXPECT_EQ(texts("SELECT quote(deleted_at) FROM schedules"), std::vector<std::string>{"NULL"});
}

TEST_F(SchedulesTest, ListsByStartTimeThenName) {
  // D has the earliest start and would lead the result if deleted schedules were listed. C follows
  // from its 08:30, and the two 09:00 schedules fall back to the name, where the capital A of
  // A-team sorts before b.
  for (auto schedule : {make("A", "b-team", "09:00"), make("B", "A-team", "09:00"), make("C", "zz", "08:30"),
                        make("D", "deleted", "07:00")}) {
    ASSERT_TRUE(store_.upsert_schedule(schedule));
  }
  ASSERT_TRUE(store_.delete_schedule("D"));
  std::vector<std::string> ids;
  const auto listed = store_.list_schedules().value();
  for (const auto& s : listed) ids.push_back(s.id);
  EXPECT_EQ(ids, (std::vector<std::string>{"C", "B", "A"}));
}

TEST_F(SchedulesTest, DeletingTwiceIsNotFoundAndQueuesNothing) {
  ASSERT_TRUE(store_.upsert_schedule(make("S", "Work", "09:00")));
  clear_outbox();
  ASSERT_TRUE(store_.delete_schedule("S"));
  EXPECT_EQ(outbox(), std::vector<std::string>{"schedules/S"});
  clear_outbox();
  // An id already deleted and one that never existed must look the same to the caller.
  for (const char* id : {"S", "NOSUCH"}) {
    auto again = store_.delete_schedule(id);
    ASSERT_FALSE(again);
    EXPECT_EQ(again.error(), StoreError::not_found());
  }
  EXPECT_TRUE(outbox().empty());
}

TEST_F(SchedulesTest, UnreadableListsReadEmptyButWrongColumnTypesFail) {
  ASSERT_TRUE(store_.upsert_schedule(make("S", "Work", "09:00")));
  // Each pair breaks both columns at once: a number above 255, elements of the wrong type, text
  // that is not JSON, something after the array, and null in place of an array.
  const std::pair<const char*, const char*> unreadable[] = {
      {"[1,300]", "[1]"}, {"[\"1\"]", "L1"}, {"mon", "[\"L1\"] x"}, {"[1] x", "null"}};
  for (const auto& [days, ids] : unreadable) {
    // No WHERE is needed, as the table holds one schedule.
    plant("UPDATE schedules SET days_of_week = ?1, blocklist_ids = ?2", {days, ids});
    auto listed = store_.list_schedules();
    ASSERT_TRUE(listed) << days;
    EXPECT_TRUE((*listed)[0].days_of_week.empty()) << days;
    EXPECT_TRUE((*listed)[0].blocklist_ids.empty()) << ids;
  }
  // The text 'on' cannot become an integer. Unlike an unreadable list, it has no fallback and
  // fails the read.
  plant("UPDATE schedules SET enabled = 'on'");
  auto broken = store_.list_schedules();
  ASSERT_FALSE(broken);
  // Columns are counted from 0 in the order of the SELECT: id, name, enabled.
  EXPECT_EQ(broken.error().text(), "database error: column 2 (enabled) holds a text where an integer is expected");
}

}  // namespace
}  // namespace quellin
