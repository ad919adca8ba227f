#include "quellin-service/account/sealing.h"

#include <sodium.h>

#include <algorithm>
#include <array>
#include <cstdint>
#include <limits>

#include <fmt/format.h>

#include "quellin-platform/file_system.h"

namespace quellin {
namespace {

constexpr unsigned kKeyFileMode = 0600;
// What sealing adds to the plain bytes: the nonce in front, the tag.
constexpr std::size_t kOverhead = crypto_secretbox_NONCEBYTES + crypto_secretbox_MACBYTES;

// The key's bytes, wiped when it goes out of scope.
class Key {
 public:
  Key() = default;
  Key(const Key&) = delete;
  Key& operator=(const Key&) = delete;
  ~Key() { sodium_memzero(bytes_.data(), bytes_.size()); }

  unsigned char* data() { return bytes_.data(); }
  const unsigned char* data() const { return bytes_.data(); }
  static constexpr std::size_t size() { return crypto_secretbox_KEYBYTES; }
  std::string_view view() const { return {reinterpret_cast<const char*>(bytes_.data()), bytes_.size()}; }

 private:
  std::array<unsigned char, crypto_secretbox_KEYBYTES> bytes_{};
};

// sodium_init may be called from any thread and more than once; its
// outcome is kept for the life of the process.
Result<void, IoError> start_sodium() {
  static const bool started = sodium_init() >= 0;
  if (!started) return unexpected(IoError::other("the sealing library could not be started"));
  return {};
}

std::filesystem::path key_path(const std::filesystem::path& folder) { return folder / kAccountKeyFileName; }

Result<void, IoError> read_key(const std::filesystem::path& path, Key& key) {
  auto content = read_private_file(path);
  if (!content) return unexpected(std::move(content).error());
  const std::size_t size = content->size();
  if (size == Key::size()) std::copy(content->begin(), content->end(), key.data());
  sodium_memzero(content->data(), content->size());
  if (size != Key::size()) {
    return unexpected(IoError::other(
        fmt::format("{} holds {} bytes, not a key of {}", path.string(), size, Key::size())));
  }
  return {};
}

// The folder's key, made now when there is none yet. When another caller
// makes it at the same moment, its key is the one used.
Result<void, IoError> key_for_sealing(const std::filesystem::path& folder, Key& key) {
  const auto path = key_path(folder);
  auto existing = read_key(path, key);
  if (existing || !existing.error().not_found()) return existing;
  randombytes_buf(key.data(), Key::size());
  auto made = create_file_once(path, key.view(), kKeyFileMode);
  if (!made) return unexpected(std::move(made).error());
  if (*made) return {};
  return read_key(path, key);
}

}  // namespace

Result<std::string, IoError> seal_at_rest(std::string_view plain, const std::filesystem::path& key_folder) {
  if (auto started = start_sodium(); !started) return unexpected(std::move(started).error());
  // The sealed value keeps to a 32-bit length, as the stored form promises.
  if (plain.size() > std::numeric_limits<std::uint32_t>::max() - kOverhead) {
    return unexpected(IoError::other("the text is too long to seal"));
  }
  Key key;
  if (auto got = key_for_sealing(key_folder, key); !got) return unexpected(std::move(got).error());

  std::string sealed(kOverhead + plain.size(), '\0');
  auto* out = reinterpret_cast<unsigned char*>(sealed.data());
  randombytes_buf(out, crypto_secretbox_NONCEBYTES);
  crypto_secretbox_easy(out + crypto_secretbox_NONCEBYTES, reinterpret_cast<const unsigned char*>(plain.data()),
                        plain.size(), out, key.data());
  return sealed;
}

std::optional<std::string> open_at_rest(std::string_view sealed, const std::filesystem::path& key_folder) {
  if (!start_sodium()) return std::nullopt;
  if (sealed.size() < kOverhead) return std::nullopt;
  Key key;
  if (!read_key(key_path(key_folder), key)) return std::nullopt;

  const auto* in = reinterpret_cast<const unsigned char*>(sealed.data());
  std::string plain(sealed.size() - kOverhead, '\0');
  if (crypto_secretbox_open_easy(reinterpret_cast<unsigned char*>(plain.data()), in + crypto_secretbox_NONCEBYTES,
                                 sealed.size() - crypto_secretbox_NONCEBYTES, in, key.data()) != 0) {
    return std::nullopt;
  }
  return plain;
}

}  // namespace quellin
