#include "quellin-platform/path_trust.h"

#include <sys/stat.h>

#include <cerrno>

#include <fmt/format.h>

#include "quellin-platform/io_error.h"

namespace quellin {
namespace {

Result<void, std::string> check_one(const std::filesystem::path& path, bool folder, const PathTrust& trust) {
  struct stat st {};
  if (::lstat(path.c_str(), &st) != 0) {
    return unexpected(fmt::format("cannot look at {}: {}", path.string(), IoError::from_errno(errno).text));
  }
  const char* what = folder ? "the folder" : "the program";
  if (folder ? !S_ISDIR(st.st_mode) : !S_ISREG(st.st_mode)) {
    return unexpected(fmt::format("{} {} is not a plain {}", what, path.string(), folder ? "folder" : "file"));
  }
  if (st.st_uid != trust.owner_uid) {
    return unexpected(fmt::format("{} {} is owned by uid {}, not {}", what, path.string(), st.st_uid,
                                  trust.owner_uid == 0 ? std::string("root") : fmt::format("uid {}", trust.owner_uid)));
  }
  if ((st.st_mode & (S_IWGRP | S_IWOTH)) != 0) {
    return unexpected(fmt::format("{} {} can be changed by others (mode {:04o})", what, path.string(),
                                  static_cast<unsigned>(st.st_mode & 07777)));
  }
  return {};
}

}  // namespace

Result<void, std::string> check_only_owner_can_change(const std::filesystem::path& file, const PathTrust& trust) {
  const std::filesystem::path absolute = file.lexically_normal();
  if (!absolute.is_absolute()) return unexpected(fmt::format("the program path {} is not absolute", file.string()));
  if (auto checked = check_one(absolute, false, trust); !checked) return checked;
  std::filesystem::path top = trust.top.lexically_normal();
  if (!top.has_filename() && top != top.root_path()) top = top.parent_path();  // "/x/" is "/x"
  for (std::filesystem::path folder = absolute.parent_path();; folder = folder.parent_path()) {
    if (auto checked = check_one(folder, true, trust); !checked) return checked;
    if (folder == top || folder == folder.parent_path()) break;
  }
  return {};
}

}  // namespace quellin
