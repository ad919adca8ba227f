// The service client against a scripted fake service: the request line, the
// reply shapes, and the ways a call fails to reach the service.
#include "quellin-desktop/client/call_service.h"

#include <gtest/gtest.h>

#include <chrono>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include "quellin-core/json/writer.h"
#include "quellin-desktop/testing/fake_service.h"
#include "quellin-platform/testing/temp_folder.h"

namespace quellin::desktop {
namespace {

using testing::FakeAnswer;
using testing::FakeService;
using namespace std::chrono_literals;

// Options that count the waits between connection attempts instead of waiting.
struct CountedWaits {
  std::vector<std::chrono::milliseconds> waits;
  ServiceCallOptions options(const std::filesystem::path& socket) {
    ServiceCallOptions options;
    options.socket = socket;
    options.sleep = [this](std::chrono::milliseconds wait) { waits.push_back(wait); };
    return options;
  }
};

std::string text_of(const ServiceReply& reply) {
  if (!reply) return "error: " + reply.error();
  return json::write(*reply).value_or("?");
}

TEST(CallServiceTest, SendsOneRequestLineAndReturnsTheReplyUnexamined) {
  FakeService service;
  service.on("blocklist.create", FakeAnswer::error("INVALID_ARGUMENT", "name is required"));
  CountedWaits waits;
  const ServiceReply status = call_service("status.get", json::Value(), waits.options(service.socket_path()));
  const ServiceReply refused = call_service("blocklist.create", json::Object{{"name", ""}, {"color", nullptr}},
                                            waits.options(service.socket_path()));

  EXPECT_EQ(text_of(status), R"({"data":{},"id":1,"ok":true})");
  // An error reply is a value: only the caller looks at "ok".
  EXPECT_EQ(text_of(refused), R"({"error":{"code":"INVALID_ARGUMENT","message":"name is required"},"id":1,"ok":false})");
  EXPECT_EQ(service.lines(), (std::vector<std::string>{
                                 R"({"id":1,"method":"status.get","params":null})",
                                 R"({"id":1,"method":"blocklist.create","params":{"color":null,"name":""}})",
                             }));
  EXPECT_EQ(service.connections(), 2u);
  EXPECT_TRUE(waits.waits.empty());
}

std::string text_of(const ServiceReplyText& reply) { return reply ? *reply : "error: " + reply.error(); }

// call_service_text gives the same line as it came, or the same failure.
TEST(CallServiceTest, ReadsTheFirstLineOfWhateverTheServiceSends) {
  struct Case {
    const char* name;
    FakeAnswer answer;
    std::string expected;
    std::string as_text = expected;
  };
  const Case cases[] = {
      {"line feed", FakeAnswer::raw("{\"ok\":true}\n{\"ignored\":1}\n"), R"({"ok":true})"},
      {"as written", FakeAnswer::raw("{\"id\":1, \"ok\":true,\"data\":{\"b\":\"\\u00e9\"}}\n"),
       "{\"data\":{\"b\":\"\xC3\xA9\"},\"id\":1,\"ok\":true}", R"({"id":1, "ok":true,"data":{"b":"\u00e9"}})"},
      {"not json after a json value", FakeAnswer::raw("{\"ok\":true} x\n"),
       "error: trailing characters at line 1 column 13"},
      {"carriage return", FakeAnswer::raw("{\"ok\":true}\r\n"), R"({"ok":true})"},
      {"no line feed", FakeAnswer::raw("[1,2]"), "[1,2]"},
      {"not json", FakeAnswer::raw("hello\n"), "error: expected value at line 1 column 1"},
      {"empty line", FakeAnswer::raw("\n"), "error: EOF while parsing a value at line 1 column 0"},
      {"not utf-8", FakeAnswer::raw("{\"a\":\"\xff\"}\n"),
       "error: quellin service unreachable: stream did not contain valid UTF-8"},
      {"closed", FakeAnswer::close(), "error: quellin service unreachable: pipe closed"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    FakeService service;
    service.on("status.get", c.answer);
    CountedWaits waits;
    EXPECT_EQ(text_of(call_service("status.get", nullptr, waits.options(service.socket_path()))), c.expected);
    EXPECT_EQ(text_of(call_service_text("status.get", nullptr, waits.options(service.socket_path()))), c.as_text);
  }
}

TEST(CallServiceTest, RetriesAMissingOrRefusingServiceFiftyTimesThenGivesTheSystemText) {
  testing::TempFolder folder;
  FakeService refusing;
  refusing.refuse();
  struct Case {
    std::filesystem::path socket;
    std::string text;
  };
  const Case cases[] = {
      {folder / "absent.sock", "quellin service unreachable: No such file or directory (os error 2)"},
      {refusing.socket_path(), "quellin service unreachable: Connection refused (os error 111)"},
  };
  for (const Case& c : cases) {
    CountedWaits waits;
    const ServiceReply reply = call_service("status.get", nullptr, waits.options(c.socket));
    EXPECT_EQ(text_of(reply), "error: " + c.text);
    EXPECT_EQ(waits.waits, std::vector<std::chrono::milliseconds>(50, 40ms));
  }
}

TEST(CallServiceTest, OtherConnectionFailuresAreNotRetried) {
  testing::TempFolder folder;
  std::ofstream(folder / "file") << "x";
  CountedWaits waits;
  const ServiceReply reply = call_service("status.get", nullptr, waits.options(folder / "file" / "service.sock"));
  EXPECT_EQ(text_of(reply), "error: quellin service unreachable: Not a directory (os error 20)");
  EXPECT_TRUE(waits.waits.empty());
}

TEST(CallServiceTest, ABusyServiceIsWaitedForUntilItTakesTheConnection) {
  FakeService service(FakeService::Options{.busy = true});
  service.on("status.get", FakeAnswer::data(R"({"state":"free"})"));
  ServiceCallOptions options;
  options.socket = service.socket_path();
  int waits = 0;
  options.sleep = [&](std::chrono::milliseconds wait) {
    if (++waits == 3) service.free();
    std::this_thread::sleep_for(wait);
  };
  EXPECT_EQ(text_of(call_service("status.get", nullptr, options)), R"({"data":{"state":"free"},"id":1,"ok":true})");
  EXPECT_GE(waits, 3);
  EXPECT_LT(waits, 50);
  EXPECT_EQ(service.methods(), std::vector<std::string>{"status.get"});
}

TEST(CallServiceTest, AServiceThatNeverAnswersTimesOutAfterFiveSeconds) {
  FakeService service;
  service.on("status.get", FakeAnswer::silent());
  const auto start = std::chrono::steady_clock::now();
  CountedWaits waits;
  const ServiceReply reply = call_service("status.get", nullptr, waits.options(service.socket_path()));
  const auto took = std::chrono::steady_clock::now() - start;
  EXPECT_EQ(text_of(reply), "error: quellin service unreachable: service timeout");
  EXPECT_GE(took, 5s);
  EXPECT_LT(took, 8s);
}

}  // namespace
}  // namespace quellin::desktop
