#include "quellin-service/account/stored_secret.h"

#include "quellin-core/utf8.h"
#include "quellin-core/base64.h"
#include "quellin-service/account/sealing.h"

namespace quellin {
namespace {

constexpr std::string_view kSealedPrefix = "dpapi:";
constexpr std::string_view kPlainPrefix = "plain:";

}  // namespace

Result<std::string, IoError> protect_secret(std::string_view text, const std::filesystem::path& key_folder) {
  auto sealed = seal_at_rest(text, key_folder);
  if (!sealed) return unexpected(std::move(sealed).error());
  return std::string(kSealedPrefix) + base64_encode(*sealed);
}

std::optional<std::string> unprotect_secret(std::string_view stored, const std::filesystem::path& key_folder) {
  std::optional<std::string> text;
  if (stored.starts_with(kSealedPrefix)) {
    auto sealed = base64_decode(stored.substr(kSealedPrefix.size()));
    if (sealed) text = open_at_rest(*sealed, key_folder);
  } else if (stored.starts_with(kPlainPrefix)) {
    text = base64_decode(stored.substr(kPlainPrefix.size()));
  }
  if (!text || !is_valid_utf8(*text)) return std::nullopt;
  return text;
}

}  // namespace quellin
