// The text that travels from the page's `window.quellinShell.invoke` to
// the shell. The page posts {"command": text, "args": object} as JSON text,
// so that the arguments keep their member order. The shell answers the
// message with one string for a result (resolved_answer) or with an error
// message, which the shim turns into a rejection with the text.
#pragma once

#include <string>
#include <string_view>

#include "quellin-core/json/value.h"
#include "quellin-core/result.h"

namespace quellin::desktop {

struct BridgeCall {
  std::string command;
  json::Value args;  // an object
};

// A message the page's shim did not write (only a page script bypassing the
// shim can send one) gives a text saying what is wrong with it.
Result<BridgeCall, std::string> parse_bridge_message(std::string_view text);

// The string a result travels to the shim in: "j" and the result's JSON
// text, which the shim parses (so a record keeps its field order), or "t"
// and a text result, which the shim hands on as it is, unread: the page
// parses the service's reply once, itself.
std::string resolved_answer(std::string_view value_json);
std::string resolved_text_answer(std::string text);

// {"ok":true,"value":...} and {"ok":false,"error":text}: answers in one
// line of JSON for a caller outside the page. `value_json` is the result's
// JSON text as the command wrote it: some records keep their fields in an
// order of their own.
std::string resolved_reply(std::string_view value_json);
std::string rejected_reply(std::string_view error);

// Defines window.quellinShell before any page script runs.
extern const char* const kBridgeShim;

}  // namespace quellin::desktop
