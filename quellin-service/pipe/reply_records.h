// The records that exist only as replies of the control socket, and how each
// becomes its JSON value. Every field is always written (an absent value as
// null), times in UTC ending in Z; the JSON writer puts the keys of every
// object in byte order.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "quellin-core/json/value.h"
#include "quellin-core/records.h"
#include "quellin-core/time_text.h"
#include "quellin-service/presets/preset_file.h"
#include "quellin-service/store/store.h"

namespace quellin::pipe {

// Whether blocking is in force: "free" (no active session) or "quellining".
enum class ServiceState { Free, Quellining };
std::string_view to_text(ServiceState state);

// The next window a schedule will open.
struct NextScheduled {
  Instant at;
  std::string name;

  bool operator==(const NextScheduled&) const = default;
};

// The reply of status.get.
struct StatusData {
  ServiceState state = ServiceState::Free;
  std::vector<Session> sessions;  // the active ones
  std::optional<Instant> ends_at;
  bool strict = false;
  std::uint64_t applied_hosts = 0;
  std::optional<Instant> applied_at;
  std::optional<NextScheduled> next_scheduled;
  bool extension_connected = false;
};

// The reply of diagnostics.get.
struct DiagnosticsData {
  std::string version;
  bool elevated = false;
  std::string db_path;
  std::optional<std::string> applied_fingerprint;
  std::optional<std::string> last_apply_error;
  std::vector<std::string> audit_tail;
};

// The reply of enforcement.get, which the browser bridge relays to the
// extension.
struct EnforcementState {
  bool blocking = false;
  std::optional<Instant> ends_at;
  std::vector<std::string> patterns;
};

// The reply of account.status. Holds no token.
struct AccountStatusData {
  bool signed_in = false;
  std::optional<std::string> email;
  std::optional<Instant> last_sync_at;
  std::optional<std::string> last_sync_error;
  std::uint32_t pending = 0;
};

// One built-in preset as preset.list shows it.
struct PresetSummary {
  std::string key;
  std::string name;
  std::optional<std::string> icon;
  std::optional<std::string> color;
  std::uint64_t pattern_count = 0;
};

// The summary of a preset: its texts, and its patterns counted unparsed.
PresetSummary summarize(const Preset& preset);

json::Value to_json(const NextScheduled& next);
json::Value to_json(const StatusData& status);
json::Value to_json(const DiagnosticsData& diagnostics);
json::Value to_json(const EnforcementState& enforcement);
json::Value to_json(const AccountStatusData& account);
json::Value to_json(const PresetSummary& preset);
// One row of block.top (the store's TopDomain).
json::Value to_json(const TopDomain& top);

// A list of records as a JSON array, in list order.
template <class T>
json::Value to_json_array(const std::vector<T>& records) {
  json::Array out;
  out.reserve(records.size());
  for (const T& record : records) out.push_back(to_json(record));
  return out;
}

}  // namespace quellin::pipe
