// A client of a running service's control socket, as the desktop program
// and the browser bridge are: one request a connection, the reply read to
// its line end. Failures are reported to the running test.
#pragma once

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>

#include <fmt/format.h>
#include <gtest/gtest.h>

#include "quellin-core/json/reader.h"
#include "quellin-core/json/writer.h"
#include "quellin-platform/line_exchange.h"
#include "quellin-platform/service_socket.h"

namespace quellin {

class ControlClient {
 public:
  explicit ControlClient(std::filesystem::path socket) : socket_(std::move(socket)) {}

  // Whether the service answers connections yet.
  bool reachable() const { return connect_to_service(socket_).has_value(); }

  // One request on a connection of its own; the whole reply envelope.
  json::Value ask(std::string_view method, std::string_view params = "null") {
    auto connection = connect_to_service(socket_);
    if (!connection) {
      ADD_FAILURE() << "connect: " << connection.error().text;
      return json::Value();
    }
    const std::string line = fmt::format(R"({{"id":{},"method":"{}","params":{}}})", ++requests_, method, params);
    auto reply = exchange_line(*connection, line, std::chrono::seconds(30));
    if (!reply) {
      ADD_FAILURE() << method << ": no reply line";
      return json::Value();
    }
    auto value = json::parse(*reply);
    if (!value) {
      ADD_FAILURE() << method << " replied " << *reply;
      return json::Value();
    }
    EXPECT_EQ(value->find("id")->as_unsigned(), requests_);
    return std::move(*value);
  }

  // The data of a request that must succeed.
  json::Value data(std::string_view method, std::string_view params = "null") {
    json::Value reply = ask(method, params);
    const json::Value* payload = reply.find("data");
    if (payload == nullptr) {
      ADD_FAILURE() << method << ": " << json::write(reply).value_or("?");
      return json::Value();
    }
    return *payload;
  }

  // "CODE: message" of a request that must fail.
  std::string refusal(std::string_view method, std::string_view params) {
    json::Value reply = ask(method, params);
    const json::Value* error = reply.find("error");
    if (error == nullptr) return "succeeded";
    return error->find("code")->as_string() + ": " + error->find("message")->as_string();
  }

 private:
  std::filesystem::path socket_;
  std::uint64_t requests_ = 0;
};

}  // namespace quellin
