// What every harness shares: a property that does not hold stops the run
// like a crash, so libFuzzer keeps the input and prints it.
#pragma once

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>

#include <fmt/core.h>

namespace quellin::fuzz {

// The bytes of a text as a C string literal would show them.
inline std::string escaped(std::string_view text) {
  std::string out;
  for (unsigned char c : text) {
    if (c == '\\' || c == '"') {
      out += '\\';
      out += static_cast<char>(c);
    } else if (c >= 0x20 && c < 0x7f) {
      out += static_cast<char>(c);
    } else {
      out += fmt::format("\\x{:02x}", c);
    }
  }
  return out;
}

[[noreturn]] inline void fail(std::string_view condition, std::string_view file, int line, const std::string& detail) {
  std::fprintf(stderr, "\nproperty failed at %.*s:%d: %.*s\n  %s\n", static_cast<int>(file.size()), file.data(), line,
               static_cast<int>(condition.size()), condition.data(), detail.c_str());
  std::abort();
}

inline std::string_view as_text(const std::uint8_t* data, std::size_t size) {
  return {reinterpret_cast<const char*>(data), size};
}

}  // namespace quellin::fuzz

// QUELLIN_FUZZ_CHECK(condition, "fmt text {}", args...)
#define QUELLIN_FUZZ_CHECK(condition, ...)                                                   \
  do {                                                                                       \
    if (!(condition)) ::quellin::fuzz::fail(#condition, __FILE__, __LINE__, fmt::format(__VA_ARGS__)); \
  } while (false)
