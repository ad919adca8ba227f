// The block-pattern parser and the hosts expansion behind it.
// - An accepted pattern's host is a plain lower-case ASCII name of at most
//   253 bytes with a dot in it; a Url pattern has a path, the others none.
// - An accepted pattern parsed again (with its leading dot for a Host)
//   stays as it is, unless it begins with ".", which is what is left of
//   "www..name" or of another full stop and is a Host mark when read
//   again, or, but for a Host, whose "www." stays, with "www.", which goes
//   once more, or ends in white space (a path keeps it, a text read loses
//   it at its ends).
// - Every accepted pattern is in the stored form, and what is_stored_form
//   takes for any text and kind, an add stores: typed behind "www." (for a
//   Host behind ".", its own leading dots typed as U+3002) and before a
//   "/", it parses back to itself.
// - The expansion is sorted without repeats: a Host gives itself, a Url
//   nothing, a Domain at least itself and its "www." form; the hosts-file
//   section carries two lines for each name that can stand there.
//
// Inputs are held to a few KiB (see CMakeLists.txt): a pattern of 1 MiB
// once kept the international-name conversion busy for seconds.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "fuzz/check.h"
#include "quellin-core/pattern.h"
#include "quellin-service/enforcer/hosts_section.h"

namespace quellin::fuzz {
namespace {

std::string shown(const ParsedPattern& parsed) {
  return fmt::format("{} \"{}\"", to_text(parsed.kind), escaped(parsed.pattern));
}

void check_accepted(std::string_view typed, const ParsedPattern& parsed) {
  const auto slash = parsed.pattern.find('/');
  const std::string_view host = std::string_view(parsed.pattern).substr(0, slash);
  QUELLIN_FUZZ_CHECK(is_plain_host_name(host) && host.find('.') != std::string_view::npos && !host.ends_with('.'),
                     "\"{}\" gave the host \"{}\"", escaped(typed), escaped(host));
  QUELLIN_FUZZ_CHECK(std::none_of(host.begin(), host.end(), [](char c) { return c >= 'A' && c <= 'Z'; }),
                     "\"{}\" gave the host \"{}\" with capitals", escaped(typed), escaped(host));
  QUELLIN_FUZZ_CHECK((parsed.kind == ItemKind::Url) == (slash != std::string::npos),
                     "\"{}\" gave {}", escaped(typed), shown(parsed));
  if (parsed.kind == ItemKind::Url) {
    QUELLIN_FUZZ_CHECK(slash + 1 < parsed.pattern.size() && parsed.pattern.back() != '/',
                       "\"{}\" gave the path of {}", escaped(typed), shown(parsed));
  }

  const unsigned char last = static_cast<unsigned char>(parsed.pattern.back());
  const bool white_end = last >= 0x80 || std::string_view(" \t\n\v\f\r").find(static_cast<char>(last)) != std::string_view::npos;
  const bool www_goes = parsed.kind != ItemKind::Host && host.starts_with("www.");
  if (!www_goes && !host.starts_with(".") && !white_end) {
    const std::string again_typed = parsed.kind == ItemKind::Host ? "." + parsed.pattern : parsed.pattern;
    auto again = parse_pattern(again_typed);
    QUELLIN_FUZZ_CHECK(again && *again == parsed, "\"{}\" gave {}, which parses as {}", escaped(typed), shown(parsed),
                       again ? shown(*again) : std::string(to_text(again.error())));
  }
}

void check_expansion(const ParsedPattern& parsed) {
  const auto names = expand_for_hosts(parsed.pattern, parsed.kind);
  QUELLIN_FUZZ_CHECK(std::adjacent_find(names.begin(), names.end(), std::greater_equal<>()) == names.end(),
                     "the names of {} are not sorted without repeats", shown(parsed));
  const auto has = [&](const std::string& name) { return std::binary_search(names.begin(), names.end(), name); };
  switch (parsed.kind) {
    case ItemKind::Host:
      QUELLIN_FUZZ_CHECK(names.size() == 1 && names[0] == parsed.pattern, "{} gave {} names", shown(parsed),
                         names.size());
      break;
    case ItemKind::Url:
      QUELLIN_FUZZ_CHECK(names.empty(), "{} gave {} names", shown(parsed), names.size());
      break;
    case ItemKind::Domain:
      QUELLIN_FUZZ_CHECK(has(parsed.pattern) && has("www." + parsed.pattern), "{} lacks itself or its www form",
                         shown(parsed));
      break;
  }

  const auto section = render_section(names);
  std::size_t plain = 0;
  for (const auto& name : names) plain += is_plain_host_name(name) ? 1 : 0;
  QUELLIN_FUZZ_CHECK(section.size() == 2 * plain + 2 && section.front() == kSectionStart &&
                         section.back() == kSectionEnd,
                     "the section of {} has {} lines for {} names", shown(parsed), section.size(), plain);
  std::size_t line = 1;
  for (const auto& name : names) {
    if (!is_plain_host_name(name)) continue;
    QUELLIN_FUZZ_CHECK(section[line] == "0.0.0.0 " + name && section[line + 1] == ":: " + name,
                       "the section of {} misses \"{}\"", shown(parsed), escaped(name));
    line += 2;
  }
}

}  // namespace
}  // namespace quellin::fuzz

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace quellin;
  const std::string_view typed = fuzz::as_text(data, size);
  for (const ItemKind kind : {ItemKind::Domain, ItemKind::Host, ItemKind::Url}) {
    if (!is_stored_form(typed, kind)) continue;
    std::string again_typed = kind == ItemKind::Host ? "." : "www.";
    std::string_view rest = typed;
    for (; kind == ItemKind::Host && rest.starts_with('.'); rest.remove_prefix(1)) again_typed += "\u3002";
    again_typed.append(rest).push_back('/');
    auto again = parse_pattern(again_typed);
    QUELLIN_FUZZ_CHECK(again && again->pattern == typed && again->kind == kind,
                       "\"{}\" is taken as a stored {} pattern that no add stores", fuzz::escaped(typed),
                       to_text(kind));
  }
  auto parsed = parse_pattern(typed);
  if (!parsed) return 0;
  QUELLIN_FUZZ_CHECK(is_stored_form(parsed->pattern, parsed->kind), "\"{}\" gave {}, not in the stored form",
                     fuzz::escaped(typed), fuzz::shown(*parsed));
  fuzz::check_accepted(typed, *parsed);
  fuzz::check_expansion(*parsed);
  return 0;
}
