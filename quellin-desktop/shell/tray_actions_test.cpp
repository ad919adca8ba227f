#include "quellin-desktop/shell/tray_actions.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "quellin-core/json/reader.h"
#include "quellin-core/json/writer.h"

namespace quellin::desktop {
namespace {

// A service that answers each method with a fixed reply (or a transport
// failure) and records every request as "method params".
struct FakeService {
  std::vector<std::pair<std::string, std::string>> replies;  // method, reply JSON ("" fails)
  std::vector<std::string> requests;

  ServiceCall call() {
    return [this](std::string_view method, json::Value params) -> Result<json::Value, std::string> {
      requests.push_back(std::string(method) + " " + json::write(params).value());
      for (const auto& [known, reply] : replies) {
        if (known != method) continue;
        if (reply.empty()) return unexpected(std::string("quellin service unreachable: pipe closed"));
        return json::parse(reply).value();
      }
      return json::parse(R"({"error":{"code":"NOT_FOUND","message":"no"},"id":1,"ok":false})").value();
    };
  }
};

TEST(IdOf, IsTheTextIdOfAnObjectOnly) {
  const std::pair<const char*, std::optional<std::string>> cases[] = {
      {R"({"id":"01J"})", "01J"}, {R"({"id":7})", std::nullopt}, {R"({"id":null})", std::nullopt},
      {R"({"name":"x"})", std::nullopt}, {R"("01J")", std::nullopt}, {"null", std::nullopt},
      {R"([{"id":"01J"}])", std::nullopt},
  };
  for (const auto& [text, id] : cases) EXPECT_EQ(id_of(json::parse(text).value()), id) << text;
}

TEST(StartQuickSession, StartsOneSessionOverEveryListWithATextIdInTheServicesOrder) {
  struct Case {
    const char* name;
    const char* lists_reply;  // "" fails
    std::vector<std::string> requests;
  } cases[] = {
      {"two lists",
       R"({"data":{"blocklists":[{"id":"B","name":"b"},{"id":"A","name":"a"}]},"id":1,"ok":true})",
       {"blocklist.list null", R"(session.start {"blocklist_ids":["B","A"],"minutes":90,"strict":false})"}},
      {"a list without a text id is left out",
       R"({"data":{"blocklists":[{"id":3},{"name":"x"},{"id":"A"}]},"id":1,"ok":true})",
       {"blocklist.list null", R"(session.start {"blocklist_ids":["A"],"minutes":90,"strict":false})"}},
      {"no lists", R"({"data":{"blocklists":[]},"id":1,"ok":true})", {"blocklist.list null"}},
      {"an error reply", R"({"error":{"code":"INTERNAL","message":"x"},"id":1,"ok":false})", {"blocklist.list null"}},
      {"lists not an array", R"({"data":{"blocklists":{"id":"A"}},"id":1,"ok":true})", {"blocklist.list null"}},
      {"service unreachable", "", {"blocklist.list null"}},
  };
  for (const auto& c : cases) {
    FakeService service{{{"blocklist.list", c.lists_reply}, {"session.start", ""}}, {}};
    start_quick_session(service.call(), 90);
    EXPECT_EQ(service.requests, c.requests) << c.name;
  }
}

TEST(StopSessions, AsksToStopEachListedSessionAndGoesOnAfterARefusal) {
  struct Case {
    const char* name;
    const char* status_reply;
    std::vector<std::string> requests;
  } cases[] = {
      {"two sessions, one refused as strict",
       R"({"data":{"sessions":[{"id":"S1","strict":true},{"id":7},{"id":"S2"}]},"id":1,"ok":true})",
       {"status.get null", R"(session.stop {"session_id":"S1"})", R"(session.stop {"session_id":"S2"})"}},
      {"nothing running", R"({"data":{"sessions":[]},"id":1,"ok":true})", {"status.get null"}},
      {"sessions not an array", R"({"data":{},"id":1,"ok":true})", {"status.get null"}},
      {"service unreachable", "", {"status.get null"}},
  };
  for (const auto& c : cases) {
    // session.stop is refused every time; each session still gets its request.
    FakeService service{{{"status.get", c.status_reply}}, {}};
    stop_sessions(service.call());
    EXPECT_EQ(service.requests, c.requests) << c.name;
  }
}

}  // namespace
}  // namespace quellin::desktop
