// Two real services, each in a temporary root of its own, signed in to one
// account and syncing through a stand-in API server in this process: what a
// client makes on the first appears on the second, and is enforced there.
#include <gtest/gtest.h>

#include "quellin-core/json/writer.h"
#include "quellin-net/testing/fake_api_server.h"
#include "tests/control_client.h"
#include "tests/service_program_fixture.h"

namespace quellin {
namespace {

std::string text(const json::Value& value) { return json::write(value).value_or("<unwritable>"); }

class SyncBetweenServicesTest : public ServiceProgramTest {
 protected:
  SyncBetweenServicesTest() { prepare_root(other_.path()); }

  std::unique_ptr<ChildProcess> start_service(const std::filesystem::path& root) {
    return start_in(root, {"console"}, {{"ORVANE_QUELLIN_API_URL", server_.base_url()}});
  }

  // Hands the service the account with a token pair of its own, as the
  // desktop program does after its sign-in. The tokens are never shown.
  void sign_in(ControlClient& client, std::string_view device_id) {
    const testing::FakeApiServer::Tokens tokens = server_.issue_tokens();
    const json::Value params = json::Object{{"user_ulid", "01USER0000000000000000000A"},
                                            {"email", "ada@example.com"},
                                            {"device_ulid", std::string(device_id)},
                                            {"access_token", tokens.access},
                                            {"refresh_token", tokens.refresh}};
    const json::Value reply = client.data("account.set_session", json::write(params).value_or("null"));
    EXPECT_EQ(text(reply), R"({"ok":true})");
  }

  testing::FakeApiServer server_;
  testing::TempFolder other_;
};

TEST_F(SyncBetweenServicesTest, AListItemScheduleAndSessionMadeOnTheFirstAppearOnTheSecond) {
  auto first_service = start_service(root_.path());
  auto second_service = start_service(other_.path());
  ControlClient first(socket_in(root_.path()));
  ControlClient second(socket_in(other_.path()));
  ASSERT_TRUE(eventually([&] { return first.reachable() && second.reachable(); }, 30s))
      << first_service->output() << second_service->output();
  sign_in(first, "01DEVICE0000000000000FIRST");
  sign_in(second, "01DEVICE000000000000SECOND");

  const std::string list_id = first.data("blocklist.create", R"({"name":"Social","color":"red","icon":"users"})")
                                  .find("blocklist")->find("id")->as_string();
  first.data("item.add", fmt::format(R"({{"blocklist_id":"{}","pattern":"example.org","note":"work"}})", list_id));
  // Switched off, so that neither service opens a session of its own for
  // the schedule whatever the time of day.
  first.data("schedule.upsert",
             fmt::format(R"({{"schedule":{{"id":"","name":"Mornings","enabled":false,"days_of_week":[1,2,3],)"
                         R"("start_time":"09:00","end_time":"12:00","timezone":"Europe/Berlin","strict":true,)"
                         R"("blocklist_ids":["{}"]}}}})",
                         list_id));
  const std::string session_id =
      first.data("session.start", fmt::format(R"({{"minutes":30,"blocklist_ids":["{}"],"strict":false}})", list_id))
          .find("session")->find("id")->as_string();

  // Once nothing is left queued on the first, all of it is on the server.
  EXPECT_EQ(text(first.data("sync.now")), R"({"queued":true})");
  ASSERT_TRUE(eventually(
      [&] {
        const json::Value status = first.data("account.status");
        return status.find("pending")->as_unsigned() == 0 && !status.find("last_sync_at")->is_null();
      },
      30s))
      << text(first.data("account.status")) << first_service->output();
  EXPECT_TRUE(first.data("account.status").find("last_sync_error")->is_null());

  // The run this asks for starts after all of it reached the server.
  second.data("sync.now");
  auto same_on_both = [&](std::string_view method, std::string_view params) {
    return text(second.data(method, params)) == text(first.data(method, params));
  };
  ASSERT_TRUE(eventually(
      [&] {
        return same_on_both("blocklist.list", "null") && same_on_both("schedule.list", "null") &&
               same_on_both("history.list", "{}");
      },
      30s))
      << text(second.data("blocklist.list")) << "\n"
      << text(second.data("schedule.list")) << "\n"
      << text(second.data("history.list", "{}")) << "\n"
      << second_service->output();

  // And they are the rows made on the first, not empty lists alike.
  const json::Array lists = second.data("blocklist.list").find("blocklists")->as_array();
  ASSERT_EQ(lists.size(), 1u);
  EXPECT_EQ(lists[0].find("id")->as_string(), list_id);
  EXPECT_EQ(lists[0].find("items")->as_array().at(0).find("pattern")->as_string(), "example.org");
  const json::Array schedules = second.data("schedule.list").find("schedules")->as_array();
  ASSERT_EQ(schedules.size(), 1u);
  EXPECT_EQ(schedules[0].find("name")->as_string(), "Mornings");
  const json::Array sessions = second.data("history.list", "{}").find("sessions")->as_array();
  ASSERT_EQ(sessions.size(), 1u);
  EXPECT_EQ(sessions[0].find("id")->as_string(), session_id);
  EXPECT_TRUE(sessions[0].find("ended_at")->is_null());

  // The pulled session runs on the second machine too.
  const std::filesystem::path second_hosts = other_ / "etc/hosts";
  EXPECT_TRUE(eventually([&] { return contains(read_file(second_hosts).value_or(""), "0.0.0.0 example.org"); }, 30s))
      << read_file(second_hosts).value_or("<unreadable>");
  EXPECT_EQ(second.data("status.get").find("state")->as_string(), "quellining");

  for (auto* service : {first_service.get(), second_service.get()}) {
    service->interrupt();
    EXPECT_EQ(service->wait(60s), (ExitStatus{0, 0, false})) << service->errors();
  }
}

}  // namespace
}  // namespace quellin
