// Base64 with the standard alphabet, padded, without line breaks: the form
// of the stored account value and of minisign keys and signatures.
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace quellin {

std::string base64_encode(std::string_view bytes);

// Only the canonical form is read: every character from the alphabet, the
// "=" padding present and correct, and the unused low bits of the last
// character zero. Nothing for anything else, so that one value has exactly
// one text.
std::optional<std::string> base64_decode(std::string_view text);

}  // namespace quellin
