// The cost of one engine tick with the real system enforcer over a
// temporary tree and a store in a temporary folder: the steady state that
// runs every 5 seconds (store reads, compile, verify) and a tick that finds a
// changed policy and applies it.
#include <algorithm>
#include <chrono>
#include <fstream>
#include <string>
#include <thread>

#include <benchmark/benchmark.h>

#include "quellin-platform/testing/temp_folder.h"
#include "quellin-platform/testing/tree_policy_folders.h"
#include "quellin-service/enforcer/system_enforcer.h"
#include "quellin-service/engine/engine.h"
#include "quellin-service/store/sqlite.h"

namespace quellin {
namespace {

// One running session of one list of n domain patterns, applied once.
struct Setup {
  testing::TempFolder dir;
  std::filesystem::path hosts = dir / "hosts";
  std::shared_ptr<SharedStore> store;
  sqlite::Database raw = open_raw(dir / "store" / "quellin.db");
  std::string list_id;
  std::unique_ptr<Engine> engine;

  static sqlite::Database open_raw(const std::filesystem::path& file) {
    std::filesystem::create_directories(file.parent_path());
    auto db = sqlite::Database::open(file);
    if (!db) std::abort();
    return std::move(db).value();
  }

  explicit Setup(int64_t patterns) {
    std::ofstream(hosts) << "127.0.0.1 localhost\n::1 localhost\n";
    auto opened = Store::open_in(dir / "store");
    if (!opened) std::abort();
    store = std::make_shared<SharedStore>(std::move(opened).value());
    {
      auto locked = store->lock();
      auto list = locked->create_blocklist("bench", std::nullopt, std::nullopt);
      if (!list || !locked->insert_quick_session(kMaxSessionMinutes, {list->id}, false)) std::abort();
      list_id = list->id;
    }
    // All items in one statement: one commit instead of one per item.
    auto planted = raw.execute(
        "WITH RECURSIVE n(i) AS (SELECT 0 UNION ALL SELECT i + 1 FROM n WHERE i + 1 < ?2) "
        "INSERT INTO blocklist_items (id, blocklist_id, pattern, kind, created_at) "
        "SELECT printf('item%06d', i), ?1, printf('site%06d.example.com', i), 'domain', "
        "'2025-01-01T00:00:00+00:00' FROM n",
        {list_id, patterns});
    if (!planted) std::abort();
    auto enforcer = std::make_unique<SystemEnforcer>(
        SystemEnforcerPlaces{hosts, dir / "data", std::make_shared<LinuxFileSystem>(),
                             std::make_shared<testing::TreePolicyFolders>(dir / "browsers")},
        std::vector<std::string>{});
    engine = std::make_unique<Engine>(store, std::move(enforcer), nullptr);
    engine->tick();
    // Policy files are counted anew while their time stamps are too fresh
    // to trust; a running service's files are older than that.
    std::this_thread::sleep_for(std::chrono::milliseconds(2100));
    engine->tick();
  }

  // Removes the first item, or brings it back: a different policy.
  void toggle_first_item() {
    auto changed = raw.execute(
        "UPDATE blocklist_items SET deleted_at = CASE WHEN deleted_at IS NULL "
        "THEN '2025-01-01T00:00:00+00:00' END WHERE id = 'item000000'");
    if (!changed) std::abort();
  }
};

void BM_TickUnchanged(benchmark::State& state) {
  Setup setup(state.range(0));
  for (auto _ : state) benchmark::DoNotOptimize(setup.engine->tick());
}
BENCHMARK(BM_TickUnchanged)->Arg(100)->Arg(10000)->Unit(benchmark::kMillisecond);

// The least a check of the hosts file does: read it and look at every line.
void BM_HostsReadFloor(benchmark::State& state) {
  Setup setup(state.range(0));
  LinuxFileSystem files;
  for (auto _ : state) {
    auto text = files.read_file(setup.hosts);
    if (!text) std::abort();
    benchmark::DoNotOptimize(std::count(text->begin(), text->end(), '\n'));
  }
}
BENCHMARK(BM_HostsReadFloor)->Arg(100)->Arg(10000)->Unit(benchmark::kMillisecond);

void BM_TickChanged(benchmark::State& state) {
  Setup setup(state.range(0));
  for (auto _ : state) {
    state.PauseTiming();
    setup.toggle_first_item();
    state.ResumeTiming();
    benchmark::DoNotOptimize(setup.engine->tick());
  }
}
BENCHMARK(BM_TickChanged)->Arg(100)->Arg(10000)->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace quellin
