// The four requests against the stand-in server: what goes on the wire, and
// how every kind of reply and failure is reported.
#include <gtest/gtest.h>

#include <fmt/format.h>

#include <chrono>
#include <thread>

#include "quellin-service/sync/api_client.h"
#include "quellin-net/testing/fake_api_server.h"
#include "quellin-net/testing/raw_reply_server.h"

namespace quellin {
namespace {

using testing::FakeApiServer;
using testing::RecordedRequest;
using testing::ScriptedReply;
using Stall = ScriptedReply::Stall;

enum class Call { Refresh, Device, Push, Pull };

struct Target {
  const char* method;
  const char* path;
};

// The paths match the fixed arguments that outcome passes, "DEV1" and "blocklists". Both have to
// change together, or a reply scripted for a target would not be met by the call under test.
Target target_of(Call call) {
  switch (call) {
    case Call::Refresh: return {"POST", "/api/v1/auth/refresh"};
    case Call::Device: return {"GET", "/api/v1/devices/DEV1"};
    case Call::Push: return {"POST", "/api/v1/sync/blocklists"};
    case Call::Pull: return {"GET", "/api/v1/sync/blocklists"};
  }
  return {"", ""};
}

class ApiClientTest : public ::testing::Test {
 protected:
  ApiClient client(std::string_view base) {
    auto made = ApiClient::create(base, settings_);
    // ASSERT macros need a function that returns void, and there is no client to return after a
    // failure, so the test program stops here.
    if (!made) std::abort();
    return std::move(made).value();
  }

  // What one call gave: "ok", "revoked", "not revoked", or the error text.
  std::string outcome(Call call, std::string_view base) {
    // A new client for each call, so that changes a test makes to settings_ before the call take
    // effect.
    ApiClient api = client(base);
    auto text = [](const SyncError& error) { return error.text(); };
    switch (call) {
      case Call::Refresh: {
        auto r = api.refresh("refresh-1");
        return r ? "ok" : text(r.error());
      }
      case Call::Device: {
        auto r = api.device_revoked("DEV1", token_);
        // The outer test separates an error from an answer, the inner one reads the answer.
        // Testing r alone would report a device that was not revoked as "revoked".
        return r ? (*r ? "revoked" : "not revoked") : text(r.error());
      }
      case Call::Push: {
        auto r = api.push("blocklists", json::Array{json::Object{{"ulid", "L1"}}}, token_, std::string("DEV1"));
        return r ? "ok" : text(r.error());
      }
      case Call::Pull: {
        auto r = api.pull("blocklists", std::nullopt, token_);
        return r ? "ok" : text(r.error());
      }
    }
    return "";
  }
  std::string outcome(Call call) { return outcome(call, server_.base_url()); }

  std::string url(std::string_view path) { return server_.base_url() + std::string(path); }

