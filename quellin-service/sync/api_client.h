// The four requests a sync run makes to the maker's API server, with the
// handling of their reply statuses. Every failure comes back as the
// SyncError the run ends with. Each request carries a token, so none
// follows a redirect away from the server's origin.
#pragma once

#include <chrono>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "quellin-core/json/value.h"
#include "quellin-net/http_client.h"
#include "quellin-service/sync/sync_error.h"
#include "quellin-service/sync/sync_settings.h"
#include "quellin-service/sync/wire_records.h"

namespace quellin {

// The time one request may take, connecting, sending and reading included.
inline constexpr std::chrono::milliseconds kRequestTimeLimit{15000};

struct ApiSettings {
  std::chrono::milliseconds time_limit = kRequestTimeLimit;
  // Ends the request in flight when the service stops; may be null.
  std::shared_ptr<HttpAbort> abort;
  // The most bytes of a reply's body that are read: one that states or
  // reaches more cannot be read (as a body that does not decode).
  std::uint64_t reply_limit = kSyncMaxReplyBytes;
  // When given, the only certificate authority the server is checked
  // against instead of the system's (the tests' own https servers).
  std::string ca_file = {};
};

class ApiClient {
 public:
  // A client for one sync run. `base` is the configured base address; its
  // trailing '/' characters are dropped.
  static SyncResult<ApiClient> create(std::string_view base, const ApiSettings& settings);

  // POST /api/v1/auth/refresh: new tokens for the refresh token.
  SyncResult<RefreshResp> refresh(std::string_view refresh_token);

  // GET /api/v1/devices/{device}: true only when the server answers with a
  // readable record saying the device was revoked. Any other answer but
  // 401 lets the run go on.
  SyncResult<bool> device_revoked(std::string_view device_id, std::string_view access_token);

  // POST /api/v1/sync/{collection} with {"rows": rows}; the reply body is
  // not read.
  SyncResult<void> push(std::string_view collection, json::Array rows, std::string_view access_token,
                        const std::optional<std::string>& device_id);

  // GET /api/v1/sync/{collection}, with ?updated_since= when there is a
  // watermark.
  SyncResult<PullResp> pull(std::string_view collection, const std::optional<std::string>& watermark,
                            std::string_view access_token);

 private:
  ApiClient(std::string base, HttpClient http, std::uint64_t reply_limit)
      : base_(std::move(base)), http_(std::move(http)), reply_limit_(reply_limit) {}

  // A request to `path` under the base address.
  HttpRequest request(HttpRequest::Method method, std::string_view path) const;

  std::string base_;
  HttpClient http_;
  std::uint64_t reply_limit_;
};

}  // namespace quellin
