// Sign-in and registration against a stand-in API server on 127.0.0.1 and
// a scripted fake service.
#include "quellin-desktop/account/sign_in.h"

#include <gtest/gtest.h>

#include <fstream>
#include <string>
#include <vector>

#include "quellin-core/json/reader.h"
#include "quellin-core/json/writer.h"
#include "quellin-desktop/account/device_id.h"
#include "quellin-desktop/testing/fake_service.h"
#include "quellin-net/testing/fake_api_server.h"
#include "quellin-net/testing/raw_reply_server.h"
#include "quellin-platform/file_system.h"
#include "quellin-platform/testing/temp_folder.h"

namespace quellin::desktop {
namespace {

using namespace std::chrono_literals;
using testing::FakeAnswer;
using testing::FakeApiServer;
using testing::FakeService;
using testing::ScriptedReply;

constexpr const char* kLogin = "/api/v1/auth/login";
constexpr const char* kRegister = "/api/v1/auth/register";

class SignInTest : public ::testing::Test {
 protected:
  SignInTest() {
    settings_.api_base = [this] { return base_; };
    settings_.data_dir = [this] { return data_.path(); };
    settings_.service.socket = service_.socket_path();
    settings_.service.sleep = [](std::chrono::milliseconds) {};
  }

  // "ok <result JSON>" or "error <text>".
  static std::string outcome(const Result<json::Value, std::string>& result) {
    if (!result) return "error " + result.error();
    return "ok " + json::write(*result).value_or("?");
  }
  std::string login(std::string_view email = "me@example.com", std::string_view password = "pw") {
    return outcome(sign_in(settings_, email, password));
  }
  std::string signup() {
    return outcome(register_account(settings_, {"Ann", "ann", "me@example.com", "pw"}));
  }
  std::string device_id() { return read_file(data_ / "device_id").value_or(""); }
  std::string url(std::string_view path) { return base_ + std::string(path); }

  FakeApiServer api_;
  FakeService service_;
  quellin::testing::TempFolder data_;
  std::string base_ = api_.base_url();
  SignInSettings settings_;
};

TEST_F(SignInTest, SendsTheExactBodyAndHandsTheServersAccountToTheService) {
  api_.script("POST", kLogin,
              ScriptedReply(200, R"({"user":{"ulid":"U1","email":"server@example.com","name":"Ann"},)"
                                 R"("access_token":"A","refresh_token":"R","expires_in":900,"device_ulid":"D9","x":1})"));
  EXPECT_EQ(login("Me@Example.com ", "p\"w\\ \u00e9"), R"(ok {"user":{"email":"server@example.com","name":"Ann","ulid":"U1"}})");

  ASSERT_EQ(api_.requests().size(), 1u);
  EXPECT_EQ(device_id().size(), 26u);
  EXPECT_EQ(api_.requests()[0].body, R"({"app_version":"0.1.2","device_name":)" +
                                          json::write(json::Value(device_name())).value() +
                                          R"(,"device_ulid":")" + device_id() +
                                          R"(","email":"Me@Example.com ","os":"Linux","password":"p\"w\\ )"
                                          "\u00e9" R"("})");
  EXPECT_EQ(service_.lines(),
            std::vector<std::string>{R"({"id":1,"method":"account.set_session","params":{"access_token":"A",)"
                                     R"("device_ulid":"D9","email":"server@example.com","expires_in":900,)"
                                     R"("refresh_token":"R","user_ulid":"U1"}})"});
}

TEST_F(SignInTest, RegistrationAddsNameAndUsernameInKeyOrder) {
  api_.script("POST", kRegister, ScriptedReply(201, R"({"user":{"ulid":"U2","email":"e"},"device_ulid":null})"));
  EXPECT_EQ(signup(), R"(ok {"user":{"email":"e","ulid":"U2"}})");
  ASSERT_EQ(api_.requests().size(), 1u);
  EXPECT_EQ(api_.requests()[0].path(), kRegister);
  const std::string& body = api_.requests()[0].body;
  EXPECT_TRUE(body.find(R"("email":"me@example.com","name":"Ann","os":"Linux","password":"pw","username":"ann"})") !=
              std::string::npos)
      << body;
  // A null device from the server is handed over as null, not as ours.
  EXPECT_EQ(service_.lines(),
            std::vector<std::string>{R"({"id":1,"method":"account.set_session","params":{"access_token":null,)"
                                     R"("device_ulid":null,"email":"e","expires_in":null,"refresh_token":null,)"
                                     R"("user_ulid":"U2"}})"});
}

