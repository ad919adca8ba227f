// Sealing the stored account at rest: libsodium's secretbox (XSalsa20 with a
// Poly1305 tag) under a random 32-byte key that only this machine's service
// holds, in the file account.key of the data folder (mode 0600, owned by the
// service's user). A database copied without that file cannot be opened.
//
// The key is made on the first seal and read again on every call, so a key
// file that was replaced or removed takes effect at once. A key file that is
// a link, not a regular file, owned by another user, open to other users or
// not exactly 32 bytes long is never used, nor replaced: sealing fails with
// a text naming it, and opening gives nothing.
#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "quellin-core/result.h"
#include "quellin-platform/io_error.h"

namespace quellin {

inline constexpr std::string_view kAccountKeyFileName = "account.key";

// A fresh random nonce followed by the sealed bytes with their tag.
Result<std::string, IoError> seal_at_rest(std::string_view plain, const std::filesystem::path& key_folder);

// The bytes that seal_at_rest sealed with this folder's key; nothing when
// there is no usable key or the bytes were not sealed with it or were changed.
std::optional<std::string> open_at_rest(std::string_view sealed, const std::filesystem::path& key_folder);

}  // namespace quellin
