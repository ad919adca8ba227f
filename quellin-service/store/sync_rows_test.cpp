// The sync row forms: what a pushed row holds and how a pulled one is stored.
#include <gtest/gtest.h>

#include <fmt/format.h>

#include "quellin-core/json/reader.h"
#include "quellin-core/json/writer.h"
#include "quellin-platform/testing/temp_folder.h"
#include "quellin-service/store/store_test_fixture.h"

namespace quellin {
namespace {

using testing::at;

// ADD_FAILURE marks the test failed without leaving this function, which has to return a value. A
// null json::Value then goes on to the caller, so later checks still run and may fail as a
// consequence of the first failure.
json::Value parse(std::string_view text) {
  auto value = json::parse(text);
  if (!value) {
    ADD_FAILURE() << value.error().text();
    return {};
  }
  return std::move(value).value();
}

class SyncRowsTest : public testing::StoreTest {
 protected:
  // The pushed object as compact JSON text, "none" when there is none.
  std::string pushed(std::string_view collection, std::string_view id) {
    // push_row gives a result around an optional, so there are three outcomes to tell apart: an
    // error, no such row, and a row. Each becomes a different text, which lets a single EXPECT_EQ
    // cover them.
    auto row = store_.push_row(collection, id);
    if (!row) return "error: " + row.error().text();
    if (!*row) return "none";
    return json::write(**row).value();
  }

  // For rows that must be accepted. A failed ASSERT_TRUE leaves only this helper, not the test
  // that called it, so the checks after it still run. Tests that expect a refusal call
  // apply_pulled_row themselves.
  void apply(std::string_view collection, std::string_view row_json) {
    auto applied = store_.apply_pulled_row(collection, parse(row_json));
    ASSERT_TRUE(applied) << applied.error().text();
  }

  std::string row_of(std::string_view sql) {
    auto rows = texts(sql);
    // With no row or several, the count becomes the text, such as "2 rows", so a comparison also
    // proves that the query found exactly one row.
    return rows.size() == 1 ? rows[0] : fmt::format("{} rows", rows.size());
  }
};

// Lists have to come before their items, because a pulled item whose list is not stored is refused
// with not_found.
TEST_F(SyncRowsTest, CollectionsGoListsFirstAndSessionsLast) {
  EXPECT_EQ(SYNC_COLLECTIONS,
            (std::array<std::string_view, 4>{"blocklists", "blocklist_items", "schedules", "sessions"}));
}

TEST_F(SyncRowsTest, PushedRowsCarryTheirColumnsUnderSortedKeys) {
  auto list = store_.create_blocklist("Social", "red", std::nullopt).value();
  auto item = store_.add_item(list.id, "Example.com", "note \"1\"").value();
  // The schedule goes in with an empty id. What upsert_schedule returns replaces it, so that the
  // id used in the checks below is the one in the store.
  Schedule schedule{"", "Work", false, {1, 5}, "09:00", "17:30", "Europe/Berlin", true, {list.id}};
  schedule = store_.upsert_schedule(schedule).value();
  // The half second shows how times are written: a fraction takes three digits, a whole second
  // none. Starting at 08:00:00.5, a session of 25 minutes ends at 08:25:00.500, while the later
  // 08:10:00 is written without a fraction.
  now_ = at("2025-03-03T08:00:00.5Z");
  auto session = store_.insert_quick_session(25, {list.id}, true).value();
  now_ = at("2025-03-03T08:10:00Z");
  ASSERT_TRUE(store_.end_session(session.id, EndReason::Stopped));
  // Deleting the list also marks its item deleted at the same time, 08:10. The schedule and the
  // session still name the list in blocklist_ids, so their pushed rows are not affected by the
  // deletion.
  ASSERT_TRUE(store_.delete_blocklist(list.id));

  // In these format strings {{ and }} print single braces and {} takes an id. The comparison is of
  // whole texts, so key order, nulls and the absence of spaces are all part of what is checked.
  EXPECT_EQ(pushed("blocklists", list.id),
            fmt::format(R"({{"color":"red","deleted_at":"2025-03-03T08:10:00+00:00","icon":null,"name":"Social",)"
                        R"("sort_order":1,"ulid":"{}"}})",
                        list.id));
  EXPECT_EQ(pushed("blocklist_items", item.id),
            fmt::format(R"({{"blocklist_ulid":"{}","deleted_at":"2025-03-03T08:10:00+00:00","kind":"domain",)"
                        R"("note":"note \"1\"","pattern":"example.com","ulid":"{}"}})",
                        list.id, item.id));
  EXPECT_EQ(pushed("schedules", schedule.id),
            fmt::format(R"({{"blocklist_ids":["{}"],"days_of_week":[1,5],"deleted_at":null,"enabled":false,)"
                        R"("end_time":"17:30","name":"Work","start_time":"09:00","strict":true,)"
                        R"("timezone":"Europe/Berlin","ulid":"{}"}})",
                        list.id, schedule.id));
  EXPECT_EQ(pushed("sessions", session.id),
            fmt::format(R"({{"blocklist_ids":["{}"],"end_reason":"stopped","ended_at":"2025-03-03T08:10:00+00:00",)"
                        R"("ends_at":"2025-03-03T08:25:00.500+00:00","schedule_id":null,"source":"quick",)"
                        R"("started_at":"2025-03-03T08:00:00.500+00:00","strict":true,"ulid":"{}"}})",
                        list.id, session.id));
}

