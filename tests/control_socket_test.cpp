// A client driving the real service over its control socket, and what the
// service then does to the hosts file and the browser policy files.
#include <gtest/gtest.h>

#include "quellin-core/json/reader.h"
#include "tests/control_client.h"
#include "tests/service_program_fixture.h"

namespace quellin {
namespace {

class ControlSocketTest : public ServiceProgramTest {
 protected:
  std::filesystem::path socket() const { return socket_in(root_.path()); }

  // Our policy file in each browser's managed-policy folder.
  std::vector<std::filesystem::path> policy_files() const {
    std::vector<std::filesystem::path> files;
    for (const char* folder : {"etc/opt/chrome/policies/managed", "etc/chromium/policies/managed",
                               "etc/opt/edge/policies/managed", "etc/brave/policies/managed"}) {
      files.push_back(root_ / folder / "orvanequellin.json");
    }
    return files;
  }

  // The URLBlocklist of a policy file; nothing when the file is missing or
  // holds no such list.
  std::optional<std::vector<std::string>> url_blocklist(const std::filesystem::path& file) const {
    auto text = read_file(file);
    if (!text) return std::nullopt;
    auto value = json::parse(*text);
    const json::Value* list = value ? value->find("URLBlocklist") : nullptr;
    if (list == nullptr || !list->is_array()) return std::nullopt;
    std::vector<std::string> patterns;
    for (const json::Value& pattern : list->as_array()) patterns.push_back(pattern.as_string());
    return patterns;
  }

  bool enforces(const std::vector<std::string>& patterns) {
    if (!contains(hosts_text(), std::string(kSectionStart)) || !contains(hosts_text(), "0.0.0.0 facebook.com")) {
      return false;
    }
    for (const auto& file : policy_files()) {
      if (url_blocklist(file) != patterns) return false;
    }
    return true;
  }

  bool enforces_nothing() {
    for (const auto& file : policy_files()) {
      if (std::filesystem::exists(file)) return false;
    }
    return hosts_text() == kUserHosts;
  }

  ControlClient client_{socket()};
};

TEST_F(ControlSocketTest, SessionsStartedOverTheSocketAreEnforcedAtOnceAndStrictOnesHold) {
  auto service = start({"console"});
  ASSERT_TRUE(eventually([&] { return client_.reachable(); }, 30s)) << service->output();

  const json::Value list = *client_.data("preset.import", R"({"key":"social"})").find("blocklist");
  const std::string list_id = list.find("id")->as_string();
  const std::string item_id = list.find("items")->as_array().at(0).find("id")->as_string();
  const std::string ids = fmt::format(R"(["{}"])", list_id);

  // A normal session: enforced within a second, shown running, and cleared
  // again when it is stopped.
  const std::string session =
      client_.data("session.start", fmt::format(R"({{"minutes":25,"blocklist_ids":{},"strict":false}})", ids))
          .find("session")->find("id")->as_string();
  std::vector<std::string> patterns;
  const json::Value enforcement = client_.data("enforcement.get");
  for (const auto& pattern : enforcement.find("patterns")->as_array()) {
    patterns.push_back(pattern.as_string());
  }
  ASSERT_FALSE(patterns.empty());
  EXPECT_TRUE(eventually([&] { return enforces(patterns); }, 1s)) << hosts_text();

  const json::Value status = client_.data("status.get");
  EXPECT_EQ(status.find("state")->as_string(), "quellining");
  ASSERT_EQ(status.find("sessions")->as_array().size(), 1u);
  EXPECT_EQ(status.find("sessions")->as_array()[0].find("id")->as_string(), session);
  EXPECT_TRUE(status.find("extension_connected")->as_bool());  // enforcement.get was asked just now

  EXPECT_EQ(client_.refusal("session.stop", fmt::format(R"({{"session_id":"{}"}})", session)), "succeeded");
  EXPECT_TRUE(eventually([&] { return enforces_nothing(); }, 1s)) << hosts_text();
  EXPECT_EQ(client_.data("status.get").find("state")->as_string(), "free");

  // A strict session holds: it cannot be stopped, and its list can be
  // neither deleted nor emptied.
  const std::string strict =
      client_.data("session.start", fmt::format(R"({{"minutes":25,"blocklist_ids":{},"strict":true}})", ids))
          .find("session")->find("id")->as_string();
  EXPECT_EQ(client_.refusal("session.stop", fmt::format(R"({{"session_id":"{}"}})", strict)),
            "STRICT_LOCKED: strict session cannot be stopped early");
  EXPECT_EQ(client_.refusal("blocklist.delete", fmt::format(R"({{"id":"{}"}})", list_id)),
            "LIST_IN_USE: list is used by an active strict session");
  EXPECT_EQ(client_.refusal("item.remove", fmt::format(R"({{"blocklist_id":"{}","item_id":"{}"}})", list_id, item_id)),
            "STRICT_LOCKED: list is locked by an active strict session");
  EXPECT_TRUE(eventually([&] { return enforces(patterns); }, 1s)) << hosts_text();

  service->interrupt();
  auto stopped = service->wait(60s);
  ASSERT_TRUE(stopped);
  EXPECT_EQ(*stopped, (ExitStatus{0, 0, false})) << service->errors();
  const auto events = audit();
  for (const std::string& event : std::vector<std::string>{"session.start 25 min, strict=false", "session.stop " + session, "session.start 25 min, strict=true",
        "session.stop_denied " + strict}) {
    EXPECT_NE(std::find(events.begin(), events.end(), event), events.end()) << event;
  }
}

}  // namespace
}  // namespace quellin
