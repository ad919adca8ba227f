// The bridge's life: answer the extension's messages, pass its block counts
// to the service, and every 2 seconds send the service's enforcement state
// when it has changed.
#pragma once

#include <chrono>
#include <functional>
#include <string_view>

#include "quellin-native-host/message_queue.h"
#include "quellin-native-host/service_call.h"

namespace quellin::native_host {

// The wait at the end of every pass, after its poll.
inline constexpr std::chrono::milliseconds kPollPause{2000};

struct BridgePorts {
  ServiceCall call_service;
  // Writes one message body to the extension; ends the process when it cannot.
  std::function<void(std::string_view body)> send_message;
  std::function<void(std::chrono::milliseconds)> pause;
};

// Runs pass after pass: take every queued message in order (each handled,
// its service call included, before the next), poll the state, pause.
// Returns once the reader has closed the queue and every message in it was
// handled: the browser has closed the port, and polling on would tell the
// service that an extension is connected when none is.
void bridge_loop(MessageConsumer& queue, const BridgePorts& ports);

}  // namespace quellin::native_host
