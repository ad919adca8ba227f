#include "quellin-platform/user_folders.h"

#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <vector>

namespace quellin {
namespace {

std::filesystem::path absolute_variable(const char* name) {
  const char* value = std::getenv(name);
  if (value == nullptr) return {};
  std::filesystem::path path(value);
  return path.is_absolute() ? path : std::filesystem::path();
}

std::filesystem::path home_folder() {
  if (auto home = absolute_variable("HOME"); !home.empty()) return home;
  if (const passwd* account = ::getpwuid(::geteuid()); account != nullptr && account->pw_dir != nullptr) {
    std::filesystem::path home(account->pw_dir);
    if (home.is_absolute()) return home;
  }
  // The conventional home of accounts without one: nothing is made there,
  // and every file operation under it fails on its own.
  return "/nonexistent";
}

}  // namespace

std::filesystem::path user_config_folder() {
  if (auto configured = absolute_variable("XDG_CONFIG_HOME"); !configured.empty()) return configured;
  return home_folder() / ".config";
}

Result<void, IoError> create_private_folders(const std::filesystem::path& folder) {
  // The missing ones, innermost first, then made outermost first.
  std::vector<std::filesystem::path> missing;
  for (std::filesystem::path at = folder; !at.empty(); at = at.parent_path()) {
    struct stat st {};
    if (::stat(at.c_str(), &st) == 0) break;
    if (errno != ENOENT) return unexpected(IoError::from_errno(errno));
    missing.push_back(at);
    if (at == at.parent_path()) break;
  }
  for (auto it = missing.rbegin(); it != missing.rend(); ++it) {
    if (::mkdir(it->c_str(), 0700) != 0 && errno != EEXIST) return unexpected(IoError::from_errno(errno));
  }
  return {};
}

}  // namespace quellin
