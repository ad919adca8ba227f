#include "quellin-service/pipe/handle_line.h"

#include "quellin-core/json/writer.h"
#include "quellin-service/pipe/envelope.h"

namespace quellin::pipe {

namespace {

// Past a written data text: the envelope's keys and id, its closing brace
// and the line feed that the server adds.
constexpr std::size_t kEnvelopeBytes = 64;

}  // namespace

std::string write_response(std::uint64_t id, const DispatchResult& outcome) {
  json::RecordWriter reply;
  // A long reply is kept as written text: copy it once, into a string that
  // has room for the rest.
  if (outcome && outcome->kind() == json::Kind::Written) reply.reserve(outcome->as_written().size() + kEnvelopeBytes);
  reply.field("id", id).field("ok", outcome.has_value());
  if (outcome) {
    reply.field("data", *outcome);
  } else {
    json::RecordWriter error;
    error.field("code", outcome.error().code).field("message", outcome.error().message);
    reply.field("error", error);
  }
  auto text = std::move(reply).finish();
  return text ? std::move(*text) : std::string(kUnwritableReply);
}

std::string handle_line(std::string_view line, const Dispatch& dispatch) {
  auto envelope = parse_request_envelope(line);
  if (!envelope) return write_response(0, unexpected(error_body(kBadRequest, envelope.error().text())));
  return write_response(envelope->id, dispatch(std::move(envelope->request)));
}

}  // namespace quellin::pipe
