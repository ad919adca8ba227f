#include <gtest/gtest.h>

#include <fmt/format.h>

#include "quellin-core/policy.h"
#include "quellin-service/pipe/dispatch_test_fixture.h"

namespace quellin::pipe {
namespace {

using testing::text;

class EnforcementMethodsTest : public testing::DispatchTest {};

TEST_F(EnforcementMethodsTest, IdleMeansNotBlockingWithNoPatterns) {
  EXPECT_EQ(text(ok(EnforcementGet{})), R"({"blocking":false,"ends_at":null,"patterns":[]})");
}

TEST_F(EnforcementMethodsTest, BlockingFollowsTheSessionsAndPatternsThePolicy) {
  // A session whose lists hold nothing still blocks.
  const Session empty = new_session(90, {"no-such-list"}, false);
  EXPECT_EQ(text(ok(EnforcementGet{})),
            R"({"blocking":true,"ends_at":")" + format_json_time(empty.ends_at) + R"(","patterns":[]})");

  const std::string list = new_list();
  ASSERT_TRUE(locked()->add_item(list, "news.example/sport", std::nullopt));
  ASSERT_TRUE(locked()->add_item(list, "example.com", std::nullopt));
  const Session session = new_session(25, {list}, true);
  const std::vector<Session> active{empty, session};
  const Policy policy = compile_policy(active, locked()->list_blocklists().value(), now_);
  ASSERT_FALSE(policy.url_patterns.empty());
  const json::Value state = ok(EnforcementGet{});
  EXPECT_EQ(state.find("ends_at")->as_string(), format_json_time(empty.ends_at));
  std::vector<std::string> patterns;
  for (const json::Value& p : state.find("patterns")->as_array()) patterns.push_back(p.as_string());
  EXPECT_EQ(patterns, policy.url_patterns);
}

TEST_F(EnforcementMethodsTest, AskingMarksTheExtensionSeenEvenWhenTheStoreFails) {
  plant("DROP TABLE sessions");
  EXPECT_EQ(fails(EnforcementGet{}).code, kInternal);
  EXPECT_TRUE(context_->extension_seen.connected_at(steady_));
}

TEST_F(EnforcementMethodsTest, ReportedCountsRankWithinTheLimits) {
  EXPECT_EQ(text(ok(BlockReport{})), R"({"ok":true})");
  EXPECT_EQ(text(ok(BlockTop{})), R"({"top":[]})");

  BlockReport report;
  for (std::uint32_t i = 1; i <= 120; ++i) report.counts[fmt::format("site{}.example", i)] = i;
  report.counts["not a domain"] = 1000;
  ok(report);
  ok(BlockReport{{{"site1.example", 500}}});

  struct Case {
    std::optional<std::uint32_t> limit;
    std::size_t rows;
  };
  const Case cases[] = {{std::nullopt, 10}, {500, 100}, {100, 100}, {0, 0}, {2, 2}};
  for (const Case& c : cases) {
    const json::Value top = ok(BlockTop{c.limit});
    EXPECT_EQ(top.find("top")->as_array().size(), c.rows) << c.limit.value_or(9999);
  }
  EXPECT_EQ(text(ok(BlockTop{2})),
            R"({"top":[{"count":501,"domain":"site1.example"},{"count":120,"domain":"site120.example"}]})");
}

}  // namespace
}  // namespace quellin::pipe
