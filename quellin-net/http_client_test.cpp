#include "quellin-net/http_client.h"

#include <httplib.h>

#include <atomic>
#include <mutex>
#include <string>
#include <thread>

#include <fmt/format.h>
#include <gtest/gtest.h>

#include "quellin-net/testing/connect_proxy.h"
#include "quellin-net/testing/loopback_http_server.h"
#include "quellin-net/testing/raw_reply_server.h"

namespace quellin {
namespace {

using namespace std::chrono_literals;
using testing::ConnectProxy;
using testing::LoopbackHttpServer;
using testing::ProxyEnvironment;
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

Result<HttpReply, HttpFailure> send(const HttpRequest& request, std::chrono::milliseconds time_limit = 10s,
                                    std::string ca_file = LoopbackHttpServer::tls_ca_file()) {
  auto client = HttpClient::create(time_limit, nullptr, std::move(ca_file));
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
      // Closed right after its headers, without the blank line that ends them.
      {"HTTP/1.1 200 OK\r\nContent-Length: 0\r\n", 200, ""},
      {"HTTP/1.1 404 Not Found\r\n", 404, ""},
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
      // A redirect's body is read to its end before it is followed: the
      // limit holds for it too.
      {"GET", "/moved-stated", [&](const httplib::Request&, httplib::Response& response) {
         response.set_redirect("/small", 302);
         response.set_content_provider(kTotal, "application/octet-stream",
                                       [&](std::size_t offset, std::size_t, httplib::DataSink& sink) {
                                         return stream(offset, sink);
                                       });
       }},
      {"GET", "/moved-unstated", [&](const httplib::Request&, httplib::Response& response) {
         response.set_redirect("/small", 302);
         response.set_chunked_content_provider("application/octet-stream",
                                               [&](std::size_t offset, httplib::DataSink& sink) {
                                                 return stream(offset, sink);
                                               });
       }},
  });

  struct Case {
    const char* path;
    std::uint64_t limit;
    bool refused;
    int status = 200;
  };
  const Case cases[] = {
      {"/stated", 1024 * 1024, true},
      {"/unstated", 1024 * 1024, true},
      {"/small", 1000, false},  // exactly at the limit
      {"/small", 999, true},
      {"/moved-stated", 1024 * 1024, true, 302},
      {"/moved-unstated", 1024 * 1024, true, 302},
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
    EXPECT_EQ(reply.error().status, c.status) << c.path;
    EXPECT_LT(written.load(), kTotal / 8) << c.path;
  }

  // Refused on its stated length, a streamed body hands over none of it.
  std::size_t handed = 0;
  HttpRequest streamed;
  streamed.url = server.base_url() + "/stated";
  streamed.body_limit = 1024 * 1024;
  streamed.on_body = [&](const HttpBodyPart& part) {
    handed += part.data.size();
    return true;
  };
  auto reply = send(streamed);
  ASSERT_FALSE(reply);
  EXPECT_EQ(reply.error().kind, HttpFailure::Kind::Body);
  EXPECT_EQ(handed, 0u);
}

// Ten redirects are followed; an eleventh is not, and nothing goes where
// it leads.
TEST(HttpClientTest, TenRedirectsAreFollowedAndNotAnEleventh) {
  std::atomic<int> requests{0};
  LoopbackHttpServer server({
      {"GET", "/hops/([0-9]+)", [&](const httplib::Request& request, httplib::Response& response) {
         ++requests;
         const int left = std::stoi(request.matches[1].str());
         if (left == 0) {
           response.set_content("arrived", "text/plain");
         } else {
           response.set_redirect(fmt::format("/hops/{}", left - 1), 302);
         }
       }},
  });
  for (const int hops : {10, 11}) {
    SCOPED_TRACE(hops);
    requests = 0;
    const std::string url = fmt::format("{}/hops/{}", server.base_url(), hops);
    auto reply = get(url);
    EXPECT_EQ(requests.load(), 11);
    if (hops == 10) {
      ASSERT_TRUE(reply) << reply.error().description();
      EXPECT_EQ(reply->body, "arrived");
    } else {
      ASSERT_FALSE(reply);
      EXPECT_EQ(reply.error().description(),
                fmt::format("error following redirect for url ({}/hops/1)", server.base_url()));
    }
  }
}

// A streamed download hands over the final reply's body only, never that of
// a redirect before it.
TEST(HttpClientTest, AStreamedBodyIsTheFinalRepliesOnly) {
  auto routes = redirecting_routes();
  routes.push_back({"GET", "/moved", [](const httplib::Request&, httplib::Response& response) {
                      response.set_redirect("/ok", 302);
                      response.set_content("moved, see /ok", "text/plain");
                    }});
  LoopbackHttpServer server(std::move(routes));
  std::string streamed;
  std::vector<int> statuses;
  HttpRequest request;
  request.url = server.base_url() + "/moved";
  request.on_body = [&](const HttpBodyPart& part) {
    streamed.append(part.data);
    statuses.push_back(part.status);
    return true;
  };
  auto reply = send(request);
  ASSERT_TRUE(reply) << reply.error().description();
  EXPECT_EQ(reply->status, 200);
  EXPECT_EQ(streamed, "ok");
  EXPECT_EQ(statuses, std::vector<int>{200});
  EXPECT_EQ(reply->body, "");
}

