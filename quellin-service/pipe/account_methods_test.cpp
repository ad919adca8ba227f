#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <future>
#include <iterator>
#include <limits>

#include "quellin-service/account/account_store.h"
#include "quellin-service/pipe/dispatch_test_fixture.h"

namespace quellin::pipe {
namespace {

using std::chrono::seconds;
using testing::at;
using testing::text;

class AccountMethodsTest : public testing::DispatchTest {
 protected:
  static AccountSetSession hand_over(std::string email, std::optional<std::int64_t> expires_in) {
    return AccountSetSession{"01USER", std::move(email), "01DEVICE", "secret-access-token", "secret-refresh-token",
                             expires_in};
  }

  std::optional<Account> stored_account() { return load_account(*locked()).value(); }
};

TEST_F(AccountMethodsTest, TheTokenLifetimeStartsAtTheRequest) {
  constexpr std::int64_t kMax = std::numeric_limits<std::int64_t>::max();
  constexpr std::int64_t kMin = std::numeric_limits<std::int64_t>::min();
  // The last second the stored record can still be read back with.
  const std::int64_t last_readable = (at("2261-12-31T23:59:59Z") - now_) / seconds(1);
  struct Case {
    std::optional<std::int64_t> expires_in;
    std::optional<Instant> expires_at;  // nothing: refused
  };
  const Case cases[] = {
      {std::nullopt, now_ + seconds(900)},
      {0, now_},
      {-60, now_ - seconds(60)},
      {3600, now_ + seconds(3600)},
      {last_readable, at("2261-12-31T23:59:59Z")},
      {last_readable + 1, std::nullopt},
      {9'223'372'036, std::nullopt},
      {kMax, std::nullopt},
      {kMin, std::nullopt},
      {-(now_.time_since_epoch() / seconds(1)) - 300LL * 365 * 86400, std::nullopt},
  };
  ok(hand_over("before@example.com", 60));
  for (const Case& c : cases) {
    const std::string label = c.expires_in ? std::to_string(*c.expires_in) : "absent";
    auto outcome = call(hand_over("after@example.com", c.expires_in));
    if (!c.expires_at) {
      EXPECT_EQ(outcome.error(), error_body(kInvalidArgument, "expires_in out of range")) << label;
      EXPECT_EQ(stored_account()->email, "before@example.com") << label << ": the stored account stays";
      continue;
    }
    ASSERT_TRUE(outcome) << label << ": " << outcome.error().message;
    EXPECT_EQ(text(*outcome), R"({"ok":true})");
    EXPECT_EQ(stored_account()->access_expires_at, c.expires_at) << label;
    ok(hand_over("before@example.com", 60));
  }
}

TEST_F(AccountMethodsTest, TheStatusShowsTheAccountAndTheSyncButNoToken) {
  ASSERT_TRUE(locked()->create_blocklist("Queued", std::nullopt, std::nullopt));
  EXPECT_EQ(text(ok(AccountStatus{})),
            R"({"email":null,"last_sync_at":null,"last_sync_error":null,"pending":1,"signed_in":false})");

  ok(hand_over("first@example.com", std::nullopt));
  ok(hand_over("second@example.com", std::nullopt));
  ASSERT_TRUE(locked()->set_state("last_sync_at", "2025-03-03T09:00:00+01:00"));
  ASSERT_TRUE(locked()->set_state("last_sync_error", "http error: timed out"));
  const std::string status = text(ok(AccountStatus{}));
  EXPECT_EQ(status, R"({"email":"second@example.com","last_sync_at":"2025-03-03T08:00:00Z",)"
                    R"("last_sync_error":"http error: timed out","pending":1,"signed_in":true})");

  EXPECT_EQ(audit(), (std::vector<std::string>{"account.sign_in first@example.com",
                                               "account.sign_in second@example.com"}));
  // No file of the data folder (the database with its journal, the key
  // file) holds a token in the clear.
  for (const auto& entry : std::filesystem::directory_iterator(folder_.path())) {
    std::ifstream file(entry.path(), std::ios::binary);
    const std::string bytes{std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>()};
    EXPECT_EQ(bytes.find("secret-access-token"), std::string::npos) << entry.path();
    EXPECT_EQ(bytes.find("secret-refresh-token"), std::string::npos) << entry.path();
  }
}

TEST_F(AccountMethodsTest, AStoredAccountThatCannotBeOpenedReadsAsSignedOut) {
  ASSERT_TRUE(locked()->set_state(kAccountStateKey, "dpapi:not-base64!"));
  EXPECT_FALSE(ok(AccountStatus{}).find("signed_in")->as_bool());
  EXPECT_TRUE(ok(AccountStatus{}).find("email")->is_null());
}

TEST_F(AccountMethodsTest, SigningOutAuditsEvenWithNothingStoredAndAWipeKeepsTheUsersData) {
  EXPECT_EQ(text(ok(AccountSignOut{false})), R"({"ok":true})");
  EXPECT_EQ(audit(), std::vector<std::string>{"account.sign_out "});

  ok(hand_over("me@example.com", std::nullopt));
  const std::string list = new_list();
  const Session session = new_session(25, {list}, false);
  ok(AccountSignOut{true});
  EXPECT_FALSE(stored_account());
  EXPECT_EQ(audit(), (std::vector<std::string>{"account.sign_out ", "account.sign_in me@example.com",
                                               "account.sign_out ", "account.wipe "}));
  EXPECT_EQ(locked()->list_blocklists()->size(), 1u);
  EXPECT_TRUE(locked()->get_session(session.id));
}

TEST_F(AccountMethodsTest, AFailedSignOutIsAStoreErrorAndAuditsNothing) {
  plant("DROP TABLE applied_state");
  const ErrorBody error = fails(AccountSignOut{true});
  EXPECT_EQ(error.code, kInternal);
  EXPECT_TRUE(error.message.starts_with("store error: database error: ")) << error.message;
  EXPECT_TRUE(audit().empty());
}

TEST_F(AccountMethodsTest, SyncNowOnlyQueuesAndDoesNotWaitForTheStore) {
  // The sync run it wakes takes the store: the next sync.now must not queue
  // behind it.
  auto held = locked();
  auto answered = std::async(std::launch::async, [this] { return call(SyncNow{}); });
  ASSERT_EQ(answered.wait_for(seconds(10)), std::future_status::ready);
  auto outcome = answered.get();
  ASSERT_TRUE(outcome);
  EXPECT_EQ(text(*outcome), R"({"queued":true})");
  EXPECT_EQ(take_wakes(), testing::kSyncOnly);
}

}  // namespace
}  // namespace quellin::pipe
