#include "quellin-desktop/shell/bridge_message.h"

#include <gtest/gtest.h>

#include "quellin-core/json/writer.h"

namespace quellin::desktop {
namespace {

TEST(ParseBridgeMessage, KeepsTheArgumentsInTheirOrder) {
  auto call = parse_bridge_message(R"({"command":"login","args":{"password":"p","email":"e"}})");
  ASSERT_TRUE(call) << call.error();
  EXPECT_EQ(call->command, "login");
  ASSERT_TRUE(call->args.is_object());
  EXPECT_EQ(call->args.as_object()[0].key, "password");
  EXPECT_EQ(call->args.as_object()[1].key, "email");
}

TEST(ParseBridgeMessage, RefusesWhatTheShimNeverSends) {
  const std::pair<const char*, const char*> cases[] = {
      {"", "EOF while parsing a value at line 1 column 0"},
      {R"({"command":"x"})", "arguments must be an object"},
      {R"({"command":"x","args":[]})", "arguments must be an object"},
      {R"({"command":"x","args":null})", "arguments must be an object"},
      {R"({"command":1,"args":{}})", "message without a command name"},
      {R"({"args":{}})", "message without a command name"},
      {R"(["x",{}])", "message without a command name"},
  };
  for (const auto& [text, error] : cases) {
    auto call = parse_bridge_message(text);
    ASSERT_FALSE(call) << text;
    EXPECT_EQ(call.error(), error) << text;
  }
}

TEST(BridgeReplies, CarryTheValueAsWrittenAndTheErrorAsText) {
  EXPECT_EQ(resolved_reply(R"({"state":"idle","version":null})"),
            R"({"ok":true,"value":{"state":"idle","version":null}})");
  EXPECT_EQ(resolved_reply("null"), R"({"ok":true,"value":null})");
  EXPECT_EQ(rejected_reply("Command \"x\" not allowed"), R"({"ok":false,"error":"Command \"x\" not allowed"})");
  EXPECT_EQ(rejected_reply("\xff"), R"({"ok":false,"error":"error text is not UTF-8"})");
}

}  // namespace
}  // namespace quellin::desktop
