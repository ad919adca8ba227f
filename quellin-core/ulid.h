// ULIDs: the 26-character ids of lists, items, sessions and schedules.
#pragma once

#include <array>
#include <chrono>
#include <cstdint>
#include <string>

namespace quellin {

// Ten bytes of randomness, the second part of a ULID.
using UlidRandom = std::array<std::uint8_t, 10>;

// The ULID of a Unix time in milliseconds and ten random bytes: 48 bits of
// time then the 80 random bits, in upper-case Crockford base 32 (10 + 16
// characters). Times before 1970 are written as 0; times past the 48 bits
// (the year 10889) as the largest value.
std::string format_ulid(std::chrono::milliseconds unix_time, const UlidRandom& random);

// A fresh ULID from the system clock and the operating system's random
// source. Stops the program if the system can give no randomness: ids
// that might collide would merge unrelated rows.
std::string new_ulid();

}  // namespace quellin
