#include "quellin-platform/peer_admission.h"

#include <cerrno>
#include <cstdlib>
#include <optional>
#include <string>

#include "quellin-platform/file_system.h"
#include "quellin-platform/system_path.h"

namespace quellin {
namespace {

bool blank(char c) { return c == ' ' || c == '\t' || c == '\r'; }

std::string_view next_word(std::string_view& text) {
  std::size_t start = 0;
  while (start < text.size() && blank(text[start])) ++start;
  std::size_t end = start;
  while (end < text.size() && !blank(text[end])) ++end;
  std::string_view word = text.substr(start, end - start);
  text.remove_prefix(end);
  return word;
}

// The tools that read login.defs take numbers in C notation: decimal, 0x
// hexadecimal or 0 octal.
std::optional<std::uint32_t> parse_uid(std::string_view word) {
  if (word.empty() || word.front() < '0' || word.front() > '9') return std::nullopt;
  std::string text(word);
  char* end = nullptr;
  errno = 0;
  unsigned long long value = std::strtoull(text.c_str(), &end, 0);
  if (errno != 0 || *end != '\0' || value > UINT32_MAX) return std::nullopt;
  return static_cast<std::uint32_t>(value);
}

}  // namespace

std::filesystem::path login_defs_path() { return system_path("/etc/login.defs"); }

UidRange parse_human_uid_range(std::string_view login_defs) {
  UidRange range;
  while (!login_defs.empty()) {
    std::size_t end = login_defs.find('\n');
    std::string_view line = login_defs.substr(0, end);
    login_defs.remove_prefix(end == std::string_view::npos ? login_defs.size() : end + 1);

    std::string_view name = next_word(line);
    if (name != "UID_MIN" && name != "UID_MAX") continue;  // comments and other settings
    auto value = parse_uid(next_word(line));
    if (!value) continue;
    (name == "UID_MIN" ? range.min : range.max) = *value;
  }
  if (range.min > range.max) return UidRange{};
  return range;
}

UidRange read_human_uid_range(const std::filesystem::path& login_defs) {
  auto text = read_file(login_defs);
  return text ? parse_human_uid_range(*text) : UidRange{};
}

bool peer_admitted(std::uint32_t uid, const UidRange& humans) {
  return uid == 0 || (uid >= humans.min && uid <= humans.max);
}

}  // namespace quellin
