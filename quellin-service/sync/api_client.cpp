/*
 * Makes the HTTP exchanges of a sync run and turns their failures into SyncError values. create
 * fixes the trimmed base address, the HTTP client and the reply cap, and request begins each call
 * from them; the call then adds its bearer header, its JSON body or both. The replies to refresh,
 * push and pull go through accepted, which judges the status before a body is decoded, while
 * device_revoked applies its own, milder rule. Tokens are not kept between calls: the caller
 * passes them in, and has to hand on the new ones that refresh returns.
 */
#include "quellin-service/sync/api_client.h"

#include "quellin-core/json/writer.h"
#include "quellin-net/api_base.h"
#include "quellin-service/sync/percent_encode.h"

namespace quellin {
namespace {

SyncError http_error(const HttpFailure& failure) { return SyncError::http(failure.description()); }

// Used both when the transport could not read a body and when a body that was read does not
// decode, so the two look the same to the caller.
SyncError decode_error() { return http_error(HttpFailure{HttpFailure::Kind::Body}); }

HttpHeader bearer(std::string_view access_token) {
  return {"Authorization", "Bearer " + std::string(access_token)};
}

// The status decides first, also when the body that followed it could not
// be read: 401 is Unauthorized, any other status from 400 to 599 is
// refused, every other status is a reply to read.
SyncResult<HttpReply> accepted(Result<HttpReply, HttpFailure> reply) {
  // Without a reply there is no status to judge, except for a Body failure: its headers came in,
  // so it carries the status and the address.
  if (!reply && reply.error().kind != HttpFailure::Kind::Body) return unexpected(http_error(reply.error()));
  const int status = reply ? reply->status : reply.error().status;
  if (status == 401) return unexpected(SyncError::unauthorized());
  if (status >= 400 && status <= 599) {
    // The address is the one that gave the status, which after a redirect is not the one first
    // asked for.
    return unexpected(http_error(HttpFailure(HttpFailure::Kind::Status, reply ? reply->url : reply.error().url, status)));
  }
  if (!reply) return unexpected(decode_error());
  return std::move(reply).value();
}

}  // namespace

SyncResult<ApiClient> ApiClient::create(std::string_view base, const ApiSettings& settings) {
  auto http = HttpClient::create(settings.time_limit, settings.abort, settings.ca_file);
  if (!http) return unexpected(http_error(http.error()));
  return ApiClient(std::string(trim_base(base)), std::move(http).value(), settings.reply_limit);
}

HttpRequest ApiClient::request(HttpRequest::Method method, std::string_view path) const {
  HttpRequest request;
  request.method = method;
  request.url = base_ + std::string(path);
  // The refresh token or the access token goes with every request: a
  // redirect to another origin would hand it to whoever answers there.
  request.same_origin_redirects_only = true;
  request.body_limit = reply_limit_;
  return request;
}

SyncResult<RefreshResp> ApiClient::refresh(std::string_view refresh_token) {
  // The local variable has the name of the method and hides it already in its own initializer, so
  // the method needs this-> to be reached.
  HttpRequest request = this->request(HttpRequest::Method::Post, "/api/v1/auth/refresh");
  json::Object body;
  body.push_back({"refresh_token", std::string(refresh_token)});
  auto text = json::write(json::Value(std::move(body)));
  if (!text) return unexpected(http_error(HttpFailure{HttpFailure::Kind::Builder}));
  request.json_body = std::move(text).value();
  auto reply = accepted(http_.send(request));
  if (!reply) return unexpected(std::move(reply).error());
  auto resp = parse_refresh_resp(reply->body);
  if (!resp) return unexpected(decode_error());
  return std::move(resp).value();
}

SyncResult<bool> ApiClient::device_revoked(std::string_view device_id, std::string_view access_token) {
  // Encoding keeps the id a single path segment: "../sync/x?y" becomes "..%2Fsync%2Fx%3Fy" and
  // cannot lead to another path or start a query.
  HttpRequest request = this->request(HttpRequest::Method::Get, "/api/v1/devices/" + percent_encode(device_id));
  request.headers.push_back(bearer(access_token));
  // Only a 401 or a failure to get any reply stops the run: every other
  // status, and a body that cannot be read, say nothing about the device.
  auto reply = http_.send(request);
  if (!reply && reply.error().kind != HttpFailure::Kind::Body) return unexpected(http_error(reply.error()));
  const int status = reply ? reply->status : reply.error().status;
  if (status == 401) return unexpected(SyncError::unauthorized());
  if (!reply || status < 200 || status > 299) return false;
  // A record that does not decode gives false, as a refusal does.
  auto resp = parse_device_resp(reply->body);
  return resp && resp->revoked;
}

SyncResult<void> ApiClient::push(std::string_view collection, json::Array rows, std::string_view access_token,
                                 const std::optional<std::string>& device_id) {
  HttpRequest request = this->request(HttpRequest::Method::Post, "/api/v1/sync/" + std::string(collection));
  request.headers.push_back(bearer(access_token));
  if (device_id) request.headers.push_back({"X-Device-Ulid", *device_id});
  json::Object body;
  body.push_back({"rows", std::move(rows)});
  auto text = json::write(json::Value(std::move(body)));
  // Rows that cannot be written as JSON end the push here, before anything is sent.
  if (!text) return unexpected(http_error(HttpFailure{HttpFailure::Kind::Builder}));
  request.json_body = std::move(text).value();
  // The status alone settles a push, so a body that is slow or broken does not turn a delivered
  // push into a failed one.
  request.read_body = false;
  auto reply = accepted(http_.send(request));
  if (!reply) return unexpected(std::move(reply).error());
  return {};
}

SyncResult<PullResp> ApiClient::pull(std::string_view collection, const std::optional<std::string>& watermark,
                                     std::string_view access_token) {
  std::string path = "/api/v1/sync/" + std::string(collection);
  if (watermark) path += "?updated_since=" + percent_encode(*watermark);
  HttpRequest request = this->request(HttpRequest::Method::Get, path);
  request.headers.push_back(bearer(access_token));
  auto reply = accepted(http_.send(request));
  if (!reply) return unexpected(std::move(reply).error());
  auto resp = parse_pull_resp(reply->body);
  if (!resp) return unexpected(decode_error());
  return std::move(resp).value();
}

}  // namespace quellin
