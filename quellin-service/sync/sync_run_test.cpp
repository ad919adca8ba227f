// One sync run against the stand-in server: token refresh, device check,
// push pages, pull with the local-wins rule and the watermarks, and two
// services meeting through one server.
#include <gtest/gtest.h>

#include <fmt/format.h>

#include <algorithm>

#include "quellin-core/json/reader.h"
#include "quellin-core/json/writer.h"
#include "quellin-service/log/capture_sink.h"
#include "quellin-service/log/logger.h"
#include "quellin-service/pipe/dispatch.h"
#include "quellin-service/runtime/notify.h"
#include "quellin-service/sync/percent_encode.h"
#include "quellin-service/sync/sync_run.h"
#include "quellin-net/testing/connect_proxy.h"
#include "quellin-net/testing/fake_api_server.h"
#include "quellin-service/sync/testing/local_service.h"

namespace quellin {
namespace {

using testing::FakeApiServer;
using testing::LocalService;
using testing::RecordedRequest;

json::Value parse(std::string_view text) { return json::parse(text).value(); }

// "METHOD /path" of every request, query left out.
std::vector<std::string> calls(const FakeApiServer& server) {
  std::vector<std::string> out;
  for (const RecordedRequest& r : server.requests()) out.push_back(r.method + " " + r.path());
  return out;
}

std::size_t rows_in(const RecordedRequest& push) { return parse(push.body).find("rows")->as_array().size(); }

const std::vector<std::string> kPulls = {"GET /api/v1/sync/blocklists", "GET /api/v1/sync/blocklist_items",
                                         "GET /api/v1/sync/schedules", "GET /api/v1/sync/sessions"};

class SyncRunTest : public ::testing::Test {
 protected:
  std::vector<std::string> audit_events() {
    auto locked = service_.store().lock();
    std::vector<std::string> events;
    const std::vector<std::string> lines = locked->audit_tail(100).value();
    for (const std::string& line : lines) events.push_back(line.substr(line.find(' ') + 1));
    return events;
  }

  std::uint32_t outbox_count() { return service_.store().lock()->outbox_count().value(); }

  std::optional<std::string> watermark(std::string_view collection) {
    return service_.store().lock()->last_pulled_at(collection).value();
  }

