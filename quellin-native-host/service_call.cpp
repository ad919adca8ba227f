#include "quellin-native-host/service_call.h"

#include "quellin-core/json/reader.h"
#include "quellin-core/json/writer.h"
#include "quellin-platform/line_exchange.h"
#include "quellin-platform/service_socket.h"

namespace quellin::native_host {

Result<json::Value, std::string> call_service(const std::filesystem::path& socket, std::string_view method,
                                              const json::Value& params, std::chrono::milliseconds reply_limit) {
  // The envelope's keys go in their declared order, not sorted.
  auto request = json::RecordWriter().field("id", 1).field("method", method).field("params", params).finish();
  if (!request) return unexpected(std::move(request).error());

  auto connection = connect_to_service(socket);
  if (!connection) return unexpected(std::move(connection).error().text);
  // Writing has the same limit as reading: a service that takes the
  // connection but never reads a large report must not hold the bridge.
  auto line = exchange_line(*connection, *request, reply_limit, reply_limit);
  connection->shutdown();
  if (!line) {
    if (line.error().kind == LineExchangeError::Kind::kWrite) return unexpected(std::move(line).error().io.text);
    return unexpected(std::string("service timeout"));
  }
  auto reply = json::parse(*line);
  if (!reply) return unexpected(reply.error().text());
  return std::move(*reply);
}

}  // namespace quellin::native_host
