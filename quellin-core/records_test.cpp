/*
 * Checks the enumeration texts in both directions and the moment at which a session stops running.
 */
#include "quellin-core/records.h"

#include <gtest/gtest.h>

namespace quellin {
namespace {

TEST(RecordTexts, EnumerationsRoundTripAndRejectOtherTexts) {
  for (ItemKind k : {ItemKind::Domain, ItemKind::Host, ItemKind::Url}) {
    EXPECT_EQ(parse_item_kind(to_text(k)), k);
  }
  for (SessionSource s : {SessionSource::Quick, SessionSource::Schedule}) {
    EXPECT_EQ(parse_session_source(to_text(s)), s);
  }
  for (EndReason r : {EndReason::Completed, EndReason::Stopped, EndReason::Crashed}) {
    EXPECT_EQ(parse_end_reason(to_text(r)), r);
  }
  // The round trips above would still pass if two texts were swapped, so some are compared with
  // their literal form.
  EXPECT_EQ(to_text(ItemKind::Url), "url");
  EXPECT_EQ(to_text(EndReason::Crashed), "crashed");
  EXPECT_EQ(parse_item_kind("Domain"), std::nullopt);  // case-sensitive
  EXPECT_EQ(parse_session_source(""), std::nullopt);
  EXPECT_EQ(parse_end_reason("ended"), std::nullopt);
}

TEST(RecordTexts, SessionRunsOnlyBeforeItsEndAndWhileNotEnded) {
  using std::chrono::seconds;
  Session s;
  s.ends_at = Instant{seconds{100}};
  // The planned end itself is excluded: with an end at 100, second 99 still runs and second 100
  // does not.
  EXPECT_TRUE(s.runs_at(Instant{seconds{99}}));
  EXPECT_FALSE(s.runs_at(Instant{seconds{100}}));
  s.ended_at = Instant{seconds{50}};
  // Second 10 lies before the early end at 50, yet the answer is no: runs_at looks only at whether
  // ended_at is set, not at its time.
  EXPECT_FALSE(s.runs_at(Instant{seconds{10}}));
}

}  // namespace
}  // namespace quellin
