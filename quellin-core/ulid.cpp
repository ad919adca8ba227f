#include "quellin-core/ulid.h"

// The one OS header of the core: ids are made in the core and need the
// kernel's random source, which no standard header offers.
#include <sys/random.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace quellin {
namespace {

constexpr char kCrockford[] = "0123456789ABCDEFGHJKMNPQRSTVWXYZ";
constexpr std::int64_t kMaxTime = (std::int64_t{1} << 48) - 1;

// Writes the low 5 * count bits of `bits` as `count` characters, most
// significant first.
void encode(std::uint64_t bits, char* out, int count) {
  for (int i = count - 1; i >= 0; --i) {
    out[i] = kCrockford[static_cast<unsigned>(bits & 31u)];
    bits >>= 5;
  }
}

void fill_random(UlidRandom& bytes) {
  std::size_t filled = 0;
  while (filled < bytes.size()) {
    ssize_t got = getrandom(bytes.data() + filled, bytes.size() - filled, 0);
    if (got > 0) {
      filled += static_cast<std::size_t>(got);
    } else if (got < 0 && errno != EINTR) {
      std::fprintf(stderr, "quellin: no randomness for a new id: %s\n", std::strerror(errno));
      std::abort();
    }
  }
}

}  // namespace

std::string format_ulid(std::chrono::milliseconds unix_time, const UlidRandom& random) {
  auto time = static_cast<std::uint64_t>(std::clamp<std::int64_t>(unix_time.count(), 0, kMaxTime));
  // The 80 random bits as two halves of 40 bits, 8 characters each.
  std::uint64_t first = 0;
  std::uint64_t second = 0;
  for (std::size_t i = 0; i < 5; ++i) {
    first = (first << 8) | random[i];
    second = (second << 8) | random[i + 5];
  }
  std::string id(26, '0');
  encode(time, id.data(), 10);
  encode(first, id.data() + 10, 8);
  encode(second, id.data() + 18, 8);
  return id;
}

std::string new_ulid() {
  UlidRandom random;
  fill_random(random);
  auto now = std::chrono::floor<std::chrono::milliseconds>(std::chrono::system_clock::now());
  return format_ulid(now.time_since_epoch(), random);
}

}  // namespace quellin
