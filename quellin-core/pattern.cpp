#include "quellin-core/pattern.h"

#include <algorithm>

#include "quellin-core/pattern_unicode.h"
#include "quellin-core/sibling.h"

namespace quellin {
namespace {

// The longest host name DNS can carry, counted in its ASCII form.
constexpr std::size_t kMaxHostLength = 253;

std::string ascii_lower(std::string_view text) {
  std::string out(text);
  for (char& c : out) {
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  }
  return out;
}

bool remove_prefix_if(std::string_view& text, std::string_view prefix) {
  if (!text.starts_with(prefix)) return false;
  text.remove_prefix(prefix.size());
  return true;
}

// Only http and https are known schemes; anything else stays part of the host
// and is refused later.
void remove_scheme(std::string_view& text) {
  if (!remove_prefix_if(text, "https://")) remove_prefix_if(text, "http://");
}

std::string_view before_first(std::string_view text, std::string_view delimiters) {
  return text.substr(0, text.find_first_of(delimiters));
}

void trim_left(std::string_view& text, char c) {
  text.remove_prefix(std::min(text.find_first_not_of(c), text.size()));
}

void trim_right(std::string_view& text, char c) {
  while (text.ends_with(c)) text.remove_suffix(1);
}

bool is_host_char(char c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-' ||
         c == '.';
}

}  // namespace

std::string_view to_text(PatternError error) {
  switch (error) {
    case PatternError::Empty:
      return "pattern is empty";
    case PatternError::TooLong:
      return "pattern is too long (max 253 characters for the host part)";
    case PatternError::InvalidHost:
      return "invalid host name";
    case PatternError::BareTld:
      return "bare top-level domains cannot be blocked";
  }
  return {};
}

namespace {

// `single_host`: the text is read as if its host had been typed with a
// leading dot.
Result<ParsedPattern, PatternError> parse(std::string_view typed, bool single_host) {
  const std::string_view trimmed = trim_unicode_white_space(typed);
  if (trimmed.empty()) return unexpected(PatternError::Empty);
  const std::string lowered = ascii_lower(trimmed);

  std::string_view text = lowered;
  remove_scheme(text);
  text = before_first(text, "?#");

  // Everything after the first "/" is the path. Beyond the lower-casing above
  // it is kept as it stands; only its trailing slashes go, so that "a.com/"
  // and "a.com" are one pattern.
  const std::size_t slash = text.find('/');
  std::string_view host = text.substr(0, slash);
  std::string_view path = slash == std::string_view::npos ? std::string_view{} : text.substr(slash + 1);
  trim_right(path, '/');

  // A leading dot asks for this host only, unless there is a path.
  const bool host_item = (single_host || host.starts_with('.')) && path.empty();
  trim_left(host, '.');
  host = before_first(host, ":");  // the port
  if (host.empty()) return unexpected(PatternError::Empty);
  // "www." goes, as the same site, except from a single host: there it
  // names that host and no other.
  if (!host_item) remove_prefix_if(host, "www.");

  // Every separator stays a "." in the converted name, so this many can
  // never fit. Refused before the conversion, whose cost grows with the
  // square of the label count: a request line full of short labels would
  // hold the store lock for seconds.
  if (count_label_separators(host) > kMaxHostLength) return unexpected(PatternError::TooLong);
  const std::optional<std::string> converted = idna_to_ascii(host);
  if (!converted) return unexpected(PatternError::InvalidHost);
  // The trailing dots of a fully qualified name go after the conversion:
  // it turns the other full stops into dots and maps some characters to
  // nothing, so "example.com。" and "example.com.\u00AD" end in one only then.
  std::string_view ascii = *converted;
  trim_right(ascii, '.');
  if (ascii.empty()) return unexpected(PatternError::Empty);
  if (ascii.size() > kMaxHostLength) return unexpected(PatternError::TooLong);
  if (!std::all_of(ascii.begin(), ascii.end(), is_host_char)) return unexpected(PatternError::InvalidHost);
  if (ascii.find('.') == std::string_view::npos) return unexpected(PatternError::BareTld);

  if (!path.empty()) return ParsedPattern{std::string(ascii) + "/" + std::string(path), ItemKind::Url};
  return ParsedPattern{std::string(ascii), host_item ? ItemKind::Host : ItemKind::Domain};
}

}  // namespace

Result<ParsedPattern, PatternError> parse_pattern(std::string_view typed) { return parse(typed, false); }

std::vector<std::string> expand_for_hosts(std::string_view pattern, ItemKind kind) {
  std::vector<std::string> names;
  switch (kind) {
    case ItemKind::Host:
      names.emplace_back(pattern);
      break;
    case ItemKind::Url:
      break;
    case ItemKind::Domain: {
      const auto add_with_www = [&names](std::string_view host) {
        names.emplace_back(host);
        names.push_back("www." + std::string(host));
      };
      add_with_www(pattern);
      for (std::string_view sibling : sibling_domains(pattern)) add_with_www(sibling);
      break;
    }
  }
  std::sort(names.begin(), names.end());
  names.erase(std::unique(names.begin(), names.end()), names.end());
  return names;
}

namespace {

// A lower-case host of letters, digits, '-' and inner dots, at least two
// labels, no label in the "xn--" form (those the conversion checks): what
// the conversion gives back as it is.
bool is_plain_lower_host(std::string_view host) {
  return is_plain_host_name(host) && host.front() != '.' && host.back() != '.' &&
         host.find('.') != std::string_view::npos && host.find("xn--") == std::string_view::npos &&
         std::none_of(host.begin(), host.end(), [](char c) { return c >= 'A' && c <= 'Z'; });
}

// A path the parser keeps as it stands: visible ASCII without capitals,
// without the '?' or '#' that end it, and not ending in '/'.
bool is_plain_path(std::string_view path) {
  return !path.empty() && path.back() != '/' && std::all_of(path.begin(), path.end(), [](char c) {
    return c > ' ' && c < 0x7f && !(c >= 'A' && c <= 'Z') && c != '?' && c != '#';
  });
}

}  // namespace

bool is_stored_form(std::string_view pattern, ItemKind kind) {
  const std::size_t slash = pattern.find('/');
  if ((kind == ItemKind::Url) != (slash != std::string_view::npos)) return false;
  if (is_plain_lower_host(pattern.substr(0, slash)) &&
      (slash == std::string_view::npos || is_plain_path(pattern.substr(slash + 1)))) {
    return true;
  }
  // The pattern is what an add stores when typed behind a prefix that the
  // parser takes off exactly, and before a "/" (which it takes off the end,
  // so a path's white space at its end stays): no typed text gives it
  // unless this one does. A single host goes behind its leading dot. The
  // parser takes off every leading dot, so the dots such a pattern begins
  // with (which the name conversion made of other full stops) are typed as
  // the ideographic full stop. Any other pattern goes behind "www.", which
  // the parser takes off once, so a stored "www." or "." at its start stays.
  std::string typed;
  typed.reserve(pattern.size() + 6);
  if (kind == ItemKind::Host) {
    typed.push_back('.');
    std::string_view rest = pattern;
    for (; rest.starts_with('.'); rest.remove_prefix(1)) typed.append("\u3002");
    typed.append(rest);
  } else {
    typed.append("www.").append(pattern);
  }
  typed.push_back('/');
  auto parsed = parse_pattern(typed);
  return parsed && parsed->kind == kind && parsed->pattern == pattern;
}

Result<ParsedPattern, PatternError> stored_form(std::string_view pattern, ItemKind kind) {
  // The text of a single host was typed with its leading dot.
  return parse(pattern, kind == ItemKind::Host);
}

bool is_plain_host_name(std::string_view name) {
  return !name.empty() && name.size() <= kMaxHostLength && std::all_of(name.begin(), name.end(), is_host_char);
}

}  // namespace quellin
