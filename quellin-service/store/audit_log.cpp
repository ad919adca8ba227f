// The append-only audit log and its newest lines for diagnostics.
#include "quellin-service/store/store.h"

namespace quellin {

void Store::audit(std::string_view event, std::string_view detail) {
  // An audit row that cannot be written must not fail the work it records.
  (void)db_.execute("INSERT INTO audit_log (ts, event, detail) VALUES (?1, ?2, ?3)", {now_text(), event, detail});
}

StoreResult<std::vector<std::string>> Store::audit_tail(std::uint32_t limit) {
  return db_.query("SELECT ts, event, detail FROM audit_log ORDER BY seq DESC LIMIT ?1", {limit},
                   [](sqlite::Row& row) {
                     std::string line = row.text();
                     line += ' ';
                     line += row.text();
                     line += ' ';
                     line += row.optional_text().value_or(std::string());
                     return line;
                   });
}

}  // namespace quellin
