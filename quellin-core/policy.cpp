#include "quellin-core/policy.h"

#include <algorithm>
#include <iterator>

#include <fmt/format.h>

#include "quellin-core/pattern.h"
#include "quellin-core/siphash.h"

namespace quellin {
namespace {

void sort_unique(std::vector<std::string>& texts) {
  std::sort(texts.begin(), texts.end());
  texts.erase(std::unique(texts.begin(), texts.end()), texts.end());
}

std::string browser_pattern(const BlocklistItem& item) {
  // The leading dot tells the browsers "this host only, no subdomains".
  return item.kind == ItemKind::Host ? "." + item.pattern : item.pattern;
}

void hash_texts(SipHasher13& hasher, const std::vector<std::string>& texts) {
  hasher.write_u64_le(texts.size());
  for (const std::string& text : texts) {
    hasher.write(text);
    hasher.write_u8(0xff);  // never part of UTF-8, so no two lists hash alike by shifting bytes
  }
}

}  // namespace

std::set<std::string> running_blocklist_ids(std::span<const Session> sessions, Instant now) {
  std::set<std::string> ids;
  for (const Session& session : sessions) {
    if (session.runs_at(now)) ids.insert(session.blocklist_ids.begin(), session.blocklist_ids.end());
  }
  return ids;
}

Policy compile_policy(std::span<const Session> sessions, std::span<const Blocklist> blocklists, Instant now) {
  const std::set<std::string> ids = running_blocklist_ids(sessions, now);
  Policy policy;
  // Gathered unordered and sorted once at the end: the same sorted,
  // repeat-free lists an ordered set would give, with far fewer allocations.
  for (const Blocklist& list : blocklists) {
    if (!ids.contains(list.id)) continue;
    for (const BlocklistItem& item : list.items) {
      std::vector<std::string> names = expand_for_hosts(item.pattern, item.kind);
      std::move(names.begin(), names.end(), std::back_inserter(policy.hosts));
      policy.url_patterns.push_back(browser_pattern(item));
    }
  }
  sort_unique(policy.hosts);
  sort_unique(policy.url_patterns);
  return policy;
}

std::uint64_t policy_fingerprint(const Policy& policy) {
  SipHasher13 hasher(0, 0);
  hash_texts(hasher, policy.hosts);
  hash_texts(hasher, policy.url_patterns);
  return hasher.finish();
}

std::string fingerprint_text(std::uint64_t fingerprint) { return fmt::format("{}", fingerprint); }

}  // namespace quellin
