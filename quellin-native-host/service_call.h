// The bridge's client of the service's control socket: one request a
// connection, and no retries, because the loop asks again on its next pass
// anyway.
#pragma once

#include <chrono>
#include <filesystem>
#include <functional>
#include <string>
#include <string_view>

#include "quellin-core/json/value.h"
#include "quellin-core/result.h"

namespace quellin::native_host {

// How long a call waits to write its request, and then for the reply line.
inline constexpr std::chrono::milliseconds kReplyLimit{5000};

// A call of one service method: the whole reply as a JSON value (ok or not,
// unexamined), or why there is none.
using ServiceCall = std::function<Result<json::Value, std::string>(std::string_view method, const json::Value& params)>;

// Connects to the service at `socket` once (connect_to_service), sends
// {"id":1,"method":...,"params":...} as one line and parses the reply line.
// Errors: the system's text when connecting or writing fails; "service
// timeout" when the request is not written within `reply_limit`, no reply
// line comes within `reply_limit` after that, the stream ends before one
// began or a read fails; the JSON reader's text for a reply that
// does not parse.
Result<json::Value, std::string> call_service(const std::filesystem::path& socket, std::string_view method,
                                              const json::Value& params,
                                              std::chrono::milliseconds reply_limit = kReplyLimit);

}  // namespace quellin::native_host
