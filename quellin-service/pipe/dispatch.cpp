#include "quellin-service/pipe/dispatch.h"

#include <cstdint>
#include <exception>
#include <optional>
#include <type_traits>
#include <utility>
#include <variant>

#include "quellin-service/pipe/methods.h"
#include "quellin-service/runtime/free_memory.h"
#include "quellin-service/runtime/notify.h"

namespace quellin::pipe {
namespace {

// Who must hear of a successful method: a change reaches enforcement at
// once (reevaluate) and the API server with the next sync (sync_now); a new
// account and sync.now only concern the sync (sync.now not while no account
// is stored: its run could only find nobody signed in); reads and the
// changes that neither enforcement nor the sync looks at wake nobody.
enum class Wake { Nobody, SyncOnly, EngineAndSync };

template <class M, class... Ms>
constexpr bool one_of = (std::is_same_v<M, Ms> || ...);

Wake wake_after(const Request& request) {
  return std::visit(
      [](const auto& method) {
        using M = std::decay_t<decltype(method)>;
        if constexpr (one_of<M, AccountSetSession, SyncNow>) return Wake::SyncOnly;
        if constexpr (one_of<M, SessionStart, SessionStop, BlocklistCreate, BlocklistRename, BlocklistDelete,
                             ItemAdd, ItemRemove, ScheduleUpsert, ScheduleDelete, ScheduleToggle, PresetImport>) {
          return Wake::EngineAndSync;
        }
        return Wake::Nobody;
      },
      request);
}

// The methods that only read the store.
bool reads_only(const Request& request) {
  return std::visit(
      [](const auto& method) {
        using M = std::decay_t<decltype(method)>;
        return one_of<M, StatusGet, BlocklistList, ScheduleList, HistoryList, DiagnosticsGet,
                      AccountStatus, EnforcementGet, BlockTop>;
      },
      request);
}

DispatchResult run_locked(PipeContext& context, const Request& request) {
  // sync.now reads and writes nothing: it does not wait for the store, which
  // the sync run that an earlier sync.now woke may be holding.
  if (const auto* sync_now = std::get_if<SyncNow>(&request)) return run_method(*sync_now);
  try {
    auto store = context.store->lock();
    // A method that only reads takes the file's read lock once for all of
    // its statements (the window asks four of them every 2 seconds).
    std::optional<sqlite::ReadTransaction> reading;
    if (reads_only(request)) reading.emplace(store->read_transaction());
    MethodCall call{*store, context.wall_clock(), context};
    return std::visit(
        [&call](const auto& method) -> DispatchResult {
          if constexpr (std::is_same_v<std::decay_t<decltype(method)>, SyncNow>) {
            return run_method(method);
          } else {
            return run_method(call, method);
          }
        },
        request);
  } catch (const std::exception& failure) {
    return unexpected(internal_error_body(std::string("internal error: ") + failure.what()));
  } catch (...) {
    return unexpected(internal_error_body("internal error"));
  }
}

}  // namespace

DispatchResult dispatch_deferred(PipeContext& context, Request request, Wakeups& wake) {
  DispatchResult outcome = run_locked(context, request);
  if (!outcome) return outcome;
  switch (wake_after(request)) {
    case Wake::EngineAndSync:
      wake = Wakeups{context.reevaluate, context.sync_now};
      break;
    case Wake::SyncOnly:
      if (std::holds_alternative<SyncNow>(request) && !context.account_stored) break;
      wake = Wakeups{context.sync_now, nullptr};
      break;
    case Wake::Nobody:
      break;
  }
  return outcome;
}

DispatchResult dispatch(PipeContext& context, Request request) {
  Wakeups wake;
  DispatchResult outcome = dispatch_deferred(context, std::move(request), wake);
  wake.signal();
  return outcome;
}

void Wakeups::signal() const {
  if (first) first->notify_one();
  if (second) second->notify_one();
}

Reply answer_line(const std::shared_ptr<PipeContext>& context, std::string_view line) {
  Wakeups wake;
  const std::uint64_t made_before = context->replies_made();
  Reply reply = handle_line(line, [&](Request request) { return dispatch_deferred(*context, std::move(request), wake); });
  // Making a kept reply (the lists' items, the policy's patterns) takes
  // megabytes that are free again once it is written: they go back to the
  // system once the reply has gone out. (Another worker's making counts
  // too: it only gives back earlier what would go back anyway.)
  const bool made = context->replies_made() != made_before;
  if (wake || made) {
    reply.then = [wake, made] {
      wake.signal();
      if (made) give_back_free_memory();
    };
  }
  return reply;
}

ErrorBody store_error_body(StoreError error) {
  switch (error.kind()) {
    case StoreError::Kind::NotFound:
      return error_body(kNotFound, "not found");
    case StoreError::Kind::InvalidPattern:
      return error_body(kInvalidPattern, to_text(error.pattern_error()));
    case StoreError::Kind::Db:
    case StoreError::Kind::Io:
      break;
  }
  return error_body(kInternal, error.text());
}

ErrorBody internal_error_body(std::string message) {
  return ErrorBody{std::string(kInternal), std::move(message)};
}

json::Value empty_reply() { return json::Object{}; }

std::optional<std::string> state_or_nothing(Store& store, std::string_view key) {
  auto value = store.get_state(key);
  return value ? std::move(*value) : std::nullopt;
}

std::optional<Instant> stored_time(Store& store, std::string_view key) {
  auto text = state_or_nothing(store, key);
  return text ? parse_rfc3339(*text) : std::nullopt;
}

}  // namespace quellin::pipe
