#include "quellin-service/pipe/handle_line.h"

#include <gtest/gtest.h>

#include <string>

#include "quellin-core/json/writer.h"

namespace quellin::pipe {
namespace {

const std::string kAllMethods =
    "`status.get`, `session.start`, `session.stop`, `blocklist.list`, `blocklist.create`, `blocklist.rename`, "
    "`blocklist.delete`, `item.add`, `item.remove`, `schedule.list`, `schedule.upsert`, `schedule.delete`, "
    "`schedule.toggle`, `preset.list`, `preset.import`, `history.list`, `diagnostics.get`, "
    "`account.set_session`, `account.status`, `account.sign_out`, `sync.now`, `enforcement.get`, "
    "`block.report`, `block.top`";

// Stands in for the dispatcher: answers with the method's name, so the
// table shows which request a line became, and with what the real one
// answers for two methods.
DispatchResult fake_dispatch(Request request) {
  if (auto* stop = std::get_if<SessionStop>(&request); stop && stop->session_id == "unknown") {
    return unexpected(error_body(kNotFound, "not found"));
  }
  if (std::holds_alternative<SyncNow>(request)) return json::Value(json::Object{{"queued", true}});
  if (auto* create = std::get_if<BlocklistCreate>(&request)) return json::Value(json::Object{{"name", create->name}});
  return json::Value(json::Object{{"method", kMethods[request.index()].method}});
}

std::string ok(std::string_view id, std::string_view method) {
  return std::string(R"({"id":)") + std::string(id) + R"(,"ok":true,"data":{"method":")" + std::string(method) +
         R"("}})";
}

std::string bad(std::string_view message) {
  return std::string(R"({"id":0,"ok":false,"error":{"code":"BAD_REQUEST","message":")") + std::string(message) +
         R"("}})";
}

struct LineCase {
  std::string line;
  std::string reply;
};

