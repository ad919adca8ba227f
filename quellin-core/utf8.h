// UTF-8 checks shared by everything that takes text from outside: the
// socket's request lines, the hosts file, JSON strings.
#pragma once

#include <cstddef>
#include <optional>
#include <string_view>

namespace quellin {

// True when `text` is well-formed UTF-8: no stray continuation bytes, no
// truncated or overlong sequences, no surrogates, nothing above U+10FFFF.
bool is_valid_utf8(std::string_view text);

// Decodes the code point that starts at `pos` and advances `pos` past it.
// Nothing (and `pos` unchanged) when the bytes there are not well-formed.
std::optional<char32_t> next_code_point(std::string_view text, std::size_t& pos);

}  // namespace quellin