TEST_F(SyncRowsTest, PushedSchedulesCarryWhateverJsonTheirColumnsHold) {
  // Planted with SQL to get column texts that are not the usual arrays. Text that is not JSON is
  // pushed as [], while valid JSON of another shape is kept, with its keys sorted and its spaces
  // dropped. The columns left out show their defaults: enabled true, strict false, deleted_at
  // null.
  plant("INSERT INTO schedules (id, name, days_of_week, start_time, end_time, timezone, blocklist_ids, created_at) "
        "VALUES ('S1', 'n', 'not json', '09:00', '17:00', 'UTC', ' {\"b\":null,\"a\":[1.5]} ', 't')");
  EXPECT_EQ(pushed("schedules", "S1"),
            R"({"blocklist_ids":{"a":[1.5],"b":null},"days_of_week":[],"deleted_at":null,"enabled":true,)"
            R"("end_time":"17:00","name":"n","start_time":"09:00","strict":false,"timezone":"UTC","ulid":"S1"})");
}

TEST_F(SyncRowsTest, PushingNothingOrAnUnreadableRow) {
  // An unknown id and an unknown collection give the same answer, no row, and neither is an error.
  EXPECT_EQ(pushed("sessions", "NOPE"), "none");
  EXPECT_EQ(pushed("blocklists", "NOPE"), "none");
  EXPECT_EQ(pushed("audit_log", "1"), "none");
  // The text 'yes' in enabled cannot be read as a flag. Unlike a days_of_week that is not JSON,
  // this fails the whole push of the row instead of being replaced by a default. Only the first 22
  // characters, the length of the expected prefix, are compared.
  plant("INSERT INTO schedules (id, name, enabled, days_of_week, start_time, end_time, timezone, blocklist_ids, "
        "created_at) VALUES ('S1', 'n', 'yes', '[]', '09:00', '17:00', 'UTC', '[]', 't')");
  EXPECT_EQ(pushed("schedules", "S1").substr(0, 22), "error: database error:");
}

TEST_F(SyncRowsTest, PulledListsTakeDefaultsForWhatIsMissingOrMistyped) {
  struct Case {
    const char* row;
    const char* stored;  // name|color|icon|sort_order|deleted_at
  };
  // All cases use the same ulid, so each row replaces the one before it, and a missing field goes
  // back to its default: the name "News" of the second case is "Unnamed" again in the third. A
  // sort_order of 2.5 or "3" is neither rounded nor converted but becomes 0. 9223372036854775807
  // is the largest signed 64-bit integer; one more does not fit and gives 0 too. deleted_at is
  // kept as sent, even when it is no time.
  const Case cases[] = {
      {R"({"ulid":"L"})", "Unnamed|-|-|0|-"},
      {R"({"ulid":"L","name":"News","color":"blue","icon":"globe","sort_order":-4,"deleted_at":"whenever"})",
       "News|blue|globe|-4|whenever"},
      {R"({"ulid":"L","name":7,"color":null,"icon":false,"sort_order":2.5})", "Unnamed|-|-|0|-"},
      {R"({"ulid":"L","sort_order":"3"})", "Unnamed|-|-|0|-"},
      {R"({"ulid":"L","sort_order":9223372036854775807})", "Unnamed|-|-|9223372036854775807|-"},
      {R"({"ulid":"L","sort_order":9223372036854775808})", "Unnamed|-|-|0|-"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.row);
    apply("blocklists", c.row);
    EXPECT_EQ(row_of("SELECT name || '|' || COALESCE(color, '-') || '|' || COALESCE(icon, '-') || '|' || "
                     "sort_order || '|' || COALESCE(deleted_at, '-') FROM blocklists"),
              c.stored);
  }
  // Replacing a row keeps the time it was first stored.
  EXPECT_EQ(row_of("SELECT created_at FROM blocklists"), "2025-03-03T08:00:00+00:00");
  // Applying a pulled row queues nothing, otherwise each pull would send the same rows back with
  // the next push.
  EXPECT_TRUE(outbox().empty());
}

