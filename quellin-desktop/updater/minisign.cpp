#include "quellin-desktop/updater/minisign.h"

#include <sodium.h>

#include <algorithm>
#include <optional>
#include <vector>

#include "quellin-core/base64.h"

namespace quellin {
namespace {

constexpr std::string_view kUntrustedPrefix = "untrusted comment: ";
constexpr std::string_view kTrustedPrefix = "trusted comment: ";

// The lines of a small text file, each without its "\n" or "\r\n"; a last
// line end is optional. Nothing when the file holds a line more or less
// than `count`.
std::optional<std::vector<std::string_view>> split_lines(std::string_view file, std::size_t count) {
  std::vector<std::string_view> lines;
  while (!file.empty()) {
    const std::size_t end = file.find('\n');
    std::string_view line = file.substr(0, end);
    if (line.ends_with('\r')) line.remove_suffix(1);
    lines.push_back(line);
    if (end == std::string_view::npos) break;
    file.remove_prefix(end + 1);
  }
  if (lines.size() != count) return std::nullopt;
  return lines;
}

template <std::size_t N>
void copy_bytes(std::string_view from, std::array<std::uint8_t, N>& to) {
  std::copy_n(reinterpret_cast<const std::uint8_t*>(from.data()), N, to.begin());
}

const unsigned char* bytes_of(std::string_view text) { return reinterpret_cast<const unsigned char*>(text.data()); }

bool sodium_ready() {
  static const bool ready = sodium_init() >= 0;
  return ready;
}

}  // namespace

std::string_view signature_error_text(SignatureError error) {
  switch (error) {
    case SignatureError::MalformedKey: return "invalid minisign public key";
    case SignatureError::MalformedSignature: return "invalid minisign signature";
    case SignatureError::KeyIdMismatch: return "signature made by another key";
    case SignatureError::BadSignature: return "signature does not match the file";
    case SignatureError::BadTrustedComment: return "signature's trusted comment was changed";
  }
  return "invalid minisign signature";
}

Result<MinisignPublicKey, SignatureError> parse_minisign_public_key(std::string_view file) {
  const auto lines = split_lines(file, 2);
  if (!lines || !(*lines)[0].starts_with(kUntrustedPrefix)) return unexpected(SignatureError::MalformedKey);
  const auto raw = base64_decode((*lines)[1]);
  if (!raw || raw->size() != 2 + 8 + 32 || !raw->starts_with("Ed")) return unexpected(SignatureError::MalformedKey);
  MinisignPublicKey key;
  copy_bytes(std::string_view(*raw).substr(2, 8), key.key_id);
  copy_bytes(std::string_view(*raw).substr(10, 32), key.key);
  return key;
}

Result<MinisignPublicKey, SignatureError> decode_minisign_public_key(std::string_view base64_file) {
  const auto file = base64_decode(base64_file);
  if (!file) return unexpected(SignatureError::MalformedKey);
  return parse_minisign_public_key(*file);
}

Result<MinisignSignature, SignatureError> parse_minisign_signature(std::string_view file) {
  const auto lines = split_lines(file, 4);
  if (!lines || !(*lines)[0].starts_with(kUntrustedPrefix) || !(*lines)[2].starts_with(kTrustedPrefix)) {
    return unexpected(SignatureError::MalformedSignature);
  }
  const auto raw = base64_decode((*lines)[1]);
  const auto global = base64_decode((*lines)[3]);
  if (!raw || raw->size() != 2 + 8 + 64 || !global || global->size() != 64) {
    return unexpected(SignatureError::MalformedSignature);
  }
  MinisignSignature signature;
  if (raw->starts_with("ED")) {
    signature.prehashed = true;
  } else if (!raw->starts_with("Ed")) {
    return unexpected(SignatureError::MalformedSignature);
  }
  copy_bytes(std::string_view(*raw).substr(2, 8), signature.key_id);
  copy_bytes(std::string_view(*raw).substr(10, 64), signature.signature);
  signature.trusted_comment = std::string((*lines)[2].substr(kTrustedPrefix.size()));
  copy_bytes(*global, signature.global_signature);
  return signature;
}

Result<MinisignSignature, SignatureError> decode_minisign_signature(std::string_view base64_file) {
  const auto file = base64_decode(base64_file);
  if (!file) return unexpected(SignatureError::MalformedSignature);
  return parse_minisign_signature(*file);
}

Result<void, SignatureError> verify_minisign(const MinisignPublicKey& key, const MinisignSignature& signature,
                                             std::string_view data) {
  if (!sodium_ready()) return unexpected(SignatureError::BadSignature);
  if (signature.key_id != key.key_id) return unexpected(SignatureError::KeyIdMismatch);

  int checked = -1;
  if (signature.prehashed) {
    std::array<unsigned char, crypto_generichash_BYTES_MAX> hash{};
    crypto_generichash(hash.data(), hash.size(), bytes_of(data), data.size(), nullptr, 0);
    checked = crypto_sign_verify_detached(signature.signature.data(), hash.data(), hash.size(), key.key.data());
  } else {
    checked = crypto_sign_verify_detached(signature.signature.data(), bytes_of(data), data.size(), key.key.data());
  }
  if (checked != 0) return unexpected(SignatureError::BadSignature);

  // The global signature binds the trusted comment to this very signature.
  std::string signed_comment(reinterpret_cast<const char*>(signature.signature.data()), signature.signature.size());
  signed_comment += signature.trusted_comment;
  if (crypto_sign_verify_detached(signature.global_signature.data(), bytes_of(signed_comment), signed_comment.size(),
                                  key.key.data()) != 0) {
    return unexpected(SignatureError::BadTrustedComment);
  }
  return {};
}

}  // namespace quellin
