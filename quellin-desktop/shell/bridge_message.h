// The text that travels between the page's `window.quellinShell.invoke` and
// the shell. The page posts {"command": text, "args": object} as JSON text,
// so that the arguments keep their member order; the shell answers with
// {"ok":true,"value":...} or {"ok":false,"error":text}, which the page turns
// into a resolved value or a rejection with the text.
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

// `value_json` is the result's JSON text as the command wrote it: some
// records keep their fields in an order of their own.
std::string resolved_reply(std::string_view value_json);
std::string rejected_reply(std::string_view error);

// Defines window.quellinShell before any page script runs.
extern const char* const kBridgeShim;

}  // namespace quellin::desktop
