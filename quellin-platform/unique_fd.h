// An open file descriptor with one owner: closed when the owner goes, handed
// on when the owner is moved. The classes that hold a descriptor keep it in
// one of these, so none of them writes its own moves and closing.
#pragma once

#include <string_view>
#include <utility>

#include "quellin-core/result.h"
#include "quellin-platform/io_error.h"

namespace quellin {

class UniqueFd {
 public:
  UniqueFd() = default;
  explicit UniqueFd(int fd) : fd_(fd) {}
  UniqueFd(UniqueFd&& other) noexcept : fd_(std::exchange(other.fd_, -1)) {}
  UniqueFd& operator=(UniqueFd&& other) noexcept {
    if (this != &other) {
      close();
      fd_ = std::exchange(other.fd_, -1);
    }
    return *this;
  }
  UniqueFd(const UniqueFd&) = delete;
  UniqueFd& operator=(const UniqueFd&) = delete;
  ~UniqueFd() { close(); }

  int get() const { return fd_; }
  // False when the call that should have opened it failed (it holds -1).
  bool valid() const { return fd_ >= 0; }

  // Closes now and reports close()'s result (0 when nothing was open), which
  // for a written file may be the first sign of a failed write.
  int close();

 private:
  int fd_ = -1;
};

// Writes all of `bytes` to `fd`, retrying short and interrupted writes.
Result<void, IoError> write_all(int fd, std::string_view bytes);

}  // namespace quellin
