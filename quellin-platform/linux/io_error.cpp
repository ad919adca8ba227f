#include "quellin-platform/io_error.h"

#include <cerrno>
#include <cstring>
#include <utility>

#include <fmt/format.h>

namespace quellin {

std::string os_error_text(int code) {
  // The GNU strerror_r is thread-safe and returns the text to use, which need
  // not be the buffer.
  char buffer[256];
  const char* message = strerror_r(code, buffer, sizeof buffer);
  return fmt::format("{} (os error {})", message, code);
}

IoError IoError::from_errno(int code) { return IoError{code, os_error_text(code)}; }

IoError IoError::other(std::string text) { return IoError{0, std::move(text)}; }

bool IoError::not_found() const { return code == ENOENT; }

}  // namespace quellin
