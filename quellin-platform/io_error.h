// The error of a file or process operation: the system's error number with
// its text, or a fixed text for failures that are not the system's.
#pragma once

#include <string>

namespace quellin {

struct IoError {
  // The errno value; 0 when the failure did not come from the system.
  int code = 0;
  // What is shown: "<strerror text> (os error N)", or the fixed text.
  std::string text;

  static IoError from_errno(int code);
  static IoError other(std::string text);

  // The file or folder did not exist.
  bool not_found() const;

  bool operator==(const IoError&) const = default;
};

// "<strerror text> (os error N)", e.g. "Permission denied (os error 13)".
std::string os_error_text(int code);

}  // namespace quellin
