// The columns that hold a JSON array: a session's or schedule's list ids,
// a schedule's weekdays, and the applied-state value owned_policy_keys.
// They are written compactly, elements in list order, and read strictly.
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "quellin-core/result.h"

namespace quellin {

// Exactly one JSON array of strings with nothing but JSON white space
// (space, tab, line feed, carriage return) around it; anything else is an
// error with the reader's message.
Result<std::vector<std::string>, std::string> parse_string_list(std::string_view text);

// Exactly one JSON array of integers from 0 to 255, as parse_string_list.
Result<std::vector<std::uint8_t>, std::string> parse_day_list(std::string_view text);

// ["a","b"]: fails only when a text is not valid UTF-8, which has no JSON form.
Result<std::string, std::string> string_list_json(std::span<const std::string> texts);

// [1,2,7]
std::string day_list_json(std::span<const std::uint8_t> days);

}  // namespace quellin
