#include "quellin-service/pipe/handle_line.h"

#include "quellin-core/json/writer.h"
#include "quellin-service/pipe/envelope.h"

namespace quellin::pipe {

std::string write_response(std::uint64_t id, const DispatchResult& outcome) {
  json::RecordWriter reply;
  reply.field("id", id).field("ok", outcome.has_value());
  if (outcome) {
    reply.field("data", *outcome);
  } else {
    json::RecordWriter error;
    error.field("code", outcome.error().code).field("message", outcome.error().message);
    reply.field("error", error);
  }
  auto text = reply.finish();
  return text ? std::move(*text) : std::string(kUnwritableReply);
}

std::string handle_line(std::string_view line, const Dispatch& dispatch) {
  auto envelope = parse_request_envelope(line);
  if (!envelope) return write_response(0, unexpected(error_body(kBadRequest, envelope.error().text())));
  return write_response(envelope->id, dispatch(std::move(envelope->request)));
}

}  // namespace quellin::pipe
