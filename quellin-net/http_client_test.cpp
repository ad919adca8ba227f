#include "quellin-net/http_client.h"

#include <httplib.h>

#include <atomic>
#include <string>

#include <fmt/format.h>
#include <gtest/gtest.h>

#include "quellin-net/testing/loopback_http_server.h"

namespace quellin {
namespace {

using namespace std::chrono_literals;
using testing::LoopbackHttpServer;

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

Result<HttpReply, HttpFailure> get(const std::string& url, std::optional<std::uint64_t> body_limit = {}) {
  auto client = HttpClient::create(10s, nullptr, LoopbackHttpServer::tls_ca_file());
  if (!client) return unexpected(client.error());
  HttpRequest request;
  request.url = url;
  request.body_limit = body_limit;
  return client->send(request);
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
