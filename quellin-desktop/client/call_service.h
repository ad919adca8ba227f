// The desktop program's client of the service's control socket. Every call
// opens its own connection, writes one request line, reads one reply line
// and hands the reply back parsed, without looking inside it: whether the
// service said ok or not is the caller's business.
//
// A call blocks its thread (the commands, the tray's actions and the
// sign-in's hand-over run it on a worker of the task runner, never on the
// main thread). It keeps no state and takes no lock; calls on several
// threads run side by side, each on its own connection.
#pragma once

#include <chrono>
#include <filesystem>
#include <functional>
#include <string>
#include <string_view>

#include "quellin-core/json/value.h"
#include "quellin-core/result.h"

namespace quellin::desktop {

// The reply as a JSON value, or the text that says why there is none.
using ServiceReply = Result<json::Value, std::string>;
// The reply line as the service wrote it, or the text that says why there
// is none.
using ServiceReplyText = Result<std::string, std::string>;

// While the service is not running (no socket, or nobody listening on it)
// or its queue of waiting clients is full, a connect is tried again after
// a short wait: about two seconds in all before the call gives up.
inline constexpr int kConnectRetries = 50;
inline constexpr std::chrono::milliseconds kConnectRetryWait{40};
// How long the service may take to answer, from the end of the request.
inline constexpr std::chrono::milliseconds kReplyLimit{5000};

struct ServiceCallOptions {
  // The service's socket; empty: the system's (service_socket_path()).
  std::filesystem::path socket;
  // Waits between connection attempts; tests count the waits instead.
  std::function<void(std::chrono::milliseconds)> sleep;
  std::chrono::milliseconds reply_limit = kReplyLimit;
};

// The line sent for a request, without its line feed:
// {"id":1,"method":...,"params":...} with the params written as they are
// (objects inside with their keys in byte order). Fails only when a text is
// not UTF-8.
Result<std::string, std::string> request_line(std::string_view method, const json::Value& params);

// Sends `method` with `params` and returns the parsed reply. Failures to
// reach the service read "quellin service unreachable: " and a detail (the
// system's error text, "pipe closed", "service timeout", "stream did not
// contain valid UTF-8"); a reply line that is not JSON gives the JSON
// reader's text alone.
ServiceReply call_service(std::string_view method, const json::Value& params,
                          const ServiceCallOptions& options = {});

// As call_service, but gives the reply line itself (without its line end)
// once it is known to be JSON, for a caller that hands it on whole: the
// failures and their texts are the same.
ServiceReplyText call_service_text(std::string_view method, const json::Value& params,
                                   const ServiceCallOptions& options = {});

}  // namespace quellin::desktop
