// The applied state, the audit tail and the block counts.
#include <gtest/gtest.h>

#include "quellin-service/store/store_test_fixture.h"

namespace quellin {
namespace {

using testing::at;
using AppliedStateTest = testing::StoreTest;

TEST_F(AppliedStateTest, KeysAreSetReplacedAndDeleted) {
  EXPECT_EQ(store_.get_state("applied_fingerprint").value(), std::nullopt);
  ASSERT_TRUE(store_.set_state("applied_fingerprint", "1"));
  ASSERT_TRUE(store_.set_state("applied_fingerprint", "2"));
  EXPECT_EQ(store_.get_state("applied_fingerprint").value(), std::optional<std::string>("2"));
  EXPECT_EQ(texts("SELECT value FROM applied_state"), std::vector<std::string>{"2"});
  ASSERT_TRUE(store_.delete_state("applied_fingerprint"));
  ASSERT_TRUE(store_.delete_state("applied_fingerprint"));
  EXPECT_EQ(store_.get_state("applied_fingerprint").value(), std::nullopt);
  // Neither setting nor deleting a key may queue a row in the outbox.
  EXPECT_TRUE(outbox().empty());
}

TEST_F(AppliedStateTest, AuditTailGivesTheNewestLinesFirst) {
  store_.audit("service.start", "v0.1.2");
  now_ = at("2025-03-03T08:00:05.25Z");
  store_.audit("service.stop", "");
  // A NULL detail is read as empty text, so the line ends in the space put before it.
  plant("INSERT INTO audit_log (ts, event, detail) VALUES ('t', 'legacy', NULL)");

  // Newest means last written, by seq and not by ts. The fraction .25 comes out as .250, and a
  // whole second has none.
  EXPECT_EQ(store_.audit_tail(3).value(),
            (std::vector<std::string>{"t legacy ", "2025-03-03T08:00:05.250+00:00 service.stop ",
                                      "2025-03-03T08:00:00+00:00 service.start v0.1.2"}));
  EXPECT_EQ(store_.audit_tail(1).value().size(), 1u);
  EXPECT_TRUE(store_.audit_tail(0).value().empty());
}

TEST_F(AppliedStateTest, BlockCountsAddUpPerDomainAndUtcDay) {
  // One byte more, as in the next test, and the name is skipped.
  const std::string longest = std::string(249, 'a') + ".com";  // 253 bytes
  // The last millisecond of the UTC day, so these counts fall on 2025-03-03; the report taken one
  // millisecond later falls on 2025-03-04.
  now_ = at("2025-03-03T23:59:59.999Z");
  ASSERT_TRUE(store_.add_block_counts({{"example.com", 3}, {"Example.COM", 1}, {longest, 1}}));
  ASSERT_TRUE(store_.add_block_counts({{"example.com", 4}}));
  now_ = at("2025-03-04T00:00:00Z");
  ASSERT_TRUE(store_.add_block_counts({{"example.com", 2}}));

  // The two reports of the first day add up, 3 + 4 = 7, while Example.COM keeps a row of its own:
  // names are counted as spelt. The length test leaves the 253-byte name out of the expected text.
  EXPECT_EQ(texts("SELECT domain || ' ' || day || ' ' || count FROM block_events WHERE length(domain) < 100 "
                  "ORDER BY domain, day"),
            (std::vector<std::string>{"Example.COM 2025-03-03 1", "example.com 2025-03-03 7",
                                      "example.com 2025-03-04 2"}));
  EXPECT_EQ(texts("SELECT '' || count(*) FROM block_events WHERE domain = ?1", {longest}), std::vector<std::string>{"1"});
}

TEST_F(AppliedStateTest, BlockCountsSkipNamesThatAreNoPlainHost) {
  const std::unordered_map<std::string, std::uint32_t> bad{
      {std::string(250, 'a') + ".com", 1},  // 254 bytes
      {"under_score.com", 1},
      {"with space.com", 1},
      {"b\xC3\xBC" "cher.de", 1},
      {"", 1},
      {"tab\t.com", 1},
  };
  // Skipped names do not fail the report: it commits and has simply written nothing.
  ASSERT_TRUE(store_.add_block_counts(bad));
  ASSERT_TRUE(store_.add_block_counts({}));
  EXPECT_TRUE(texts("SELECT domain FROM block_events").empty());
}

TEST_F(AppliedStateTest, AReportWithAFailedWriteCountsNothing) {
  ASSERT_TRUE(store_.add_block_counts({{"a.com", 1}}));
  // The write of one entry fails, whichever place it has in the report.
  plant("CREATE TRIGGER refuse BEFORE INSERT ON block_events WHEN NEW.domain = 'bad.com' "
        "BEGIN SELECT RAISE(ABORT, 'refused'); END");
  // The map has no fixed order, so a.com may be written before or after bad.com. Either way its 5
  // must be undone with the uncommitted transaction, leaving the 1 from before.
  auto failed = store_.add_block_counts({{"a.com", 5}, {"bad.com", 1}, {"c.com", 2}});
  ASSERT_FALSE(failed);
  EXPECT_EQ(failed.error().text(), "database error: refused");
  EXPECT_EQ(texts("SELECT domain || ' ' || count FROM block_events ORDER BY domain"),
            std::vector<std::string>{"a.com 1"});

  // The store goes on: the next report counts.
  ASSERT_TRUE(store_.add_block_counts({{"a.com", 5}, {"c.com", 2}}));
  // 1 + 5 = 6, so nothing of the refused report is in the sum.
  EXPECT_EQ(store_.top_domains(10).value(), (std::vector<TopDomain>{{"a.com", 6}, {"c.com", 2}}));
}

TEST_F(AppliedStateTest, TopDomainsSumEveryDay) {
  ASSERT_TRUE(store_.add_block_counts({{"a.com", 5}, {"b.com", 4}}));
  now_ = at("2025-03-05T12:00:00Z");
  ASSERT_TRUE(store_.add_block_counts({{"b.com", 2}, {"c.com", 1}}));

  // b.com is behind on the first day, 4 to 5, but leads in total with 4 + 2 = 6. The totals all
  // differ, as top_domains sets no order between equal ones.
  EXPECT_EQ(store_.top_domains(10).value(),
            (std::vector<TopDomain>{{"b.com", 6}, {"a.com", 5}, {"c.com", 1}}));
  EXPECT_EQ(store_.top_domains(1).value(), (std::vector<TopDomain>{{"b.com", 6}}));
  EXPECT_TRUE(store_.top_domains(0).value().empty());
}

}  // namespace
}  // namespace quellin
