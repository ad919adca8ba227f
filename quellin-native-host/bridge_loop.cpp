#include "quellin-native-host/bridge_loop.h"

#include <optional>
#include <string>

#include "quellin-native-host/messages.h"
#include "quellin-native-host/state_message.h"

namespace quellin::native_host {
namespace {

// The state's text, or nothing when the service did not give it.
std::optional<std::string> fetch_state_text(const BridgePorts& ports) {
  auto state = fetch_state(ports.call_service);
  if (!state) return std::nullopt;
  std::string text = state_message_text(*state);
  if (text.empty()) return std::nullopt;
  return text;
}

// Handles one message from the extension. No message ends the loop: what
// the extension sends is only ever a request.
void handle(const json::Value& message, const BridgePorts& ports) {
  if (has_type(message, kHelloType)) {
    // Answered whether or not the state changed, and without touching what
    // the poll compares with: the poll's own record stays the poll's.
    if (auto text = fetch_state_text(ports)) ports.send_message(*text);
  } else if (has_type(message, kBlockedCountsType)) {
    // The counts go on unchanged, whatever they hold: the service is the one
    // that checks them. A failed report is dropped, not retried.
    if (const json::Value* counts = message.find("counts")) {
      (void)ports.call_service("block.report", json::Object{{"counts", *counts}});
    }
  }
}

}  // namespace

void bridge_loop(MessageConsumer& queue, const BridgePorts& ports) {
  std::optional<std::string> last_sent;
  for (;;) {
    while (auto message = queue.take()) handle(*message, ports);
    if (queue.closed()) return;
    if (auto text = fetch_state_text(ports); text && text != last_sent) {
      ports.send_message(*text);
      last_sent = std::move(text);
    }
    ports.pause(kPollPause);
  }
}

}  // namespace quellin::native_host
