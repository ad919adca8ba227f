// The cost of enforcing a large policy: rewriting the hosts section (strip,
// render, backup, atomic replace with its two fsyncs) and the verification
// that runs on every tick, in a temporary folder.
#include <fstream>
#include <string>
#include <vector>

#include <benchmark/benchmark.h>
#include <fmt/format.h>

#include "quellin-platform/testing/temp_folder.h"
#include "quellin-platform/testing/tree_policy_folders.h"
#include "quellin-service/enforcer/hosts_section.h"
#include "quellin-service/enforcer/system_enforcer.h"

namespace quellin {
namespace {

Policy policy_of(int64_t hosts) {
  Policy policy;
  for (int64_t i = 0; i < hosts; ++i) policy.hosts.push_back(fmt::format("site{:05}.example.com", i));
  policy.url_patterns = {"site00000.example.com"};
  return policy;
}

struct Setup {
  testing::TempFolder dir;
  std::filesystem::path hosts = dir / "hosts";
  std::shared_ptr<LinuxFileSystem> files = std::make_shared<LinuxFileSystem>();
  SystemEnforcer enforcer{
      SystemEnforcerPlaces{hosts, dir / "data", files, std::make_shared<testing::TreePolicyFolders>(dir / "browsers")},
      {}};

  Setup() { std::ofstream(hosts) << "127.0.0.1 localhost\n::1 localhost\n"; }
};

// One hosts-file rewrite of a section of n names over an old one: what apply
// costs for the hosts file.
void BM_HostsWrite(benchmark::State& state) {
  Setup setup;
  Policy policy = policy_of(state.range(0));
  Policy other = policy;
  other.hosts.pop_back();
  bool flip = false;
  for (auto _ : state) {
    auto lines = strip_section(*setup.files, setup.hosts);
    auto section = render_section((flip = !flip) ? policy.hosts : other.hosts);
    lines->insert(lines->end(), section.begin(), section.end());
    if (!write_hosts(*setup.files, setup.hosts, setup.dir / "data", *lines)) state.SkipWithError("write failed");
  }
}
BENCHMARK(BM_HostsWrite)->Arg(100)->Arg(10000)->Unit(benchmark::kMillisecond);

// A whole apply (hosts section and the four policy files).
void BM_Apply(benchmark::State& state) {
  Setup setup;
  Policy policy = policy_of(state.range(0));
  for (auto _ : state) {
    if (!setup.enforcer.apply(policy)) state.SkipWithError("apply failed");
  }
}
BENCHMARK(BM_Apply)->Arg(10000)->Unit(benchmark::kMillisecond);

// The verification every tick runs when nothing changed.
void BM_Verify(benchmark::State& state) {
  Setup setup;
  Policy policy = policy_of(state.range(0));
  if (!setup.enforcer.apply(policy)) state.SkipWithError("apply failed");
  for (auto _ : state) {
    auto verified = setup.enforcer.verify(policy);
    if (!verified || !*verified) state.SkipWithError("not verified");
  }
}
BENCHMARK(BM_Verify)->Arg(100)->Arg(10000)->Unit(benchmark::kMicrosecond);

}  // namespace
}  // namespace quellin
