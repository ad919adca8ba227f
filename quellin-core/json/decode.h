// Typed decoding of values that were read in full: the rules shared by the
// request parameters and the schedule record. Strict about types, lenient
// about extra members:
// - a number must have the right class (25.0 is never a u32) and range;
// - no text is taken for a number or a boolean, and null only where a field
//   is optional;
// - object members are examined in the order written, unknown ones skipped,
//   a repeated known one refused; missing required fields are reported only
//   after every member was read, the first in declared order.
// Errors are plain messages; the caller adds the position.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "quellin-core/json/messages.h"
#include "quellin-core/json/value.h"
#include "quellin-core/result.h"

namespace quellin::json {

using Decoded = Result<void, std::string>;

Decoded decode_into(const Value& value, std::string& out);    // "a string"
Decoded decode_into(const Value& value, bool& out);           // "a boolean"
Decoded decode_into(const Value& value, std::uint8_t& out);   // "u8"
Decoded decode_into(const Value& value, std::uint32_t& out);  // "u32"
Decoded decode_into(const Value& value, std::int64_t& out);   // "i64"
Decoded decode_into(const Value& value, std::uint64_t& out);  // "u64"

// Null gives nothing; anything else is decoded as T.
template <class T>
Decoded decode_into(const Value& value, std::optional<T>& out) {
  if (value.is_null()) {
    out.reset();
    return {};
  }
  T inner{};
  if (auto r = decode_into(value, inner); !r) return r;
  out = std::move(inner);
  return {};
}

// An array ("a sequence"), every element decoded as T.
template <class T>
Decoded decode_into(const Value& value, std::vector<T>& out) {
  if (!value.is_array()) return unexpected(invalid_type(value, "a sequence"));
  std::vector<T> elements;
  elements.reserve(value.as_array().size());
  for (const Value& element : value.as_array()) {
    T item{};
    if (auto r = decode_into(element, item); !r) return r;
    elements.push_back(std::move(item));
  }
  out = std::move(elements);
  return {};
}

// An object ("a map") from any key to T; a repeated key keeps its last value.
template <class T>
Decoded decode_into(const Value& value, std::unordered_map<std::string, T>& out) {
  if (!value.is_object()) return unexpected(invalid_type(value, "a map"));
  std::unordered_map<std::string, T> entries;
  for (const Member& member : value.as_object()) {
    T item{};
    if (auto r = decode_into(member.value, item); !r) return r;
    entries.insert_or_assign(member.key, std::move(item));
  }
  out = std::move(entries);
  return {};
}

// One field of a struct-like record: its key, whether it must be present,
// and how its value is stored.
struct FieldBinding {
  std::string_view name;
  bool required = true;
  std::function<Decoded(const Value&)> decode;
};

// Binds a field to `target`, decoded by the decode_into overload of its type.
template <class T>
FieldBinding required_field(std::string_view name, T& target) {
  return {name, true, [&target](const Value& v) { return decode_into(v, target); }};
}
// An optional field keeps `target` as it is when the member is absent.
template <class T>
FieldBinding optional_field(std::string_view name, T& target) {
  return {name, false, [&target](const Value& v) { return decode_into(v, target); }};
}

// Decodes an object into the bound fields by the rules above. Any other
// value fails with "invalid type: {found}, expected {expected}".
Decoded decode_fields(const Value& value, std::string_view expected, std::span<const FieldBinding> fields);

// Decodes an array of exactly one value per field, in field order. Too few
// values fail with "invalid length {n}, expected {short_expected}", too many
// with "invalid length {n}, expected {m} elements in sequence".
Decoded decode_elements(const Array& values, std::string_view short_expected, std::span<const FieldBinding> fields);

}  // namespace quellin::json
