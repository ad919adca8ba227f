#include "quellin-service/pipe/handle_line.h"

#include "quellin-core/json/writer.h"
#include "quellin-service/pipe/envelope.h"

namespace quellin::pipe {

namespace {

// The envelope of a success with null data, without the null and the
// closing brace: what comes before the data.
Reply around_written(std::uint64_t id, const json::Value& data) {
  constexpr std::string_view kNullData = "null}";
  json::RecordWriter envelope;
  envelope.field("id", id).field("ok", true).field("data", nullptr);
  Reply reply;
  reply.head = *std::move(envelope).finish();
  reply.head.resize(reply.head.size() - kNullData.size());
  reply.shared = data.written_text();
  reply.tail.push_back('}');
  return reply;
}

}  // namespace

Reply write_response(std::uint64_t id, const DispatchResult& outcome) {
  // A long reply is kept as written text: it is sent from where it is kept.
  if (outcome && outcome->kind() == json::Kind::Written) return around_written(id, *outcome);
  json::RecordWriter reply;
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

Reply handle_line(std::string_view line, const Dispatch& dispatch) {
  auto envelope = parse_request_envelope(line);
  if (!envelope) return write_response(0, unexpected(error_body(kBadRequest, envelope.error().text())));
  return write_response(envelope->id, dispatch(std::move(envelope->request)));
}

}  // namespace quellin::pipe
