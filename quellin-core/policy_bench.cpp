// Cost of what every engine tick and status request does: compile the running
// lists into a policy (hosts expansion included) and fingerprint it, for 100,
// 10,000 and 100,000 domain patterns spread over eight lists.
//
// Run from the repository root:
//   cmake --preset default && cmake --build --preset default --target quellin_core_bench
//   build/default/quellin-core/quellin_core_bench
// "per_pattern" is the time per pattern; BigO fits the growth (it should be
// no worse than N log N).
#include <benchmark/benchmark.h>

#include <string>
#include <vector>

#include <fmt/format.h>

#include "quellin-core/policy.h"

namespace quellin {
namespace {

constexpr int kLists = 8;
const Instant kNow = Instant{std::chrono::hours{24 * 20000}};

// Names in no particular order, so the sorting is not handed sorted input;
// every 50th is a key of the sibling table (a repeat the policy folds).
std::vector<Blocklist> make_lists(int patterns) {
  std::vector<Blocklist> lists(kLists);
  for (int l = 0; l < kLists; ++l) lists[static_cast<std::size_t>(l)].id = fmt::format("list-{}", l);
  for (int i = 0; i < patterns; ++i) {
    const std::uint64_t scrambled = (static_cast<std::uint64_t>(i) * 2654435761ULL) % 1000003ULL;
    std::string pattern = i % 50 == 0 ? "youtube.com" : fmt::format("site{}.example{}.com", scrambled, i % 97);
    lists[static_cast<std::size_t>(i % kLists)].items.push_back(
        {fmt::format("item-{}", i), std::move(pattern), ItemKind::Domain, std::nullopt});
  }
  return lists;
}

void BM_CompileAndFingerprint(benchmark::State& state) {
  const int patterns = static_cast<int>(state.range(0));
  const std::vector<Blocklist> lists = make_lists(patterns);
  Session session;
  session.ends_at = kNow + std::chrono::minutes{25};
  for (const Blocklist& list : lists) session.blocklist_ids.push_back(list.id);
  const std::vector<Session> sessions = {session};

  for (auto _ : state) {
    const Policy policy = compile_policy(sessions, lists, kNow);
    benchmark::DoNotOptimize(policy_fingerprint(policy));
  }
  state.SetComplexityN(patterns);
  state.counters["per_pattern"] =
      benchmark::Counter(patterns, benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
}
BENCHMARK(BM_CompileAndFingerprint)
    ->Arg(100)
    ->Arg(10'000)
    ->Arg(100'000)
    ->Unit(benchmark::kMicrosecond)
    ->Complexity(benchmark::oNLogN);

}  // namespace
}  // namespace quellin
