#include "quellin-service/pipe/dispatch.h"

#include <gtest/gtest.h>

#include <set>
#include <stdexcept>

#include "quellin-service/pipe/dispatch_test_fixture.h"

namespace quellin::pipe {
namespace {

using testing::kBothWakes;
using testing::kNoWakes;
using testing::kSyncOnly;
using testing::text;
using testing::Wakes;

class DispatchFrameTest : public testing::DispatchTest {};

TEST_F(DispatchFrameTest, EachMethodWakesWhomItConcernsAfterItSucceeded) {
  const std::string list = new_list();
  const std::string other = new_list("Other");
  const auto item = locked()->add_item(list, "example.com", std::nullopt).value();
  const Session running = new_session(25, {list}, false);
  const Schedule evening =
      locked()->upsert_schedule({"", "Evening", true, {1}, "18:00", "20:00", "UTC", false, {list}}).value();
  take_wakes();

  struct Case {
    Request request;
    Wakes wakes;
  };
  const Case cases[] = {
      {StatusGet{}, kNoWakes},
      {SessionStart{25, {list}, false}, kBothWakes},
      {SessionStop{running.id}, kBothWakes},
      {BlocklistList{}, kNoWakes},
      {BlocklistCreate{"New", std::nullopt, std::nullopt}, kBothWakes},
      {BlocklistRename{other, "Renamed"}, kBothWakes},
      {ItemAdd{list, "news.example", std::nullopt}, kBothWakes},
      {ItemRemove{list, item.id}, kBothWakes},
      {BlocklistDelete{other}, kBothWakes},
      {ScheduleList{}, kNoWakes},
      {ScheduleUpsert{evening}, kBothWakes},
      {ScheduleToggle{evening.id, false}, kBothWakes},
      {ScheduleDelete{evening.id}, kBothWakes},
      {PresetList{}, kNoWakes},
      {PresetImport{"news"}, kBothWakes},
      {HistoryList{}, kNoWakes},
      {DiagnosticsGet{}, kNoWakes},
      {AccountSetSession{"01USER", "a@example.com", std::nullopt, "access", "refresh", std::nullopt}, kSyncOnly},
      {SyncNow{}, kSyncOnly},
      {AccountStatus{}, kNoWakes},
      {AccountSignOut{true}, kNoWakes},
      {EnforcementGet{}, kNoWakes},
      {BlockReport{{{"example.com", 2}}}, kNoWakes},
      {BlockTop{}, kNoWakes},
  };
  std::set<std::size_t> methods;
  for (const Case& c : cases) {
    const std::string_view method = kMethods[c.request.index()].method;
    methods.insert(c.request.index());
    auto outcome = call(c.request);
    ASSERT_TRUE(outcome) << method << ": " << outcome.error().message;
    EXPECT_EQ(take_wakes(), c.wakes) << method;
  }
  EXPECT_EQ(methods.size(), kMethods.size()) << "every method is in the table";
}

TEST_F(DispatchFrameTest, AFailedMethodWakesNobody) {
  const std::string list = new_list();
  const Session strict = new_session(25, {list}, true);
  take_wakes();
  const Request failing[] = {
      SessionStart{0, {list}, false},
      SessionStop{strict.id},
      BlocklistCreate{"  ", std::nullopt, std::nullopt},
      BlocklistDelete{list},
      ItemAdd{list, "", std::nullopt},
      ScheduleToggle{"unknown", true},
      PresetImport{"unknown"},
      AccountSetSession{"01USER", "a@example.com", std::nullopt, "access", "refresh",
                        std::numeric_limits<std::int64_t>::max()},
  };
  for (const Request& request : failing) {
    EXPECT_FALSE(call(request)) << kMethods[request.index()].method;
    EXPECT_EQ(take_wakes(), kNoWakes) << kMethods[request.index()].method;
  }
}

TEST_F(DispatchFrameTest, AnUnexpectedFailureBecomesInternalAndLetsGoOfTheLock) {
  int clock_reads = 0;
  bool broken = true;
  context_->wall_clock = [&] {
    ++clock_reads;
    if (broken) throw std::runtime_error("clock broke");
    return now_;
  };
  EXPECT_EQ(fails(SessionStart{25, {"L"}, false}), error_body(kInternal, "internal error: clock broke"));
  EXPECT_EQ(take_wakes(), kNoWakes);

  broken = false;
  clock_reads = 0;
  ok(SessionStart{25, {"L"}, false});
  ok(StatusGet{});
  EXPECT_EQ(clock_reads, 2) << "one reading of the clock per request";
  // The store lock is free again for everybody else.
  EXPECT_TRUE(locked()->session_history(10));
}

TEST_F(DispatchFrameTest, StoreErrorsBecomeTheirErrorBodies) {
  struct Case {
    StoreError error;
    ErrorBody body;
  };
  const Case cases[] = {
      {StoreError::not_found(), error_body(kNotFound, "not found")},
      {StoreError::invalid_pattern(PatternError::Empty), error_body(kInvalidPattern, "pattern is empty")},
      {StoreError::db("disk I/O error"), error_body(kInternal, "database error: disk I/O error")},
      {StoreError::io("Permission denied (os error 13)"),
       error_body(kInternal, "io error: Permission denied (os error 13)")},
  };
  for (const Case& c : cases) EXPECT_EQ(store_error_body(c.error), c.body) << c.error.text();
}

TEST_F(DispatchFrameTest, AFailingStoreGivesInternalWithItsText) {
  plant("DROP TABLE sessions");
  const ErrorBody error = fails(StatusGet{});
  EXPECT_EQ(error.code, kInternal);
  EXPECT_TRUE(error.message.starts_with("database error: ")) << error.message;
}

TEST_F(DispatchFrameTest, TheSocketsHandlerWakesOnlyOnceItsReplyIsSent) {
  Reply synced = answer_line(context_, R"({"id":3,"method":"sync.now"})");
  EXPECT_EQ(synced, R"({"id":3,"ok":true,"data":{"queued":true}})");
  EXPECT_EQ(take_wakes(), kNoWakes);
  ASSERT_TRUE(synced.then);
  synced.then();
  EXPECT_EQ(take_wakes(), kSyncOnly);

  Reply created = answer_line(context_, R"({"id":4,"method":"blocklist.create","params":{"name":"Home"}})");
  EXPECT_EQ(take_wakes(), kNoWakes);
  ASSERT_TRUE(created.then);
  created.then();
  EXPECT_EQ(take_wakes(), kBothWakes);

  // Reads and failures wake nobody, then or later.
  EXPECT_FALSE(answer_line(context_, R"({"id":5,"method":"status.get"})").then);
  EXPECT_FALSE(answer_line(context_, R"({"id":6,"method":"session.stop","params":{"session_id":"x"}})").then);
}

// A sync run woken while no account is stored could only find nobody
// signed in; once one is handed over, sync.now wakes the sync again, until
// the account signs out. The reply is the same throughout.
TEST_F(DispatchFrameTest, SyncNowWakesTheSyncOnlyWhileAnAccountIsStored) {
  const std::string sync_now = R"({"id":1,"method":"sync.now"})";
  const std::string queued = R"({"id":1,"ok":true,"data":{"queued":true}})";
  context_->account_stored = false;
  Reply alone = answer_line(context_, sync_now);
  EXPECT_EQ(alone, queued);
  EXPECT_FALSE(alone.then);

  Reply signed_in = answer_line(
      context_,
      R"({"id":2,"method":"account.set_session","params":{"user_ulid":"U","email":"e@x","access_token":"a","refresh_token":"r"}})");
  ASSERT_TRUE(signed_in.then) << signed_in;
  signed_in.then();
  EXPECT_EQ(take_wakes(), kSyncOnly);
  Reply asked = answer_line(context_, sync_now);
  EXPECT_EQ(asked, queued);
  ASSERT_TRUE(asked.then);
  asked.then();
  EXPECT_EQ(take_wakes(), kSyncOnly);

  EXPECT_EQ(answer_line(context_, R"({"id":3,"method":"account.sign_out","params":{}})"),
            R"({"id":3,"ok":true,"data":{"ok":true}})");
  Reply after = answer_line(context_, sync_now);
  EXPECT_EQ(after, queued);
  EXPECT_FALSE(after.then);
}

TEST_F(DispatchFrameTest, AnswersRequestLinesThroughHandleLine) {
  EXPECT_EQ(handle_line(*context_, R"({"id":3,"method":"sync.now"})", dispatch),
            R"({"id":3,"ok":true,"data":{"queued":true}})");
  EXPECT_EQ(handle_line(*context_, R"({"id":4,"method":"session.stop","params":{"session_id":"x"}})", dispatch),
            R"({"id":4,"ok":false,"error":{"code":"NOT_FOUND","message":"not found"}})");
}

}  // namespace
}  // namespace quellin::pipe