TEST_F(SyncRowsTest, PulledSchedulesStoreTheirJsonValuesCompactly) {
  struct Case {
    const char* row;
    const char* stored;  // enabled|strict|days_of_week|blocklist_ids|start|end|zone
  };
  const Case cases[] = {
      {R"({"ulid":"S"})", "1|0|[]|[]|09:00|17:00|UTC"},
      {R"({"ulid":"S","enabled":0,"strict":1})", "1|0|[]|[]|09:00|17:00|UTC"},
      {R"({"ulid":"S","enabled":false,"strict":true,"start_time":"22:00","end_time":"06:00","timezone":"Asia/Tokyo"})",
       "0|1|[]|[]|22:00|06:00|Asia/Tokyo"},
      {R"({"ulid":"S","days_of_week":[ 1 , 7 ],"blocklist_ulids":["A", "B"]})",
       R"(1|0|[1,7]|["A","B"]|09:00|17:00|UTC)"},
      {R"({"ulid":"S","blocklist_ids":["C"],"blocklist_ulids":["A"]})", R"(1|0|[]|["C"]|09:00|17:00|UTC)"},
      {R"({"ulid":"S","blocklist_ids":null,"days_of_week":"mon"})", R"(1|0|"mon"|null|09:00|17:00|UTC)"},
      {R"({"ulid":"S","days_of_week":{"z":1,"a":"\u0001\u00e9\/"}})",
       "1|0|{\"a\":\"\\u0001\xc3\xa9/\",\"z\":1}|[]|09:00|17:00|UTC"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.row);
    apply("schedules", c.row);
    EXPECT_EQ(row_of("SELECT enabled || '|' || strict || '|' || days_of_week || '|' || blocklist_ids || '|' || "
                     "start_time || '|' || end_time || '|' || timezone FROM schedules"),
              c.stored);
  }
}

TEST_F(SyncRowsTest, PulledItemsNeedTheirListStoredHereDeletedOrNot) {
  // The list is planted as deleted already, since it is enough that its row exists. The item sent
  // next has no pattern, kind or note, which are stored as an empty text, "domain" and null.
  plant("INSERT INTO blocklists (id, name, created_at, deleted_at) VALUES ('L', 'n', 't', 't')");
  apply("blocklist_items", R"({"ulid":"I1","blocklist_ulid":"L"})");
  EXPECT_EQ(row_of("SELECT blocklist_id || '|' || pattern || '|' || kind || '|' || COALESCE(note, '-') || '|' || "
                   "COALESCE(deleted_at, '-') FROM blocklist_items"),
            "L||domain|-|-");

  // A list that is not stored and a list that is not named give the same error. The ids read at
  // the end show that neither refused item left a row behind.
  auto orphan = store_.apply_pulled_row("blocklist_items", parse(R"({"ulid":"I2","blocklist_ulid":"GONE"})"));
  ASSERT_FALSE(orphan);
  EXPECT_EQ(orphan.error(), StoreError::not_found());
  auto no_list = store_.apply_pulled_row("blocklist_items", parse(R"({"ulid":"I3"})"));
  ASSERT_FALSE(no_list);
  EXPECT_EQ(no_list.error(), StoreError::not_found());
  EXPECT_EQ(texts("SELECT id FROM blocklist_items"), std::vector<std::string>{"I1"});
}

