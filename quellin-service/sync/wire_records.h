// The records the service reads from the API server's replies. Each is read
// from the whole reply body: one JSON value (white space may follow), an
// object of the listed keys (others ignored; a listed key twice, a missing
// required one or a value of another type fails) or an array of its values
// in the listed order, optional ones at the end left out.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "quellin-core/json/value.h"
#include "quellin-core/result.h"

namespace quellin {

// Why a reply could not be read; the run reports only that it could not.
using DecodeResult = Result<void, std::string>;

// The reply to a token refresh.
struct RefreshResp {
  std::string access_token;
  std::string refresh_token;
  // Lifetime of the new access token in seconds; none means the default.
  std::optional<std::int64_t> expires_in;
};

// The reply to a device check.
struct DeviceResp {
  bool revoked = false;
};

// The reply to a pull: the collection's rows changed since the watermark,
// and the server's time, which becomes the next watermark as it is.
struct PullResp {
  json::Array rows;
  std::string server_time;
};

Result<RefreshResp, std::string> parse_refresh_resp(std::string_view body);
Result<DeviceResp, std::string> parse_device_resp(std::string_view body);
Result<PullResp, std::string> parse_pull_resp(std::string_view body);

}  // namespace quellin
