// Minisign public keys and signatures, checked with libsodium (Ed25519 and
// BLAKE2b-512). A downloaded installer is trusted only when its signature
// was made by the key built into the program: same key id, a valid
// signature over the file (or, in the prehashed form, over its BLAKE2b-512
// hash), and a valid global signature over that signature and the trusted
// comment, so that nobody can swap the comment of a genuine signature.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <string_view>

#include "quellin-core/result.h"

namespace quellin {

struct MinisignPublicKey {
  std::array<std::uint8_t, 8> key_id{};
  std::array<std::uint8_t, 32> key{};
};

struct MinisignSignature {
  // "ED": the signature covers the BLAKE2b-512 hash of the file; "Ed" (the
  // legacy form): the file itself.
  bool prehashed = false;
  std::array<std::uint8_t, 8> key_id{};
  std::array<std::uint8_t, 64> signature{};
  // The text after "trusted comment: ", without the line end.
  std::string trusted_comment;
  std::array<std::uint8_t, 64> global_signature{};
};

enum class SignatureError {
  MalformedKey,        // "invalid minisign public key"
  MalformedSignature,  // "invalid minisign signature"
  KeyIdMismatch,       // "signature made by another key"
  BadSignature,        // "signature does not match the file"
  BadTrustedComment,   // "signature's trusted comment was changed"
};

std::string_view signature_error_text(SignatureError error);

// A public-key file: an "untrusted comment: " line, then the key line (the
// base64 of "Ed", the 8-byte key id and the 32-byte key); each line may end
// with "\n" or "\r\n", the last one may lack its line end.
Result<MinisignPublicKey, SignatureError> parse_minisign_public_key(std::string_view file);

// The public key as the program's settings carry it: the base64 of a whole
// public-key file.
Result<MinisignPublicKey, SignatureError> decode_minisign_public_key(std::string_view base64_file);

// A signature file: "untrusted comment: " line, signature line, "trusted
// comment: " line, global signature line.
Result<MinisignSignature, SignatureError> parse_minisign_signature(std::string_view file);

// The signature as a release document carries it: the base64 of a whole
// signature file.
Result<MinisignSignature, SignatureError> decode_minisign_signature(std::string_view base64_file);

// Whether `signature` by `key` holds for `data`, the trusted comment included.
Result<void, SignatureError> verify_minisign(const MinisignPublicKey& key, const MinisignSignature& signature,
                                             std::string_view data);

}  // namespace quellin