TEST_F(SignInTest, AnEmptySuccessHandsOverNullsAndStillResolves) {
  api_.script("POST", kLogin, ScriptedReply(200, "{}"));
  service_.on("account.set_session", FakeAnswer::error("BAD_REQUEST", "invalid type: null, expected a string"));
  EXPECT_EQ(login(), R"(ok {"user":null})");
  EXPECT_EQ(service_.lines(),
            std::vector<std::string>{R"({"id":1,"method":"account.set_session","params":{"access_token":null,)"
                                     R"("device_ulid":")" + device_id() +
                                     R"(","email":null,"expires_in":null,"refresh_token":null,"user_ulid":null}})"});
}

TEST_F(SignInTest, RefusedStatusesHaveTheirOwnTextsAndReachNoService) {
  struct Case {
    bool registering;
    int status;
    std::string body;
    std::string text;
  };
  const std::vector<Case> cases = {
      {false, 503, "", "Orvane ID is temporarily unavailable. Try again shortly."},
      {true, 503, "", "Orvane ID is temporarily unavailable. Try again shortly."},
      {false, 401, "", "Wrong email or password."},
      {true, 401, "", "HTTP status client error (401 Unauthorized) for url (" + url(kRegister) + ")"},
      {false, 422, R"({"message":"m"})", "HTTP status client error (422 Unprocessable Entity) for url (" + url(kLogin) + ")"},
      {true, 422, R"({"errors":{"username":["taken"],"email":["bad email"]},"message":"m"})", "bad email"},
      {true, 422, "not json", "Please check your details."},
      {false, 404, "", "HTTP status client error (404 Not Found) for url (" + url(kLogin) + ")"},
      {false, 500, "", "HTTP status server error (500 Internal Server Error) for url (" + url(kLogin) + ")"},
      {false, 200, "not json", "error decoding response body"},
  };
  for (const Case& c : cases) {
    api_.script("POST", c.registering ? kRegister : kLogin, ScriptedReply(c.status, c.body));
    EXPECT_EQ(c.registering ? signup() : login(), "error " + c.text) << c.status << " " << c.body;
  }
  EXPECT_EQ(service_.connections(), 0u);
}

TEST_F(SignInTest, TheRegistrationRefusalTakesTheFirstFieldByKeyOnly) {
  const std::pair<std::string, std::string> cases[] = {
      {R"({"errors":{"username":["u1","u2"],"email":["e1"]}})", "e1"},
      {R"({"errors":{"a":[],"b":["later"]},"message":"m"})", "m"},
      {R"({"errors":{"a":[],"b":["later"]}})", "Please check your details."},
      {R"({"errors":{"a":[7]},"message":""})", ""},
      {R"({"errors":["x"],"message":"m"})", "m"},
      {R"({"errors":{"a":[""]}})", ""},
      {R"({"message":5})", "Please check your details."},
      {R"(["x"])", "Please check your details."},
      {"", "Please check your details."},
  };
  for (const auto& [body, text] : cases) EXPECT_EQ(registration_refusal_text(body), text) << body;
}

TEST_F(SignInTest, FailuresBeforeAStatusSayTheServerCannotBeReached) {
  // An empty base leaves only the path, which is no address: nothing is sent.
  base_ = "";
  EXPECT_EQ(login(), "error Can't reach Orvane Quellin: builder error");
  EXPECT_TRUE(api_.requests().empty());
  // The identifier is made first, whatever happens after.
  EXPECT_EQ(device_id().size(), 26u);

  base_ = api_.base_url();
  settings_.time_limit = 300ms;
  api_.script("POST", kLogin, ScriptedReply(200, "{}", {}, ScriptedReply::Stall::BeforeHeaders));
  EXPECT_EQ(login(), "error Can't reach Orvane Quellin: error sending request for url (" + url(kLogin) + ")");
  EXPECT_EQ(service_.connections(), 0u);
}

