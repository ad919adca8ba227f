#include "quellin-core/policy.h"

#include <algorithm>
#include <optional>
#include <string_view>
#include <utility>

#include <fmt/format.h>

#include "quellin-core/pattern.h"
#include "quellin-core/sibling.h"
#include "quellin-core/siphash.h"

namespace quellin {
namespace {

// What a collected name stands for in the policy; one name may stand for
// several things.
enum Role : std::uint8_t {
  kHost = 1,     // the name in the hosts file
  kWwwHost = 2,  // "www." and the name in the hosts file
  kUrl = 4,      // the name in the URL list
  kDotUrl = 8,   // "." and the name in the URL list
};

struct Named {
  std::string_view name;
  std::uint8_t roles = 0;
};

// "<prefix><b>" against a: the same order as comparing the joined text.
int compare_prefixed(std::string_view a, std::string_view prefix, std::string_view b) {
  const std::size_t common = std::min(a.size(), prefix.size());
  if (int c = a.substr(0, common).compare(prefix.substr(0, common)); c != 0) return c;
  if (a.size() < prefix.size()) return -1;  // a begins the prefix: the shorter first
  return a.substr(prefix.size()).compare(b);
}

// The names gathered in one buffer and sorted once as views into it:
// comparing and moving small views over one block of memory is much
// faster than sorting strings scattered over the heap. A domain brings its
// "www." form and its URL pattern along as roles of the one name, so each
// pattern is sorted once, not three times; the lists of the policy are then
// merged from the sorted names in one pass each.
class NameCollector {
 public:
  void reserve(std::size_t names, std::size_t bytes) {
    spans_.reserve(names);
    buffer_.reserve(bytes);
  }

  void add(std::string_view name, std::uint8_t roles) {
    spans_.push_back({buffer_.size(), name.size(), roles});
    buffer_ += name;
  }

  // Every name once, in ascending byte order, with all its roles.
  std::vector<Named> sorted() const {
    std::vector<Named> names;
    names.reserve(spans_.size());
    const std::string_view all(buffer_);
    for (const Span& span : spans_) names.push_back({all.substr(span.offset, span.size), span.roles});
    std::sort(names.begin(), names.end(), [](const Named& a, const Named& b) { return a.name < b.name; });
    std::size_t kept = 0;
    for (std::size_t i = 0; i < names.size(); ++i) {
      if (kept > 0 && names[kept - 1].name == names[i].name) {
        names[kept - 1].roles |= names[i].roles;
      } else {
        names[kept++] = names[i];
      }
    }
    names.resize(kept);
    return names;
  }

 private:
  struct Span {
    std::size_t offset;
    std::size_t size;
    std::uint8_t roles;
  };
  std::string buffer_;
  std::vector<Span> spans_;
};

// The names with role `plain` as they are and those with role `prefixed`
// behind `prefix`, in ascending byte order, each once. Both runs are sorted
// already (a common prefix keeps the order), so one merge orders them.
std::vector<std::string> merge_forms(const std::vector<Named>& names, std::uint8_t plain, std::uint8_t prefixed,
                                     std::string_view prefix) {
  std::vector<std::string> out;
  const auto next = [&](std::size_t from, std::uint8_t role) {
    while (from < names.size() && (names[from].roles & role) == 0) ++from;
    return from;
  };
  std::size_t count = 0;
  for (const Named& named : names) count += ((named.roles & plain) != 0) + ((named.roles & prefixed) != 0);
  out.reserve(count);
  std::size_t a = next(0, plain);
  std::size_t b = next(0, prefixed);
  while (a < names.size() || b < names.size()) {
    int order = a == names.size() ? 1 : b == names.size() ? -1 : compare_prefixed(names[a].name, prefix, names[b].name);
    if (order <= 0) {
      out.emplace_back(names[a].name);
      a = next(a + 1, plain);
      if (order == 0) b = next(b + 1, prefixed);
    } else {
      std::string& joined = out.emplace_back();
      joined.reserve(prefix.size() + names[b].name.size());
      joined.append(prefix).append(names[b].name);
      b = next(b + 1, prefixed);
    }
  }
  return out;
}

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
  std::vector<const Blocklist*> running;
  std::size_t items = 0;
  std::size_t bytes = 0;
  for (const Blocklist& list : blocklists) {
    if (!ids.contains(list.id)) continue;
    running.push_back(&list);
    items += list.items.size();
    for (const BlocklistItem& item : list.items) bytes += item.pattern.size();
  }
  // The hosts-file names of an item are those expand_for_hosts gives; its
  // browser pattern is the pattern, for a single host with a leading dot
  // (the browsers read it as "this host only, no subdomains").
  NameCollector names;
  names.reserve(items, bytes);
  for (const Blocklist* list : running) {
    for (const BlocklistItem& item : list->items) {
      // A pulled item is stored as the server sent it: it blocks as an add
      // would have stored its text (" x.com" as "x.com"), and one that an
      // add would refuse ("*", a line break in the host) blocks nothing.
      std::optional<ParsedPattern> restored;
      if (!is_stored_form(item.pattern, item.kind)) {
        auto form = stored_form(item.pattern, item.kind);
        if (!form) continue;
        restored = std::move(form).value();
      }
      const std::string_view pattern = restored ? std::string_view(restored->pattern) : item.pattern;
      const ItemKind kind = restored ? restored->kind : item.kind;
      switch (kind) {
        case ItemKind::Host:
          names.add(pattern, kHost | kDotUrl);
          break;
        case ItemKind::Url:
          names.add(pattern, kUrl);
          break;
        case ItemKind::Domain:
          names.add(pattern, kHost | kWwwHost | kUrl);
          for (std::string_view sibling : sibling_domains(pattern)) names.add(sibling, kHost | kWwwHost);
          break;
      }
    }
  }
  const std::vector<Named> sorted = names.sorted();
  return Policy{merge_forms(sorted, kHost, kWwwHost, "www."), merge_forms(sorted, kUrl, kDotUrl, ".")};
}

std::uint64_t policy_fingerprint(const Policy& policy) {
  SipHasher13 hasher(0, 0);
  hash_texts(hasher, policy.hosts);
  hash_texts(hasher, policy.url_patterns);
  return hasher.finish();
}

std::string fingerprint_text(std::uint64_t fingerprint) { return fmt::format("{}", fingerprint); }

}  // namespace quellin