TEST(HandleLine, AnswersEachLineExactly) {
  const LineCase cases[] = {
      // the misspelt method, with its 31 bytes
      {R"({"id":7,"method":"status.gett"})",
       bad("unknown variant `status.gett`, expected one of " + kAllMethods + " at line 1 column 31")},
      {R"(  {"id":7,"method":"status.gett"})",
       bad("unknown variant `status.gett`, expected one of " + kAllMethods + " at line 1 column 33")},
      {R"({"id":7,"method":"Status.get"})",
       bad("unknown variant `Status.get`, expected one of " + kAllMethods + " at line 1 column 30")},
      // methods without parameters: absent or null, nothing else
      {R"({"id":4,"method":"status.get"})", ok("4", "status.get")},
      {R"({"id":4,"method":"status.get","params":null})", ok("4", "status.get")},
      {R"({"id":4,"method":"status.get","params":{}})",
       bad("invalid type: map, expected unit variant Request::StatusGet at line 1 column 42")},
      {R"({"id":4,"method":"enforcement.get","params":[]})",
       bad("invalid type: sequence, expected unit variant Request::EnforcementGet at line 1 column 47")},
      // methods with parameters need an object, even when all are optional
      {R"({"id":1,"method":"session.start","params":[25,["a"],false]})",
       bad("invalid type: sequence, expected struct variant Request::SessionStart at line 1 column 59")},
      {R"({"id":2,"method":"history.list","params":null})",
       bad("invalid type: null, expected struct variant Request::HistoryList at line 1 column 46")},
      {R"({"id":2,"method":"history.list","params":{}})", ok("2", "history.list")},
      {R"({"id":2,"method":"history.list"})", bad("missing field `params` at line 1 column 32")},
      {R"({"id":2,"method":"account.sign_out"})", bad("missing field `params` at line 1 column 36")},
      {R"({"id":2,"method":"block.top"})", bad("missing field `params` at line 1 column 29")},
      {R"({"id":7,"method":"session.stop","params":{}})", bad("missing field `session_id` at line 1 column 44")},
      // the id: required, an unsigned 64-bit integer, echoed unchanged
      {R"({"method":"status.get"})", bad("missing field `id` at line 1 column 23")},
      {R"({"id":18446744073709551615,"method":"status.get"})", ok("18446744073709551615", "status.get")},
      {R"({"id":0,"method":"status.get"})", ok("0", "status.get")},
      {R"({"id":18446744073709551616,"method":"status.get"})",
       bad("invalid type: floating point `1.8446744073709552e+19`, expected u64 at line 1 column 26")},
      {R"({"id":-1,"method":"status.get"})", bad("invalid value: integer `-1`, expected u64 at line 1 column 8")},
      {R"({"id":1.0,"method":"status.get"})", bad("invalid type: floating point `1.0`, expected u64 at line 1 column 9")},
      {R"({"id":"1","method":"status.get"})", bad(R"(invalid type: string \"1\", expected u64 at line 1 column 9)")},
      {R"({"id":null,"method":"status.get"})", bad("invalid type: null, expected u64 at line 1 column 10")},
      {R"({"id":[1],"method":"status.get"})", bad("invalid type: sequence, expected u64 at line 1 column 6")},
      // a fault after a correctly read id still answers with id 0
      {R"({"id":9,"method":"status.get","params":[]})",
       bad("invalid type: sequence, expected unit variant Request::StatusGet at line 1 column 42")},
      // repeated members
      {R"({"id":1,"id":2,"method":"status.get"})", bad("duplicate field `id` at line 1 column 12")},
      {R"({"id":1,"id":{"not":"read"})", bad("duplicate field `id` at line 1 column 12")},
      {R"({"id":1,"method":"status.get","method":"status.get"})", bad("duplicate field `method` at line 1 column 52")},
      {R"({"id":1,"params":{},"params":{},"method":"item.add"})", bad("duplicate field `params` at line 1 column 52")},
      {R"({"id":1,"method":"status.get","params":null,"params":null})",
       bad("duplicate field `params` at line 1 column 58")},
      {R"({"id":5,"method":"block.top","params":{"limit":10,"limit":20}})",
       bad("duplicate field `limit` at line 1 column 62")},
      {R"({"id":5,"method":"block.top","params":{"limit":null,"limit":5}})",
       bad("duplicate field `limit` at line 1 column 63")},
      // method and params in any order, other keys ignored whatever they hold
      {R"({"params":{"limit":3},"x":[{"y":[1,2]}],"method":"block.top","id":6,"x":null})", ok("6", "block.top")},
      {R"({"id":1,"params":null})", bad("missing field `method` at line 1 column 22")},
      {R"({"id":1})", bad("missing field `method` at line 1 column 8")},
      // the method as an object naming it
      {R"({"id":1,"method":{"status.get":null}})", ok("1", "status.get")},
      {R"({"id":1,"method":{"status.get":{}}})", ok("1", "status.get")},
      {R"({"id":1,"method":{"status.get":1}})", bad("invalid type: integer `1`, expected unit at line 1 column 34")},
      {R"({"id":1,"method":{"status.gett":[]}})", bad("invalid type: sequence, expected unit at line 1 column 36")},
      {R"({"id":1,"method":{"Status.get":{"a":1}}})", bad("invalid type: map, expected unit at line 1 column 40")},
      {R"({"id":1,"method":{"status.gett":null}})",
       bad("unknown variant `status.gett`, expected one of " + kAllMethods + " at line 1 column 38")},
      {R"({"id":1,"method":{}})", bad("invalid value: map, expected map with a single key at line 1 column 20")},
      {R"({"id":1,"method":7})", bad("invalid type: integer `7`, expected string or map at line 1 column 19")},
      // wrong types and out-of-range numbers in the parameters
      {R"({"id":3,"method":"session.start","params":{"minutes":-5,"blocklist_ids":[],"strict":false}})",
       bad("invalid value: integer `-5`, expected u32 at line 1 column 91")},
      {R"({"id":3,"method":"session.start","params":{"minutes":4294967296,"blocklist_ids":[],"strict":false}})",
       bad("invalid value: integer `4294967296`, expected u32 at line 1 column 99")},
      {R"({"id":3,"method":"session.start","params":{"minutes":0,"blocklist_ids":[],"strict":false}})",
       ok("3", "session.start")},
      {R"({"id":3,"method":"session.start","params":{"minutes":25.0}})",
       bad("invalid type: floating point `25.0`, expected u32 at line 1 column 59")},
      {R"({"id":3,"method":"session.start","params":{"minutes":"25"}})",
       bad(R"(invalid type: string \"25\", expected u32 at line 1 column 59)")},
      {R"({"id":3,"method":"session.start","params":{"strict":1,"minutes":"25"}})",
       bad("invalid type: integer `1`, expected a boolean at line 1 column 70")},
      // a key written with an escape matches its field
      {R"({"\u0069d":8,"method":"session.stop","params":{"session_\u0069d":"unknown"}})",
       R"({"id":8,"ok":false,"error":{"code":"NOT_FOUND","message":"not found"}})"},
      // a failed method keeps the request's id; data objects come out sorted
      {R"({"id":4,"method":"session.stop","params":{"session_id":"unknown"}})",
       R"({"id":4,"ok":false,"error":{"code":"NOT_FOUND","message":"not found"}})"},
      {R"({"id":3,"method":"sync.now"})", R"({"id":3,"ok":true,"data":{"queued":true}})"},
      {"{\"id\":1,\"method\":\"blocklist.create\",\"params\":{\"name\":\"Caf\\u00e9 \\\"\\n\"}}",
       "{\"id\":1,\"ok\":true,\"data\":{\"name\":\"Caf\xC3\xA9 \\\"\\n\"}}"},
      // the line must hold one object and nothing but white space after it
      {"{\"id\":1,\"method\":\"status.get\"} \t\r", ok("1", "status.get")},
      {R"({"id":1,"method":"status.get"} x)", bad("trailing characters at line 1 column 32")},
      {R"({"id":1,"method":"status.get"}{"id":2,"method":"status.get"})", bad("trailing characters at line 1 column 31")},
      {R"({"id":1,"method":"status.gett"} x)",
       bad("unknown variant `status.gett`, expected one of " + kAllMethods + " at line 1 column 31")},
      // syntax errors and other shapes
      {R"({"id":1,"method":"status.get")", bad("EOF while parsing an object at line 1 column 29")},
      {R"({"id":1,"method":"status.get",})", bad("trailing comma at line 1 column 31")},
      {R"([1])", bad("invalid type: sequence, expected struct RequestEnvelope at line 1 column 0")},
      {R"("status.get")", bad(R"(invalid type: string \"status.get\", expected struct RequestEnvelope at line 1 column 12)")},
      {"hello", bad("expected value at line 1 column 1")},
  };
  for (const auto& c : cases) EXPECT_EQ(handle_line(c.line, fake_dispatch), c.reply) << c.line;
}