TEST_F(SignInTest, ThePasswordFollowsNoRedirectToAnotherOrigin) {
  FakeApiServer elsewhere;
  api_.script("POST", kLogin, ScriptedReply(307, "", {{"Location", elsewhere.base_url() + kLogin}}));
  EXPECT_EQ(login(), "error Can't reach Orvane Quellin: error following redirect for url (" + url(kLogin) + ")");
  EXPECT_TRUE(elsewhere.requests().empty());

  // On the same origin the request goes on, body and all.
  api_.clear_requests();
  api_.script("POST", kLogin, ScriptedReply(307, "", {{"Location", "/api/v1/auth/login-2"}}));
  api_.script("POST", "/api/v1/auth/login-2", ScriptedReply(200, R"({"user":{"ulid":"U"}})"));
  EXPECT_EQ(login(), R"(ok {"user":{"ulid":"U"}})");
  ASSERT_EQ(api_.requests().size(), 2u);
  EXPECT_EQ(api_.requests()[1].body, api_.requests()[0].body);
}

// Whatever form a redirect comes in, it is judged as the transport reads
// the reply: the password reaches no other origin.
TEST_F(SignInTest, NoFormOfRedirectTakesThePasswordToAnotherOrigin) {
  quellin::testing::RawReplyServer elsewhere(quellin::testing::raw_ok(R"({"user":{"ulid":"U"}})"));
  for (const auto& redirect : quellin::testing::raw_redirects_to(elsewhere.base_url() + kLogin)) {
    SCOPED_TRACE(redirect.name);
    quellin::testing::RawReplyServer server(redirect.reply);
    base_ = server.base_url();
    EXPECT_EQ(login("me@example.com", "secret-pw"),
              "error Can't reach Orvane Quellin: error following redirect for url (" + url(kLogin) + ")");
    ASSERT_EQ(server.requests().size(), 1u);
    EXPECT_NE(server.requests()[0].find("secret-pw"), std::string::npos);
  }
  EXPECT_EQ(elsewhere.connections(), 0u);
  EXPECT_EQ(service_.connections(), 0u);
}

TEST_F(SignInTest, AServiceThatCannotBeReachedFailsTheSignIn) {
  api_.script("POST", kLogin, ScriptedReply(200, R"({"user":{"ulid":"U"}})"));
  quellin::testing::TempFolder empty;
  settings_.service.socket = empty / "absent.sock";
  EXPECT_EQ(login(), "error quellin service unreachable: No such file or directory (os error 2)");
}

TEST(DeviceIdTest, KeepsATrimmedIdentifierAndReplacesAnUnusableOne) {
  struct Case {
    const char* content;  // nullptr: no file
    const char* kept;     // nullptr: a new identifier
  };
  const Case cases[] = {
      {" 01HV6Z5K3Q8R9S0T1V2W3X4Y5Z\n", "01HV6Z5K3Q8R9S0T1V2W3X4Y5Z"},
      {"any-id", "any-id"},
      {nullptr, nullptr},
      {"", nullptr},
      {" \n\t", nullptr},
      {"\xff\xfe", nullptr},
  };
  for (const Case& c : cases) {
    quellin::testing::TempFolder folder;
    if (c.content != nullptr) std::ofstream(folder / "device_id") << c.content;
    const std::string id = load_device_id(folder.path());
    if (c.kept != nullptr) {
      EXPECT_EQ(id, c.kept);
      EXPECT_EQ(read_file(folder / "device_id").value_or("?"), c.content);
    } else {
      EXPECT_EQ(id.size(), 26u);
      EXPECT_EQ(read_file(folder / "device_id").value_or("?"), id);
      EXPECT_EQ(load_device_id(folder.path()), id);
    }
  }
}

}  // namespace
}  // namespace quellin::desktop
