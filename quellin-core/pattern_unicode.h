// The two Unicode services that block patterns need, kept apart so that the
// pattern rules read as plain text handling.
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace quellin {

// The text without the Unicode White_Space characters at either end. Bytes
// that are not well-formed UTF-8 count as not white space.
std::string_view trim_unicode_white_space(std::string_view text);

// How many label separators the name holds: "." and the three other full
// stops that the conversion below reads as one (U+3002, U+FF0E, U+FF61).
// Each stays one "." in the converted name.
std::size_t count_label_separators(std::string_view host);

// UTS #46 processing to ASCII, non-transitional: maps (case folding and the
// like) and turns labels with non-ASCII characters into their "xn--" form.
// Hyphen placement, empty labels and label or name length are not judged
// here (callers apply their own rules); STD3 character rules are off. Nothing
// when the conversion reports any other error, or for a name over 256 MiB,
// more than the converter takes.
std::optional<std::string> idna_to_ascii(std::string_view host);

}  // namespace quellin
