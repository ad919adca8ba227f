// Reading the API server's reply records, and encoding values into addresses.
#include <gtest/gtest.h>

#include <string>

#include "quellin-service/sync/percent_encode.h"
#include "quellin-service/sync/wire_records.h"

namespace quellin {
namespace {

std::string nested_rows(int depth) {
  // The record's object is level 1 and "rows" level 2.
  return R"({"server_time":"t","rows":)" + std::string(depth - 1, '[') + std::string(depth - 1, ']') + "}";
}

TEST(WireRecordsTest, RefreshRepliesAreReadStrictly) {
  struct Case {
    const char* body;
    const char* read;  // "access|refresh|expires_in" or "fail"
  };
  const Case cases[] = {
      {R"({"access_token":"a","refresh_token":"r","expires_in":3600})", "a|r|3600"},
      {R"( {"refresh_token":"r","access_token":"a","expires_in":null,"user":{}} )", "a|r|-"},
      {R"({"access_token":"a","refresh_token":"r","expires_in":-5})", "a|r|-5"},
      {R"(["a","r"])", "a|r|-"},
      {R"(["a","r",60])", "a|r|60"},
      {R"({"access_token":"a"})", "fail"},
      {R"({"access_token":"a","refresh_token":"r","expires_in":900.0})", "fail"},
      {R"({"access_token":"a","refresh_token":"r","expires_in":9223372036854775808})", "fail"},
      {R"({"access_token":"a","refresh_token":"r","expires_in":"900"})", "fail"},
      {R"({"access_token":"a","access_token":"b","refresh_token":"r"})", "fail"},
      {R"(["a"])", "fail"},
      {R"(["a","r",60,1])", "fail"},
      {R"({"access_token":"a","refresh_token":"r"} x)", "fail"},
      {R"()", "fail"},
  };
  for (const Case& c : cases) {
    auto resp = parse_refresh_resp(c.body);
    const std::string read = resp ? resp->access_token + "|" + resp->refresh_token + "|" +
                                        (resp->expires_in ? std::to_string(*resp->expires_in) : "-")
                                  : "fail";
    EXPECT_EQ(read, c.read) << c.body;
  }
}

TEST(WireRecordsTest, DeviceAndPullReplies) {
  EXPECT_FALSE(parse_device_resp("{}").value().revoked);
  EXPECT_TRUE(parse_device_resp(R"({"revoked":true,"name":"laptop"})").value().revoked);
  EXPECT_TRUE(parse_device_resp("[true]").value().revoked);
  EXPECT_FALSE(parse_device_resp("[]").value().revoked);
  EXPECT_FALSE(parse_device_resp(R"({"revoked":"yes"})"));
  EXPECT_FALSE(parse_device_resp(R"([true,false])"));

  auto pull = parse_pull_resp(R"({"rows":[{"ulid":"A"},3,null],"server_time":"2030-01-01T00:00:00Z","more":1})");
  ASSERT_TRUE(pull);
  EXPECT_EQ(pull->rows.size(), 3u);
  EXPECT_EQ(pull->server_time, "2030-01-01T00:00:00Z");
  EXPECT_TRUE(parse_pull_resp(R"([[],"t"])"));
  EXPECT_FALSE(parse_pull_resp(R"({"rows":[]})"));
  EXPECT_FALSE(parse_pull_resp(R"({"rows":[],"server_time":5})"));
  EXPECT_FALSE(parse_pull_resp(R"({"rows":{},"server_time":"t"})"));
  EXPECT_TRUE(parse_pull_resp(nested_rows(127)));
  EXPECT_FALSE(parse_pull_resp(nested_rows(128)));
}

TEST(WireRecordsTest, PercentEncodingKeepsOnlyUnreservedCharacters) {
  EXPECT_EQ(percent_encode("2024-05-01T10:00:00+00:00"), "2024-05-01T10%3A00%3A00%2B00%3A00");
  EXPECT_EQ(percent_encode("2024-05-01T10:00:00.123Z"), "2024-05-01T10%3A00%3A00.123Z");
  EXPECT_EQ(percent_encode("01HV6Z5K3Q8R9S0T1V2W3X4Y5Z"), "01HV6Z5K3Q8R9S0T1V2W3X4Y5Z");
  EXPECT_EQ(percent_encode("a/b?c#d e~_.-"), "a%2Fb%3Fc%23d%20e~_.-");
  EXPECT_EQ(percent_encode("\xc3\xa9\n"), "%C3%A9%0A");
  EXPECT_EQ(percent_encode(""), "");
}

}  // namespace
}  // namespace quellin
