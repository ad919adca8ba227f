#include "quellin-core/policy.h"

#include <algorithm>
#include <string_view>
#include <utility>

#include <fmt/format.h>

#include "quellin-core/pattern.h"
#include "quellin-core/siphash.h"

namespace quellin {
namespace {

// Texts gathered in one buffer and sorted as views into it: comparing and
// moving small views over one block of memory is much faster than sorting
// strings scattered over the heap (twice as fast at 100,000 patterns), and
// the sorted strings are then allocated in order, so later passes such as the
// fingerprint read them front to back.
class TextCollector {
 public:
  void add(std::string_view prefix, std::string_view text) {
    spans_.emplace_back(buffer_.size(), prefix.size() + text.size());
    buffer_ += prefix;
    buffer_ += text;
  }

  std::vector<std::string> sorted_unique() const {
    std::vector<std::string_view> views;
    views.reserve(spans_.size());
    for (const auto& [offset, size] : spans_) views.push_back(std::string_view(buffer_).substr(offset, size));
    std::sort(views.begin(), views.end());
    views.erase(std::unique(views.begin(), views.end()), views.end());
    return std::vector<std::string>(views.begin(), views.end());
  }

 private:
  std::string buffer_;
  std::vector<std::pair<std::size_t, std::size_t>> spans_;
};

// What goes before an item's pattern in the browser list: the leading dot
// tells the browsers "this host only, no subdomains".
std::string_view browser_prefix(const BlocklistItem& item) { return item.kind == ItemKind::Host ? "." : ""; }

void hash_texts(SipHasher13& hasher, const std::vector<std::string>& texts) {
  hasher.write_u64_le(texts.size());
  for (const std::string& text : texts) {
    hasher.write(text);
    hasher.write_u8(0xff);  // a byte UTF-8 never holds: ends each text unambiguously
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
  // Gathered unordered and sorted once at the end: the same sorted,
  // repeat-free lists an ordered set would give, in a fraction of the time.
  TextCollector hosts;
  TextCollector patterns;
  for (const Blocklist& list : blocklists) {
    if (!ids.contains(list.id)) continue;
    for (const BlocklistItem& item : list.items) {
      for (const std::string& name : expand_for_hosts(item.pattern, item.kind)) hosts.add({}, name);
      patterns.add(browser_prefix(item), item.pattern);
    }
  }
  return Policy{hosts.sorted_unique(), patterns.sorted_unique()};
}

std::uint64_t policy_fingerprint(const Policy& policy) {
  SipHasher13 hasher(0, 0);
  hash_texts(hasher, policy.hosts);
  hash_texts(hasher, policy.url_patterns);
  return hasher.finish();
}

std::string fingerprint_text(std::uint64_t fingerprint) { return fmt::format("{}", fingerprint); }

}  // namespace quellin
