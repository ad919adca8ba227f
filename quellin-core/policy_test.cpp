#include "quellin-core/policy.h"

#include "quellin-core/pattern.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <random>
#include <string>
#include <vector>

namespace quellin {
namespace {

using std::chrono::minutes;
using Texts = std::vector<std::string>;

const Instant kNow = Instant{std::chrono::hours{24 * 20000}};

BlocklistItem item(std::string pattern, ItemKind kind) { return {"item-" + pattern, std::move(pattern), kind, {}}; }

Blocklist list(std::string id, std::vector<BlocklistItem> items) {
  Blocklist l;
  l.id = std::move(id);
  l.name = l.id;
  l.items = std::move(items);
  return l;
}

Session session(std::vector<std::string> ids, Instant ends_at, std::optional<Instant> ended_at = {}) {
  Session s;
  s.id = "session";
  s.started_at = kNow - minutes{30};
  s.ends_at = ends_at;
  s.ended_at = ended_at;
  s.blocklist_ids = std::move(ids);
  return s;
}

const std::vector<Blocklist> kLists = {
    list("work", {item("example.com", ItemKind::Domain), item("example.com", ItemKind::Host),
                  item("news.example.org/sport", ItemKind::Url)}),
    list("social", {item("example.com", ItemKind::Domain), item("mail.example.net", ItemKind::Host),
                    item("youtu.be", ItemKind::Domain)}),
    list("idle", {item("idle.example.com", ItemKind::Domain)}),
};

TEST(PolicyFingerprint, KnownValues) {
  const Policy empty;
  EXPECT_EQ(policy_fingerprint(empty), 8556445246977061536ULL);
  EXPECT_EQ(fingerprint_text(policy_fingerprint(empty)), "8556445246977061536");
  EXPECT_EQ(policy_fingerprint(Policy{{"abc"}, {}}), 11551568912442999664ULL);
  EXPECT_EQ(policy_fingerprint(Policy{{}, {"abc"}}), 11434917476842101762ULL);
  EXPECT_EQ(fingerprint_text(0), "0");
  EXPECT_EQ(fingerprint_text(UINT64_MAX), "18446744073709551615");
}

TEST(CompilePolicy, RunningListsOnlySortedOnceEach) {
  const std::vector<Session> sessions = {session({"work", "social", "no-such-list"}, kNow + minutes{25})};
  const Policy policy = compile_policy(sessions, kLists, kNow);
  // "example.com" from a Domain and a Host item, and from two lists, appears
  // once; the Url item adds no host; "idle" is named by no session.
  EXPECT_EQ(policy.hosts, (Texts{"example.com", "mail.example.net", "www.example.com", "www.youtu.be", "youtu.be"}));
  EXPECT_EQ(policy.url_patterns,
            (Texts{".example.com", ".mail.example.net", "example.com", "news.example.org/sport", "youtu.be"}));
}

TEST(CompilePolicy, WhichSessionsRun) {
  const Texts work_hosts = {"example.com", "www.example.com"};
  struct Case {
    const char* what;
    std::vector<Session> sessions;
    std::set<std::string> ids;
  };
  const std::vector<Case> cases = {
      {"none", {}, {}},
      {"ends exactly now", {session({"work"}, kNow)}, {}},
      {"ended early", {session({"work"}, kNow + minutes{25}, kNow - minutes{1})}, {}},
      {"ends a nanosecond from now", {session({"work"}, kNow + std::chrono::nanoseconds{1})}, {"work"}},
      {"two sessions, one list",
       {session({"work"}, kNow + minutes{5}), session({"work"}, kNow + minutes{50})},
       {"work"}},
      {"one running, one over",
       {session({"social"}, kNow - minutes{5}), session({"work", "idle"}, kNow + minutes{5})},
       {"idle", "work"}},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(running_blocklist_ids(c.sessions, kNow), c.ids) << c.what;
    Policy expected;
    if (!c.ids.empty()) {
      std::vector<Session> one = {session(Texts(c.ids.begin(), c.ids.end()), kNow + minutes{1})};
      expected = compile_policy(one, kLists, kNow);
    }
    const Policy policy = compile_policy(c.sessions, kLists, kNow);
    EXPECT_EQ(policy, expected) << c.what;
    EXPECT_EQ(policy.empty(), c.ids.empty()) << c.what;
  }
}

TEST(CompilePolicy, StartTimeIsNotLookedAt) {
  Session not_yet_started = session({"idle"}, kNow + minutes{90});
  not_yet_started.started_at = kNow + minutes{60};
  EXPECT_EQ(compile_policy(std::vector{not_yet_started}, kLists, kNow).url_patterns, Texts{"idle.example.com"});
}

// A synced item is stored as the server sent it: it blocks only as an add
// would have stored its text, and what an add would refuse blocks nothing,
// in the hosts names and in the browsers' lists alike.
TEST(CompilePolicy, PulledItemsBlockOnlyAsAnAddStoresThem) {
  const std::vector<Blocklist> lists = {list(
      "pulled", {item("*", ItemKind::Domain), item("evil.example\n0.0.0.0 bank.example", ItemKind::Host),
                 item("", ItemKind::Domain), item("com", ItemKind::Domain), item("kept.example", ItemKind::Host),
                 item("inj2.example#\n6.6.6.6 bank2.example", ItemKind::Domain),
                 item("\ninj10.example", ItemKind::Domain), item("  inj6.example  ", ItemKind::Host),
                 item("ünï11.example", ItemKind::Domain), item("x.example/A?q", ItemKind::Url)})};
  const Policy policy = compile_policy(std::vector{session({"pulled"}, kNow + minutes{25})}, lists, kNow);
  EXPECT_EQ(policy.hosts, (Texts{"inj10.example", "inj2.example", "inj6.example", "kept.example",
                                 "www.inj10.example", "www.inj2.example", "www.xn--n11-zma7d.example",
                                 "xn--n11-zma7d.example"}));
  EXPECT_EQ(policy.url_patterns, (Texts{".inj6.example", ".kept.example", "inj10.example", "inj2.example",
                                        "x.example/a", "xn--n11-zma7d.example"}));
}

TEST(CompilePolicy, OrderOfListsAndItemsDoesNotMatter) {
  const std::vector<Session> sessions = {session({"work", "social"}, kNow + minutes{25})};
  const Policy reference = compile_policy(sessions, kLists, kNow);
  std::mt19937 random(7);
  std::vector<Blocklist> shuffled = kLists;
  for (int round = 0; round < 20; ++round) {
    std::shuffle(shuffled.begin(), shuffled.end(), random);
    for (Blocklist& l : shuffled) std::shuffle(l.items.begin(), l.items.end(), random);
    const Policy policy = compile_policy(sessions, shuffled, kNow);
    ASSERT_EQ(policy, reference);
    ASSERT_EQ(policy_fingerprint(policy), policy_fingerprint(reference));
  }
}

// The lists by their definition: every name expand_for_hosts gives and
// every browser pattern, through an ordered set.
Policy reference_policy(const std::vector<BlocklistItem>& items) {
  std::set<std::string> hosts;
  std::set<std::string> patterns;
  for (const BlocklistItem& i : items) {
    if (!is_stored_form(i.pattern, i.kind)) continue;  // each item here is stored so, or refused
    for (std::string& name : expand_for_hosts(i.pattern, i.kind)) hosts.insert(std::move(name));
    patterns.insert(i.kind == ItemKind::Host ? "." + i.pattern : i.pattern);
  }
  return Policy{Texts(hosts.begin(), hosts.end()), Texts(patterns.begin(), patterns.end())};
}

// A pulled item whose text an add would store as another kind blocks as
// that kind: the hosts names and browser patterns of an add of its text.
TEST(CompilePolicy, PulledItemsBlockAsTheKindAnAddGivesTheirText) {
  struct Case {
    BlocklistItem pulled;
    std::string typed;  // what an add is given
  };
  const Case cases[] = {
      {item("EXAMPLE.com", ItemKind::Url), "EXAMPLE.com"},
      {item(".MAIL.example.net", ItemKind::Domain), ".MAIL.example.net"},
      {item(" .shop.example.net", ItemKind::Url), ".shop.example.net"},
      {item("News.example.org/Sport", ItemKind::Domain), "News.example.org/Sport"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.pulled.pattern);
    const ParsedPattern added = parse_pattern(c.typed).value();
    EXPECT_NE(added.kind, c.pulled.kind);
    const Policy pulled = compile_policy(std::vector{session({"l"}, kNow + minutes{25})},
                                         std::vector{list("l", {c.pulled})}, kNow);
    EXPECT_EQ(pulled, reference_policy({item(added.pattern, added.kind)}));
  }
}

TEST(CompilePolicy, GivesTheNamesOfEveryItemInByteOrderEachOnce) {
  // Names whose "www." or "." forms sort among the others in every way:
  // before, after and equal to a plain name, a name that is a beginning of
  // "www.", hyphens (which sort before the dot), and sibling domains.
  const std::vector<BlocklistItem> items = {
      item("example.com", ItemKind::Domain),     item("www.example.com", ItemKind::Host),
      item("ww.example.com", ItemKind::Domain),  item("w.example.com", ItemKind::Host),
      item("www.x.com", ItemKind::Domain),       item("-a.example", ItemKind::Domain),
      item("-a.example", ItemKind::Host),        item("a.example/.x", ItemKind::Url),
      item(".example", ItemKind::Url),           item("x.com", ItemKind::Domain),
      item("twitter.com", ItemKind::Host),       item("twitter.com", ItemKind::Domain),
      item("zz.example", ItemKind::Host),        item("www.", ItemKind::Host),
      item("www", ItemKind::Domain),             item("wwwa.example", ItemKind::Domain),
  };
  const std::vector<Session> sessions = {session({"all"}, kNow + minutes{25})};
  const Policy expected = reference_policy(items);
  EXPECT_EQ(compile_policy(sessions, std::vector{list("all", items)}, kNow), expected);
  // Spread over two lists, with repeats.
  std::vector<BlocklistItem> first(items.begin(), items.begin() + 9);
  std::vector<BlocklistItem> second(items.begin() + 5, items.end());
  const std::vector<Session> both = {session({"a", "b"}, kNow + minutes{25})};
  EXPECT_EQ(compile_policy(both, std::vector{list("a", first), list("b", second)}, kNow), expected);
}

}  // namespace
}  // namespace quellin
