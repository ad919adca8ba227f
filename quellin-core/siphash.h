// SipHash with its round counts as parameters: SipHash-c-d keyed with two
// 64-bit words. The fingerprints use SipHash-1-3; SipHash-2-4 is here so the
// rounds can be checked against the algorithm's published vectors.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <span>
#include <string_view>

namespace quellin {

// Hashes a stream of bytes fed in any number of pieces; the result depends
// only on the concatenated bytes, never on how they were split.
template <int CompressionRounds, int FinalizationRounds>
class SipHasher {
 public:
  SipHasher(std::uint64_t k0, std::uint64_t k1);

  void write(std::span<const std::uint8_t> bytes);
  void write(std::string_view text);
  void write_u8(std::uint8_t byte);
  // Eight bytes, least significant first.
  void write_u64_le(std::uint64_t value);

  // The hash of everything written so far; the hasher stays usable.
  std::uint64_t finish() const;

 private:
  void absorb(std::uint64_t word);

  std::array<std::uint64_t, 4> v_;  // the four state words v0..v3
  std::uint64_t tail_ = 0;      // bytes not yet forming a whole word, little-endian
  std::size_t tail_bytes_ = 0;  // how many bytes tail_ holds (0..7)
  std::uint64_t length_ = 0;    // total bytes written
};

extern template class SipHasher<1, 3>;
extern template class SipHasher<2, 4>;

using SipHasher13 = SipHasher<1, 3>;
using SipHasher24 = SipHasher<2, 4>;

// One-shot forms.
std::uint64_t siphash13(std::uint64_t k0, std::uint64_t k1, std::span<const std::uint8_t> bytes);
std::uint64_t siphash24(std::uint64_t k0, std::uint64_t k1, std::span<const std::uint8_t> bytes);

}  // namespace quellin
