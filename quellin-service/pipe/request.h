// The 24 requests a client can send, each with its parameters as typed
// fields, and the decoding of a request's "method" and "params" values.
// Decoding checks shapes and types only; what the values mean is checked by
// the dispatcher.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <variant>
#include <vector>

#include "quellin-core/json/value.h"
#include "quellin-core/records.h"
#include "quellin-core/result.h"

namespace quellin::pipe {

struct StatusGet {
  friend bool operator==(const StatusGet&, const StatusGet&) = default;
};
struct SessionStart {
  std::uint32_t minutes = 0;
  std::vector<std::string> blocklist_ids;
  bool strict = false;
  friend bool operator==(const SessionStart&, const SessionStart&) = default;
};
struct SessionStop {
  std::string session_id;
  friend bool operator==(const SessionStop&, const SessionStop&) = default;
};
struct BlocklistList {
  friend bool operator==(const BlocklistList&, const BlocklistList&) = default;
};
struct BlocklistCreate {
  std::string name;
  std::optional<std::string> color;
  std::optional<std::string> icon;
  friend bool operator==(const BlocklistCreate&, const BlocklistCreate&) = default;
};
struct BlocklistRename {
  std::string id;
  std::string name;
  friend bool operator==(const BlocklistRename&, const BlocklistRename&) = default;
};
struct BlocklistDelete {
  std::string id;
  friend bool operator==(const BlocklistDelete&, const BlocklistDelete&) = default;
};
struct ItemAdd {
  std::string blocklist_id;
  std::string pattern;
  std::optional<std::string> note;
  friend bool operator==(const ItemAdd&, const ItemAdd&) = default;
};
struct ItemRemove {
  std::string blocklist_id;
  std::string item_id;
  friend bool operator==(const ItemRemove&, const ItemRemove&) = default;
};
struct ScheduleList {
  friend bool operator==(const ScheduleList&, const ScheduleList&) = default;
};
struct ScheduleUpsert {
  Schedule schedule;
  friend bool operator==(const ScheduleUpsert&, const ScheduleUpsert&) = default;
};
struct ScheduleDelete {
  std::string id;
  friend bool operator==(const ScheduleDelete&, const ScheduleDelete&) = default;
};
struct ScheduleToggle {
  std::string id;
  bool enabled = false;
  friend bool operator==(const ScheduleToggle&, const ScheduleToggle&) = default;
};
struct PresetList {
  friend bool operator==(const PresetList&, const PresetList&) = default;
};
struct PresetImport {
  std::string key;
  friend bool operator==(const PresetImport&, const PresetImport&) = default;
};
struct HistoryList {
  std::optional<std::uint32_t> limit;  // the dispatcher applies the default
  friend bool operator==(const HistoryList&, const HistoryList&) = default;
};
struct DiagnosticsGet {
  friend bool operator==(const DiagnosticsGet&, const DiagnosticsGet&) = default;
};
struct AccountSetSession {
  std::string user_ulid;
  std::string email;
  std::optional<std::string> device_ulid;
  std::string access_token;
  std::string refresh_token;
  std::optional<std::int64_t> expires_in;  // seconds; may be negative
  friend bool operator==(const AccountSetSession&, const AccountSetSession&) = default;
};
struct AccountStatus {
  friend bool operator==(const AccountStatus&, const AccountStatus&) = default;
};
struct AccountSignOut {
  bool wipe = false;
  friend bool operator==(const AccountSignOut&, const AccountSignOut&) = default;
};
struct SyncNow {
  friend bool operator==(const SyncNow&, const SyncNow&) = default;
};
struct EnforcementGet {
  friend bool operator==(const EnforcementGet&, const EnforcementGet&) = default;
};
struct BlockReport {
  std::unordered_map<std::string, std::uint32_t> counts;  // domain -> blocked attempts
  friend bool operator==(const BlockReport&, const BlockReport&) = default;
};
struct BlockTop {
  std::optional<std::uint32_t> limit;  // the dispatcher applies the default
  friend bool operator==(const BlockTop&, const BlockTop&) = default;
};

// One alternative per method, in the order of kMethods: the dispatcher
// switches on the index.
using Request =
    std::variant<StatusGet, SessionStart, SessionStop, BlocklistList, BlocklistCreate, BlocklistRename,
                 BlocklistDelete, ItemAdd, ItemRemove, ScheduleList, ScheduleUpsert, ScheduleDelete,
                 ScheduleToggle, PresetList, PresetImport, HistoryList, DiagnosticsGet, AccountSetSession,
                 AccountStatus, AccountSignOut, SyncNow, EnforcementGet, BlockReport, BlockTop>;

struct MethodName {
  std::string_view method;       // on the wire: "status.get"
  std::string_view alternative;  // in error texts: "StatusGet"
};

inline constexpr std::array<MethodName, std::variant_size_v<Request>> kMethods{{
    {"status.get", "StatusGet"},
    {"session.start", "SessionStart"},
    {"session.stop", "SessionStop"},
    {"blocklist.list", "BlocklistList"},
    {"blocklist.create", "BlocklistCreate"},
    {"blocklist.rename", "BlocklistRename"},
    {"blocklist.delete", "BlocklistDelete"},
    {"item.add", "ItemAdd"},
    {"item.remove", "ItemRemove"},
    {"schedule.list", "ScheduleList"},
    {"schedule.upsert", "ScheduleUpsert"},
    {"schedule.delete", "ScheduleDelete"},
    {"schedule.toggle", "ScheduleToggle"},
    {"preset.list", "PresetList"},
    {"preset.import", "PresetImport"},
    {"history.list", "HistoryList"},
    {"diagnostics.get", "DiagnosticsGet"},
    {"account.set_session", "AccountSetSession"},
    {"account.status", "AccountStatus"},
    {"account.sign_out", "AccountSignOut"},
    {"sync.now", "SyncNow"},
    {"enforcement.get", "EnforcementGet"},
    {"block.report", "BlockReport"},
    {"block.top", "BlockTop"},
}};

// The method's index in kMethods, from the value of "method": a string, or
// an object whose one member is named after the method and holds null or
// an empty object. The name must match exactly (case-sensitive).
Result<std::size_t, std::string> decode_method(const json::Value& method);

// The request of method `index` from the value of "params"; `params` is
// null when the member is absent. Methods without parameters take absent or
// null; the others an object (never an array), whose unknown members are
// ignored.
Result<Request, std::string> decode_params(std::size_t index, const json::Value* params);

}  // namespace quellin::pipe
