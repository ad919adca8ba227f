#include "quellin-platform/resolver_cache.h"

#include "quellin-platform/system_path.h"

namespace quellin {
namespace {

constexpr std::chrono::milliseconds kTimeLimit{10000};

// Empty when the program ran and succeeded; otherwise why not.
std::string run_quietly(ProcessRunner& runner, const std::filesystem::path& program,
                        const std::vector<std::string>& args) {
  RunOptions options;
  options.time_limit = kTimeLimit;
  auto status = runner.run(program, args, options);
  if (!status) return status.error().text;
  if (!status->success()) return status->text();
  return {};
}

}  // namespace

ResolverCacheFlush flush_resolver_cache(ProcessRunner& runner) {
  ResolverCacheFlush result;
  result.primary_failure = run_quietly(runner, system_path(kResolvectlPath), {"flush-caches"});
  result.primary_ok = result.primary_failure.empty();
  if (!result.primary_ok) {
    result.fallback_ok = run_quietly(runner, system_path(kNscdPath), {"--invalidate=hosts"}).empty();
  }
  return result;
}

}  // namespace quellin