  FakeApiServer server_;
  LocalService service_;
  Instant now() { return service_.clock().now(); }
};

TEST_F(SyncRunTest, WithoutAnAccountNothingIsSent) {
  service_.store().lock()->create_blocklist("Queued", std::nullopt, std::nullopt).value();
  auto run = service_.sync(server_);
  ASSERT_FALSE(run);
  EXPECT_EQ(run.error().text(), "not signed in");
  EXPECT_TRUE(server_.requests().empty());
  EXPECT_EQ(outbox_count(), 1u);
}

TEST_F(SyncRunTest, TokensAreRefreshedWithinOneMinuteOfTheirExpiry) {
  using std::chrono::seconds;
  struct Case {
    std::optional<seconds> expires_in;  // from now; none: no expiry stored
    bool refreshed;
  };
  const Case cases[] = {{seconds(60), true}, {seconds(61), false}, {seconds(-3600), true}, {std::nullopt, false}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.expires_in ? c.expires_in->count() : 0);
    server_.clear_requests();
    const Account before =
        service_.sign_in(server_, std::string("01DEVICE00000000000000000A"),
                         c.expires_in ? std::optional<Instant>(now() + *c.expires_in) : std::nullopt);
    auto run = service_.sync(server_);
    ASSERT_TRUE(run) << run.error().text();
    const auto sent = calls(server_);
    EXPECT_EQ(sent.front() == "POST /api/v1/auth/refresh", c.refreshed);
    const Account after = service_.account().value();
    if (c.refreshed) {
      EXPECT_NE(after.access_token, before.access_token);
      EXPECT_NE(after.refresh_token, before.refresh_token);
      EXPECT_EQ(after.access_expires_at, now() + std::chrono::hours(1));
      // Every later request already carries the new token.
      EXPECT_EQ(server_.requests().back().authorization, "Bearer " + after.access_token);
    } else {
      EXPECT_EQ(after, before);
    }
  }
  const auto events = audit_events();
  EXPECT_EQ(std::count(events.begin(), events.end(), "account.refresh "), 2);
}

TEST_F(SyncRunTest, RefreshedLifetimesDefaultAndStayWithinTheRecordsYears) {
  struct Case {
    std::optional<std::int64_t> expires_in;
    std::string expiry;
  };
  const Case cases[] = {
      {std::nullopt, "2025-03-03T08:15:00Z"},
      {-30, "2025-03-03T07:59:30Z"},
      {std::numeric_limits<std::int64_t>::max(), "2261-12-31T23:59:59Z"},
      {std::numeric_limits<std::int64_t>::min(), "1678-01-01T00:00:00Z"},
  };
  for (const Case& c : cases) {
    server_.set_expires_in(c.expires_in);
    service_.sign_in(server_, std::nullopt, now());
    auto run = service_.sync(server_);
    ASSERT_TRUE(run) << run.error().text();
    EXPECT_EQ(format_json_time(*service_.account()->access_expires_at), c.expiry);
  }
}

TEST_F(SyncRunTest, ARefusedRefreshKeepsTheAccount) {
  const Account account = service_.sign_in(server_, std::nullopt, now());
  server_.script("POST", "/api/v1/auth/refresh", {401, "{}"});
  EXPECT_EQ(service_.sync(server_).error().text(), "unauthorized (token rejected)");
  EXPECT_EQ(service_.account(), account);
  EXPECT_EQ(calls(server_), std::vector<std::string>{"POST /api/v1/auth/refresh"});
}

TEST_F(SyncRunTest, ARevokedDeviceIsSignedOutAndNothingIsPushed) {
  service_.sign_in(server_, std::string("01DEVICE00000000000000000A"));
  service_.store().lock()->create_blocklist("Queued", std::nullopt, std::nullopt).value();
  server_.revoke_device("01DEVICE00000000000000000A");

  EXPECT_EQ(service_.sync(server_).error().text(), "unauthorized (token rejected)");
  EXPECT_EQ(calls(server_), std::vector<std::string>{"GET /api/v1/devices/01DEVICE00000000000000000A"});
  EXPECT_EQ(service_.account(), std::nullopt);
  EXPECT_EQ(audit_events().front(), "account.sign_out ");
  EXPECT_EQ(outbox_count(), 1u);

  EXPECT_EQ(service_.sync(server_).error().text(), "not signed in");
  EXPECT_EQ(server_.requests().size(), 1u);
}

// A client's account.sign_out or account.set_session answered while the
// run's refresh or device check is out (the stand-in holds its reply until
// the client's request is done): what the client did stands, and the run
// ends quietly without touching the account.
TEST_F(SyncRunTest, AnAccountChangedWhileARequestIsOutIsLeftAsTheClientLeftIt) {
  auto context = std::make_shared<pipe::PipeContext>();
  context->store = service_.shared_store();
  context->reevaluate = std::make_shared<Notify>();
  context->sync_now = std::make_shared<Notify>();
  context->wall_clock = service_.clock().as_clock();
  const auto client = [&](pipe::Request request) {
    auto reply = pipe::dispatch(*context, std::move(request));
    EXPECT_TRUE(reply) << reply.error().message;
  };
  const auto hand_over = [&](const std::string& user, const std::string& device, std::int64_t expires_in) {
    const FakeApiServer::Tokens tokens = server_.issue_tokens();
    return pipe::AccountSetSession{user, user + "@example.com", device, tokens.access, tokens.refresh, expires_in};
  };

  const std::string kRefresh = "POST /api/v1/auth/refresh";
  const std::string kDevice = "GET /api/v1/devices/01DEVICEOLD000000000000000";
  struct Case {
    const char* what;
    std::int64_t expires_in;    // of the first account: 0 refreshes at once
    bool revoked;               // the first account's device
    std::string held;           // the request during which the client acts
    std::optional<std::string> second_user;  // none: the client signs out
  };
  const Case cases[] = {
      {"sign-out during the refresh", 0, false, kRefresh, std::nullopt},
      {"another account during the refresh", 0, false, kRefresh, "01USERNEW"},
      {"another account during a revoking device check", 3600, true, kDevice, "01USERNEW"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    client(pipe::AccountSignOut{});
    client(hand_over("01USEROLD", "01DEVICEOLD000000000000000", c.expires_in));
    if (c.revoked) server_.revoke_device("01DEVICEOLD000000000000000");
    std::optional<Account> left;  // the account the client's request stored
    server_.on_request([&](const RecordedRequest& r) {
      if (r.method + " " + r.path() != c.held) return;
      if (c.second_user) {
        client(hand_over(*c.second_user, "01DEVICENEW000000000000000", 3600));
      } else {
        client(pipe::AccountSignOut{});
      }
      left = service_.account();
    });
    server_.clear_requests();
    const auto events_before = audit_events().size();

    auto run = service_.sync(server_);
    server_.on_request(nullptr);
    EXPECT_EQ(run ? std::string("a finished run") : run.error().text(), SyncError::account_changed().text());
    EXPECT_EQ(service_.account(), left);
    EXPECT_EQ(left ? std::optional<std::string>(left->user_ulid) : std::nullopt, c.second_user);
    // Nothing more was asked for, and only the client's own events were audited.
    EXPECT_EQ(calls(server_).back(), c.held);
    const auto events = audit_events();
    EXPECT_EQ(events.size() - events_before, 1u);
    EXPECT_EQ(events.front(), c.second_user ? "account.sign_in " + *c.second_user + "@example.com"
                                            : std::string("account.sign_out "));
  }
}

TEST_F(SyncRunTest, AnUnansweredDeviceCheckDoesNotStopTheRun) {
  service_.sign_in(server_);
  server_.script("GET", "/api/v1/devices/01DEVICE00000000000000000A", {503, ""});
  ASSERT_TRUE(service_.sync(server_));
  EXPECT_TRUE(service_.account());
  service_.sign_in(server_, std::nullopt);
  server_.clear_requests();
  ASSERT_TRUE(service_.sync(server_));
  EXPECT_EQ(calls(server_), kPulls);  // no device check, nothing queued
}

TEST_F(SyncRunTest, QueuedRowsGoInPagesOfTwoHundred) {
  service_.sign_in(server_);
  {
    auto store = service_.store().lock();
    for (int i = 0; i < 450; ++i) {
      service_.clock().advance(std::chrono::milliseconds(1));
      store->create_blocklist(fmt::format("List {}", i), std::nullopt, std::nullopt).value();
    }
  }
  auto run = service_.sync(server_);
  ASSERT_TRUE(run) << run.error().text();
  EXPECT_EQ(run->pushed, 450u);
  std::vector<std::size_t> pages;
  for (const RecordedRequest& r : server_.requests()) {
    if (r.method == "POST") {
      pages.push_back(rows_in(r));
      EXPECT_EQ(r.device, "01DEVICE00000000000000000A");
    }
  }
  EXPECT_EQ(pages, (std::vector<std::size_t>{200, 200, 50}));
  EXPECT_EQ(outbox_count(), 0u);
  EXPECT_EQ(server_.rows("blocklists").size(), 450u);
  // The first page holds the oldest changes.
  EXPECT_EQ(*parse(server_.requests()[1].body).find("rows")->as_array()[0].find("name"), json::Value("List 0"));
}

TEST_F(SyncRunTest, AnEntryWhoseRowIsGoneIsDroppedAndShortensThePage) {
  service_.sign_in(server_, std::nullopt);
  {
    auto store = service_.store().lock();
    store->enqueue_outbox("sessions", "GONE");
    for (int i = 0; i < 249; ++i) {
      service_.clock().advance(std::chrono::milliseconds(1));
      store->insert_quick_session(25, {}, false).value();
    }
  }
  auto run = service_.sync(server_);
  ASSERT_TRUE(run) << run.error().text();
  EXPECT_EQ(run->pushed, 199u);
  const auto sent = calls(server_);
  ASSERT_EQ(sent.front(), "POST /api/v1/sync/sessions");
  EXPECT_EQ(rows_in(server_.requests().front()), 199u);
  EXPECT_EQ(std::count(sent.begin(), sent.end(), "POST /api/v1/sync/sessions"), 1);
  EXPECT_EQ(outbox_count(), 50u);
}

TEST_F(SyncRunTest, AFailedPushKeepsItsBatchAndSkipsThePull) {
  service_.sign_in(server_, std::nullopt);
  auto list = service_.store().lock()->create_blocklist("News", std::nullopt, std::nullopt).value();
  service_.store().lock()->add_item(list.id, "example.com", std::nullopt).value();
  server_.script("POST", "/api/v1/sync/blocklist_items", {500, ""});

  auto run = service_.sync(server_);
  EXPECT_EQ(run.error().text(),
            "http error: HTTP status server error (500 Internal Server Error) for url (" + server_.base_url() +
                "/api/v1/sync/blocklist_items)");
  EXPECT_EQ(calls(server_), (std::vector<std::string>{"POST /api/v1/sync/blocklists", "POST /api/v1/sync/blocklist_items"}));
  EXPECT_EQ(outbox_count(), 1u);  // the list's entry went with its accepted push
  EXPECT_EQ(watermark("blocklists"), std::nullopt);
}

TEST_F(SyncRunTest, ARowChangedWhilePushedStaysQueuedAndKeepsItsLocalState) {
  service_.sign_in(server_, std::nullopt);
  auto list = service_.store().lock()->create_blocklist("Before", std::nullopt, std::nullopt).value();
  server_.on_request([&](const RecordedRequest& r) {
    if (r.method != "POST") return;
    // The run must not hold the store lock while its request is out.
    service_.clock().advance(std::chrono::seconds(1));
    service_.store().lock()->rename_blocklist(list.id, "During").value();
  });

  auto run = service_.sync(server_);
  ASSERT_TRUE(run) << run.error().text();
  EXPECT_EQ(run->pushed, 1u);
  EXPECT_EQ(run->pulled, 0u);  // the server's copy ("Before") came back and was skipped
  EXPECT_TRUE(service_.store().lock()->outbox_contains("blocklists", list.id).value());
  EXPECT_EQ(service_.store().lock()->list_blocklists().value().at(0).name, "During");
  EXPECT_EQ(watermark("blocklists"), server_.server_time());
}

TEST_F(SyncRunTest, PullsApplyWhatIsNotQueuedHereAndAlwaysMoveTheWatermark) {
  service_.sign_in(server_, std::nullopt);
  auto mine = service_.store().lock()->create_blocklist("Mine", std::nullopt, std::nullopt).value();
  ASSERT_TRUE(service_.sync(server_));  // pushed, so no longer queued
  server_.put_row("blocklists", parse(fmt::format(R"({{"ulid":"{}","name":"Renamed elsewhere"}})", mine.id)));
  server_.put_row("blocklists", parse(R"({"ulid":"01OTHER000000000000000000A","name":"From elsewhere"})"));
  server_.put_row("blocklists", parse(R"({"ulid":"","name":"No id"})"));
  server_.put_row("blocklist_items", parse(R"({"ulid":"01ITEM0000000000000000000A","blocklist_ulid":"01NOLIST",)"
                                           R"("pattern":"a.com"})"));
  server_.put_row("blocklist_items", parse(R"({"ulid":"01ITEM0000000000000000000B",)"
                                           R"("blocklist_ulid":"01OTHER000000000000000000A","pattern":"b.com"})"));
  // A local change made while the pull is out wins over the server's copy.
  server_.on_request([&](const RecordedRequest& r) {
    if (r.target.starts_with("/api/v1/sync/blocklists?")) {
      service_.store().lock()->rename_blocklist(mine.id, "Renamed here").value();
    }
  });
  server_.clear_requests();

  auto run = service_.sync(server_);
  ASSERT_TRUE(run) << run.error().text();
  EXPECT_EQ(run->pulled, 2u);  // the other list and its item
  std::vector<std::string> names;
  const std::vector<Blocklist> lists = service_.store().lock()->list_blocklists().value();
  for (const Blocklist& l : lists) names.push_back(l.name);
  std::sort(names.begin(), names.end());
  EXPECT_EQ(names, (std::vector<std::string>{"From elsewhere", "Renamed here"}));
  for (std::string_view collection : SYNC_COLLECTIONS) EXPECT_EQ(watermark(collection), server_.server_time());
  // The next pull asks for what changed since.
  const std::string last = *watermark("sessions");
  server_.clear_requests();
  server_.on_request(nullptr);
  ASSERT_TRUE(service_.sync(server_));
  EXPECT_EQ(server_.requests().back().target, "/api/v1/sync/sessions?updated_since=" + percent_encode(last));
}

// Another device pushes a list and then its item while this run pulls:
// the list comes too late for this run's pull of the lists, the item in
// time for its pull of the items. The watermarks move past both, so the item
// must not be dropped for want of its list.
TEST_F(SyncRunTest, AnItemWhoseListWasPushedAfterTheListsWerePulledIsKept) {
  service_.sign_in(server_, std::nullopt);
  server_.put_row("blocklist_items", parse(R"({"ulid":"01ITEM0000000000000000000A","blocklist_ulid":"01NOLIST",)"
                                           R"("pattern":"orphan.com"})"));
  server_.on_request([&](const RecordedRequest& r) {
    if (r.path() != "/api/v1/sync/blocklist_items" || !server_.rows("blocklists").empty()) return;
    server_.put_row("blocklists", parse(R"({"ulid":"01OTHER000000000000000000A","name":"Late"})"));
    server_.put_row("blocklist_items", parse(R"({"ulid":"01ITEM0000000000000000000B",)"
                                             R"("blocklist_ulid":"01OTHER000000000000000000A","pattern":"b.com"})"));
  });

  auto run = service_.sync(server_);
  ASSERT_TRUE(run) << run.error().text();
  EXPECT_EQ(run->pulled, 2u);  // the list and its item; the item without a list stays out
  const std::vector<Blocklist> lists = service_.store().lock()->list_blocklists().value();
  ASSERT_EQ(lists.size(), 1u);
  EXPECT_EQ(lists[0].name, "Late");
  ASSERT_EQ(lists[0].items.size(), 1u);
  EXPECT_EQ(lists[0].items[0].pattern, "b.com");
  for (std::string_view collection : SYNC_COLLECTIONS) EXPECT_EQ(watermark(collection), server_.server_time());
}

// A strict session running here wins over the server: what would end it,
// delete its list or remove or narrow that list's items is not applied, and
// the local rows go back to the server. Once it is over, pulls apply again.
TEST_F(SyncRunTest, AStrictSessionAndWhatItLocksWinOverPulledRows) {
  service_.sign_in(server_, std::nullopt);
  Session strict;
  std::vector<BlocklistItem> items;
  std::string list_id;
  {
    auto locked = service_.store().lock();
    list_id = locked->create_blocklist("Focus", std::nullopt, std::nullopt).value().id;
    for (const char* pattern : {"gone.example", "moved.example", "edited.example", "narrowed.example", ".wider.example"}) {
      items.push_back(locked->add_item(list_id, pattern, std::nullopt).value());
    }
    strict = locked->insert_quick_session(60, {list_id}, true).value();
  }
  ASSERT_TRUE(service_.sync(server_));
  auto item_row = [&](const BlocklistItem& item, std::string_view changes) {
    server_.put_row("blocklist_items",
                    parse(fmt::format(R"({{"ulid":"{}","blocklist_ulid":"{}","pattern":"{}","kind":"{}",{}}})", item.id,
                                      list_id, item.pattern, to_text(item.kind), changes)));
  };
  server_.put_row("sessions", parse(fmt::format(R"({{"ulid":"{}","ended_at":"2025-03-03T08:00:00+00:00",)"
                                                R"("end_reason":"stopped"}})",
                                                strict.id)));
  server_.put_row("blocklists", parse(fmt::format(R"({{"ulid":"{}","name":"Focus","deleted_at":"x"}})", list_id)));
  item_row(items[0], R"("deleted_at":"2025-03-03T08:00:00+00:00")");
  server_.put_row("blocklists", parse(R"({"ulid":"01OTHER000000000000000000A","name":"Other"})"));
  server_.put_row("blocklist_items", parse(fmt::format(R"({{"ulid":"{}","blocklist_ulid":"01OTHER000000000000000000A",)"
                                                       R"("pattern":"moved.example","kind":"domain"}})",
                                                       items[1].id)));
  server_.put_row("blocklist_items", parse(fmt::format(R"({{"ulid":"{}","blocklist_ulid":"{}","pattern":"other.example",)"
                                                       R"("kind":"domain"}})",
                                                       items[2].id, list_id)));
  server_.put_row("blocklist_items", parse(fmt::format(R"({{"ulid":"{}","blocklist_ulid":"{}","pattern":"{}",)"
                                                       R"("kind":"host"}})",
                                                       items[3].id, list_id, items[3].pattern)));
  // Blocking more is fine: a host item that becomes a domain, a new item, a note.
  server_.put_row("blocklist_items", parse(fmt::format(R"({{"ulid":"{}","blocklist_ulid":"{}","pattern":"{}",)"
                                                       R"("kind":"domain","note":"wider"}})",
                                                       items[4].id, list_id, items[4].pattern)));
  server_.put_row("blocklist_items", parse(fmt::format(R"({{"ulid":"01NEW0000000000000000000AA","blocklist_ulid":"{}",)"
                                                       R"("pattern":"new.example"}})",
                                                       list_id)));
  auto captured = std::make_shared<log::CaptureSink>();
  log::ScopedSink sink(captured);

  auto run = service_.sync(server_);
  ASSERT_TRUE(run) << run.error().text();
  EXPECT_EQ(run->pulled, 3u);  // the other list, the wider item and the new one
  {
    auto locked = service_.store().lock();
    ASSERT_EQ(locked->active_sessions(now()).value().size(), 1u);
    const std::vector<Blocklist> lists = locked->list_blocklists().value();
    auto focus = std::find_if(lists.begin(), lists.end(), [&](const Blocklist& l) { return l.id == list_id; });
    ASSERT_NE(focus, lists.end());
    std::vector<std::string> held;
    for (const BlocklistItem& item : focus->items) {
      held.push_back(fmt::format("{} {}", to_text(item.kind), item.pattern));
    }
    std::sort(held.begin(), held.end());
    EXPECT_EQ(held, (std::vector<std::string>{"domain edited.example", "domain gone.example", "domain moved.example",
                                              "domain narrowed.example", "domain new.example",
                                              "domain wider.example"}));
    for (const auto& [collection, id] : std::vector<std::pair<std::string, std::string>>{
             {"sessions", strict.id}, {"blocklists", list_id}, {"blocklist_items", items[0].id},
             {"blocklist_items", items[1].id}, {"blocklist_items", items[2].id}, {"blocklist_items", items[3].id}}) {
      EXPECT_TRUE(locked->outbox_contains(collection, id).value()) << collection << " " << id;
    }
  }
  const std::vector<std::string> events = audit_events();
  EXPECT_EQ(std::count(events.begin(), events.end(), "sync.pull_denied sessions " + strict.id), 1);
  EXPECT_EQ(std::count(events.begin(), events.end(), "sync.pull_denied blocklists " + list_id), 1);
  const auto lines = captured->lines();
  EXPECT_EQ(std::count_if(lines.begin(), lines.end(),
                          [](const std::string& line) { return line.find("pulled change not applied") != std::string::npos; }),
            6);

  // The next run puts the machine's rows back on the server.
  ASSERT_TRUE(service_.sync(server_));
  EXPECT_EQ(outbox_count(), 0u);
  EXPECT_TRUE(server_.rows("sessions").at(strict.id).find("ended_at")->is_null());
  EXPECT_TRUE(server_.rows("blocklists").at(list_id).find("deleted_at")->is_null());
  EXPECT_EQ(server_.rows("blocklist_items").at(items[2].id).find("pattern")->as_string(), "edited.example");

  // Over: the server's changes apply as before.
  service_.clock().advance(std::chrono::minutes(61));
  server_.put_row("blocklists", parse(fmt::format(R"({{"ulid":"{}","name":"Focus","deleted_at":"x"}})", list_id)));
  auto after = service_.sync(server_);
  ASSERT_TRUE(after) << after.error().text();
  EXPECT_EQ(after->pulled, 1u);
  const std::vector<Blocklist> lists = service_.store().lock()->list_blocklists().value();
  EXPECT_TRUE(std::none_of(lists.begin(), lists.end(), [&](const Blocklist& l) { return l.id == list_id; }));
}

// The schedule that opened a running strict session can be neither changed,
// deleted nor switched off through the socket; a pulled row of it cannot
// either, and the server gets the machine's row back. A row that changes
// nothing, or only switches it on, is applied as any other.
TEST_F(SyncRunTest, TheScheduleOfARunningStrictSessionHoldsAgainstPulls) {
  service_.sign_in(server_, std::nullopt);
  Schedule schedule;
  {
    auto locked = service_.store().lock();
    const std::string list_id = locked->create_blocklist("Focus", std::nullopt, std::nullopt).value().id;
    schedule = locked->upsert_schedule({"", "Mornings", true, {1, 2, 3, 4, 5, 6, 7}, "07:00", "12:00", "UTC", true,
                                        {list_id}})
                   .value();
    ASSERT_TRUE(locked->open_schedule_session(schedule, {now(), now() + std::chrono::hours(4)}).value());
  }
  ASSERT_TRUE(service_.sync(server_));
  // The local row, as the text it is pushed as.
  const auto stored = [&] {
    return json::write(service_.store().lock()->push_row("schedules", schedule.id).value().value()).value();
  };
  const json::Value pushed = server_.rows("schedules").at(schedule.id);
  ASSERT_EQ(stored(), json::write(pushed).value());
  const auto pulled_with = [&](std::string_view key, json::Value value) {
    json::Value row = pushed;
    for (json::Member& member : row.as_object()) {
      if (member.key == key) member.value = std::move(value);
    }
    return row;
  };
  // The lists under the key that older servers send instead.
  const auto older_lists_key = [&](json::Value lists) {
    json::Value row = pushed;
    for (json::Member& member : row.as_object()) {
      if (member.key == "blocklist_ids") member = {"blocklist_ulids", std::move(lists)};
    }
    return row;
  };
  const json::Value lists = *pushed.find("blocklist_ids");

  struct Case {
    const char* what;
    json::Value row;
    bool denied;
  };
  const Case cases[] = {
      {"deleted", pulled_with("deleted_at", "2025-03-03T08:00:00+00:00"), true},
      {"switched off", pulled_with("enabled", false), true},
      {"no longer strict", pulled_with("strict", false), true},
      {"ending earlier", pulled_with("end_time", "08:01"), true},
      {"starting later", pulled_with("start_time", "07:30"), true},
      {"on other days", pulled_with("days_of_week", json::Array{1, 2, 3}), true},
      {"in another time zone", pulled_with("timezone", "Asia/Tokyo"), true},
      {"with other lists", pulled_with("blocklist_ids", json::Array{"01OTHERLIST000000000000000"}), true},
      {"with no lists", pulled_with("blocklist_ids", json::Array{}), true},
      {"with other lists, older key", older_lists_key(json::Array{"01OTHERLIST000000000000000"}), true},
      {"renamed", pulled_with("name", "Later"), true},
      {"as it is", pushed, false},
      {"as it is, older key", older_lists_key(lists), false},
  };
  const std::string denial = "sync.pull_denied schedules " + schedule.id;
  const auto denials = [&] {
    const std::vector<std::string> events = audit_events();
    return std::count(events.begin(), events.end(), denial);
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const auto denied_before = denials();
    server_.put_row("schedules", c.row);
    auto captured = std::make_shared<log::CaptureSink>();
    log::ScopedSink sink(captured);
    auto run = service_.sync(server_);
    ASSERT_TRUE(run) << run.error().text();
    EXPECT_EQ(run->pulled, c.denied ? 0u : 1u);
    EXPECT_EQ(stored(), json::write(pushed).value());
    EXPECT_EQ(service_.store().lock()->list_schedules().value().size(), 1u);
    EXPECT_EQ(denials() - denied_before, c.denied ? 1 : 0);
    const auto lines = captured->lines();
    EXPECT_EQ(std::count_if(lines.begin(), lines.end(),
                            [&](const std::string& line) {
                              return line.find("pulled change not applied") != std::string::npos &&
                                     line.find("schedules " + schedule.id) != std::string::npos;
                            }),
              c.denied ? 1 : 0);
    EXPECT_EQ(service_.store().lock()->outbox_contains("schedules", schedule.id).value(), c.denied);
    // The next run puts the machine's row back on the server; a row that
    // was applied stays there as it is.
    ASSERT_TRUE(service_.sync(server_));
    EXPECT_EQ(server_.rows("schedules").at(schedule.id), c.denied ? pushed : c.row);
    EXPECT_EQ(outbox_count(), 0u);
  }

  // Switching it on is allowed while the session runs (here it was off
  // before the session began); once it is over, pulls apply as before.
  {
    Schedule off = schedule;
    off.enabled = false;
    service_.store().lock()->upsert_schedule(off).value();
  }
  ASSERT_TRUE(service_.sync(server_));
  server_.put_row("schedules", pushed);
  ASSERT_EQ(service_.sync(server_)->pulled, 1u);
  EXPECT_EQ(stored(), json::write(pushed).value());
  service_.clock().advance(std::chrono::hours(5));
  server_.put_row("schedules", pulled_with("deleted_at", "2025-03-03T13:00:00+00:00"));
  ASSERT_EQ(service_.sync(server_)->pulled, 1u);
  EXPECT_TRUE(service_.store().lock()->list_schedules().value().empty());

  // A schedule whose running session is not strict holds nothing: a pulled
  // change applies as any other, with no denial and nothing queued.
  Schedule loose;
  {
    auto locked = service_.store().lock();
    loose = locked->upsert_schedule({"", "Evenings", true, {1, 2, 3, 4, 5, 6, 7}, "07:00", "23:00", "UTC", false,
                                     schedule.blocklist_ids})
                .value();
    ASSERT_TRUE(locked->open_schedule_session(loose, {now(), now() + std::chrono::hours(4)}).value());
  }
  ASSERT_TRUE(service_.sync(server_));
  json::Value switched_off = server_.rows("schedules").at(loose.id);
  for (json::Member& member : switched_off.as_object()) {
    if (member.key == "enabled") member.value = false;
  }
  server_.put_row("schedules", switched_off);
  ASSERT_EQ(service_.sync(server_)->pulled, 1u);
  EXPECT_FALSE(service_.store().lock()->schedule_row(loose.id).value()->enabled);
  const std::vector<std::string> events = audit_events();
  EXPECT_EQ(std::count(events.begin(), events.end(), "sync.pull_denied schedules " + loose.id), 0);
  EXPECT_EQ(outbox_count(), 0u);
}

// A pull reply past the cap is not read: the run ends as for a reply that
// cannot be read, and nothing of it is applied.
TEST_F(SyncRunTest, APullReplyPastTheCapAppliesNothing) {
  service_.sign_in(server_, std::nullopt);
  for (const char* id : {"01LISTA0000000000000000000", "01LISTB0000000000000000000"}) {
    server_.put_row("blocklists", parse(fmt::format(R"({{"ulid":"{}","name":"From elsewhere"}})", id)));
  }
  ApiSettings capped;
  capped.reply_limit = 150;
  auto run = service_.sync(server_, capped);
  ASSERT_FALSE(run);
  EXPECT_EQ(run.error().text(), "http error: error decoding response body");
  EXPECT_TRUE(service_.store().lock()->list_blocklists().value().empty());
  EXPECT_EQ(watermark("blocklists"), std::nullopt);

  auto uncapped = service_.sync(server_);
  ASSERT_TRUE(uncapped) << uncapped.error().text();
  EXPECT_EQ(uncapped->pulled, 2u);
}

// A redirect that would take the token to another origin ends the run
// there: nothing goes to that origin, nothing pulled is applied, and what
// was to be pushed stays queued. The reply names the other origin first,
// which the transport follows, and the server's own last.
TEST_F(SyncRunTest, ARedirectToAnotherOriginEndsTheRunWithNothingLost) {
  FakeApiServer elsewhere;
  service_.sign_in(server_, std::nullopt);
  service_.store().lock()->create_blocklist("Queued", std::nullopt, std::nullopt).value();
  server_.put_row("blocklists", parse(R"({"ulid":"01OTHER000000000000000000A","name":"From elsewhere"})"));
  const std::string path = "/api/v1/sync/blocklists";
  const testing::ScriptedReply redirect{307, "", {{"Location", elsewhere.base_url() + path}, {"Location", path}}};
  const std::string refused = "http error: error following redirect for url (" + server_.base_url() + path + ")";

  server_.script("POST", path, redirect);
  auto pushed = service_.sync(server_);
  ASSERT_FALSE(pushed);
  EXPECT_EQ(pushed.error().text(), refused);
  EXPECT_EQ(outbox_count(), 1u);

  server_.script("GET", path, redirect);
  auto pulled = service_.sync(server_);
  ASSERT_FALSE(pulled);
  EXPECT_EQ(pulled.error().text(), refused);
  EXPECT_EQ(outbox_count(), 0u);  // the push went through this time
  EXPECT_EQ(service_.store().lock()->list_blocklists().value().size(), 1u);
  EXPECT_EQ(watermark("blocklists"), std::nullopt);
  EXPECT_TRUE(elsewhere.requests().empty());
}

// Behind a proxy, a push either reaches the server through the tunnel or,
// when the tunnel or its TLS fails, stays queued and the run says why:
// nothing the proxy answers counts as the server's.
TEST(SyncThroughAProxyTest, APushArrivesOrStaysQueued) {
  using testing::ConnectProxy;
  FakeApiServer server(testing::LoopbackHttpServer::Scheme::Https);
  struct Case {
    const char* name;
    ConnectProxy::Answer answer;
    bool trusted;  // the server's certificate
    bool delivered;
  };
  const Case cases[] = {
      {"through the tunnel", ConnectProxy::Answer::Tunnel, true, true},
      {"a tunnel refused", ConnectProxy::Answer::AuthenticationRequired, true, false},
      {"a proxy that closes", ConnectProxy::Answer::Close, true, false},
      {"a certificate not trusted", ConnectProxy::Answer::Tunnel, false, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    LocalService service;
    service.sign_in(server, std::nullopt);
    const std::string list = service.store().lock()->create_blocklist("Queued", std::nullopt, std::nullopt).value().id;
    ConnectProxy proxy(c.answer);
    testing::ProxyEnvironment environment(proxy.url());
    ApiSettings api;
    api.time_limit = std::chrono::milliseconds(5000);
    if (c.trusted) api.ca_file = testing::LoopbackHttpServer::tls_ca_file();

    auto run = service.sync(server, api);
    EXPECT_FALSE(proxy.connects().empty());
    EXPECT_EQ(run ? fmt::format("pushed {}", run->pushed) : run.error().text(),
              c.delivered ? "pushed 1"
                          : "http error: error sending request for url (" + server.base_url() +
                                "/api/v1/sync/blocklists)");
    EXPECT_EQ(service.store().lock()->outbox_count().value(), c.delivered ? 0u : 1u);
    EXPECT_EQ(server.rows("blocklists").contains(list), c.delivered);
  }
}

TEST_F(SyncRunTest, AnEmptyPullMovesTheWatermarkToo) {
  service_.sign_in(server_, std::nullopt);
  server_.script("GET", "/api/v1/sync/schedules", {200, R"({"rows":[],"server_time":"2031-01-01T00:00:00Z"})"});
  server_.script("GET", "/api/v1/sync/sessions", {200, R"({"rows":[7,{"ulid":5},{}],"server_time":"s"})"});
  auto run = service_.sync(server_);
  ASSERT_TRUE(run) << run.error().text();
  EXPECT_EQ(*run, (SyncCounts{0, 0}));
  EXPECT_EQ(watermark("schedules"), "2031-01-01T00:00:00Z");
  EXPECT_EQ(watermark("sessions"), "s");
}

TEST_F(SyncRunTest, AFailedPullKeepsWhatWasAppliedBeforeIt) {
  service_.sign_in(server_, std::nullopt);
  server_.put_row("blocklists", parse(R"({"ulid":"01OTHER000000000000000000A"})"));
  server_.script("GET", "/api/v1/sync/blocklist_items", {200, R"({"rows":[]})"});
  EXPECT_EQ(service_.sync(server_).error().text(), "http error: error decoding response body");
  EXPECT_EQ(service_.store().lock()->list_blocklists().value().size(), 1u);
  EXPECT_TRUE(watermark("blocklists"));
  EXPECT_EQ(watermark("blocklist_items"), std::nullopt);
}

TEST_F(SyncRunTest, AnUnusableBaseAddressSendsNothing) {
  service_.sign_in(server_, std::nullopt, now());
  SyncRunOptions options;
  EXPECT_EQ(sync_once(service_.store(), "", options).error().text(), "http error: builder error");
  EXPECT_TRUE(server_.requests().empty());
}

// Two services sharing one account meet through the server: what one makes
// appears on the other, and nothing pulled is pushed back.
TEST(SyncBetweenServicesTest, ListsItemsSchedulesAndSessionsReachTheOtherService) {
  FakeApiServer server;
  LocalService first;
  LocalService second(first.clock().now() + std::chrono::minutes(5));
  first.sign_in(server, std::string("01DEVICE0000000000000FIRST"));
  second.sign_in(server, std::string("01DEVICE000000000000SECOND"));

  Schedule schedule;
  Session session;
  {
    auto store = first.store().lock();
    auto list = store->create_blocklist("Social", "red", "users").value();
    store->add_item(list.id, "example.com", "work hours").value();
    // Not strict: a strict session and its list hold fast against pulls
    // (see AStrictSessionAndWhatItLocksWinOverPulledRows).
    schedule = store->upsert_schedule({"", "Mornings", true, {1, 2, 3}, "09:00", "12:00", "Europe/Berlin", false,
                                       {list.id}})
                   .value();
    ASSERT_TRUE(store->open_schedule_session(schedule, {first.clock().now(), first.clock().now() + std::chrono::hours(1)})
                    .value());
    session = store->session_history(1).value().at(0);
  }
  auto pushed = first.sync(server);
  ASSERT_TRUE(pushed) << pushed.error().text();
  EXPECT_EQ(pushed->pushed, 4u);

  auto pulled = second.sync(server);
  ASSERT_TRUE(pulled) << pulled.error().text();
  EXPECT_EQ(pulled->pulled, 4u);
  EXPECT_EQ(pulled->pushed, 0u);
  {
    auto a = first.store().lock();
    auto b = second.store().lock();
    EXPECT_EQ(b->list_blocklists().value(), a->list_blocklists().value());
    EXPECT_EQ(b->list_schedules().value(), a->list_schedules().value());
    EXPECT_EQ(b->session_history(10).value(), std::vector<Session>{session});
    EXPECT_EQ(b->outbox_count().value(), 0u);
    // The pulled session counts for its window on the second service too.
    EXPECT_FALSE(b->open_schedule_session(schedule, {session.started_at, session.ends_at}).value());
  }

  // And back: the second service stops the session and deletes the item.
  {
    auto b = second.store().lock();
    b->end_session(session.id, EndReason::Stopped).value();
    const Blocklist list = b->list_blocklists().value().at(0);
    b->remove_item(list.id, list.items.at(0).id).value();
  }
  ASSERT_TRUE(second.sync(server));
  auto back = first.sync(server);
  ASSERT_TRUE(back) << back.error().text();
  auto a = first.store().lock();
  EXPECT_TRUE(a->list_blocklists().value().at(0).items.empty());
  EXPECT_EQ(a->session_history(1).value().at(0).end_reason, EndReason::Stopped);
  EXPECT_TRUE(a->active_sessions(first.clock().now()).value().empty());
}

}  // namespace
}  // namespace quellin