// The time limit is one for the request and all its redirects: hops that
// each fit in it but together do not end as a send failure.
TEST(HttpClientTest, OneTimeLimitHoldsForAllTheHops) {
  LoopbackHttpServer server({
      {"GET", "/slow/([0-9]+)", [](const httplib::Request& request, httplib::Response& response) {
         std::this_thread::sleep_for(400ms);
         const int left = std::stoi(request.matches[1].str());
         if (left == 0) {
           response.set_content("late", "text/plain");
         } else {
           response.set_redirect(fmt::format("/slow/{}", left - 1), 307);
         }
       }},
  });
  HttpRequest request;
  request.url = server.base_url() + "/slow/4";
  auto reply = send(request, 1000ms);
  ASSERT_FALSE(reply) << reply->body;
  EXPECT_EQ(reply.error().kind, HttpFailure::Kind::Send);
}

// A Location with a raw space is followed as the transport's own following
// took it, with the space sent as %20, and the origin rules judge that form.
TEST(HttpClientTest, ALocationWithARawSpaceIsFollowedEncoded) {
  std::mutex mutex;
  std::vector<std::string> targets;  // as each server received them
  auto routes = [&] {
    return std::vector<LoopbackHttpServer::Route>{
        {"GET", "/to/(.*)", [](const httplib::Request& request, httplib::Response& response) {
           response.set_redirect(request.matches[1].str(), 302);
         }},
        {"GET", "/a b", [&](const httplib::Request& request, httplib::Response& response) {
           std::lock_guard lock(mutex);
           targets.push_back(request.target);
           response.set_content("spaced", "text/plain");
         }},
    };
  };
  LoopbackHttpServer server(routes());
  LoopbackHttpServer other(routes());
  LoopbackHttpServer secure(routes(), LoopbackHttpServer::Scheme::Https);
  struct Case {
    std::string from;
    std::string to;  // the origin of the Location "{to}/a b"
    bool same_origin_only;
    bool followed;
  };
  const Case cases[] = {
      {server.base_url(), server.base_url(), false, true},
      {server.base_url(), server.base_url(), true, true},
      {server.base_url(), other.base_url(), false, true},
      {server.base_url(), other.base_url(), true, false},
      {secure.base_url(), secure.base_url(), true, true},
      {secure.base_url(), server.base_url(), false, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(fmt::format("{} to {}, same origin only: {}", c.from, c.to, c.same_origin_only));
    targets.clear();
    HttpRequest request;
    // The server reads the Location from the path, decoded: "{to}/a b".
    request.url = c.from + "/to/" + c.to + "/a%20b";
    request.same_origin_redirects_only = c.same_origin_only;
    auto reply = send(request);
    if (c.followed) {
      ASSERT_TRUE(reply) << reply.error().description();
      EXPECT_EQ(reply->body, "spaced");
      EXPECT_EQ(reply->url, c.to + "/a%20b");
      EXPECT_EQ(targets, std::vector<std::string>{"/a%20b"});
    } else {
      ASSERT_FALSE(reply) << reply->body;
      EXPECT_EQ(reply.error().kind, HttpFailure::Kind::Redirect);
      EXPECT_TRUE(targets.empty());
    }
  }
}

// Behind a proxy the reply is the origin's: the proxy's answer to CONNECT
// is neither its status nor the end of its headers, whatever the request.
TEST(HttpClientTest, ThroughAProxyTheReplyIsTheOrigins) {
  std::mutex mutex;
  std::vector<std::string> posted;
  auto routes = redirecting_routes();
  routes.push_back({"GET", "/status/([0-9]+)", [](const httplib::Request& request, httplib::Response& response) {
                      response.status = std::stoi(request.matches[1].str());
                      response.set_content("said with the status", "text/plain");
                    }});
  routes.push_back({"GET", "/moved", [](const httplib::Request&, httplib::Response& response) {
                      response.set_redirect("/ok", 307);
                    }});
  routes.push_back({"POST", "/push", [&](const httplib::Request& request, httplib::Response& response) {
                      std::lock_guard lock(mutex);
                      posted.push_back(request.body);
                      response.status = 201;
                      response.set_content("taken", "text/plain");
                    }});
  LoopbackHttpServer secure(routes, LoopbackHttpServer::Scheme::Https);
  LoopbackHttpServer elsewhere(redirecting_routes(), LoopbackHttpServer::Scheme::Https);
  LoopbackHttpServer plain(redirecting_routes());
  ConnectProxy proxy;
  ProxyEnvironment environment(proxy.url());

  std::string streamed;
  struct Case {
    const char* name;
    HttpRequest request;
    int status;  // 0: fails as a redirect
    std::string body;
  };
  auto request = [](std::string url, bool same_origin_only = false) {
    HttpRequest r;
    r.url = std::move(url);
    r.same_origin_redirects_only = same_origin_only;
    return r;
  };
  HttpRequest push = request(secure.base_url() + "/push");
  push.method = HttpRequest::Method::Post;
  push.json_body = R"({"rows":[]})";
  push.read_body = false;
  HttpRequest stream = request(secure.base_url() + "/ok");
  stream.on_body = [&](const HttpBodyPart& part) {
    streamed.append(part.data);
    return part.status == 200;
  };
  const Case cases[] = {
      {"200 with its body", request(secure.base_url() + "/ok"), 200, "ok"},
      {"401", request(secure.base_url() + "/status/401"), 401, ""},
      {"500", request(secure.base_url() + "/status/500"), 500, ""},
      {"a same-origin 307 followed", request(secure.base_url() + "/moved", true), 200, "ok"},
      {"https to http refused", request(secure.base_url() + "/to/" + plain.base_url() + "/ok"), 0, ""},
      {"another origin refused", request(secure.base_url() + "/to/" + elsewhere.base_url() + "/ok", true), 0, ""},
      {"a push whose reply is not read", push, 201, ""},
      {"a streamed download", stream, 200, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    auto reply = send(c.request);
    if (c.status == 0) {
      EXPECT_EQ(reply ? fmt::format("status {}", reply->status) : reply.error().description(),
                "error following redirect for url (" + c.request.url + ")");
      continue;
    }
    EXPECT_EQ(reply ? fmt::format("{} {}", reply->status, reply->body) : reply.error().description(),
              fmt::format("{} {}", c.status, c.body));
  }
  EXPECT_EQ(posted, std::vector<std::string>{*push.json_body});
  EXPECT_EQ(streamed, "ok");
  // Every request went through the proxy, and none to the other origin.
  const std::vector<std::string> connects = proxy.connects();
  ASSERT_FALSE(connects.empty());
  for (const std::string& target : connects) EXPECT_EQ("https://" + target, secure.base_url());
}

// A proxy that will not open the tunnel, or a server behind it whose
// certificate is not trusted, is a failure to send: never a status of the
// server's, and nothing reaches it.
TEST(HttpClientTest, ATunnelThatFailsIsASendFailure) {
  std::atomic<int> served{0};
  LoopbackHttpServer secure({{"GET", "/ok", [&](const httplib::Request&, httplib::Response& response) {
                                ++served;
                                response.set_content("ok", "text/plain");
                              }}},
                            LoopbackHttpServer::Scheme::Https);
  struct Case {
    const char* name;
    ConnectProxy::Answer answer;
    std::string ca_file;
  };
  const Case cases[] = {
      {"403", ConnectProxy::Answer::Forbidden, LoopbackHttpServer::tls_ca_file()},
      {"407", ConnectProxy::Answer::AuthenticationRequired, LoopbackHttpServer::tls_ca_file()},
      {"closed", ConnectProxy::Answer::Close, LoopbackHttpServer::tls_ca_file()},
      {"untrusted certificate", ConnectProxy::Answer::Tunnel, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ConnectProxy proxy(c.answer);
    ProxyEnvironment environment(proxy.url());
    for (const bool read_body : {true, false}) {
      HttpRequest request;
      request.url = secure.base_url() + "/ok";
      request.read_body = read_body;
      auto reply = send(request, 10s, c.ca_file);
      EXPECT_EQ(reply ? fmt::format("status {}", reply->status) : reply.error().description(),
                "error sending request for url (" + request.url + ")")
          << "read_body: " << read_body;
    }
    EXPECT_EQ(proxy.connects().size(), 2u);
  }
  EXPECT_EQ(served.load(), 0);
}

// Plain http through http_proxy is sent to the proxy whole, and its answer
// is the reply.
TEST(HttpClientTest, PlainHttpGoesToTheHttpProxy) {
  RawReplyServer proxy(testing::raw_ok("forwarded"));
  ProxyEnvironment environment(std::nullopt, proxy.base_url());
  auto reply = get("http://127.0.0.1:9/page");
  ASSERT_TRUE(reply) << reply.error().description();
  EXPECT_EQ(reply->status, 200);
  EXPECT_EQ(reply->body, "forwarded");
  ASSERT_EQ(proxy.requests().size(), 1u);
  EXPECT_TRUE(proxy.requests()[0].starts_with("GET http://127.0.0.1:9/page HTTP/1.1\r\n"));
}

}  // namespace
}  // namespace quellin
