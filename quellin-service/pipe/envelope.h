// Reading one request line: {"id": u64, "method": ..., "params": ...} with
// its keys in any order and any other keys ignored.
#pragma once

#include <cstdint>
#include <string_view>

#include "quellin-core/json/reader.h"
#include "quellin-core/result.h"
#include "quellin-service/pipe/request.h"

namespace quellin::pipe {

struct RequestEnvelope {
  std::uint64_t id = 0;
  Request request;
};

// Reads a whole line as a request. "id" is read as soon as its key is met
// (a second "id" fails there and then); "method" and "params" are decoded
// once the object is closed, so their errors point just past its closing
// brace. Only white space may follow the object.
Result<RequestEnvelope, json::Error> parse_request_envelope(std::string_view line);

}  // namespace quellin::pipe
