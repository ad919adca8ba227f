#include "quellin-service/pipe/envelope.h"

#include <optional>
#include <utility>
#include <vector>

#include "quellin-core/json/messages.h"

namespace quellin::pipe {
namespace {

constexpr std::string_view kMethod = "method";
constexpr std::string_view kParams = "params";

// Finds the request among the envelope's "method" and "params" members, in
// the order they stood. The first of them decides: after "method" its value
// is decoded at once and a "params" is decoded for it when it comes; after
// "params" the value waits for the "method" that must follow. Any further
// "method" or "params" is a repetition.
Result<Request, std::string> decode_request(const std::vector<json::Member>& members) {
  if (members.empty()) return unexpected(json::missing_field(kMethod));
  const json::Member& first = members[0];
  const json::Member* second = members.size() > 1 ? &members[1] : nullptr;

  Result<Request, std::string> request = unexpected(std::string());
  if (first.key == kMethod) {
    auto index = decode_method(first.value);
    if (!index) return unexpected(std::move(index).error());
    if (!second) return decode_params(*index, nullptr);
    if (second->key == kMethod) return unexpected(json::duplicate_field(kMethod));
    request = decode_params(*index, &second->value);
  } else {
    if (!second) return unexpected(json::missing_field(kMethod));
    if (second->key == kParams) return unexpected(json::duplicate_field(kParams));
    auto index = decode_method(second->value);
    if (!index) return unexpected(std::move(index).error());
    request = decode_params(*index, &first.value);
  }
  if (!request) return request;
  if (members.size() > 2) return unexpected(json::duplicate_field(members[2].key));
  return request;
}

}  // namespace

Result<RequestEnvelope, json::Error> parse_request_envelope(std::string_view line) {
  json::Reader reader(line);
  if (auto r = reader.begin_object("struct RequestEnvelope"); !r) return unexpected(std::move(r).error());

  std::optional<std::uint64_t> id;
  std::vector<json::Member> request_members;
  while (true) {
    auto key = reader.next_key();
    if (!key) return unexpected(std::move(key).error());
    if (!key->has_value()) break;
    if (**key == "id") {
      if (id) return unexpected(reader.fail(json::duplicate_field("id")));
      auto value = reader.read_u64();
      if (!value) return unexpected(std::move(value).error());
      id = *value;
      continue;
    }
    // Every other member is read in full (so its syntax is checked), but
    // only "method" and "params" are kept.
    auto value = reader.read_value();
    if (!value) return unexpected(std::move(value).error());
    if (**key == kMethod || **key == kParams) request_members.push_back({std::move(**key), std::move(*value)});
  }
  if (!id) return unexpected(reader.fail(json::missing_field("id")));
  auto request = decode_request(request_members);
  if (!request) return unexpected(reader.fail(std::move(request).error()));
  if (auto r = reader.end_object(); !r) return unexpected(std::move(r).error());
  if (auto r = reader.finish(); !r) return unexpected(std::move(r).error());
  return RequestEnvelope{*id, std::move(*request)};
}

}  // namespace quellin::pipe
