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

// Handles one message from the extension; false once the input has ended.
bool handle(const json::Value& message, const BridgePorts& ports) {
  if (has_type(message, kInputClosedType)) return false;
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
  return true;
}

}  // namespace

void bridge_loop(MessageConsumer& queue, const BridgePorts& ports) {
  std::optional<std::string> last_sent;
  for (;;) {
    while (auto message = queue.take()) {
      if (!handle(*message, ports)) return;
    }
    if (auto text = fetch_state_text(ports); text && text != last_sent) {
      ports.send_message(*text);
      last_sent = std::move(text);
    }
    ports.pause(kPollPause);
  }
}

}  // namespace quellin::native_host
