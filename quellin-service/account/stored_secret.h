// The stored form of a secret text (the signed-in account), one of:
//   "dpapi:" + base64 of the text sealed at rest (sealing.h): the only form
//            written;
//   "plain:" + base64 of the text itself: read only, so that such a stored
//            value still opens; the next save seals it.
// The prefix keeps the name of the store's original protection so that
// stored values keep one form everywhere. Prefixes are case-sensitive and
// base64 is read only in its canonical form.
#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "quellin-core/result.h"
#include "quellin-platform/io_error.h"

namespace quellin {

// "dpapi:" + base64 of `text` sealed with the key in `key_folder` (made there
// on first use); the error when sealing fails.
Result<std::string, IoError> protect_secret(std::string_view text, const std::filesystem::path& key_folder);

// The text a stored value holds; nothing when the value is too short, has
// another prefix, is not canonical base64, cannot be opened with the key in
// `key_folder`, or does not hold UTF-8.
std::optional<std::string> unprotect_secret(std::string_view stored, const std::filesystem::path& key_folder);

}  // namespace quellin
