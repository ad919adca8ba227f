// A minisign key pair made at test time with libsodium, signing in both the
// prehashed and the legacy form, with hooks for the forgeries the verifier
// must refuse (another key id, a changed trusted comment).
#pragma once

#include <sodium.h>

#include <array>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "quellin-core/base64.h"

namespace quellin::testing {

class TestSigner {
 public:
  TestSigner() {
    if (sodium_init() < 0) std::abort();
    crypto_sign_keypair(public_key_.data(), secret_key_.data());
    randombytes_buf(key_id_.data(), key_id_.size());
  }

  // Pretends the key has another id, for signatures that claim the wrong key.
  void set_key_id(const std::array<std::uint8_t, 8>& id) { key_id_ = id; }
  const std::array<std::uint8_t, 8>& key_id() const { return key_id_; }

  std::string public_key_file() const {
    return "untrusted comment: minisign public key\n" + base64_encode("Ed" + text(key_id_) + text(public_key_)) + "\n";
  }
  // The base64 of the public-key file: the form the program's settings hold.
  std::string public_key_setting() const { return base64_encode(public_key_file()); }

  struct Options {
    bool prehashed = true;
    std::string trusted_comment = "timestamp:1765929600\tfile:quellin-installer";
    // Set: the global signature is made over this comment, and the file
    // carries `trusted_comment`: a comment changed after signing.
    std::string signed_comment;

    static Options form(bool prehashed) {
      Options options;
      options.prehashed = prehashed;
      return options;
    }
    // Prehashed or not, with its trusted comment changed after signing.
    static Options changed_comment(bool prehashed) {
      Options options = form(prehashed);
      options.signed_comment = options.trusted_comment;
      options.trusted_comment += " (changed)";
      return options;
    }
  };

  std::string signature_file(std::string_view data, const Options& options) const {
    std::string message(data);
    if (options.prehashed) {
      std::array<unsigned char, crypto_generichash_BYTES_MAX> hash{};
      crypto_generichash(hash.data(), hash.size(), bytes(data), data.size(), nullptr, 0);
      message = text(hash);
    }
    std::array<unsigned char, crypto_sign_BYTES> signature{};
    crypto_sign_detached(signature.data(), nullptr, bytes(message), message.size(), secret_key_.data());
    const std::string& covered = options.signed_comment.empty() ? options.trusted_comment : options.signed_comment;
    const std::string global_message = text(signature) + covered;
    std::array<unsigned char, crypto_sign_BYTES> global{};
    crypto_sign_detached(global.data(), nullptr, bytes(global_message), global_message.size(), secret_key_.data());
    return "untrusted comment: signature from minisign secret key\n" +
           base64_encode((options.prehashed ? "ED" : "Ed") + text(key_id_) + text(signature)) + "\n" +
           "trusted comment: " + options.trusted_comment + "\n" + base64_encode(text(global)) + "\n";
  }
  std::string signature_file(std::string_view data) const { return signature_file(data, Options{}); }

  // The base64 of the signature file: the form a release document holds.
  std::string signature_setting(std::string_view data, const Options& options) const {
    return base64_encode(signature_file(data, options));
  }
  std::string signature_setting(std::string_view data) const { return signature_setting(data, Options{}); }

 private:
  template <std::size_t N>
  static std::string text(const std::array<std::uint8_t, N>& bytes) {
    return std::string(reinterpret_cast<const char*>(bytes.data()), N);
  }
  static const unsigned char* bytes(std::string_view text) {
    return reinterpret_cast<const unsigned char*>(text.data());
  }

  std::array<std::uint8_t, crypto_sign_PUBLICKEYBYTES> public_key_{};
  std::array<std::uint8_t, crypto_sign_SECRETKEYBYTES> secret_key_{};
  std::array<std::uint8_t, 8> key_id_{};
};

}  // namespace quellin::testing
