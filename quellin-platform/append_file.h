// A file that is only ever added to: every write lands at its end, even when
// another process appends to it at the same time.
#pragma once

#include <filesystem>
#include <string_view>

#include "quellin-core/result.h"
#include "quellin-platform/io_error.h"
#include "quellin-platform/unique_fd.h"

namespace quellin {

class AppendFile {
 public:
  // Opens `path` for appending, creating it with `mode` (before the umask)
  // when it is missing.
  static Result<AppendFile, IoError> open(const std::filesystem::path& path, unsigned mode = 0644);
  // Opens an existing file for appending and never creates one: a missing
  // file is not_found().
  static Result<AppendFile, IoError> open_existing(const std::filesystem::path& path);

  // Writes all of `text`, retrying short writes.
  Result<void, IoError> write(std::string_view text);

 private:
  explicit AppendFile(UniqueFd fd) : fd_(std::move(fd)) {}
  static Result<AppendFile, IoError> open_flags(const std::filesystem::path& path, int flags, unsigned mode);
  UniqueFd fd_;
};

}  // namespace quellin
