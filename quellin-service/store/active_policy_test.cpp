/*
 * Checks that the policy memos in Store save work and still give what a compile from scratch
 * gives. The tests start from one running session, then change rows, sessions or the clock between
 * calls of active_policy or of its steps: read_policy, compile_active_policy and keep_policy.
 * expect_same compares contents with fresh(), while comparing the shared pointers tells a kept
 * policy from an equal one compiled again. Within a test the changes build on each other, so the
 * order of the entries in a table matters.
 */
#include <functional>
#include <string>

#include <fmt/format.h>
#include <gtest/gtest.h>

#include "quellin-core/json/reader.h"
#include "quellin-service/store/store_test_fixture.h"

namespace quellin {
namespace {

using namespace std::chrono_literals;

// Starts with two lists, of which only running_ is named by a session, one of 60 minutes. A write
// to idle_ therefore moves the rows version without altering the policy that is due.
class ActivePolicyTest : public testing::StoreTest {
 protected:
  ActivePolicyTest() {
    running_ = store_.create_blocklist("running", std::nullopt, std::nullopt).value().id;
    idle_ = store_.create_blocklist("idle", std::nullopt, std::nullopt).value().id;
    kept_ = store_.add_item(running_, "kept.example", std::nullopt).value().id;
    session_ = store_.insert_quick_session(60, {running_}, false).value().id;
  }

  // What a compile from scratch gives at now_.
  ActivePolicy fresh() {
    ActivePolicy active;
    active.sessions = store_.active_sessions(now_).value();
    // Goes past read_policy and both memos. It also hands over every live list, where policy_lists
    // reads just the running ones, so a match shows that the lists left out would have added
    // nothing.
    active.policy = compile_policy(active.sessions, store_.list_blocklists().value(), now_);
    active.fingerprint = fingerprint_text(policy_fingerprint(active.policy));
    return active;
  }

  // kept_ stays good after the item is removed and added again, because add_item revives the old
  // row under its old id.
  std::string running_, idle_, kept_, session_;
};

void expect_same(const ActivePolicy& kept, const ActivePolicy& fresh, std::string_view after) {
  EXPECT_EQ(kept.sessions, fresh.sessions) << after;
  EXPECT_EQ(kept.policy, fresh.policy) << after;
  EXPECT_EQ(kept.fingerprint, fresh.fingerprint) << after;
}

TEST_F(ActivePolicyTest, AfterEveryKindOfChangeGivesWhatAFreshCompileGives) {
  // Each change meets the memo left by the call before it. In minutes from the start, the first
  // session of the idle list ends at 30, so moving to 31 passes the memo's until with no row
  // written. Going back to 21 puts now before stamp.at, which also rules the memo out.
  const std::vector<std::pair<std::string, std::function<void()>>> changes = {
      {"nothing", [] {}},
      {"an item added to a running list", [&] { ASSERT_TRUE(store_.add_item(running_, "new.example", std::nullopt)); }},
      {"an item removed", [&] { ASSERT_TRUE(store_.remove_item(running_, kept_)); }},
      {"an item brought back", [&] { ASSERT_TRUE(store_.add_item(running_, "kept.example", "again")); }},
      {"an item of an idle list", [&] { ASSERT_TRUE(store_.add_item(idle_, "idle.example", std::nullopt)); }},
      {"a session of the idle list", [&] { ASSERT_TRUE(store_.insert_quick_session(30, {idle_}, false)); }},
      {"a list renamed", [&] { ASSERT_TRUE(store_.rename_blocklist(idle_, "renamed")); }},
      {"a pulled item", [&] {
         auto row = json::parse(R"({"ulid":"PULLED","blocklist_ulid":")" + running_ +
                                R"(","pattern":"pulled.example","kind":"domain"})");
         ASSERT_TRUE(store_.apply_pulled_row("blocklist_items", *row));
       }},
      {"a row written by another connection",
       [&] { plant("UPDATE blocklist_items SET deleted_at = '2025-03-03T08:00:00Z' WHERE id = ?1", {kept_}); }},
      {"the end of the shorter session passing", [&] { now_ += 31min; }},
      {"a session stopped", [&] { ASSERT_TRUE(store_.end_session(session_, EndReason::Stopped)); }},
      {"a session of the same list again", [&] { ASSERT_TRUE(store_.insert_quick_session(60, {running_}, false)); }},
      {"an item added to it", [&] { ASSERT_TRUE(store_.add_item(running_, "newer.example", std::nullopt)); }},
      {"a new session", [&] { ASSERT_TRUE(store_.insert_quick_session(60, {running_, idle_}, true)); }},
      {"a list deleted", [&] { ASSERT_TRUE(store_.delete_blocklist(idle_)); }},
      {"the clock going back", [&] { now_ -= 10min; }},
      {"every session expired", [&] {
         // From minute 21 to minute 141, past the last sessions, which began at 31 and end at 91.
         now_ += 2h;
         ASSERT_TRUE(store_.expire_sessions(now_));
       }},
  };
  for (const auto& [after, change] : changes) {
    change();
    auto kept = store_.active_policy(now_);
    ASSERT_TRUE(kept) << kept.error().text();
    expect_same(**kept, fresh(), after);
  }
}

