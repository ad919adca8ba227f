#include "quellin-desktop/client/call_service.h"

#include <cerrno>
#include <thread>
#include <utility>

#include "quellin-core/json/reader.h"
#include "quellin-core/json/writer.h"
#include "quellin-core/utf8.h"
#include "quellin-platform/line_exchange.h"
#include "quellin-platform/service_socket.h"

namespace quellin::desktop {
namespace {

constexpr std::string_view kUnreachable = "quellin service unreachable: ";

std::string unreachable(std::string_view detail) { return std::string(kUnreachable) + std::string(detail); }

// No socket, nobody listening on it, or its queue is full: the service may
// be starting, or busy for a moment.
bool worth_retrying(const IoError& error) {
  return error.code == ENOENT || error.code == ECONNREFUSED || error.code == EAGAIN;
}

Result<UnixConnection, IoError> connect_with_retries(const ServiceCallOptions& options) {
  const std::filesystem::path socket = options.socket.empty() ? service_socket_path() : options.socket;
  for (int retries = 0;; ++retries) {
    auto connection = connect_to_service(socket);
    if (connection || !worth_retrying(connection.error()) || retries == kConnectRetries) return connection;
    if (options.sleep) {
      options.sleep(kConnectRetryWait);
    } else {
      std::this_thread::sleep_for(kConnectRetryWait);
    }
  }
}

std::string exchange_failure_text(const LineExchangeError& error) {
  switch (error.kind) {
    case LineExchangeError::Kind::kClosed:
      return unreachable("pipe closed");
    case LineExchangeError::Kind::kTimedOut:
      return unreachable("service timeout");
    case LineExchangeError::Kind::kWrite:
    case LineExchangeError::Kind::kRead:
      break;
  }
  return unreachable(error.io.text);
}

// The reply line, checked for UTF-8 but not yet for JSON.
ServiceReplyText exchange(std::string_view method, const json::Value& params, const ServiceCallOptions& options) {
  auto request = request_line(method, params);
  if (!request) return unexpected(std::move(request).error());

  auto connection = connect_with_retries(options);
  if (!connection) return unexpected(unreachable(connection.error().text));
  auto line = exchange_line(*connection, *request, options.reply_limit);
  // One connection carries one request and one reply.
  connection->shutdown();
  if (!line) return unexpected(exchange_failure_text(line.error()));
  if (!is_valid_utf8(*line)) return unexpected(unreachable("stream did not contain valid UTF-8"));
  return std::move(line).value();
}

}  // namespace

Result<std::string, std::string> request_line(std::string_view method, const json::Value& params) {
  return json::RecordWriter().field("id", 1).field("method", method).field("params", params).finish();
}

ServiceReply call_service(std::string_view method, const json::Value& params, const ServiceCallOptions& options) {
  auto line = exchange(method, params, options);
  if (!line) return unexpected(std::move(line).error());
  auto parsed = json::parse(*line);
  if (!parsed) return unexpected(parsed.error().text());
  return std::move(parsed).value();
}

ServiceReplyText call_service_text(std::string_view method, const json::Value& params,
                                   const ServiceCallOptions& options) {
  auto line = exchange(method, params, options);
  if (!line) return line;
  // Nothing that is not JSON is handed on as a reply.
  if (auto checked = json::check(*line); !checked) return unexpected(checked.error().text());
  return line;
}

}  // namespace quellin::desktop
