#include "quellin-desktop/shell/bridge_message.h"

#include <utility>

#include <fmt/format.h>

#include "quellin-core/json/reader.h"
#include "quellin-core/json/writer.h"

namespace quellin::desktop {

Result<BridgeCall, std::string> parse_bridge_message(std::string_view text) {
  auto value = json::parse(text);
  if (!value) return unexpected(value.error().text());
  const json::Value* command = value->find("command");
  const json::Value* args = value->find("args");
  if (command == nullptr || !command->is_string()) return unexpected(std::string("message without a command name"));
  if (args == nullptr || !args->is_object()) return unexpected(std::string("arguments must be an object"));
  return BridgeCall{command->as_string(), *args};
}

std::string resolved_answer(std::string_view value_json) { return "j" + std::string(value_json); }

std::string resolved_text_answer(std::string text) { return std::move(text.insert(0, "t")); }

std::string resolved_reply(std::string_view value_json) {
  return fmt::format(R"({{"ok":true,"value":{}}})", value_json);
}

std::string rejected_reply(std::string_view error) {
  auto text = json::RecordWriter().field("ok", false).field("error", std::string(error)).finish();
  if (text) return *text;
  return R"({"ok":false,"error":"error text is not UTF-8"})";
}

// The shim keeps the page's view to one function. A text result goes on
// as a slice of the answer, unread. Every failure, also one of the page's
// own (arguments JSON cannot write), reaches the page as a rejected promise
// with a text, never as an Error object or a throw.
const char* const kBridgeShim = R"JS((() => {
  const handler = window.webkit.messageHandlers.quellin;
  const text = (e) => (e && typeof e.message === "string" ? e.message : String(e));
  const invoke = (command, args) => new Promise((resolve, reject) => {
    let message;
    try {
      message = JSON.stringify({ command: String(command), args: args === undefined ? {} : args });
    } catch (e) {
      reject(text(e));
      return;
    }
    handler.postMessage(message).then((answer) => {
      if (answer[0] === "t") {
        resolve(answer.slice(1));
        return;
      }
      try {
        resolve(JSON.parse(answer.slice(1)));
      } catch (e) {
        reject(text(e));
      }
    }, (e) => reject(text(e)));
  });
  Object.defineProperty(window, "quellinShell", {
    value: Object.freeze({ invoke }),
    writable: false,
    configurable: false,
  });
})();
)JS";

}  // namespace quellin::desktop
