#include "quellin-desktop/updater/update_id.h"

#include <algorithm>

#include "quellin-core/pattern_unicode.h"
#include "quellin-core/ulid.h"
#include "quellin-core/utf8.h"
#include "quellin-platform/file_system.h"

namespace quellin {
namespace {

bool is_update_id(std::string_view text) {
  return text.size() >= 8 && text.size() <= 64 && std::all_of(text.begin(), text.end(), [](char c) {
           return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-';
         });
}

}  // namespace

std::string load_update_id(const std::filesystem::path& data_dir, const std::function<std::string()>& new_id) {
  const std::filesystem::path path = data_dir / "update_id";
  if (auto stored = read_file(path); stored && is_valid_utf8(*stored)) {
    const std::string_view id = trim_unicode_white_space(*stored);
    if (is_update_id(id)) return std::string(id);
  }
  std::string id = new_id();
  (void)replace_file(path, id, {.temp_name = {}, .mode = 0644, .keep_mode_and_owner = false});
  return id;
}

std::string load_update_id(const std::filesystem::path& data_dir) { return load_update_id(data_dir, new_ulid); }

}  // namespace quellin