TEST(HandleLine, NestingCountsTheRequestObjectAsTheFirstLevel) {
  const std::string head = R"({"id":1,"method":"status.get","x":)";
  const std::string deepest_allowed = head + std::string(126, '[') + std::string(126, ']') + "}";
  EXPECT_EQ(handle_line(deepest_allowed, fake_dispatch), ok("1", "status.get"));
  const std::string too_deep = head + std::string(127, '[') + std::string(127, ']') + "}";
  EXPECT_EQ(handle_line(too_deep, fake_dispatch),
            bad("recursion limit exceeded at line 1 column " + std::to_string(head.size() + 127)));
}

TEST(HandleLine, SuccessAndFailureRepliesNeverMixTheirKeys) {
  EXPECT_EQ(write_response(3, json::Value(nullptr)), R"({"id":3,"ok":true,"data":null})");
  EXPECT_EQ(write_response(3, unexpected(error_body(kInternal, "disk full"))),
            R"({"id":3,"ok":false,"error":{"code":"INTERNAL","message":"disk full"}})");
}

TEST(HandleLine, KeptWrittenDataIsSentAsKeptWithTheSameBytes) {
  const json::Value data(json::Object{{"lists", json::Array{"a", "b\n"}}, {"n", 2}});
  const json::Value written = *json::prewrite(data);
  const Reply reply = write_response(7, written);
  EXPECT_EQ(reply, write_response(7, data).text());
  // Not copied: the reply holds the kept text itself.
  EXPECT_EQ(reply.shared, written.written_text());
}

TEST(HandleLine, AnUnwritableReplyBecomesTheFixedFailure) {
  auto broken = [](Request) -> DispatchResult { return json::Value(json::Object{{"name", "\xFF"}}); };
  EXPECT_EQ(handle_line(R"({"id":5,"method":"status.get"})", broken), R"({"id":0,"ok":false})");
  auto broken_error = [](Request) -> DispatchResult { return unexpected(error_body(kInternal, "\xC3")); };
  EXPECT_EQ(handle_line(R"({"id":5,"method":"status.get"})", broken_error), R"({"id":0,"ok":false})");
}

TEST(HandleLine, PassesTheContextToTheDispatcher) {
  struct Context {
    int calls = 0;
  } context;
  auto dispatch = [](Context& ctx, Request request) -> DispatchResult {
    ++ctx.calls;
    return json::Value(static_cast<std::uint64_t>(request.index()));
  };
  EXPECT_EQ(handle_line(context, R"({"id":2,"method":"block.top","params":{}})", dispatch),
            R"({"id":2,"ok":true,"data":23})");
  EXPECT_EQ(handle_line(context, R"({"id":2,"method":"block.tops","params":{}})", dispatch).text().substr(0, 12),
            R"({"id":0,"ok")");
  EXPECT_EQ(context.calls, 1);  // a bad line is not dispatched
}

}  // namespace
}  // namespace quellin::pipe
