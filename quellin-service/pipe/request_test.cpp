#include "quellin-service/pipe/request.h"

#include <gtest/gtest.h>

#include <string>

#include "quellin-core/json/reader.h"

namespace quellin::pipe {
namespace {

std::size_t index_of(std::string_view method) {
  auto index = decode_method(json::Value(method));
  EXPECT_TRUE(index) << method;
  return index ? *index : 0;
}

Result<Request, std::string> decode(std::string_view method, std::string_view params) {
  auto value = json::parse(params);
  EXPECT_TRUE(value) << params;
  return decode_params(index_of(method), &*value);
}

TEST(Request, MethodNamesMapToTheirAlternatives) {
  for (std::size_t i = 0; i < kMethods.size(); ++i) {
    EXPECT_EQ(index_of(kMethods[i].method), i);
  }
  EXPECT_EQ(kMethods.size(), 24u);
}

// Each method's fields under their own keys, decoded into the right places.
TEST(Request, ParametersDecodeIntoTheirFields) {
  struct Case {
    std::string method;
    std::string params;
    Request expected;
  };
  const Case cases[] = {
      {"session.start", R"({"strict":true,"blocklist_ids":["b","a","b"],"minutes":25})",
       SessionStart{25, {"b", "a", "b"}, true}},
      {"session.stop", R"({"session_id":"S"})", SessionStop{"S"}},
      {"blocklist.create", R"({"name":" Work ","icon":null})", BlocklistCreate{" Work ", std::nullopt, std::nullopt}},
      {"blocklist.create", R"({"name":"W","color":"violet","icon":"book"})", BlocklistCreate{"W", "violet", "book"}},
      {"blocklist.rename", R"({"id":"L","name":"N"})", BlocklistRename{"L", "N"}},
      {"blocklist.delete", R"({"id":"L"})", BlocklistDelete{"L"}},
      {"item.add", R"({"blocklist_id":"L","pattern":"Example.COM","note":"x"})", ItemAdd{"L", "Example.COM", "x"}},
      {"item.remove", R"({"blocklist_id":"L","item_id":"I"})", ItemRemove{"L", "I"}},
      {"schedule.upsert",
       R"({"schedule":["","Work",true,[1,0,9],"09:00","17:00","UTC",false,["L"]]})",
       ScheduleUpsert{Schedule{"", "Work", true, {1, 0, 9}, "09:00", "17:00", "UTC", false, {"L"}}}},
      {"schedule.delete", R"({"id":"S"})", ScheduleDelete{"S"}},
      {"schedule.toggle", R"({"id":"S","enabled":false})", ScheduleToggle{"S", false}},
      {"preset.import", R"({"key":"social"})", PresetImport{"social"}},
      {"history.list", "{}", HistoryList{std::nullopt}},
      {"history.list", R"({"limit":0})", HistoryList{0u}},
      {"account.set_session",
       R"({"user_ulid":"U","email":"e@x","access_token":"a","refresh_token":"r","expires_in":-60})",
       AccountSetSession{"U", "e@x", std::nullopt, "a", "r", -60}},
      {"account.set_session",
       R"({"user_ulid":"U","email":"e@x","device_ulid":"D","access_token":"a","refresh_token":"r","expires_in":null})",
       AccountSetSession{"U", "e@x", "D", "a", "r", std::nullopt}},
      {"account.sign_out", "{}", AccountSignOut{false}},
      {"account.sign_out", R"({"wipe":true})", AccountSignOut{true}},
      {"block.report", R"({"counts":{"a.com":1,"":0,"a.com":4}})", BlockReport{{{"a.com", 4}, {"", 0}}}},
      {"block.report", R"({"counts":{}})", BlockReport{}},
      {"block.top", R"({"limit":4294967295})", BlockTop{4294967295u}},
  };
  for (const auto& c : cases) {
    auto request = decode(c.method, c.params);
    ASSERT_TRUE(request) << c.method << " " << c.params << ": " << request.error();
    EXPECT_EQ(*request, c.expected) << c.method << " " << c.params;
  }
}

TEST(Request, ParameterErrorsFollowMemberAndDeclaredOrder) {
  struct Case {
    std::string method;
    std::string params;
    std::string error;
  };
  const Case cases[] = {
      {"session.start", "{}", "missing field `minutes`"},
      {"account.set_session", "{}", "missing field `user_ulid`"},
      {"account.set_session", R"({"user_ulid":"U"})", "missing field `email`"},
      {"account.set_session", R"({"user_ulid":"U","email":"e"})", "missing field `access_token`"},
      {"account.set_session", R"({"user_ulid":"U","email":"e","access_token":"a"})", "missing field `refresh_token`"},
      {"account.set_session",
       R"({"user_ulid":"U","email":"e","access_token":"a","refresh_token":"r","expires_in":9223372036854775808})",
       "invalid value: integer `9223372036854775808`, expected i64"},
      {"account.sign_out", R"({"wipe":null})", "invalid type: null, expected a boolean"},
      {"block.report", R"({"counts":[]})", "invalid type: sequence, expected a map"},
      {"block.report", R"({"counts":{"a":-1}})", "invalid value: integer `-1`, expected u32"},
      {"session.start", R"({"Minutes":5,"blocklist_ids":[],"strict":false})", "missing field `minutes`"},
      {"session.start", R"({"blocklist_ids":"L","minutes":-1})", "invalid type: string \"L\", expected a sequence"},
      {"schedule.upsert", R"({"schedule":[]})", "invalid length 0, expected struct Schedule with 9 elements"},
      {"schedule.upsert", R"({"schedule":null})", "invalid type: null, expected struct Schedule"},
      {"schedule.upsert", R"([])", "invalid type: sequence, expected struct variant Request::ScheduleUpsert"},
      {"schedule.toggle", R"({"id":"S","enabled":"yes"})", "invalid type: string \"yes\", expected a boolean"},
  };
  for (const auto& c : cases) {
    auto request = decode(c.method, c.params);
    ASSERT_FALSE(request) << c.method << " " << c.params;
    EXPECT_EQ(request.error(), c.error) << c.method << " " << c.params;
  }
}

TEST(Request, MethodsWithoutParametersTakeNothingOrNull) {
  for (std::string_view method : {"status.get", "blocklist.list", "schedule.list", "preset.list", "diagnostics.get",
                                  "account.status", "sync.now", "enforcement.get"}) {
    const std::size_t index = index_of(method);
    EXPECT_TRUE(decode_params(index, nullptr)) << method;
    const json::Value null;
    EXPECT_TRUE(decode_params(index, &null)) << method;
    const json::Value empty_array = json::Array{};
    auto refused = decode_params(index, &empty_array);
    ASSERT_FALSE(refused) << method;
    EXPECT_EQ(refused.error(),
              "invalid type: sequence, expected unit variant Request::" + std::string(kMethods[index].alternative));
  }
}

}  // namespace
}  // namespace quellin::pipe
