#include <functional>
#include <string>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

#include <fmt/format.h>

#include "quellin-core/json/reader.h"
#include "quellin-core/policy.h"
#include "quellin-service/pipe/active_state.h"
#include "quellin-service/pipe/dispatch_test_fixture.h"
#include "quellin-service/pipe/reply_records.h"

namespace quellin::pipe {
namespace {

using testing::text;

using namespace std::chrono_literals;

class EnforcementMethodsTest : public testing::DispatchTest {
 protected:
  // The reply line built from a fresh read and compile of the store.
  std::string fresh_reply() {
    auto store = locked();
    const std::vector<Session> sessions = store->active_sessions(now_).value();
    EnforcementState state;
    state.blocking = !sessions.empty();
    state.ends_at = latest_ends_at(sessions);
    state.patterns = compile_policy(sessions, store->list_blocklists().value(), now_).url_patterns;
    return write_response(5, to_json(state)).text();
  }
};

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
  const json::Value state = json::parse(text(ok(EnforcementGet{}))).value();
  EXPECT_EQ(state.find("ends_at")->as_string(), format_json_time(empty.ends_at));
  std::vector<std::string> patterns;
  for (const json::Value& p : state.find("patterns")->as_array()) patterns.push_back(p.as_string());
  EXPECT_EQ(patterns, policy.url_patterns);
}

TEST_F(EnforcementMethodsTest, TheKeptReplyIsTheFreshOneAfterEveryKindOfChange) {
  const std::string list = new_list();
  const std::string other = new_list("Other");
  const std::string item = locked()->add_item(list, "example.com", std::nullopt).value().id;
  ASSERT_TRUE(locked()->add_item(list, "news.example/sport", std::nullopt));
  new_session(30, {list}, false);
  std::string second;

  const std::vector<std::pair<std::string, std::function<void()>>> changes = {
      {"nothing", [] {}},
      {"an item added", [&] { ASSERT_TRUE(locked()->add_item(list, "added.example/path", std::nullopt)); }},
      {"an item removed", [&] { ASSERT_TRUE(locked()->remove_item(list, item)); }},
      {"an item brought back", [&] { ASSERT_TRUE(locked()->add_item(list, "example.com", std::nullopt)); }},
      {"an item of a list no session holds",
       [&] { ASSERT_TRUE(locked()->add_item(other, "other.example/x", std::nullopt)); }},
      {"a later session of the other list", [&] { second = new_session(90, {other}, true).id; }},
      {"a row written by another connection",
       [&] { plant("UPDATE blocklist_items SET deleted_at = '2025-03-03T08:00:00Z' WHERE pattern = 'other.example/x'"); }},
      {"the first session's end passing", [&] { now_ += 31min; }},
      {"the later session stopped", [&] { ASSERT_TRUE(locked()->end_session(second, EndReason::Stopped)); }},
      {"a new session after none", [&] { new_session(10, {list, other}, false); }},
      {"the clock going back", [&] { now_ -= 20min; }},
      {"every session over", [&] { now_ += 3h; }},
  };
  for (const auto& [after, change] : changes) {
    change();
    // Asked twice: once made, once kept.
    for (int ask = 0; ask < 2; ++ask) {
      EXPECT_EQ(write_response(5, call(EnforcementGet{})), fresh_reply()) << after << ", ask " << ask;
    }
  }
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