TEST_F(SyncRowsTest, RowsWithoutAnIdOrOfNoCollectionAreIgnored) {
  // None of these has a ulid that is a text with something in it: two are not objects, and the
  // others lack it or hold it empty, as a number or as null. Applying them succeeds and stores
  // nothing, so such a row does not stop a pull.
  const char* rows[] = {R"([1])", R"("ulid")", R"({})", R"({"ulid":""})", R"({"ulid":5})", R"({"ulid":null})"};
  for (const char* row : rows) {
    for (std::string_view collection : SYNC_COLLECTIONS) {
      EXPECT_TRUE(store_.apply_pulled_row(collection, parse(row))) << row;
    }
  }
  EXPECT_TRUE(store_.apply_pulled_row("audit_log", parse(R"({"ulid":"X"})")));
  // Counts cannot be negative, so a sum of 0 proves that each of the five tables is empty.
  EXPECT_EQ(row_of("SELECT CAST((SELECT COUNT(*) FROM blocklists) + (SELECT COUNT(*) FROM blocklist_items) + "
                   "(SELECT COUNT(*) FROM schedules) + (SELECT COUNT(*) FROM sessions) + "
                   "(SELECT COUNT(*) FROM audit_log) AS TEXT)"),
            "0");
}

TEST_F(SyncRowsTest, APulledSessionChangesOnlyTheEndOfOneStoredAlready) {
  apply("sessions", R"({"ulid":"S","source":"schedule","schedule_id":"W","started_at":"2025-03-03T09:00:00+00:00",)"
                    R"("ends_at":"2025-03-03T17:00:00+00:00","ended_at":"2025-03-03T10:00:00+00:00",)"
                    R"("end_reason":"crashed","strict":true,"blocklist_ids":["A"],"deleted_at":"t"})");
  const std::string columns =
      "SELECT id || '|' || source || '|' || started_at || '|' || ends_at || '|' || COALESCE(ended_at, '-') || '|' || "
      "COALESCE(end_reason, '-') || '|' || strict || '|' || blocklist_ids || '|' || COALESCE(schedule_id, '-') "
      "FROM sessions";
  EXPECT_EQ(row_of(columns),
            "S|schedule|2025-03-03T09:00:00+00:00|2025-03-03T17:00:00+00:00|2025-03-03T10:00:00+00:00|crashed|1|"
            "[\"A\"]|W");

  // The session S is stored already, so its source, start, planned end, strictness and lists stay
  // as they were. The end is taken from the new row even where that has none: ended_at and
  // end_reason go back to null, and the session is no longer ended.
  apply("sessions", R"({"ulid":"S","source":"quick","started_at":"2020-01-01T00:00:00+00:00","strict":false})");
  EXPECT_EQ(row_of(columns),
            "S|schedule|2025-03-03T09:00:00+00:00|2025-03-03T17:00:00+00:00|-|-|1|[\"A\"]|W");

  // A session not stored yet takes defaults: source quick, not strict, no lists, and the present
  // time for both its start and its end.
  apply("sessions", R"({"ulid":"T"})");
  EXPECT_EQ(texts(columns + " WHERE id = 'T'"),
            std::vector<std::string>{"T|quick|2025-03-03T08:00:00+00:00|2025-03-03T08:00:00+00:00|-|-|0|[]|-"});
  EXPECT_TRUE(outbox().empty());
}

// Session times are compared as texts, so they are kept in the store's form
// whatever form they arrive in.
TEST_F(SyncRowsTest, PulledSessionTimesAreKeptInTheStoresForm) {
  struct Case {
    const char* sent;
    const char* stored;
  };
  // Times are converted to UTC with a +00:00 offset. For example 11:00:00.25+02:00 is two hours
  // less, 09:00:00, and its fraction is filled up to .250.
  const Case cases[] = {
      {"2025-03-03T09:00:00Z", "2025-03-03T09:00:00+00:00"},
      {"2025-03-03T11:00:00.25+02:00", "2025-03-03T09:00:00.250+00:00"},
      {"2025-03-03T09:00:00+00:00", "2025-03-03T09:00:00+00:00"},
      {"tomorrow", "2025-03-03T08:00:00+00:00"},  // unreadable: now, as the session reader takes it
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.sent);
    // A stored session takes only its end from a pulled row, so without this the start sent by the
    // second case would be ignored.
    plant("DELETE FROM sessions");
    apply("sessions", fmt::format(R"({{"ulid":"S","started_at":"{0}","ends_at":"{0}","ended_at":"{0}"}})", c.sent));
    EXPECT_EQ(row_of("SELECT started_at || '|' || ends_at || '|' || ended_at FROM sessions"),
              fmt::format("{0}|{0}|{0}", c.stored));
  }
}

