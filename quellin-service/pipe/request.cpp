/*
 * Turns the method and params of a request into one alternative of the Request variant. This takes
 * two steps: decode_method finds the method's index in kMethods, and decode_params uses that index
 * to pick the decoder that reads the params. The index is also the alternative's position in
 * Request, so both must list the methods in the same order. Failures come back as text.
 */
#include "quellin-service/pipe/request.h"

#include <fmt/format.h>

#include <type_traits>
#include <utility>

#include "quellin-core/json/decode.h"
#include "quellin-core/json/messages.h"
#include "quellin-core/records_json.h"

namespace quellin::pipe {
namespace {

using json::optional_field;
using json::required_field;

// The fields of each method with parameters, in declared order.
auto fields_of(SessionStart& r) {
  // The entries refer to members of r, so r must outlive the array. std::array deduces one element
  // type, which is why required and optional fields can stand side by side.
  return std::array{required_field("minutes", r.minutes), required_field("blocklist_ids", r.blocklist_ids),
                    required_field("strict", r.strict)};
}
auto fields_of(SessionStop& r) { return std::array{required_field("session_id", r.session_id)}; }
auto fields_of(BlocklistCreate& r) {
  return std::array{required_field("name", r.name), optional_field("color", r.color),
                    optional_field("icon", r.icon)};
}
auto fields_of(BlocklistRename& r) { return std::array{required_field("id", r.id), required_field("name", r.name)}; }
auto fields_of(BlocklistDelete& r) { return std::array{required_field("id", r.id)}; }
auto fields_of(ItemAdd& r) {
  return std::array{required_field("blocklist_id", r.blocklist_id), required_field("pattern", r.pattern),
                    optional_field("note", r.note)};
}
auto fields_of(ItemRemove& r) {
  return std::array{required_field("blocklist_id", r.blocklist_id), required_field("item_id", r.item_id)};
}
auto fields_of(ScheduleUpsert& r) { return std::array{required_field("schedule", r.schedule)}; }
auto fields_of(ScheduleDelete& r) { return std::array{required_field("id", r.id)}; }
auto fields_of(ScheduleToggle& r) { return std::array{required_field("id", r.id), required_field("enabled", r.enabled)}; }
auto fields_of(PresetImport& r) { return std::array{required_field("key", r.key)}; }
auto fields_of(HistoryList& r) { return std::array{optional_field("limit", r.limit)}; }
auto fields_of(AccountSetSession& r) {
  return std::array{required_field("user_ulid", r.user_ulid),       required_field("email", r.email),
                    optional_field("device_ulid", r.device_ulid),   required_field("access_token", r.access_token),
                    required_field("refresh_token", r.refresh_token), optional_field("expires_in", r.expires_in)};
}
auto fields_of(AccountSignOut& r) { return std::array{optional_field("wipe", r.wipe)}; }
auto fields_of(BlockReport& r) { return std::array{required_field("counts", r.counts)}; }
auto fields_of(BlockTop& r) { return std::array{optional_field("limit", r.limit)}; }

template <std::size_t I>
Result<Request, std::string> decode_alternative(const json::Value* params) {
  using Alternative = std::variant_alternative_t<I, Request>;
  Alternative request{};
  // An alternative without members needs no fields_of overload and takes absent or null params;
  // even {} is refused. Giving such a struct a member moves it to the other branch, which does not
  // compile until fields_of covers it.
  if constexpr (std::is_empty_v<Alternative>) {
    if (params && !params->is_null()) {
      return unexpected(json::invalid_type(*params, fmt::format("unit variant Request::{}", kMethods[I].alternative)));
    }
  } else {
    // Applies even if every field is optional: history's HistoryList without params fails here
    // rather than falling back to defaults.
    if (!params) return unexpected(json::missing_field("params"));
    const auto fields = fields_of(request);
    const auto expected = fmt::format("struct variant Request::{}", kMethods[I].alternative);
    // Writes through the field entries into request, so this has to come before request is moved
    // into the result.
    if (auto r = json::decode_fields(*params, expected, fields); !r) return unexpected(std::move(r).error());
  }
  return Request(std::in_place_index<I>, std::move(request));
}

using Decoder = Result<Request, std::string> (*)(const json::Value*);

template <std::size_t... I>
constexpr std::array<Decoder, sizeof...(I)> make_decoders(std::index_sequence<I...>) {
  // Entry n is the decoder of alternative n. Naming them all here also makes the compiler check
  // every alternative.
  return {&decode_alternative<I>...};
}

// Sized by the variant, so a new alternative gets its decoder without an edit here, but it still
// needs its row in kMethods.
constexpr auto kDecoders = make_decoders(std::make_index_sequence<std::variant_size_v<Request>>());

std::string unknown_method(std::string_view name) {
  std::string text = fmt::format("unknown variant `{}`, expected one of ", name);
  for (std::size_t i = 0; i < kMethods.size(); ++i) {
    if (i > 0) text += ", ";
    text += fmt::format("`{}`", kMethods[i].method);
  }
  return text;
}

}  // namespace

// Takes "status.get" as well as {"status.get": null} and returns the index that decode_params
// expects.
Result<std::size_t, std::string> decode_method(const json::Value& method) {
  const std::string* name = nullptr;
  const json::Value* unit = nullptr;
  if (method.is_string()) {
    name = &method.as_string();
  } else if (method.is_object()) {
    // The object form names the method by its one key.
    const json::Object& members = method.as_object();
    // Must precede front(), as an empty object has no first member.
    if (members.size() != 1) return unexpected(json::invalid_value(method, "map with a single key"));
    name = &members.front().key;
    unit = &members.front().value;
  } else {
    return unexpected(json::invalid_type(method, "string or map"));
  }
  // The value is judged before the name, so a bad value is what is reported
  // even when the name is unknown as well.
  const bool is_unit = !unit || unit->is_null() || (unit->is_object() && unit->as_object().empty());
  // The string form has no value and passes, as do null and {}. {"status.get": 1} stops here:
  // parameters are passed separately, never inside the method.
  if (!is_unit) return unexpected(json::invalid_type(*unit, "unit"));
  for (std::size_t i = 0; i < kMethods.size(); ++i) {
    if (kMethods[i].method == *name) return i;
  }
  return unexpected(unknown_method(*name));
}

Result<Request, std::string> decode_params(std::size_t index, const json::Value* params) {
  // Keeps an index past the table from reading beyond its end.
  if (index >= kDecoders.size()) return unexpected(std::string("no such method"));
  return kDecoders[index](params);
}

}  // namespace quellin::pipe
