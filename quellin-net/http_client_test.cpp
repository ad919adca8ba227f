#include "quellin-net/http_client.h"

#include <httplib.h>

#include <atomic>
#include <string>

#include <fmt/format.h>
#include <gtest/gtest.h>

#include "quellin-net/testing/loopback_http_server.h"
#include "quellin-net/testing/raw_reply_server.h"

namespace quellin {
namespace {

using namespace std::chrono_literals;
using testing::LoopbackHttpServer;
using testing::RawReplyServer;

// Answers /to/<address> with a redirect to that address and /ok with 200.
std::vector<LoopbackHttpServer::Route> redirecting_routes() {
  return {
      {"GET", "/ok", [](const httplib::Request&, httplib::Response& response) {
         response.set_content("ok", "text/plain");
       }},
      {"GET", "/to/(.*)", [](const httplib::Request& request, httplib::Response& response) {
         response.set_redirect(request.matches[1].str(), 302);
       }},
  };
}

Result<HttpReply, HttpFailure> send(const HttpRequest& request) {
  auto client = HttpClient::create(10s, nullptr, LoopbackHttpServer::tls_ca_file());
  if (!client) return unexpected(client.error());
  return client->send(request);
}

Result<HttpReply, HttpFailure> get(const std::string& url, std::optional<std::uint64_t> body_limit = {}) {
  HttpRequest request;
  request.url = url;
  request.body_limit = body_limit;
  return send(request);
}


TEST(HttpClientTest, ARequestThatStartedOnHttpsFollowsOnlyHttpsRedirects) {
  LoopbackHttpServer secure(redirecting_routes(), LoopbackHttpServer::Scheme::Https);
  LoopbackHttpServer plain(redirecting_routes());
  struct Case {
    std::string from;
    std::string to;
    bool followed;
  };
  const Case cases[] = {
      {secure.base_url(), secure.base_url() + "/ok", true},
      {secure.base_url(), plain.base_url() + "/ok", false},
      {plain.base_url(), plain.base_url() + "/ok", true},
      {plain.base_url(), secure.base_url() + "/ok", true},
      // Two hops: the second one leaves https.
      {secure.base_url(), secure.base_url() + "/to/" + plain.base_url() + "/ok", false},
  };
  for (const auto& c : cases) {
    const std::string url = c.from + "/to/" + c.to;
    auto reply = get(url);
    if (c.followed) {
      ASSERT_TRUE(reply) << url << ": " << reply.error().description();
      EXPECT_EQ(reply->status, 200) << url;
      EXPECT_EQ(reply->body, "ok") << url;
    } else {
      ASSERT_FALSE(reply) << url;
      EXPECT_EQ(reply.error().kind, HttpFailure::Kind::Redirect) << url;
    }
  }
}

// Whether a redirect is one, and where it leads, is libcurl's reading of
// the reply, whatever its header lines look like: a request that keeps its
// origin goes nowhere else, and any other request follows it there.
TEST(HttpClientTest, RedirectsAreTakenAsTheTransportReadsThem) {
  for (const bool same_origin_only : {true, false}) {
    RawReplyServer elsewhere(testing::raw_ok("ok"));
    for (const auto& redirect : testing::raw_redirects_to(elsewhere.base_url() + "/there")) {
      SCOPED_TRACE(fmt::format("{}, same origin only: {}", redirect.name, same_origin_only));
      RawReplyServer server(redirect.reply);
      const std::size_t before = elsewhere.connections();
      HttpRequest request;
      request.method = HttpRequest::Method::Post;
      request.url = server.base_url() + "/here";
      request.json_body = R"({"secret":"s"})";
      request.same_origin_redirects_only = same_origin_only;
      auto reply = send(request);
      if (same_origin_only) {
        ASSERT_FALSE(reply) << reply->status;
        EXPECT_EQ(reply.error().description(), "error following redirect for url (" + request.url + ")");
        EXPECT_EQ(elsewhere.connections(), before);
      } else {
        ASSERT_TRUE(reply) << reply.error().description();
        EXPECT_EQ(reply->status, 200);
        EXPECT_EQ(reply->url, elsewhere.base_url() + "/there");
        ASSERT_EQ(elsewhere.connections(), before + 1);
        EXPECT_TRUE(elsewhere.requests().back().ends_with("\r\n\r\n" + *request.json_body));
      }
      EXPECT_EQ(server.requests().size(), 1u);
    }
  }
}

// The status the client reports, and decides on, is the transport's.
TEST(HttpClientTest, TheStatusIsTheOneTheTransportRead) {
  struct Case {
    std::string reply;
    int status;
    std::string body;  // read only below 400
  };
  const Case cases[] = {
      {"HTTP/1.1  401 Unauthorized\r\nContent-Length: 2\r\n\r\nno", 401, ""},
      {"HTTP/1.1 \t503 Service Unavailable\r\nContent-Length: 2\r\n\r\nno", 503, ""},
      {"HTTP/1.1  200 OK\r\nContent-Length: 2\r\n\r\nok", 200, "ok"},
      {"HTTP/1.1 100 Continue\r\n\r\nHTTP/1.1  201 Created\r\nContent-Length: 2\r\n\r\nok", 201, "ok"},
      {"HTTP/1.1 204 No Content\r\n\r\r\n", 204, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.reply);
    RawReplyServer server(c.reply);
    auto reply = get(server.base_url() + "/");
    ASSERT_TRUE(reply) << reply.error().description();
    EXPECT_EQ(reply->status, c.status);
    EXPECT_EQ(reply->body, c.body);
  }
}

// A 3xx reply without a Location after a redirect is a reply like any
// other: nothing of the redirect before it is followed again.
TEST(HttpClientTest, OnlyTheReplyAtHandRedirects) {
  auto routes = redirecting_routes();
  routes.push_back({"GET", "/unmoved", [](const httplib::Request&, httplib::Response& response) {
                      response.status = 300;
                      response.set_content("choose", "text/plain");
                    }});
  LoopbackHttpServer server(std::move(routes));
  auto reply = get(server.base_url() + "/to/" + server.base_url() + "/unmoved");
  ASSERT_TRUE(reply) << reply.error().description();
  EXPECT_EQ(reply->status, 300);
  EXPECT_EQ(reply->body, "choose");
  EXPECT_EQ(reply->url, server.base_url() + "/unmoved");
}

// A body over the limit is refused without being read whole: on its stated
// length before any of it is read, or, without one, as soon as it passes
// the limit. The server counts what it managed to hand over.
TEST(HttpClientTest, ABodyOverTheLimitIsRefusedWithoutBeingReadWhole) {
  constexpr std::size_t kChunk = 64 * 1024;
  constexpr std::size_t kTotal = 256 * 1024 * 1024;  // far more than any socket holds
  std::atomic<std::size_t> written{0};
  const std::string chunk(kChunk, 'x');
  auto stream = [&](std::size_t offset, httplib::DataSink& sink) {
    if (offset >= kTotal) {
      sink.done();
      return true;
    }
    if (!sink.write(chunk.data(), chunk.size())) return false;
    written += chunk.size();
    return true;
  };
  LoopbackHttpServer server({
      {"GET", "/stated", [&](const httplib::Request&, httplib::Response& response) {
         response.set_content_provider(kTotal, "application/octet-stream",
                                       [&](std::size_t offset, std::size_t, httplib::DataSink& sink) {
                                         return stream(offset, sink);
                                       });
       }},
      {"GET", "/unstated", [&](const httplib::Request&, httplib::Response& response) {
         response.set_chunked_content_provider("application/octet-stream",
                                               [&](std::size_t offset, httplib::DataSink& sink) {
                                                 return stream(offset, sink);
                                               });
       }},
      {"GET", "/small", [](const httplib::Request&, httplib::Response& response) {
         response.set_content(std::string(1000, 'y'), "application/octet-stream");
       }},
  });

  struct Case {
    const char* path;
    std::uint64_t limit;
    bool refused;
  };
  const Case cases[] = {
      {"/stated", 1024 * 1024, true},
      {"/unstated", 1024 * 1024, true},
      {"/small", 1000, false},  // exactly at the limit
      {"/small", 999, true},
  };
  for (const auto& c : cases) {
    written = 0;
    auto reply = get(server.base_url() + c.path, c.limit);
    if (!c.refused) {
      ASSERT_TRUE(reply) << c.path;
      EXPECT_EQ(reply->body.size(), 1000u);
      continue;
    }
    ASSERT_FALSE(reply) << c.path << " " << c.limit;
    EXPECT_EQ(reply.error().kind, HttpFailure::Kind::Body) << c.path;
    EXPECT_EQ(reply.error().status, 200) << c.path;
    EXPECT_LT(written.load(), kTotal / 8) << c.path;
  }
}

}  // namespace
}  // namespace quellin
