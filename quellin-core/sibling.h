// The curated table of popular sites whose other domains are blocked along
// with them: a user who blocks a site expects its mobile pages, short links
// and media hosts to go too.
#pragma once

#include <span>
#include <string_view>

namespace quellin {

struct SiblingRow {
  std::string_view key;                          // the site's main host, without "www."
  std::span<const std::string_view> alternates;  // its other domains, in a fixed order
};

// Every row, in table order.
std::span<const SiblingRow> sibling_table();

// The alternates of a host that equals a key byte for byte; empty for any
// other host, subdomains of keys included.
std::span<const std::string_view> sibling_domains(std::string_view host);

}  // namespace quellin
