/*
 * Checks the outbox as a queue: the order of its pages, and which entries survive a delete. The
 * times in now_ drive these tests, because queued_at both orders the entries and tells one queuing
 * of a row from the next.
 */
#include <gtest/gtest.h>

#include <fmt/format.h>

#include "quellin-service/store/store_test_fixture.h"

namespace quellin {
namespace {

using testing::at;
using OutboxTest = testing::StoreTest;

TEST_F(OutboxTest, AChangedRowMovesBehindEveryRowQueuedBefore) {
  store_.enqueue_outbox("blocklists", "A");
  now_ += std::chrono::seconds(1);
  store_.enqueue_outbox("blocklists", "B");
  now_ += std::chrono::seconds(1);
  store_.enqueue_outbox("blocklists", "A");

  auto page = store_.outbox_page("blocklists", 10);
  ASSERT_TRUE(page);
  // A was queued at second 0 and again at second 2, which leaves it one entry, now behind B from
  // second 1.
  EXPECT_EQ(*page, (std::vector<OutboxEntry>{{"B", "2025-03-03T08:00:01+00:00"}, {"A", "2025-03-03T08:00:02+00:00"}}));
  EXPECT_EQ(store_.outbox_count().value(), 2u);
}

TEST_F(OutboxTest, PagesHandOutTheOldestEntriesOfOneCollection) {
  for (int i = 0; i < 450; ++i) {
    // One entry per millisecond, from S449 at 0 ms down to S000 at 449 ms. The first page of 200
    // therefore ends at 199 ms with S250, and a page ordered by id would start at S000 instead.
    now_ = at("2025-03-03T08:00:00Z") + std::chrono::milliseconds(i);
    store_.enqueue_outbox("sessions", fmt::format("S{:03}", 449 - i));  // ids run against queue order
  }
  store_.enqueue_outbox("schedules", "X");

  auto first = store_.outbox_page("sessions", 200).value();
  ASSERT_EQ(first.size(), 200u);
  EXPECT_EQ(first.front().row_id, "S449");
  EXPECT_EQ(first.back().row_id, "S250");
  for (const auto& entry : first) ASSERT_TRUE(store_.delete_outbox("sessions", entry.row_id, entry.queued_at));
  auto second = store_.outbox_page("sessions", 200).value();
  ASSERT_EQ(second.size(), 200u);
  EXPECT_EQ(second.front().row_id, "S249");
  // 450 sessions less the 200 deleted leave 250, and the one schedule makes 251.
  EXPECT_EQ(store_.outbox_count().value(), 251u);
}

TEST_F(OutboxTest, AnEntryQueuedAgainDuringItsPushStaysQueued) {
  store_.enqueue_outbox("blocklists", "A");
  store_.enqueue_outbox("blocklists", "B");
  auto page = store_.outbox_page("blocklists", 200).value();
  ASSERT_EQ(page.size(), 2u);

  // While the page is being pushed, A changes again.
  now_ += std::chrono::milliseconds(5);
  store_.enqueue_outbox("blocklists", "A");

  // The page still holds A's old time, so its delete matches nothing, while B's entry is unchanged
  // and goes.
  for (const auto& entry : page) ASSERT_TRUE(store_.delete_outbox("blocklists", entry.row_id, entry.queued_at));
  EXPECT_TRUE(store_.outbox_contains("blocklists", "A").value());
  EXPECT_FALSE(store_.outbox_contains("blocklists", "B").value());
  EXPECT_EQ(outbox(), std::vector<std::string>{"blocklists/A"});
}

TEST_F(OutboxTest, EntriesBelongToTheirCollection) {
  store_.enqueue_outbox("blocklists", "A");
  EXPECT_TRUE(store_.outbox_contains("blocklists", "A").value());
  EXPECT_FALSE(store_.outbox_contains("schedules", "A").value());
  EXPECT_TRUE(store_.outbox_page("schedules", 10).value().empty());
  // The id and the time are those of A's entry; only the collection differs, and that is enough to
  // spare it.
  ASSERT_TRUE(store_.delete_outbox("schedules", "A", "2025-03-03T08:00:00+00:00"));
  EXPECT_TRUE(store_.outbox_contains("blocklists", "A").value());
  // Deleting what is not there is no error.
  ASSERT_TRUE(store_.delete_outbox("blocklists", "GONE", "x"));
}

TEST_F(OutboxTest, WatermarksAreStoredAsTheServerSentThem) {
  EXPECT_EQ(store_.last_pulled_at("sessions").value(), std::nullopt);
  ASSERT_TRUE(store_.set_last_pulled_at("sessions", "2025-03-03T08:00:00.5Z"));
  EXPECT_EQ(store_.last_pulled_at("sessions").value(), std::optional<std::string>("2025-03-03T08:00:00.5Z"));
  // Not a time at all, yet it is taken and replaces the earlier value, because the store does not
  // interpret watermarks.
  ASSERT_TRUE(store_.set_last_pulled_at("sessions", "later"));
  EXPECT_EQ(store_.last_pulled_at("sessions").value(), std::optional<std::string>("later"));
  EXPECT_EQ(store_.last_pulled_at("schedules").value(), std::nullopt);

  // A row without a watermark must read the same as no row.
  plant("INSERT INTO sync_state (collection, last_pulled_at) VALUES ('blocklists', NULL)");
  EXPECT_EQ(store_.last_pulled_at("blocklists").value(), std::nullopt);
}

}  // namespace
}  // namespace quellin
