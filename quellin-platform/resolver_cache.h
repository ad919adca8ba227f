// Flushing the system's DNS resolver cache, so that a changed hosts file
// takes effect at once.
#pragma once

#include <string>

#include "quellin-platform/process.h"

namespace quellin {

inline constexpr const char* kResolvectlPath = "/usr/bin/resolvectl";
inline constexpr const char* kNscdPath = "/usr/sbin/nscd";

struct ResolverCacheFlush {
  // systemd-resolved flushed its cache ("resolvectl flush-caches").
  bool primary_ok = false;
  // Why it did not: the start error or how the program ended.
  std::string primary_failure;
  // The fallback ("nscd --invalidate=hosts") ran and succeeded; only tried
  // when the primary was unavailable.
  bool fallback_ok = false;
};

// Runs resolvectl; when it cannot be started or does not succeed (missing,
// or systemd-resolved not running), runs nscd instead. Each is killed after
// 10 seconds, so the call is bounded. Both are found through system_path:
// a trial run under ORVANE_QUELLIN_ROOT never flushes the machine's own
// cache, which does not read the trial's hosts file anyway.
ResolverCacheFlush flush_resolver_cache(ProcessRunner& runner);

}  // namespace quellin
