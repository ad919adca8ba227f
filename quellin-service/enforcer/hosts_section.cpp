#include "quellin-service/enforcer/hosts_section.h"

#include "quellin-core/pattern.h"
#include "quellin-core/utf8.h"

namespace quellin {
namespace {

// A marker line may carry trailing white space; leading white space makes
// it an ordinary line.
bool is_marker(std::string_view line, std::string_view marker) {
  size_t end = line.find_last_not_of(" \t\r\n\v\f");
  line = end == std::string_view::npos ? std::string_view() : line.substr(0, end + 1);
  return line == marker;
}

// Calls `f` with each line of `text` as split_hosts_lines gives it.
template <typename F>
void for_each_line(std::string_view text, F&& f) {
  while (!text.empty()) {
    size_t end = text.find('\n');
    std::string_view line = text.substr(0, end);
    if (end != std::string_view::npos && !line.empty() && line.back() == '\r') line.remove_suffix(1);
    text = end == std::string_view::npos ? std::string_view() : text.substr(end + 1);
    f(line);
  }
}

// Calls `f(line, inside)` with each line of `text` that is not a marker,
// `inside` telling whether it lies within the section; gives whether a
// section starts in `text`.
template <typename F>
bool for_each_unmarked_line(std::string_view text, F&& f) {
  bool inside = false;
  bool seen = false;
  for_each_line(text, [&](std::string_view line) {
    if (is_marker(line, kSectionStart)) {
      inside = seen = true;
    } else if (is_marker(line, kSectionEnd)) {
      inside = false;
    } else {
      f(line, inside);
    }
  });
  return seen;
}

EnforceError not_utf8() { return EnforceError::io(IoError::other("stream did not contain valid UTF-8")); }

// One line of the file as write_hosts ends it: a line that itself ends in
// a carriage return (a user's line read from "\r\r\n", or a last line
// ending in "\r") gets one more before its line feed: the reader drops that
// one, so the line reads back whole on every rewrite.
void append_line(std::string& content, std::string_view line) {
  content.append(line);
  if (line.ends_with('\r')) content += '\r';
  content += '\n';
}

void append_section(std::string& content, std::string_view body) {
  content.append(kSectionStart).append(1, '\n').append(body).append(kSectionEnd).append(1, '\n');
}

Result<std::vector<std::string>, EnforceError> read_lines(FileSystem& files,
                                                          const std::filesystem::path& path) {
  auto text = files.read_file(path);
  if (!text) return unexpected(EnforceError::io(std::move(text).error()));
  return split_hosts_lines(*text);
}

}  // namespace

std::vector<std::string> render_section(const std::vector<std::string>& hosts) {
  std::vector<std::string> lines;
  lines.reserve(2 * hosts.size() + 2);
  lines.emplace_back(kSectionStart);
  for (const auto& host : hosts) {
    if (!is_plain_host_name(host)) continue;
    lines.push_back("0.0.0.0 " + host);
    lines.push_back(":: " + host);
  }
  lines.emplace_back(kSectionEnd);
  return lines;
}

std::string render_section_body(const std::vector<std::string>& hosts) {
  std::string body;
  render_section_body(hosts, body);
  return body;
}

void render_section_body(const std::vector<std::string>& hosts, std::string& body) {
  // Sized once: a large section grown step by step would be copied and
  // its fresh memory touched several times over.
  std::size_t size = 0;
  for (const auto& host : hosts) size += 2 * host.size() + 13;
  body.clear();
  body.reserve(size);
  for (const auto& host : hosts) {
    if (!is_plain_host_name(host)) continue;
    body.append("0.0.0.0 ").append(host).append("\n:: ").append(host).push_back('\n');
  }
}

bool holds_section_body(std::string_view text, std::string_view body) {
  // One pass over the section, which is nearly all of the file: the body
  // compared where it must stand, the file's own lines around it searched
  // for markers and checked for UTF-8. The body holds only host lines, so
  // it holds no marker and is plain ASCII.
  const std::size_t start = text.find(kSectionStart);
  if (start == std::string_view::npos || (start != 0 && text[start - 1] != '\n')) return false;
  const std::size_t body_start = start + kSectionStart.size() + 1;
  if (body_start > text.size() || text[body_start - 1] != '\n') return false;
  if (text.substr(body_start, body.size()) != body) return false;
  // A body of whole lines: the end marker starts a line of its own.
  const std::size_t end = body_start + body.size();
  if (text.substr(end, kSectionEnd.size()) != kSectionEnd) return false;
  const std::size_t after_end = end + kSectionEnd.size();
  if (after_end < text.size() && text[after_end] != '\n') return false;
  const std::string_view before = text.substr(0, start);
  const std::string_view after = text.substr(after_end);
  // Every marker line holds its marker's text, so no other occurrence of
  // either text means no other marker line.
  if (before.find(kSectionEnd) != std::string_view::npos || after.find(kSectionStart) != std::string_view::npos ||
      after.find(kSectionEnd) != std::string_view::npos) {
    return false;
  }
  return is_valid_utf8(before) && is_valid_utf8(after);
}

Result<std::optional<bool>, EnforceError> section_holds(std::string_view text, std::string_view body) {
  if (!is_valid_utf8(text)) {
    return unexpected(not_utf8());
  }
  bool same = true;
  const bool seen = for_each_unmarked_line(text, [&](std::string_view line, bool inside) {
    if (!inside || !same) return;
    // The body's next line, without its line feed.
    const size_t body_end = body.find('\n');
    same = body_end != std::string_view::npos && body.substr(0, body_end) == line;
    if (same) body.remove_prefix(body_end + 1);
  });
  if (!seen) return std::optional<bool>();
  return std::optional<bool>(same && body.empty());
}

Result<std::vector<std::string>, EnforceError> split_hosts_lines(std::string_view text) {
  if (!is_valid_utf8(text)) {
    return unexpected(not_utf8());
  }
  std::vector<std::string> lines;
  for_each_line(text, [&](std::string_view line) { lines.emplace_back(line); });
  return lines;
}

Result<std::optional<std::vector<std::string>>, EnforceError> read_section(
    FileSystem& files, const std::filesystem::path& hosts_path) {
  auto text = files.read_file(hosts_path);
  if (!text) return unexpected(EnforceError::io(std::move(text).error()));
  return section_of(*text);
}

Result<std::optional<std::vector<std::string>>, EnforceError> section_of(std::string_view text) {
  if (!is_valid_utf8(text)) {
    return unexpected(not_utf8());
  }
  std::vector<std::string> section;
  const bool seen = for_each_unmarked_line(text, [&](std::string_view line, bool inside) {
    if (inside) section.emplace_back(line);
  });
  if (!seen) return std::optional<std::vector<std::string>>();
  return std::optional<std::vector<std::string>>(std::move(section));
}

Result<std::vector<std::string>, EnforceError> strip_section(
    FileSystem& files, const std::filesystem::path& hosts_path) {
  auto lines = read_lines(files, hosts_path);
  if (!lines) return unexpected(std::move(lines).error());
  bool inside = false;
  std::vector<std::string> kept;
  for (auto& line : *lines) {
    if (is_marker(line, kSectionStart)) {
      inside = true;
    } else if (is_marker(line, kSectionEnd)) {
      inside = false;
    } else if (!inside) {
      kept.push_back(std::move(line));
    }
  }
  return kept;
}

Result<void, EnforceError> write_hosts(FileSystem& files, const std::filesystem::path& hosts_path,
                                       const std::filesystem::path& data_dir,
                                       const std::vector<std::string>& lines,
                                       std::optional<std::string_view> section_body) {
  if (auto made = files.create_folders(data_dir); !made) {
    return unexpected(EnforceError::io(std::move(made).error()));
  }
  auto old = files.read_file(hosts_path);
  if (!old) return unexpected(EnforceError::hosts_not_accessible(std::move(old).error()));

  // Every line ends in a line feed; no lines at all still give one.
  size_t size = 1;
  for (const auto& line : lines) size += line.size() + 2;
  if (section_body) size += kSectionStart.size() + section_body->size() + kSectionEnd.size() + 2;
  std::string content;
  content.reserve(size);
  for (const auto& line : lines) append_line(content, line);
  if (section_body) append_section(content, *section_body);
  if (content.empty()) content = "\n";
  return replace_hosts(files, hosts_path, data_dir, *old, content);
}

Result<bool, EnforceError> render_hosts_file(std::string_view text, std::optional<std::string_view> section_body,
                                             std::string& content) {
  if (!is_valid_utf8(text)) {
    return unexpected(not_utf8());
  }
  content.clear();
  content.reserve(text.size() + (section_body ? kSectionStart.size() + section_body->size() + kSectionEnd.size() : 0) +
                  64);
  // The lines as split_hosts_lines gives them, kept as strip_section keeps them.
  const bool seen = for_each_unmarked_line(text, [&](std::string_view line, bool inside) {
    if (!inside) append_line(content, line);
  });
  if (section_body) append_section(content, *section_body);
  if (content.empty()) content = "\n";
  return seen;
}

Result<void, EnforceError> replace_hosts(FileSystem& files, const std::filesystem::path& hosts_path,
                                         const std::filesystem::path& data_dir, std::string_view old,
                                         std::string_view content) {
  if (auto made = files.create_folders(data_dir); !made) {
    return unexpected(EnforceError::io(std::move(made).error()));
  }
  // The backup is a file of its own, written from the text already read,
  // in full before the hosts file is touched. Never one more name of the
  // hosts file: that name would stay the live file's for as long as a kill
  // or a failed write left them joined, and the file's mode would follow
  // the backup's. Replaced, not written into, so a backup that an older
  // version left joined to the hosts file is let go of, never written
  // through.
  ReplaceOptions backup_options;
  backup_options.temp_name = "hosts.backup.orvanetmp";
  backup_options.mode = 0600;
  backup_options.keep_mode_and_owner = false;
  if (auto copied = files.replace_file(data_dir / "hosts.backup", old, backup_options); !copied) {
    return unexpected(EnforceError::hosts_not_accessible(std::move(copied).error()));
  }

  ReplaceOptions options;
  options.temp_name = hosts_path.filename().string() + ".orvanetmp";
  // A linked hosts file keeps its link, so that what else writes the
  // target keeps reaching it.
  options.through_link = true;
  if (auto written = files.replace_file(hosts_path, content, options); !written) {
    return unexpected(EnforceError::hosts_not_accessible(std::move(written).error()));
  }
  return {};
}

std::filesystem::path hosts_lock_path(const std::filesystem::path& data_dir) {
  return data_dir / "hosts.lock";
}

}  // namespace quellin
