// The texts in which decoding errors describe a value that does not fit:
// "invalid type: {found}, expected {expected}" and its kin. Callers add the
// position of the fault themselves.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

#include "quellin-core/json/value.h"

namespace quellin::json {

// How a found value is named: null, boolean `true`, integer `-5`,
// floating point `25.0`, string "a\"b", sequence, map.
std::string found_text(const Value& value);

// A double as a found text shows it: the shortest digits that read back,
// plainly with a fraction digit for 1e-5 <= |x| < 1e16 (25.0, 0.5), else
// with an exponent (1e+20, 1.5e-7).
std::string float_text(double value);

// A text as a found text shows it: quoted, with \" \\ \n \r \t \0 and
// \u{hex} for other control, invisible and combining characters.
std::string quoted_text(std::string_view text);

std::string invalid_type(const Value& found, std::string_view expected);
std::string invalid_value(const Value& found, std::string_view expected);
std::string missing_field(std::string_view key);
std::string duplicate_field(std::string_view key);
// "invalid length {n}, expected {expected}"
std::string invalid_length(std::size_t n, std::string_view expected);

}  // namespace quellin::json
