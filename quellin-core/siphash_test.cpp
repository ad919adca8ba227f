#include "quellin-core/siphash.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <span>
#include <string>
#include <vector>

#include <fmt/format.h>

namespace quellin {
namespace {

// The algorithm authors' published SipHash-2-4 outputs for the key 00 01 .. 0f
// and the messages of length 0 to 63 whose bytes are 00 01 02 ..., each
// written as the eight output bytes in order (the hash in little-endian).
constexpr std::array<const char*, 64> kReference24 = {
    "310e0edd47db6f72", "fd67dc93c539f874", "5a4fa9d909806c0d", "2d7efbd796666785",
    "b7877127e09427cf", "8da699cd64557618", "cee3fe586e46c9cb", "37d1018bf50002ab",
    "6224939a79f5f593", "b0e4a90bdf82009e", "f3b9dd94c5bb5d7a", "a7ad6b22462fb3f4",
    "fbe50e86bc8f1e75", "903d84c02756ea14", "eef27a8e90ca23f7", "e545be4961ca29a1",
    "db9bc2577fcc2a3f", "9447be2cf5e99a69", "9cd38d96f0b3c14b", "bd6179a71dc96dbb",
    "98eea21af25cd6be", "c7673b2eb0cbf2d0", "883ea3e395675393", "c8ce5ccd8c030ca8",
    "94af49f6c650adb8", "eab8858ade92e1bc", "f315bb5bb835d817", "adcf6b0763612e2f",
    "a5c91da7acaa4dde", "716595876650a2a6", "28ef495c53a387ad", "42c341d8fa92d832",
    "ce7cf2722f512771", "e37859f94623f3a7", "381205bb1ab0e012", "ae97a10fd434e015",
    "b4a31508beff4d31", "81396229f0907902", "4d0cf49ee5d4dcca", "5c73336a76d8bf9a",
    "d0a704536ba93e0e", "925958fcd6420cad", "a915c29bc8067318", "952b79f3bc0aa6d4",
    "f21df2e41d4535f9", "87577519048f53a9", "10a56cf5dfcd9adb", "eb75095ccd986cd0",
    "51a9cb9ecba312e6", "96afadfc2ce666c7", "72fe52975a4364ee", "5a1645b276d592a1",
    "b274cb8ebf87870a", "6f9bb4203de7b381", "eaecb2a30b22a87f", "9924a43cc1315724",
    "bd838d3aafbf8db7", "0b1a2a3265d51aea", "135079a3231ce660", "932b2846e4d70666",
    "e1915f5cb1eca46c", "f325965ca16d629f", "575ff28e60381be5", "724506eb4c328a95",
};

std::vector<std::uint8_t> counting_bytes(std::size_t n) {
  std::vector<std::uint8_t> bytes(n);
  for (std::size_t i = 0; i < n; ++i) bytes[i] = static_cast<std::uint8_t>(i);
  return bytes;
}

std::string le_hex(std::uint64_t value) {
  std::string out;
  for (int b = 0; b < 8; ++b) out += fmt::format("{:02x}", (value >> (8 * b)) & 0xff);
  return out;
}

constexpr std::uint64_t kRefK0 = 0x0706050403020100ULL;  // key bytes 00..07, little-endian
constexpr std::uint64_t kRefK1 = 0x0f0e0d0c0b0a0908ULL;  // key bytes 08..0f

TEST(SipHash, TwoFourMatchesPublishedVectors) {
  for (std::size_t n = 0; n < kReference24.size(); ++n) {
    EXPECT_EQ(le_hex(siphash24(kRefK0, kRefK1, counting_bytes(n))), kReference24[n]) << "length " << n;
  }
}

TEST(SipHash, OneThreeOfSixteenZeroBytesWithZeroKeys) {
  // The fingerprint of an empty policy: two zero counts of eight bytes each.
  EXPECT_EQ(siphash13(0, 0, std::vector<std::uint8_t>(16, 0)), 8556445246977061536ULL);
}

TEST(SipHash, PiecewiseWritesEqualOneShot) {
  const std::vector<std::uint8_t> message = counting_bytes(61);
  for (std::size_t first = 0; first <= message.size(); ++first) {
    for (std::size_t second : {std::size_t{0}, std::size_t{1}, std::size_t{7}, std::size_t{9}}) {
      second = std::min(second, message.size() - first);
      SipHasher24 h24(kRefK0, kRefK1);
      SipHasher13 h13(kRefK0, kRefK1);
      const std::span<const std::uint8_t> all(message);
      for (auto piece : {all.subspan(0, first), all.subspan(first, second), all.subspan(first + second)}) {
        h24.write(piece);
        h13.write(piece);
      }
      EXPECT_EQ(le_hex(h24.finish()), kReference24[message.size()]) << first << "+" << second;
      EXPECT_EQ(h13.finish(), siphash13(kRefK0, kRefK1, message)) << first << "+" << second;
    }
  }
}

TEST(SipHash, TypedWritesAreTheirLittleEndianBytes) {
  SipHasher13 typed(0, 0);
  typed.write_u64_le(0x0706050403020100ULL);
  typed.write_u8(8);
  typed.write(std::string_view("\x09\x0a", 2));
  EXPECT_EQ(typed.finish(), siphash13(0, 0, counting_bytes(11)));
}

}  // namespace
}  // namespace quellin