TEST_F(ActivePolicyTest, IsKeptWhileNothingItDependsOnChanges) {
  auto first = store_.active_policy(now_).value();
  ASSERT_EQ(first->policy.hosts.size(), 2u);  // kept.example, www.kept.example
  // Writes to the applied state, the audit log and the block counts leave
  // the lists and sessions as they were.
  ASSERT_TRUE(store_.set_state("applied_at", "x"));
  store_.audit("enforce.apply", "2 hosts / 1 url patterns");
  ASSERT_TRUE(store_.add_block_counts({{"kept.example", 1}}));
  now_ += 59min;
  // The memo's until is the session's end at minute 60, so minute 59 still gets the same object,
  // not just an equal one.
  EXPECT_EQ(store_.active_policy(now_).value(), first);

  ASSERT_TRUE(store_.add_item(idle_, "idle.example", std::nullopt));
  // The rows version covers whole tables, not single lists, so even an item of an idle list leads
  // to a new object.
  EXPECT_NE(store_.active_policy(now_).value(), first);
}

TEST_F(ActivePolicyTest, SessionsOfTheSameListsTakeTheirPolicyUntilTheListsChange) {
  auto first = store_.active_policy(now_).value();
  ASSERT_TRUE(store_.end_session(session_, EndReason::Stopped));
  // With no session running, keep_policy replaces the policy memo but leaves the lists memo alone,
  // so first is still there for the first round.
  ASSERT_TRUE(store_.active_policy(now_).value()->policy.empty());
  const std::vector<std::pair<std::string, std::function<void()>>> changes = {
      {"nothing", [] {}},
      {"an item added", [&] { ASSERT_TRUE(store_.add_item(running_, "new.example", std::nullopt)); }},
      {"a row written by another connection",
       [&] { plant("UPDATE blocklist_items SET deleted_at = '2025-03-03T08:00:00Z' WHERE id = ?1", {kept_}); }},
  };
  for (const auto& [between, change] : changes) {
    change();
    const std::string again = store_.insert_quick_session(60, {running_}, false).value().id;
    auto read = store_.read_policy(now_);
    ASSERT_TRUE(read) << read.error().text();
    EXPECT_EQ(read->same_lists == first, between == "nothing") << between;
    auto active = store_.active_policy(now_).value();
    expect_same(*active, fresh(), between);
    ASSERT_TRUE(store_.end_session(again, EndReason::Stopped));
    // keep_policy has put this object in the lists memo. If the next round compared with the older
    // one, a memo wrongly given after a change would go unnoticed.
    first = active;
  }
  // Another list running is compiled for.
  ASSERT_TRUE(store_.insert_quick_session(60, {idle_}, false));
  // No list row has changed since the last round, so it is the set of ids, idle_ against running_,
  // that turns the memo away.
  auto read = store_.read_policy(now_);
  ASSERT_TRUE(read);
  EXPECT_FALSE(read->same_lists);
}

TEST_F(ActivePolicyTest, ReadsOnlyTheListsThatRunningSessionsName) {
  // A row that cannot be read (its pattern is a blob) in the idle list:
  // only a read of that list's items meets it.
  plant("INSERT INTO blocklist_items (id, blocklist_id, pattern, kind, created_at) "
        "VALUES ('broken', ?1, X'6162', 'domain', '2025-03-03T08:00:00Z')",
        {idle_});
  // fresh() cannot be used here: list_blocklists reads the items of every live list and would meet
  // the broken row.
  auto running = store_.active_policy(now_);
  ASSERT_TRUE(running) << running.error().text();
  EXPECT_EQ((*running)->policy.hosts, (std::vector<std::string>{"kept.example", "www.kept.example"}));

  ASSERT_TRUE(store_.end_session(session_, EndReason::Stopped));
  auto none = store_.active_policy(now_);
  ASSERT_TRUE(none) << none.error().text();
  EXPECT_TRUE((*none)->policy.empty());

  // Once a session names the list, it is read.
  ASSERT_TRUE(store_.insert_quick_session(30, {idle_}, false));
  EXPECT_FALSE(store_.active_policy(now_));
}

TEST_F(ActivePolicyTest, APolicyCompiledFromSourcesThatChangedSinceIsNotKept) {
  // Read under the lock, compiled without it: a change that came in between
  // (here, through this store or through another connection) must not let
  // the policy of the older sources be given again.
  const std::vector<std::pair<std::string, std::function<void()>>> changes = {
      {"nothing", [] {}},
      {"an item added", [&] { ASSERT_TRUE(store_.add_item(running_, "late.example", std::nullopt)); }},
      {"a row written by another connection",
       [&] { plant("UPDATE blocklist_items SET deleted_at = '2025-03-03T08:00:00Z' WHERE id = ?1", {kept_}); }},
  };
  int round = 0;
  for (const auto& [between, change] : changes) {
    // A change to start from, so that the read gives sources.
    ASSERT_TRUE(store_.add_item(idle_, fmt::format("round{}.example", ++round), std::nullopt));
    auto read = store_.read_policy(now_);
    ASSERT_TRUE(read) << read.error().text();
    // A kept read carries no sessions or lists to compile from.
    ASSERT_FALSE(read->kept) << between;
    auto compiled = compile_active_policy(*read);
    change();
    store_.keep_policy(read->stamp, compiled);
    auto again = store_.active_policy(now_);
    ASSERT_TRUE(again);
    // After a change keep_policy finds other rows than those in the stamp and returns early.
    // read_policy had already dropped the older memo, so active_policy compiles anew.
    EXPECT_EQ(*again == compiled, between == "nothing") << between;
    expect_same(**again, fresh(), between);
  }
}

}  // namespace
}  // namespace quellin
