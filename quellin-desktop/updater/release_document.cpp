#include "quellin-desktop/updater/release_document.h"

#include <fmt/format.h>

#include <array>

#include "quellin-core/json/decode.h"
#include "quellin-core/json/reader.h"
#include "quellin-core/time_text.h"

namespace quellin {
namespace {

struct PlatformEntry {
  std::string url;
  std::string signature;
};

}  // namespace

bool is_http_address(std::string_view address) {
  std::string_view rest;
  for (std::string_view scheme : {"http://", "https://"}) {
    if (address.size() < scheme.size()) continue;
    bool same = true;
    for (std::size_t i = 0; i < scheme.size(); ++i) {
      const char c = address[i];
      same = same && (c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c) == scheme[i];
    }
    if (same) rest = address.substr(scheme.size());
  }
  // A host must follow: not the path, query or fragment at once.
  return !rest.empty() && rest.find_first_of("/?#") != 0;
}

Result<ReleaseDocument, std::string> read_release_document(std::string_view text, std::string_view platform) {
  auto value = json::parse(text);
  if (!value) return unexpected("release document: " + value.error().text());

  ReleaseDocument release;
  json::Value platforms_value;
  const std::array fields = {
      json::required_field("version", release.version),
      json::optional_field("notes", release.notes),
      json::optional_field("pub_date", release.pub_date),
      json::FieldBinding{"platforms", true,
                         [&](const json::Value& v) -> json::Decoded {
                           platforms_value = v;
                           return {};
                         }},
  };
  if (auto decoded = json::decode_fields(*value, "a release document", fields); !decoded) {
    return unexpected("release document: " + decoded.error());
  }
  const auto semver = parse_semver(release.version);
  if (!semver) return unexpected(fmt::format("release version `{}` is not a semantic version", release.version));
  release.semver = *semver;
  if (release.pub_date && !parse_rfc3339(*release.pub_date)) {
    return unexpected(fmt::format("release date `{}` is not an RFC 3339 date-time", *release.pub_date));
  }

  if (!platforms_value.is_object()) {
    return unexpected("release document: platforms: " + json::invalid_type(platforms_value, "a map"));
  }
  const json::Value* entry_value = platforms_value.find(platform);
  if (entry_value == nullptr) return unexpected(fmt::format("release has no installer for {}", platform));
  PlatformEntry entry;
  const std::array entry_fields = {
      json::required_field("url", entry.url),
      json::required_field("signature", entry.signature),
  };
  if (auto decoded = json::decode_fields(*entry_value, "a platform entry", entry_fields); !decoded) {
    return unexpected(fmt::format("release document: platforms.{}: {}", platform, decoded.error()));
  }
  if (!is_http_address(entry.url)) {
    return unexpected(fmt::format("installer address is not an http or https address: {}", entry.url));
  }
  if (!decode_minisign_signature(entry.signature)) {
    return unexpected(fmt::format("release signature for {} is not a minisign signature", platform));
  }
  release.url = std::move(entry.url);
  release.signature = std::move(entry.signature);
  return release;
}

}  // namespace quellin
