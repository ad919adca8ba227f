#include "quellin-core/siphash.h"

#include <algorithm>
#include <bit>

namespace quellin {
namespace {

using Words = std::array<std::uint64_t, 4>;

void sip_round(Words& v) {
  v[0] += v[1];
  v[1] = std::rotl(v[1], 13);
  v[1] ^= v[0];
  v[0] = std::rotl(v[0], 32);
  v[2] += v[3];
  v[3] = std::rotl(v[3], 16);
  v[3] ^= v[2];
  v[0] += v[3];
  v[3] = std::rotl(v[3], 21);
  v[3] ^= v[0];
  v[2] += v[1];
  v[1] = std::rotl(v[1], 17);
  v[1] ^= v[2];
  v[2] = std::rotl(v[2], 32);
}

template <int Rounds>
void sip_rounds(Words& v) {
  for (int i = 0; i < Rounds; ++i) sip_round(v);
}

// Up to eight bytes as a little-endian word.
std::uint64_t load_le(const std::uint8_t* bytes, std::size_t count) {
  std::uint64_t word = 0;
  for (std::size_t b = 0; b < count; ++b) word |= std::uint64_t{bytes[b]} << (8 * b);
  return word;
}

// Mixes one 64-bit message word into the state.
template <int Rounds>
void compress(Words& v, std::uint64_t word) {
  v[3] ^= word;
  sip_rounds<Rounds>(v);
  v[0] ^= word;
}

}  // namespace

template <int C, int D>
SipHasher<C, D>::SipHasher(std::uint64_t k0, std::uint64_t k1)
    : v_{k0 ^ 0x736f6d6570736575ULL, k1 ^ 0x646f72616e646f6dULL, k0 ^ 0x6c7967656e657261ULL,
         k1 ^ 0x7465646279746573ULL} {}

template <int C, int D>
void SipHasher<C, D>::absorb(std::uint64_t word) {
  compress<C>(v_, word);
}

template <int C, int D>
void SipHasher<C, D>::write(std::span<const std::uint8_t> bytes) {
  length_ += bytes.size();
  std::size_t i = 0;
  if (tail_bytes_ != 0) {
    // Complete the partial word before taking whole words from the input.
    i = std::min(8 - tail_bytes_, bytes.size());
    tail_ |= load_le(bytes.data(), i) << (8 * tail_bytes_);
    tail_bytes_ += i;
    if (tail_bytes_ < 8) return;
    absorb(tail_);
    tail_ = 0;
    tail_bytes_ = 0;
  }
  for (; i + 8 <= bytes.size(); i += 8) absorb(load_le(bytes.data() + i, 8));
  tail_bytes_ = bytes.size() - i;
  tail_ = load_le(bytes.data() + i, tail_bytes_);
}

template <int C, int D>
void SipHasher<C, D>::write(std::string_view text) {
  write(std::span(reinterpret_cast<const std::uint8_t*>(text.data()), text.size()));
}

template <int C, int D>
void SipHasher<C, D>::write_u8(std::uint8_t byte) {
  write(std::span(&byte, 1));
}

template <int C, int D>
void SipHasher<C, D>::write_u64_le(std::uint64_t value) {
  std::array<std::uint8_t, 8> bytes;
  for (std::size_t b = 0; b < 8; ++b) bytes[b] = static_cast<std::uint8_t>(value >> (8 * b));
  write(bytes);
}

template <int C, int D>
std::uint64_t SipHasher<C, D>::finish() const {
  Words v = v_;
  // The last word carries the remaining bytes and the length modulo 256 in its top byte.
  compress<C>(v, tail_ | (length_ << 56));
  v[2] ^= 0xff;
  sip_rounds<D>(v);
  return v[0] ^ v[1] ^ v[2] ^ v[3];
}

template class SipHasher<1, 3>;
template class SipHasher<2, 4>;

std::uint64_t siphash13(std::uint64_t k0, std::uint64_t k1, std::span<const std::uint8_t> bytes) {
  SipHasher13 h(k0, k1);
  h.write(bytes);
  return h.finish();
}

std::uint64_t siphash24(std::uint64_t k0, std::uint64_t k1, std::span<const std::uint8_t> bytes) {
  SipHasher24 h(k0, k1);
  h.write(bytes);
  return h.finish();
}

}  // namespace quellin
