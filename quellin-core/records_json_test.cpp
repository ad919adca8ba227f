/*
 * Pins the exact JSON text of sessions, blocklists and schedules, and the reading of schedules
 * with its error messages. The writing tests build a record, convert it and compare the whole
 * text, so key order, nulls and number forms all count. The reading tests go through
 * read_schedule, which folds success and failure into one string to compare.
 */
#include "quellin-core/records_json.h"

#include <gtest/gtest.h>

#include <chrono>
#include <string>

#include "quellin-core/json/reader.h"
#include "quellin-core/json/writer.h"

namespace quellin {
namespace {

using namespace std::chrono;

std::string written(const json::Value& value) { return json::write(value).value(); }

Instant at(std::int64_t unix_seconds, nanoseconds fraction = {}) {
  return Instant(seconds(unix_seconds)) + fraction;
}

constexpr std::int64_t kMarch3At9 = 1740992400;  // 2025-03-03T09:00:00Z

// The end time, end reason and schedule are left unset here, so their keys must still appear, as
// null. The 120 milliseconds show as .120 with the last zero kept, and 25 * 60 seconds after 09:00
// gives 09:25.
TEST(RecordsJson, RunningQuickSessionWritesEveryKeyWithNulls) {
  Session session;
  session.id = "01JNSESSION0000000000000000";
  session.source = SessionSource::Quick;
  session.started_at = at(kMarch3At9, milliseconds(120));
  session.ends_at = at(kMarch3At9 + 25 * 60);
  session.strict = true;
  session.blocklist_ids = {"L1", "L2"};
  EXPECT_EQ(written(to_json(session)),
            R"({"blocklist_ids":["L1","L2"],"end_reason":null,"ended_at":null,"ends_at":"2025-03-03T09:25:00Z",)"
            R"("id":"01JNSESSION0000000000000000","schedule_id":null,"source":"quick",)"
            R"("started_at":"2025-03-03T09:00:00.120Z","strict":true})");
}

// The counterpart of the running session: the optional members are set and come out as texts. No
// blocklist is named, which must give an empty array and not null.
TEST(RecordsJson, EndedScheduleSessionWritesItsEndAndSchedule) {
  Session session;
  session.id = "S";
  session.source = SessionSource::Schedule;
  session.started_at = at(kMarch3At9);
  session.ends_at = at(kMarch3At9 + 3600);
  session.ended_at = at(kMarch3At9 + 60);
  session.end_reason = EndReason::Stopped;
  session.schedule_id = "SCH";
  EXPECT_EQ(written(to_json(session)),
            R"({"blocklist_ids":[],"end_reason":"stopped","ended_at":"2025-03-03T09:01:00Z",)"
            R"("ends_at":"2025-03-03T10:00:00Z","id":"S","schedule_id":"SCH","source":"schedule",)"
            R"("started_at":"2025-03-03T09:00:00Z","strict":false})");
}

// The fraction is written with none, three, six or nine digits, whichever is the first to hold it
// exactly. 100 nanoseconds do not fit in six digits, so all nine are written, trailing zeros
// included.
TEST(RecordsJson, InstantsShowTheShortestExactFraction) {
  struct Case {
    nanoseconds fraction;
    std::string text;
  };
  const Case cases[] = {
      {nanoseconds(0), "2025-03-03T09:00:00Z"},
      {milliseconds(1), "2025-03-03T09:00:00.001Z"},
      {microseconds(1), "2025-03-03T09:00:00.000001Z"},
      {nanoseconds(100), "2025-03-03T09:00:00.000000100Z"},
  };
  for (const auto& c : cases) {
    Session session;
    session.started_at = at(kMarch3At9, c.fraction);
    EXPECT_EQ(to_json(session).find("started_at")->as_string(), c.text);
  }
}

TEST(RecordsJson, BlocklistWithoutColourIconOrItems) {
  Blocklist list;
  list.id = "L";
  list.name = "Social";
  list.sort_order = -3;
  EXPECT_EQ(written(to_json(list)),
            R"({"color":null,"icon":null,"id":"L","items":[],"name":"Social","sort_order":-3})");

  // The same list is filled in further, so its name and the negative sort order must come out
  // unchanged. Keys are sorted inside each item, but the items keep their own order.
  list.color = "violet";
  list.icon = "users";
  list.items = {{"I1", "example.com", ItemKind::Domain, std::nullopt},
                {"I2", "example.org/path", ItemKind::Url, "a note"}};
  EXPECT_EQ(written(to_json(list)),
            R"({"color":"violet","icon":"users","id":"L","items":[)"
            R"({"id":"I1","kind":"domain","note":null,"pattern":"example.com"},)"
            R"({"id":"I2","kind":"url","note":"a note","pattern":"example.org/path"}],)"
            R"("name":"Social","sort_order":-3})");
}

// Days are held as std::uint8_t, a character type on common platforms; the expected text makes
// sure they come out as numbers.
TEST(RecordsJson, ScheduleWritesItsDaysAsIntegers) {
  Schedule schedule{"SCH", "Work", true, {1, 2, 5}, "09:00", "17:00", "Europe/Berlin", false, {"L1"}};
  EXPECT_EQ(written(to_json(schedule)),
            R"({"blocklist_ids":["L1"],"days_of_week":[1,2,5],"enabled":true,"end_time":"17:00","id":"SCH",)"
            R"("name":"Work","start_time":"09:00","strict":false,"timezone":"Europe/Berlin"})");
}

// --- reading a schedule ---

constexpr std::string_view kFullObject =
    R"({"id":"","name":"Work","enabled":true,"days_of_week":[1,9],"start_time":"09:00",)"
    R"("end_time":"17:00","timezone":"UTC","strict":false,"blocklist_ids":["L1"]})";

// Gives "ok" or the error text. After a failure out receives a default schedule, because
// decode_into assigns its target only on success.
std::string read_schedule(std::string_view text, Schedule* out = nullptr) {
  auto value = json::parse(text);
  EXPECT_TRUE(value) << text;
  Schedule schedule;
  auto result = decode_into(*value, schedule);
  if (out) *out = schedule;
  return result ? std::string("ok") : result.error();
}

// The empty id and the day 9 are deliberate: reading checks types, not whether the values make
// sense, so both must pass through unchanged in either form.
TEST(RecordsJson, ScheduleReadsFromItsObjectAndArrayForms) {
  const Schedule expected{"", "Work", true, {1, 9}, "09:00", "17:00", "UTC", false, {"L1"}};
  Schedule from_object;
  ASSERT_EQ(read_schedule(kFullObject, &from_object), "ok");
  EXPECT_EQ(from_object, expected);

  Schedule from_array;
  ASSERT_EQ(read_schedule(R"(["","Work",true,[1,9],"09:00","17:00","UTC",false,["L1"]])", &from_array), "ok");
  EXPECT_EQ(from_array, expected);

  // What a schedule writes reads back the same.
  Schedule round_trip;
  ASSERT_EQ(read_schedule(written(to_json(expected)), &round_trip), "ok");
  EXPECT_EQ(round_trip, expected);
}

TEST(RecordsJson, ScheduleReadingErrors) {
  const std::string full(kFullObject);
  // Copies the full object and replaces the first place where from occurs, so each case differs
  // from a valid schedule in one spot. The text in from must occur in kFullObject, or replace
  // throws std::out_of_range.
  auto with = [&](std::string_view from, std::string_view to) {
    std::string text = full;
    text.replace(text.find(from), from.size(), to);
    return text;
  };
  struct Case {
    std::string text;
    std::string error;
  };
  // The cases also fix which error wins. A timezone of 7 is reported although other keys are
  // missing, and an array of eight values that starts with a 1 reports that wrong type rather than
  // its length. Too short and too long arrays have different messages. 256 is the first integer
  // above the range of a day's type, and -1 the first below it.
  const Case cases[] = {
      // missing keys are reported after all members, the first in declared order
      {R"({"id":"","name":"n","days_of_week":[],"start_time":"","end_time":"","strict":false,"blocklist_ids":[]})",
       "missing field `enabled`"},
      {R"({"timezone":7})", "invalid type: integer `7`, expected a string"},
      {R"({"id":""})", "missing field `name`"},
      {with(R"("id":"",)", R"("id":"","color":{"x":[1]},)"), "ok"},
      {with(R"("id":"",)", R"("id":"","id":"again",)"), "duplicate field `id`"},
      {with("[1,9]", "[256]"), "invalid value: integer `256`, expected u8"},
      {with("[1,9]", "[-1]"), "invalid value: integer `-1`, expected u8"},
      {with("[1,9]", "[1.5]"), "invalid type: floating point `1.5`, expected u8"},
      {with("[1,9]", R"(["1"])"), "invalid type: string \"1\", expected u8"},
      {with("[1,9]", "1"), "invalid type: integer `1`, expected a sequence"},
      {with(R"("name":"Work")", R"("name":null)"), "invalid type: null, expected a string"},
      {with(R"("enabled":true)", R"("enabled":"true")"), "invalid type: string \"true\", expected a boolean"},
      {with(R"(["L1"])", "[1]"), "invalid type: integer `1`, expected a string"},
      {R"(["","n",true,[],"","","",false])", "invalid length 8, expected struct Schedule with 9 elements"},
      {R"(["","n",true,[],"","","",false,[],null])", "invalid length 10, expected 9 elements in sequence"},
      {R"([1,"n",true,[],"","","",false])", "invalid type: integer `1`, expected a string"},
      {"7", "invalid type: integer `7`, expected struct Schedule"},
      {"null", "invalid type: null, expected struct Schedule"},
      {R"("Work")", "invalid type: string \"Work\", expected struct Schedule"},
  };
  for (const auto& c : cases) EXPECT_EQ(read_schedule(c.text), c.error) << c.text;
}

}  // namespace
}  // namespace quellin
