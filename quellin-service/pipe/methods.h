// The methods behind dispatch(), one overload a request. Each runs with the
// store already locked and the request's `now` read; it returns the reply
// data or the first error it meets. The wake-ups are the dispatcher's.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "quellin-core/time_text.h"
#include "quellin-service/pipe/handle_line.h"
#include "quellin-service/pipe/pipe_context.h"
#include "quellin-service/pipe/request.h"
#include "quellin-service/store/store.h"

namespace quellin::pipe {

struct MethodCall {
  Store& store;
  Instant now;
  PipeContext& context;
};

// status_methods.cpp
DispatchResult run_method(MethodCall& call, const StatusGet& request);
DispatchResult run_method(MethodCall& call, const DiagnosticsGet& request);

// session_methods.cpp
DispatchResult run_method(MethodCall& call, const SessionStart& request);
DispatchResult run_method(MethodCall& call, const SessionStop& request);
DispatchResult run_method(MethodCall& call, const HistoryList& request);

// blocklist_methods.cpp
DispatchResult run_method(MethodCall& call, const BlocklistList& request);
DispatchResult run_method(MethodCall& call, const BlocklistCreate& request);
DispatchResult run_method(MethodCall& call, const BlocklistRename& request);
DispatchResult run_method(MethodCall& call, const BlocklistDelete& request);

// item_methods.cpp
DispatchResult run_method(MethodCall& call, const ItemAdd& request);
DispatchResult run_method(MethodCall& call, const ItemRemove& request);

// schedule_methods.cpp
DispatchResult run_method(MethodCall& call, const ScheduleList& request);
DispatchResult run_method(MethodCall& call, const ScheduleUpsert& request);
DispatchResult run_method(MethodCall& call, const ScheduleDelete& request);
DispatchResult run_method(MethodCall& call, const ScheduleToggle& request);

// preset_methods.cpp
DispatchResult run_method(MethodCall& call, const PresetList& request);
DispatchResult run_method(MethodCall& call, const PresetImport& request);

// account_methods.cpp
DispatchResult run_method(MethodCall& call, const AccountSetSession& request);
DispatchResult run_method(MethodCall& call, const AccountStatus& request);
DispatchResult run_method(MethodCall& call, const AccountSignOut& request);
// Without the store: it reads and writes nothing.
DispatchResult run_method(const SyncNow& request);

// enforcement_methods.cpp
DispatchResult run_method(MethodCall& call, const EnforcementGet& request);
DispatchResult run_method(MethodCall& call, const BlockReport& request);
DispatchResult run_method(MethodCall& call, const BlockTop& request);

// Shared by the methods:

// The reply data of the methods that answer with nothing: {}.
json::Value empty_reply();

// An applied-state text that a reply can do without: nothing when the key
// is missing or cannot be read.
std::optional<std::string> state_or_nothing(Store& store, std::string_view key);

// An applied-state time (kept as RFC 3339 text with any offset): nothing
// when missing, unreadable or not a time.
std::optional<Instant> stored_time(Store& store, std::string_view key);

}  // namespace quellin::pipe
