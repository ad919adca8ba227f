// Whether a file can be changed by anyone but its trusted owner: before root
// is told to run a program at every boot, nobody else may be able to
// change it, or replace it through one of its folders.
#pragma once

#include <filesystem>
#include <string>

#include "quellin-core/result.h"

namespace quellin {

struct PathTrust {
  // The one account that may own the file and its folders (root).
  unsigned owner_uid = 0;
  // The highest folder looked at; tests stop in their own folder.
  std::filesystem::path top = "/";
};

// Succeeds when `file` is a regular file that the trusted owner owns and
// nobody else may write, and every folder from its own up to `top` is so
// too. Otherwise the first problem found, as a sentence naming its path.
// Group and other write bits count whatever the group or the sticky bit.
Result<void, std::string> check_only_owner_can_change(const std::filesystem::path& file, const PathTrust& trust = {});

}  // namespace quellin
