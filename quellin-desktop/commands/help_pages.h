// The product's help pages that the window opens in the user's browser,
// and how an address is handed to the browser.
#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "quellin-core/result.h"
#include "quellin-platform/io_error.h"

namespace quellin::desktop {

// "updates" and "instant-on": the web site's root page (the built-in API
// server's host, over https) with that fragment. Keys compare exactly;
// any other key has no page.
std::optional<std::string> help_page_address(std::string_view page);

// The desktop's own way to open an address with the user's default
// program, started with an argument vector (never a shell).
inline constexpr std::string_view kAddressOpener = "/usr/bin/xdg-open";

// Starts `opener` with `address` as its one argument and does not wait for
// it (it is reaped in the background). An error when it could not start.
Result<void, IoError> open_address(const std::string& address,
                                   const std::filesystem::path& opener = std::filesystem::path(kAddressOpener));

}  // namespace quellin::desktop
