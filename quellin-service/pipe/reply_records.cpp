/*
 * Builds the JSON values of the control socket's replies out of plain structs. Each to_json
 * overload handles one record; nested records and lists go through further overloads, while
 * optional_time and texts cover the field types that need a conversion of their own. The functions
 * keep no state, so they can be called in any order.
 */
#include "quellin-service/pipe/reply_records.h"

#include "quellin-core/records_json.h"

namespace quellin::pipe {
namespace {

// An empty optional becomes a default json::Value, which is written as null, so the key stays in
// the reply.
json::Value optional_time(const std::optional<Instant>& time) {
  return time ? json::Value(format_json_time(*time)) : json::Value();
}

// Keeps the order of the strings; an empty vector gives an empty array, not null.
json::Value texts(const std::vector<std::string>& values) {
  return json::Array(values.begin(), values.end());
}

}  // namespace

// Everything other than Free reads as "quellining", so a further state would need its own case
// here.
std::string_view to_text(ServiceState state) {
  return state == ServiceState::Free ? "free" : "quellining";
}

// The values are matched to the members of PresetSummary by position. Icon and colour have the
// same type, so swapping them would still compile and send each under the other's key.
PresetSummary summarize(const Preset& preset) {
  return PresetSummary{preset.key, preset.name, preset.icon, preset.color, preset.patterns.size()};
}

json::Value to_json(const NextScheduled& next) {
  return json::Object{
      {"at", format_json_time(next.at)},
      {"name", next.name},
  };
}

// With no session and nothing scheduled, "sessions" is an empty array but "next_scheduled" is
// null; clients have to expect both forms.
json::Value to_json(const StatusData& status) {
  return json::Object{
      {"state", to_text(status.state)},
      {"sessions", to_json_array(status.sessions)},
      {"ends_at", optional_time(status.ends_at)},
      {"strict", status.strict},
      {"applied_hosts", status.applied_hosts},
      {"applied_at", optional_time(status.applied_at)},
      {"next_scheduled", status.next_scheduled ? to_json(*status.next_scheduled) : json::Value()},
      {"extension_connected", status.extension_connected},
  };
}

json::Value to_json(const DiagnosticsData& diagnostics) {
  return json::Object{
      {"version", diagnostics.version},
      {"elevated", diagnostics.elevated},
      {"db_path", diagnostics.db_path},
      {"applied_fingerprint", diagnostics.applied_fingerprint},
      {"last_apply_error", diagnostics.last_apply_error},
      {"audit_tail", texts(diagnostics.audit_tail)},
  };
}

json::Value to_json(const EnforcementState& enforcement) {
  return json::Object{
      {"blocking", enforcement.blocking},
      {"ends_at", optional_time(enforcement.ends_at)},
      {"patterns", texts(enforcement.patterns)},
  };
}

json::Value to_json(const AccountStatusData& account) {
  return json::Object{
      {"signed_in", account.signed_in},
      {"email", account.email},
      {"last_sync_at", optional_time(account.last_sync_at)},
      {"last_sync_error", account.last_sync_error},
      {"pending", account.pending},
  };
}

json::Value to_json(const PresetSummary& preset) {
  return json::Object{
      {"key", preset.key},
      {"name", preset.name},
      {"icon", preset.icon},
      {"color", preset.color},
      {"pattern_count", preset.pattern_count},
  };
}

json::Value to_json(const TopDomain& top) {
  return json::Object{
      {"domain", top.domain},
      {"count", top.count},
  };
}

}  // namespace quellin::pipe
