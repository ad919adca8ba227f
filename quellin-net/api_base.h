// Where the maker's API server is: ORVANE_QUELLIN_API_URL, or the built-in
// address. One setting for both programs: the service's sync loop reads it
// once when it starts, the desktop program's sign-in at every request.
#pragma once

#include <string>
#include <string_view>

namespace quellin {

// The maker's API server when nothing else is configured: scheme and host,
// no path.
inline constexpr std::string_view kBuiltInApiBase = "https://api.orvane.com";

// ORVANE_QUELLIN_API_URL when it is set and valid UTF-8, used as it is (even
// when empty); the built-in address otherwise.
std::string api_base_url();

// The base with every trailing '/' removed; the request paths, which begin
// with '/', are appended to it. A path the base holds stays in front.
std::string_view trim_base(std::string_view base);

}  // namespace quellin