// No server can hold a session here longer than one started here lasts.
TEST_F(SyncRowsTest, APulledSessionEndsAtMost1440MinutesAfterItsStartOrItsArrival) {
  struct Case {
    const char* started;
    const char* ends;
    const char* stored_end;
  };
  // 1440 minutes are 24 hours. An end within that is kept, and one exactly 24 hours after the
  // start is still allowed. A later one is cut to the start plus 24 hours, even if that has
  // passed: a start on March 1 ends on March 2, before the present March 3. For a start at 09:00,
  // an hour ahead of now, the count begins at 08:00.
  const Case cases[] = {
      {"2025-03-03T07:00:00+00:00", "2025-03-03T17:00:00+00:00", "2025-03-03T17:00:00+00:00"},
      {"2025-03-03T07:00:00+00:00", "2025-03-04T07:00:00+00:00", "2025-03-04T07:00:00+00:00"},
      {"2025-03-03T07:00:00+00:00", "2099-01-01T00:00:00Z", "2025-03-04T07:00:00+00:00"},
      {"2025-03-01T00:00:00+00:00", "2025-03-04T00:00:00+00:00", "2025-03-02T00:00:00+00:00"},
      // Starting after it arrived (now is 08:00): counted from its arrival.
      {"2025-03-03T09:00:00+00:00", "2099-01-01T00:00:00+00:00", "2025-03-04T08:00:00+00:00"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.ends);
    plant("DELETE FROM sessions");
    apply("sessions",
          fmt::format(R"({{"ulid":"S","strict":true,"started_at":"{}","ends_at":"{}"}})", c.started, c.ends));
    EXPECT_EQ(row_of("SELECT ends_at FROM sessions"), c.stored_end);
  }
}

TEST_F(SyncRowsTest, AScheduleSessionPulledWithZuluTimesIsNotOpenedAgain) {
  Schedule work{"W", "Work", true, {1}, "09:00", "17:00", "UTC", false, {"L"}};
  Window monday{at("2025-03-03T09:00:00Z"), at("2025-03-03T17:00:00Z")};
  apply("sessions", R"({"ulid":"FROM-ELSEWHERE","source":"schedule","schedule_id":"W",)"
                    R"("started_at":"2025-03-03T09:00:00Z","ends_at":"2025-03-03T17:00:00Z","blocklist_ids":["L"]})");
  // The window opens at the start of the pulled session of the same schedule, so false says that
  // no second session was opened. This depends on both starts having the same text, although one
  // was sent with a Z.
  EXPECT_EQ(store_.open_schedule_session(work, monday).value(), false);

  // The session is active half a second before its end and expires exactly at it. As texts, a
  // stored "17:00:00Z" would sort after "17:00:00+00:00", because Z comes after +, and would seem
  // not to have ended yet.
  now_ = at("2025-03-03T16:59:59.5Z");
  EXPECT_EQ(store_.active_sessions(now_).value().size(), 1u);
  EXPECT_EQ(store_.expire_sessions(at("2025-03-03T17:00:00Z")).value(), 1u);
}

// What one store pushes, another stores so that it pushes the same.
TEST_F(SyncRowsTest, PushedRowsApplyElsewhereUnchanged) {
  auto list = store_.create_blocklist("Video", std::nullopt, "tv").value();
  auto item = store_.add_item(list.id, "youtube.com/shorts", std::nullopt).value();
  auto schedule =
      store_.upsert_schedule({"", "Evenings", true, {6, 7}, "18:00", "23:00", "UTC", false, {list.id}}).value();
  auto session = store_.insert_quick_session(50, {list.id}, false).value();

  quellin::testing::TempFolder other_folder;
  // The other store's clock runs an hour ahead, so a pushed value taken from its own clock instead
  // of from the pulled row would differ below. The folder is declared first so that it outlives
  // the store opened in it.
  auto other = Store::open_in(other_folder.path(), [this] { return now_ + std::chrono::hours(1); }).value();
  // The list comes before its item here as well, because the other store refuses an item whose
  // list it does not have.
  const std::pair<std::string_view, std::string> rows[] = {
      {"blocklists", list.id}, {"blocklist_items", item.id}, {"schedules", schedule.id}, {"sessions", session.id}};
  for (const auto& [collection, id] : rows) {
    auto row = store_.push_row(collection, id).value();
    ASSERT_TRUE(row);
    ASSERT_TRUE(other.apply_pulled_row(collection, *row));
    EXPECT_EQ(other.push_row(collection, id).value(), row) << collection;
  }
  EXPECT_EQ(other.outbox_count().value(), 0u);
  EXPECT_EQ(other.list_blocklists().value(), store_.list_blocklists().value());
}

}  // namespace
}  // namespace quellin
