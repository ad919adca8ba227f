// Turns one request line into one reply line: read the envelope, hand the
// request to the dispatcher, wrap what it returns.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <utility>

#include "quellin-core/json/value.h"
#include "quellin-core/result.h"
#include "quellin-service/pipe/error_body.h"
#include "quellin-service/pipe/request.h"
#include "quellin-service/pipe/serve_connection.h"

namespace quellin::pipe {

// What a method returns: its data, or the error to send.
using DispatchResult = Result<json::Value, ErrorBody>;
using Dispatch = std::function<DispatchResult(Request)>;

// Written when a reply cannot be written (its data holds text that is not
// UTF-8): the client sees a failure without code or message.
inline constexpr std::string_view kUnwritableReply = R"({"id":0,"ok":false})";

// {"id":..,"ok":true,"data":..} or {"id":..,"ok":false,"error":{"code":..,"message":..}},
// keys in that order, on one line. Data kept written (json::Kind::Written)
// is not copied: the reply holds the envelope around the shared text.
Reply write_response(std::uint64_t id, const DispatchResult& outcome);

// Never fails. A line that is not a well-formed request is answered with
// id 0 and BAD_REQUEST, the reader's message and its position, and is not
// dispatched. The reply carries no line feed.
Reply handle_line(std::string_view line, const Dispatch& dispatch);

// The same with a context that the dispatcher receives with each request.
template <class Context, class Fn>
Reply handle_line(Context& context, std::string_view line, Fn&& dispatch) {
  return handle_line(line, Dispatch([&](Request request) { return dispatch(context, std::move(request)); }));
}

}  // namespace quellin::pipe
