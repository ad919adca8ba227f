// The wanted blocking state compiled from the running sessions and their
// blocklists, and the fingerprint that tells whether it changed.
#pragma once

#include <cstdint>
#include <set>
#include <span>
#include <string>
#include <vector>

#include "quellin-core/records.h"
#include "quellin-core/time_text.h"

namespace quellin {

struct Policy {
  std::vector<std::string> hosts;         // hosts-file names, ascending byte order, each once
  std::vector<std::string> url_patterns;  // browser URL-blocklist patterns, likewise

  // Nothing to block: enforcement is cleared rather than applied.
  bool empty() const { return hosts.empty() && url_patterns.empty(); }

  bool operator==(const Policy&) const = default;
};

// The blocklist ids named by the sessions that run at now (not ended, and
// now before their planned end).
std::set<std::string> running_blocklist_ids(std::span<const Session> sessions, Instant now);

// Everything the lists of the running sessions block. Lists no running
// session names, ids that name no given list, and items whose pattern an
// add would refuse (a synced item is stored as received) add nothing; the
// order of the lists and their items does not matter.
Policy compile_policy(std::span<const Session> sessions, std::span<const Blocklist> blocklists, Instant now);

// SipHash-1-3 with zero keys over the host count (8 bytes, little-endian),
// each host's bytes followed by 0xFF, then the same for the URL patterns.
// Only used to notice a change since the last apply, so it is not secret;
// the layout is fixed because the value is stored between runs.
std::uint64_t policy_fingerprint(const Policy& policy);

// The stored text form of a fingerprint: plain decimal digits.
std::string fingerprint_text(std::uint64_t fingerprint);

}  // namespace quellin
