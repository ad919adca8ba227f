/*
 * Checks the encoder with fixed inputs, then checks fresh ids by alphabet, length and a time
 * window, since their exact text differs from run to run.
 */
#include "quellin-core/ulid.h"

#include <gtest/gtest.h>

namespace quellin {
namespace {

using std::chrono::milliseconds;

const UlidRandom kZeros{};
const UlidRandom kOnes{0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff};

TEST(Ulid, EncodesTimeThenRandomnessInCrockfordBase32) {
  struct Case {
    milliseconds time;
    UlidRandom random;
    const char* want;
  };
  // Ten characters hold 50 bits but the time has 48, so the top two bits stay zero and the largest
  // time starts with 7. The ascending bytes show the order: 01 02 03 04 05 regrouped by five bits
  // gives 04106105.
  const Case cases[] = {
      // The time part of the format's published example.
      {milliseconds{1469918176385}, kZeros, "01ARYZ6S410000000000000000"},
      {milliseconds{0}, kOnes, "0000000000ZZZZZZZZZZZZZZZZ"},
      {milliseconds{(std::int64_t{1} << 48) - 1}, kZeros, "7ZZZZZZZZZ0000000000000000"},
      {milliseconds{1}, {1, 2, 3, 4, 5, 6, 7, 8, 9, 10}, "0000000001041061050R3GG28A"},
      {milliseconds{1},
       {0x01, 0x23, 0x45, 0x67, 0x89, 0xab, 0xcd, 0xef, 0x01, 0x23},
       "000000000104HMASW9NF6YY093"},
      // Out-of-range times are held at the ends instead of wrapping.
      {milliseconds{-1}, kZeros, "00000000000000000000000000"},
      {milliseconds{std::int64_t{1} << 48}, kZeros, "7ZZZZZZZZZ0000000000000000"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(format_ulid(c.time, c.random), c.want);
  }
}

TEST(Ulid, NewIdsCarryTheCurrentTimeAndDiffer) {
  using std::chrono::system_clock;
  auto ms_now = [] {
    return std::chrono::floor<milliseconds>(system_clock::now()).time_since_epoch();
  };
  // Only the ten time characters are kept. They have a fixed width and their alphabet ascends in
  // ASCII, so comparing the texts compares the times.
  auto before = format_ulid(ms_now(), kZeros).substr(0, 10);
  std::string a = new_ulid();
  std::string b = new_ulid();
  auto after = format_ulid(ms_now(), kZeros).substr(0, 10);

  EXPECT_NE(a, b);
  for (const std::string& id : {a, b}) {
    SCOPED_TRACE(id);
    ASSERT_EQ(id.size(), 26u);
    EXPECT_EQ(id.find_first_not_of("0123456789ABCDEFGHJKMNPQRSTVWXYZ"), std::string::npos);
    // Equality is allowed because the calls may fall within one millisecond.
    EXPECT_LE(before, id.substr(0, 10));
    EXPECT_GE(after, id.substr(0, 10));
  }
  // Eighty random bits: two ids of the same millisecond still differ there.
  EXPECT_NE(a.substr(10), b.substr(10));
}

}  // namespace
}  // namespace quellin
