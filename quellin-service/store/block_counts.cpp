// Blocked attempts reported by the browser extension, per domain and UTC day.
#include <algorithm>

#include <fmt/format.h>

#include "quellin-core/pattern.h"
#include "quellin-service/store/store.h"

namespace quellin {
StoreResult<void> Store::add_block_counts(const std::unordered_map<std::string, std::uint32_t>& counts) {
  const std::chrono::year_month_day date{std::chrono::floor<std::chrono::days>(clock_())};
  // Every entry of one report counts under the one day it was taken on.
  const std::string day = fmt::format("{:04}-{:02}-{:02}", static_cast<int>(date.year()),
                                      static_cast<unsigned>(date.month()), static_cast<unsigned>(date.day()));
  // One report is one write: a report of many thousands of sites would
  // otherwise sync the file once for each. It counts whole or not at all,
  // so that a client that sends a failed report again counts nothing twice.
  auto report = sqlite::Transaction::begin(db_);
  if (!report) return unexpected(std::move(report).error());
  for (const auto& [domain, count] : counts) {
    // The extension reports whatever the browser saw; only plain ASCII host
    // names are kept. The empty text names no site and would only clutter
    // the ranking.
    if (!is_plain_host_name(domain)) continue;
    auto added = db_.execute(
        "INSERT INTO block_events (domain, day, count) VALUES (?1, ?2, ?3) "
        "ON CONFLICT (domain, day) DO UPDATE SET count = count + excluded.count",
        {domain, day, count});
    if (!added) return unexpected(std::move(added).error());
  }
  return report->commit();
}

StoreResult<std::vector<TopDomain>> Store::top_domains(std::uint32_t limit) {
  return db_.query(
      "SELECT domain, SUM(count) AS total FROM block_events GROUP BY domain ORDER BY total DESC LIMIT ?1", {limit},
      [](sqlite::Row& row) {
        TopDomain top;
        top.domain = row.text();
        top.count = row.integer();
        return top;
      });
}

}  // namespace quellin
