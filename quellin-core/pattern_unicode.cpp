#include "quellin-core/pattern_unicode.h"

#include <unicode/uchar.h>
#include <unicode/uidna.h>
#include <unicode/utf8.h>

#include <algorithm>
#include <climits>
#include <cstdint>
#include <memory>

namespace quellin {
namespace {

bool white_space_at(UChar32 c) { return c >= 0 && u_isUWhiteSpace(c); }

struct IdnaCloser {
  void operator()(UIDNA* idna) const { uidna_close(idna); }
};

// The converter is immutable once opened, so one instance serves every thread.
const UIDNA* uts46() {
  static const std::unique_ptr<UIDNA, IdnaCloser> idna = [] {
    UErrorCode status = U_ZERO_ERROR;
    UIDNA* opened = uidna_openUTS46(UIDNA_NONTRANSITIONAL_TO_ASCII, &status);
    if (U_FAILURE(status)) opened = nullptr;
    return std::unique_ptr<UIDNA, IdnaCloser>(opened);
  }();
  return idna.get();
}

// Error bits that our callers check by their own rules, or not at all.
constexpr std::uint32_t kIgnoredErrors =
    UIDNA_ERROR_EMPTY_LABEL | UIDNA_ERROR_LABEL_TOO_LONG | UIDNA_ERROR_DOMAIN_NAME_TOO_LONG |
    UIDNA_ERROR_LEADING_HYPHEN | UIDNA_ERROR_TRAILING_HYPHEN | UIDNA_ERROR_HYPHEN_3_4;

}  // namespace

std::string_view trim_unicode_white_space(std::string_view text) {
  // ICU walks UTF-8 with 32-bit offsets; look at no more than that from each end.
  constexpr std::size_t kWindow = INT32_MAX;

  const std::string_view front = text.substr(0, kWindow);
  const auto* bytes = reinterpret_cast<const std::uint8_t*>(front.data());
  const auto front_length = static_cast<std::int32_t>(front.size());
  std::int32_t leading = 0;
  while (leading < front_length) {
    std::int32_t next = leading;
    UChar32 c;
    U8_NEXT(bytes, next, front_length, c);
    if (!white_space_at(c)) break;
    leading = next;
  }
  text.remove_prefix(static_cast<std::size_t>(leading));

  const std::string_view back = text.substr(text.size() - std::min(text.size(), kWindow));
  bytes = reinterpret_cast<const std::uint8_t*>(back.data());
  std::int32_t end = static_cast<std::int32_t>(back.size());
  while (end > 0) {
    std::int32_t previous = end;
    UChar32 c;
    U8_PREV(bytes, 0, previous, c);
    if (!white_space_at(c)) break;
    end = previous;
  }
  text.remove_suffix(back.size() - static_cast<std::size_t>(end));
  return text;
}

std::size_t count_label_separators(std::string_view host) {
  // The three wide forms in UTF-8; their lead bytes cannot occur inside
  // another character's sequence, so a plain search finds exactly them.
  constexpr std::string_view kWideStops[] = {"\xe3\x80\x82", "\xef\xbc\x8e", "\xef\xbd\xa1"};
  std::size_t count = static_cast<std::size_t>(std::count(host.begin(), host.end(), '.'));
  for (std::string_view stop : kWideStops) {
    for (std::size_t at = host.find(stop); at != std::string_view::npos; at = host.find(stop, at + stop.size())) {
      ++count;
    }
  }
  return count;
}

std::optional<std::string> idna_to_ascii(std::string_view host) {
  const UIDNA* idna = uts46();
  if (idna == nullptr || host.size() > INT32_MAX / 8) return std::nullopt;
  // Punycode rarely grows a name by more than a few bytes a label; retry once
  // with the exact size when it does.
  std::string out(host.size() + 64, '\0');
  for (int attempt = 0; attempt < 2; ++attempt) {
    UErrorCode status = U_ZERO_ERROR;
    UIDNAInfo info = UIDNA_INFO_INITIALIZER;
    const std::int32_t written =
        uidna_nameToASCII_UTF8(idna, host.data(), static_cast<std::int32_t>(host.size()), out.data(),
                               static_cast<std::int32_t>(out.size()), &info, &status);
    if (status == U_BUFFER_OVERFLOW_ERROR) {
      out.resize(static_cast<std::size_t>(written));
      continue;
    }
    if (U_FAILURE(status) || (info.errors & ~kIgnoredErrors) != 0) return std::nullopt;
    out.resize(static_cast<std::size_t>(written));
    return out;
  }
  return std::nullopt;
}

}  // namespace quellin
