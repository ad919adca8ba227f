// Semantic versions (semver.org 2.0): the updater takes a release only when
// its stated version is newer than the running one, so an honest server's
// older releases are never installed over a newer program. The version is
// the release document's, which is not signed: a server that lies can
// label an older, genuinely signed installer with a newer number, and
// nothing here tells.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace quellin {

struct SemVer {
  std::uint64_t major = 0;
  std::uint64_t minor = 0;
  std::uint64_t patch = 0;
  // The dot-separated identifiers after "-"; empty for a release.
  std::vector<std::string> pre_release;
  // After "+"; kept, but it plays no part in the order.
  std::string build;
};

// "1.2.3", "1.2.3-beta.2", "1.2.3+linux.7": three numbers without leading
// zeros, then optional pre-release and build identifiers of ASCII letters,
// digits and "-" (numeric pre-release identifiers without leading zeros).
// Nothing for anything else.
std::optional<SemVer> parse_semver(std::string_view text);

// Precedence: -1, 0 or 1 as `a` is older than, as old as, or newer than `b`.
// A pre-release is older than its release; pre-release identifiers compare
// one by one, numbers as numbers and below any text; build parts are ignored.
int compare_semver(const SemVer& a, const SemVer& b);

}  // namespace quellin
