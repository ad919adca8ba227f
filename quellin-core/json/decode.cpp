#include "quellin-core/json/decode.h"

#include <fmt/format.h>

#include <limits>
#include <type_traits>

namespace quellin::json {
namespace {

// An integer of the reader's two classes within [min, max]; an integer out
// of range is an "invalid value", anything else an "invalid type".
template <class Int>
Decoded decode_integer(const Value& value, Int& out, std::string_view expected) {
  constexpr auto min = std::numeric_limits<Int>::min();
  constexpr auto max = std::numeric_limits<Int>::max();
  if (value.kind() == Kind::Unsigned) {
    if (value.as_unsigned() <= static_cast<std::uint64_t>(max)) {
      out = static_cast<Int>(value.as_unsigned());
      return {};
    }
  } else if (value.kind() == Kind::Signed) {
    // Signed values are negative: they fit only a signed type.
    if constexpr (std::is_signed_v<Int>) {
      if (value.as_signed() >= static_cast<std::int64_t>(min)) {
        out = static_cast<Int>(value.as_signed());
        return {};
      }
    }
  } else {
    return unexpected(invalid_type(value, expected));
  }
  return unexpected(invalid_value(value, expected));
}

}  // namespace

Decoded decode_into(const Value& value, std::string& out) {
  if (!value.is_string()) return unexpected(invalid_type(value, "a string"));
  out = value.as_string();
  return {};
}

Decoded decode_into(const Value& value, bool& out) {
  if (!value.is_bool()) return unexpected(invalid_type(value, "a boolean"));
  out = value.as_bool();
  return {};
}

Decoded decode_into(const Value& value, std::uint8_t& out) { return decode_integer(value, out, "u8"); }
Decoded decode_into(const Value& value, std::uint32_t& out) { return decode_integer(value, out, "u32"); }
Decoded decode_into(const Value& value, std::int64_t& out) { return decode_integer(value, out, "i64"); }
Decoded decode_into(const Value& value, std::uint64_t& out) { return decode_integer(value, out, "u64"); }

Decoded decode_fields(const Value& value, std::string_view expected, std::span<const FieldBinding> fields) {
  if (!value.is_object()) return unexpected(invalid_type(value, expected));
  std::vector<bool> seen(fields.size(), false);
  for (const Member& member : value.as_object()) {
    for (std::size_t i = 0; i < fields.size(); ++i) {
      if (fields[i].name != member.key) continue;
      if (seen[i]) return unexpected(duplicate_field(member.key));
      seen[i] = true;
      if (auto r = fields[i].decode(member.value); !r) return r;
      break;
    }
  }
  for (std::size_t i = 0; i < fields.size(); ++i) {
    if (fields[i].required && !seen[i]) return unexpected(missing_field(fields[i].name));
  }
  return {};
}

Decoded decode_elements(const Array& values, std::string_view short_expected, std::span<const FieldBinding> fields) {
  for (std::size_t i = 0; i < fields.size(); ++i) {
    if (i >= values.size()) return unexpected(invalid_length(values.size(), short_expected));
    if (auto r = fields[i].decode(values[i]); !r) return r;
  }
  if (values.size() > fields.size()) {
    const std::size_t m = fields.size();
    return unexpected(invalid_length(values.size(), fmt::format("{} element{} in sequence", m, m == 1 ? "" : "s")));
  }
  return {};
}

}  // namespace quellin::json