  FakeApiServer server_;
  // Needs server_ to be constructed already, so it has to stay declared after it.
  std::string token_ = server_.issue_tokens().access;
  ApiSettings settings_{std::chrono::milliseconds(5000), nullptr};
};

TEST_F(ApiClientTest, RequestsCarryTheirHeadersAndBodies) {
  // The extra slashes have to be dropped, or each target below would begin with "//".
  ApiClient api = client(server_.base_url() + "//");
  ASSERT_TRUE(api.refresh("refresh-1"));
  const std::string token = server_.issue_tokens().access;
  ASSERT_TRUE(api.device_revoked("01HV6Z5K3Q8R9S0T1V2W3X4Y5Z", token));
  ASSERT_TRUE(api.device_revoked("../sync/x?y", token));
  // The keys are given as ulid, name, but the bodies expected below have name first, because
  // objects are written with sorted keys.
  json::Array rows{json::Object{{"ulid", "L1"}, {"name", "News"}}};
  ASSERT_TRUE(api.push("blocklists", rows, token, std::string("DEV1")));
  ASSERT_TRUE(api.push("sessions", rows, token, std::nullopt));
  ASSERT_TRUE(api.pull("schedules", std::nullopt, token));
  ASSERT_TRUE(api.pull("schedules", std::string("2024-05-01T10:00:00.123Z"), token));

  // In the order of the calls above: one refresh, two device checks, two pushes and two pulls. The
  // checks below go by index, so a call added in between moves them.
  const std::vector<RecordedRequest> sent = server_.requests();
  ASSERT_EQ(sent.size(), 7u);
  // A header that was not sent shows as "-". That checks that refresh sends no Authorization and
  // that only a push given a device id names the device.
  auto line = [](const RecordedRequest& r) {
    return fmt::format("{} {} auth={} device={} body={}", r.method, r.target, r.authorization.value_or("-"),
                       r.device.value_or("-"), r.body);
  };
  const std::string bearer = "Bearer " + token;
  EXPECT_EQ(line(sent[0]), R"(POST /api/v1/auth/refresh auth=- device=- body={"refresh_token":"refresh-1"})");
  EXPECT_EQ(line(sent[1]), "GET /api/v1/devices/01HV6Z5K3Q8R9S0T1V2W3X4Y5Z auth=" + bearer + " device=- body=");
  EXPECT_EQ(line(sent[2]), "GET /api/v1/devices/..%2Fsync%2Fx%3Fy auth=" + bearer + " device=- body=");
  EXPECT_EQ(line(sent[3]),
            "POST /api/v1/sync/blocklists auth=" + bearer + R"( device=DEV1 body={"rows":[{"name":"News","ulid":"L1"}]})");
  EXPECT_EQ(line(sent[4]), "POST /api/v1/sync/sessions auth=" + bearer + R"( device=- body={"rows":[{"name":"News","ulid":"L1"}]})");
  EXPECT_EQ(line(sent[5]), "GET /api/v1/sync/schedules auth=" + bearer + " device=- body=");
  EXPECT_EQ(line(sent[6]),
            "GET /api/v1/sync/schedules?updated_since=2024-05-01T10%3A00%3A00.123Z auth=" + bearer + " device=- body=");
}

TEST_F(ApiClientTest, APathInTheBaseStaysInFront) {
  ApiClient api = client(server_.base_url() + "/prefix//");
  // The pull is expected to fail under this prefix. What counts is the target the server recorded,
  // with the prefix kept and its trailing slashes gone.
  EXPECT_FALSE(api.pull("sessions", std::nullopt, token_));
  ASSERT_EQ(server_.requests().size(), 1u);
  EXPECT_EQ(server_.requests()[0].target, "/prefix/api/v1/sync/sessions");
}

TEST_F(ApiClientTest, RepliesAndFailuresBecomeTheRunsOutcome) {
  // Long enough for any reply on this machine; a body stalled midway ends with it.
  settings_.time_limit = std::chrono::milliseconds(1000);
  // A push and a pull of one collection share this address, so the expected texts of both use it.
  const std::string push_url = url("/api/v1/sync/blocklists");
  const std::string sending = "http error: error sending request for url (";
  const std::string decoding = "http error: error decoding response body";
  const std::string unauthorized = "unauthorized (token rejected)";
  struct Case {
    Call call;
    ScriptedReply reply;
    std::string expected;
  };
  // A stalled body shows that the status comes first: with 401 or 500 the refusal is reported,
  // with 200 a pull fails to decode, and a push is done. A 3xx without a Location is not followed,
  // so a push answered 304 succeeds and a pull answered 302 is read as a record. An expires_in of
  // null is accepted in a token record, a missing refresh_token is not.
  const Case cases[] = {
      {Call::Refresh, {401, "{}"}, unauthorized},
      {Call::Device, {401, "{}"}, unauthorized},
      {Call::Push, {401, ""}, unauthorized},
      {Call::Pull, {401, "{}"}, unauthorized},
      {Call::Push, {500, "oops"},
       "http error: HTTP status server error (500 Internal Server Error) for url (" + push_url + ")"},
      {Call::Pull, {404, "{}"}, "http error: HTTP status client error (404 Not Found) for url (" + push_url + ")"},
      {Call::Refresh, {429, "{}"},
       "http error: HTTP status client error (429 Too Many Requests) for url (" + url("/api/v1/auth/refresh") + ")"},
      {Call::Pull, {599, "{}"}, "http error: HTTP status server error (599 <unknown status code>) for url (" +
                                    push_url + ")"},
      // The device check ignores every refusal but 401, and bodies it cannot read.
      {Call::Device, {404, "{}"}, "not revoked"},
      {Call::Device, {503, "{}"}, "not revoked"},
      {Call::Device, {200, R"({"revoked":"yes"})"}, "not revoked"},
      {Call::Device, {200, "nonsense"}, "not revoked"},
      {Call::Device, {202, R"({"revoked":true})"}, "revoked"},
      {Call::Device, {200, R"({"revoked":true,"padding":"....."})", {}, Stall::MidBody}, "not revoked"},
      // A push is done once its status is in; statuses outside 400-599 are success.
      {Call::Push, {204, ""}, "ok"},
      {Call::Push, {304, ""}, "ok"},
      {Call::Push, {200, R"({"accepted":1})", {}, Stall::MidBody}, "ok"},
      {Call::Push, {401, R"({"error":"expired..."})", {}, Stall::MidBody}, unauthorized},
      // Other statuses are read as the reply record.
      {Call::Pull, {200, R"({"rows":[]})"}, decoding},
      {Call::Pull, {200, "<html>"}, decoding},
      {Call::Pull, {302, R"({"rows":[],"server_time":"t"})"}, "ok"},
      {Call::Pull, {200, R"({"rows":[],"server_time":"t"})", {}, Stall::MidBody}, decoding},
      {Call::Refresh, {200, R"({"access_token":"a"})"}, decoding},
      {Call::Refresh, {200, R"({"access_token":"a","refresh_token":"r","expires_in":null})"}, "ok"},
      {Call::Pull, {500, R"({"error":"...................."})", {}, Stall::MidBody},
       "http error: HTTP status server error (500 Internal Server Error) for url (" + push_url + ")"},
      // Redirects: a loop, and a hop to a scheme other than http and https.
      {Call::Pull, {302, "", {{"Location", "/api/v1/sync/blocklists"}}},
       "http error: error following redirect for url (" + push_url + ")"},
      {Call::Push, {307, "", {{"Location", "/api/v1/sync/blocklists"}}},
       "http error: error following redirect for url (" + push_url + ")"},
      {Call::Pull, {302, "", {{"Location", "ftp://127.0.0.1/x"}}}, "http error: error following redirect for url ("},
  };
  for (const Case& c : cases) {
    const Target target = target_of(c.call);
    SCOPED_TRACE(fmt::format("{} {} -> {}", target.method, target.path, c.reply.status));
    server_.script(target.method, target.path, c.reply, -1);
    const std::string got = outcome(c.call);
    // An expected text that ends in an open bracket is compared as a prefix. This serves the
    // redirect to ftp, where the address named in the error is left open.
    if (c.expected.ends_with("(")) {
      EXPECT_TRUE(got.starts_with(c.expected)) << got;
    } else {
      EXPECT_EQ(got, c.expected);
    }
    // Without this a reply scripted for one case could still answer a later case with the same
    // target.
    server_.clear_scripts();
  }
}

TEST_F(ApiClientTest, ARedirectedReplyIsReportedForTheAddressThatGaveIt) {
  // Two scripts make one chain: the first address redirects and the second refuses. The error has
  // to name the second.
  server_.script("GET", "/api/v1/sync/blocklists", {301, "", {{"Location", "/moved"}}});
  server_.script("GET", "/moved", {503, ""});
  EXPECT_EQ(outcome(Call::Pull),
            "http error: HTTP status server error (503 Service Unavailable) for url (" + url("/moved") + ")");
}

// A push redirected by any status goes on as the same POST with its body;
// where the new address takes no POST, the push fails and is never counted
// as delivered.
TEST_F(ApiClientTest, ARedirectedPushStaysAPostWithItsBody) {
  // Many HTTP clients turn a POST into a GET after 301, 302 or 303, which would lose the rows.
  // These have to behave like 307 and 308, which keep the method.
  for (int status : {301, 302, 303, 307, 308}) {
    SCOPED_TRACE(status);
    for (bool post_taken : {true, false}) {
      // Forgets the requests of the round before, so that exactly two are expected: the push and
      // its repeat at the new address.
      server_.clear_requests();
      server_.script("POST", "/api/v1/sync/blocklists", {status, "", {{"Location", "/moved"}}});
      // A GET here would be answered with 200, so a push that turned into a GET would look
      // delivered. The 405 for the POST and the check of the recorded method bring that out.
      server_.script("GET", "/moved", {200, "{}"});
      server_.script("POST", "/moved", post_taken ? ScriptedReply{200, "{}"} : ScriptedReply{405, ""});
      EXPECT_EQ(outcome(Call::Push),
                post_taken ? "ok"
                           : "http error: HTTP status client error (405 Method Not Allowed) for url (" + url("/moved") +
                                 ")");
      const std::vector<RecordedRequest> sent = server_.requests();
      ASSERT_EQ(sent.size(), 2u);
      EXPECT_EQ(sent[1].method + " " + sent[1].target, "POST /moved");
      EXPECT_EQ(sent[1].body, sent[0].body);
      EXPECT_EQ(sent[1].body, R"({"rows":[{"ulid":"L1"}]})");
      server_.clear_scripts();
    }
  }
}

// Every request carries the refresh token or the access token: a redirect
// within the server's origin is followed, one to another origin fails
// before anything is sent there.
TEST_F(ApiClientTest, RedirectsAreFollowedOnlyWithinTheServersOrigin) {
  FakeApiServer other;
  struct Case {
    Call call;
    ScriptedReply answer;  // at the address moved to
    std::string outcome;
  };
  const Case cases[] = {
      {Call::Refresh, {200, R"({"access_token":"a","refresh_token":"r","expires_in":60})"}, "ok"},
      {Call::Device, {200, R"({"revoked":true})"}, "revoked"},
      {Call::Push, {200, ""}, "ok"},
      {Call::Pull, {200, R"({"rows":[],"server_time":"t"})"}, "ok"},
  };
  for (const Case& c : cases) {
    const Target target = target_of(c.call);
    SCOPED_TRACE(target.path);
    for (int status : {301, 307, 308}) {
      // The path is the same and only the server differs, so it is the origin alone that makes the
      // redirect fail. The error names the address that sent the redirect, not the one it points
      // to.
      server_.script(target.method, target.path, {status, "", {{"Location", other.base_url() + target.path}}});
      EXPECT_EQ(outcome(c.call), "http error: error following redirect for url (" + url(target.path) + ")");
    }
    // A Location without a host stays on the same server, so this one is followed and the answer
    // at the new address decides the outcome.
    server_.script(target.method, target.path, {307, "", {{"Location", "/moved"}}});
    server_.script(target.method, "/moved", c.answer);
    EXPECT_EQ(outcome(c.call), c.outcome);
    server_.clear_scripts();
  }
  // Checked once after all cases: none of the refused redirects may have reached the other server,
  // not even with a request that failed later.
  EXPECT_TRUE(other.requests().empty());
}

// The refresh token goes nowhere but the server's origin, whatever form a
// redirect comes in: it is judged as the transport reads the reply.
TEST_F(ApiClientTest, NoFormOfRedirectTakesTheTokenToAnotherOrigin) {
  // Answers with a token record, so that following a redirect to it would give another outcome
  // than the redirect error expected below.
  testing::RawReplyServer elsewhere(testing::raw_ok(R"({"access_token":"a","refresh_token":"r"})"));
  for (const auto& redirect : testing::raw_redirects_to(elsewhere.base_url() + "/api/v1/auth/refresh")) {
    SCOPED_TRACE(redirect.name);
    testing::RawReplyServer server(redirect.reply);
    const std::string refresh = server.base_url() + "/api/v1/auth/refresh";
    EXPECT_EQ(outcome(Call::Refresh, server.base_url()),
              "http error: error following redirect for url (" + refresh + ")");
    // The first server gets the token once, as it should, and a second request would mean that the
    // redirect was followed or the call repeated.
    ASSERT_EQ(server.requests().size(), 1u);
    EXPECT_TRUE(server.requests()[0].ends_with(R"({"refresh_token":"refresh-1"})"));
  }
  // Counts connections, not requests, so even a connection opened and closed without sending
  // anything would fail the test.
  EXPECT_EQ(elsewhere.connections(), 0u);
}

// No server can make the service read without end: a reply's body is read
// up to the cap, and one past it is a reply that cannot be read. A push's
// reply is not read, whatever its size, but for a 3xx: whether that one
// redirects is known only once its body is in, so it is read up to the cap
// too, and one past it leaves the push undelivered.
TEST_F(ApiClientTest, RepliesPastTheCapAreNotRead) {
  EXPECT_EQ(ApiSettings{}.reply_limit, 64u * 1024 * 1024);
  const std::string pulled = R"({"rows":[],"server_time":"t"})";
  const std::string past(pulled.size() + 1, ' ');
  // The cap is exactly the length of a valid pull reply, 29 bytes. That reply fits, and one space
  // more, 30 bytes, does not. Spaces after a JSON value are allowed, so it is the length that
  // makes the longer reply fail.
  settings_.reply_limit = pulled.size();
  const std::string decoding = "http error: error decoding response body";
  struct Case {
    Call call;
    ScriptedReply reply;
    std::string expected;
  };
  const Case cases[] = {
      {Call::Pull, {200, pulled}, "ok"},
      {Call::Pull, {200, pulled + " "}, decoding},
      {Call::Refresh, {200, R"({"access_token":"a","refresh_token":"r"})" + past}, decoding},
      {Call::Device, {200, R"({"revoked":true})" + past}, "not revoked"},
      {Call::Push, {200, past + past}, "ok"},
      {Call::Push, {300, pulled}, "ok"},
      {Call::Push, {300, pulled + " "}, decoding},
  };
  for (const Case& c : cases) {
    const Target target = target_of(c.call);
    SCOPED_TRACE(fmt::format("{} {} {} bytes", target.path, c.reply.status, c.reply.body.size()));
    server_.script(target.method, target.path, c.reply);
    EXPECT_EQ(outcome(c.call), c.expected);
    server_.clear_scripts();
  }
}

TEST_F(ApiClientTest, NoReplyWithinTheTimeLimit) {
  settings_.time_limit = std::chrono::milliseconds(300);
  for (Call call : {Call::Refresh, Call::Device, Call::Push, Call::Pull}) {
    const Target target = target_of(call);
    // No status ever arrives, so the device check fails here like the other calls. It forgives a
    // body that cannot be read, but not a missing reply.
    server_.script(target.method, target.path, {200, "{}", {}, Stall::BeforeHeaders});
    EXPECT_EQ(outcome(call), "http error: error sending request for url (" + url(target.path) + ")");
  }
  // Nobody listening is the same failure.
  auto gone = std::make_unique<FakeApiServer>();
  // The address is copied before the server is destroyed. This gives a well-formed address where
  // nothing listens any more.
  const std::string base = gone->base_url();
  gone.reset();
  EXPECT_EQ(outcome(Call::Pull, base), "http error: error sending request for url (" + base +
                                           "/api/v1/sync/blocklists)");
}

TEST_F(ApiClientTest, RequestsThatCannotBeBuiltAreNeverSent) {
  // Creating the client succeeds even with these bases, as client would stop the program
  // otherwise. The address is judged when a request is sent, and then each call fails alike, the
  // device check included.
  for (Call call : {Call::Refresh, Call::Device, Call::Push, Call::Pull}) {
    EXPECT_EQ(outcome(call, ""), "http error: builder error");
    EXPECT_EQ(outcome(call, "not a url"), "http error: builder error");
    EXPECT_EQ(outcome(call, "file:///etc"), "http error: builder error");
  }
  ApiClient api = client(server_.base_url());
  // Control characters are not allowed in a header value. With a line break in the token, the text
  // after it could be read as a header of its own, so the request is refused as a whole. The
  // device id of a push is held to the same rule below.
  for (const char* token : {"tok\r\nX-Injected: 1", "tok\n", "tok\x7f", "\ttok"}) {
    EXPECT_EQ(api.pull("sessions", std::nullopt, token).error().text(), "http error: builder error");
    EXPECT_EQ(api.device_revoked("DEV1", token).error().text(), "http error: builder error");
  }
  EXPECT_EQ(api.push("sessions", {}, token_, std::string("DEV\r\n1")).error().text(), "http error: builder error");
  EXPECT_TRUE(server_.requests().empty());
}

TEST_F(ApiClientTest, AnAbortEndsTheRequestInFlightAndEveryLaterOne) {
  // Far longer than the 10 seconds checked below, so a call that returns in time was ended by the
  // abort and not by its own limit.
  settings_.time_limit = std::chrono::milliseconds(60000);
  settings_.abort = std::make_shared<HttpAbort>();
  server_.script("GET", "/api/v1/sync/blocklists", {200, "{}", {}, Stall::BeforeHeaders});
  ApiClient api = client(server_.base_url());
  // Abort only once the server holds the request, so that it is in flight
  // however slowly this machine got it there.
  std::thread stopper([abort = settings_.abort, this] {
    // The wait is bounded, so if the request never reaches the server, the abort still comes after
    // about 5 seconds and the test can finish.
    const auto give_up = std::chrono::steady_clock::now() + std::chrono::seconds(5);
    while (server_.requests().empty() && std::chrono::steady_clock::now() < give_up) {
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    abort->abort();
  });
  const auto started = std::chrono::steady_clock::now();
  auto pulled = api.pull("blocklists", std::nullopt, token_);
  // Joined before the first ASSERT: leaving the test early with a thread still joinable would end
  // the whole program.
  stopper.join();
  EXPECT_LT(std::chrono::steady_clock::now() - started, std::chrono::seconds(10));
  ASSERT_FALSE(pulled);
  EXPECT_EQ(pulled.error().text(), "http error: error sending request for url (" + url("/api/v1/sync/blocklists") + ")");
  // The abort lasts: a later call on the same client fails too, and the count of one request shows
  // that it did not reach the server.
  EXPECT_FALSE(api.pull("sessions", std::nullopt, token_));
  EXPECT_EQ(server_.requests().size(), 1u);
}

}  // namespace
}  // namespace quellin
