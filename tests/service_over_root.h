// What the benchmarks that drive the real service program share: a store
// planted with many items in one statement, the program's options over a
// temporary root, and the arithmetic of their figures.
#pragma once

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "quellin-platform/file_system.h"
#include "quellin-platform/testing/child_process.h"
#include "quellin-service/store/sqlite.h"

namespace quellin::testing {

inline double millis_since(std::chrono::steady_clock::time_point start) {
  return std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
}

inline double median(std::vector<double> values) {
  if (values.empty()) return 0;
  auto middle = values.begin() + static_cast<std::ptrdiff_t>(values.size() / 2);
  std::nth_element(values.begin(), middle, values.end());
  return *middle;
}

// `patterns` domain items site000000.example.com, site000001... in the list,
// written in one statement (one commit, not one per item).
inline void plant_domain_items(const std::filesystem::path& database, const std::string& list_id,
                               std::int64_t patterns) {
  auto raw = sqlite::Database::open(database);
  if (!raw) std::abort();
  auto planted = raw->execute(
      "WITH RECURSIVE n(i) AS (SELECT 0 UNION ALL SELECT i + 1 FROM n WHERE i + 1 < ?2) "
      "INSERT INTO blocklist_items (id, blocklist_id, pattern, kind, created_at) "
      "SELECT printf('item%06d', i), ?1, printf('site%06d.example.com', i), 'domain', "
      "'2025-01-01T00:00:00+00:00' FROM n WHERE ?2 > 0",
      {list_id, patterns});
  if (!planted) std::abort();
}

// A root the service may run over: open to every account (clients of
// other accounts are dropped to them) and with a hosts file of two lines.
inline void prepare_root(const std::filesystem::path& root) {
  std::filesystem::permissions(root, std::filesystem::perms(0755));
  std::filesystem::create_directories(root / "etc");
  if (!replace_file(root / "etc/hosts", "127.0.0.1 localhost\n::1 localhost\n")) std::abort();
}

// The service program as a console over `root`, its output in `outputs`.
inline ChildOptions service_options(const std::filesystem::path& root, const std::filesystem::path& outputs) {
  ChildOptions options;
  options.args = {"console"};
  options.env = {{"ORVANE_QUELLIN_ROOT", root.string()},
                 {"ProgramData", std::nullopt},
                 {"NOTIFY_SOCKET", std::nullopt},
                 {"NO_COLOR", "1"}};
  options.output_folder = outputs;
  return options;
}

}  // namespace quellin::testing
