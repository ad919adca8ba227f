#include "quellin-service/sync/sync_run.h"

#include <optional>
#include <string>
#include <utility>
#include <vector>

#include <fmt/format.h>

#include "quellin-service/account/account_store.h"
#include "quellin-service/log/logger.h"
#include "quellin-service/sync/strict_hold.h"

namespace quellin {
namespace {

SyncError store_error(const StoreError& error) { return SyncError::store_failure(error); }

// When tokens given at `now` for `expires_in` seconds expire. The server's
// refresh has already replaced the old tokens, so a lifetime too large (or
// too negative) for a time is clamped to the years the account record can
// hold rather than failing the run and losing the new tokens.
Instant refreshed_expiry(Instant now, std::optional<std::int64_t> expires_in) {
  const std::int64_t lifetime = expires_in.value_or(kDefaultTokenLifetime.count());
  if (auto expiry = expiry_after(now, lifetime)) return *expiry;
  return lifetime > 0 ? kLatestExpiry : kEarliestExpiry;
}

class Run {
 public:
  Run(SharedStore& store, ApiClient api, Account account, Clock clock)
      : store_(store), api_(std::move(api)), stored_(account), account_(std::move(account)), clock_(std::move(clock)) {}

  SyncResult<void> refresh_if_due();
  // Signs out and fails when the server reports this device revoked.
  SyncResult<void> check_device();
  SyncResult<std::uint64_t> push(std::string_view collection);
  SyncResult<std::uint64_t> pull(std::string_view collection);
  // Pulls the lists once more and applies the items that the pull of the
  // items put aside for want of their list.
  SyncResult<std::uint64_t> adopt_orphan_items();

 private:
  // Applies one pulled row unless a local change to it waits to be pushed
  // or it would loosen a running strict session; whether it was applied. An
  // item whose list is not here is put aside in `orphans` when given, else
  // skipped.
  SyncResult<bool> apply(Store& store, const StrictHold& hold, std::string_view collection, const json::Value& row,
                         std::vector<json::Value>* orphans);
  // What the strict sessions running now hold, read under the lock held.
  SyncResult<StrictHold> strict_hold(Store& store);

  SharedStore& store_;
  ApiClient api_;
  // The account as the store holds it as far as this run knows: what it
  // loaded, then what it saved. The run writes or removes the account only
  // while the store still holds this one.
  Account stored_;
  Account account_;
  Clock clock_;
  std::vector<json::Value> orphan_items_;
};

SyncResult<void> Run::refresh_if_due() {
  if (!account_.access_expires_at || *account_.access_expires_at > clock_() + kRefreshMargin) return {};
  auto tokens = api_.refresh(account_.refresh_token);
  if (!tokens) return unexpected(std::move(tokens).error());
  account_.access_token = std::move(tokens->access_token);
  account_.refresh_token = std::move(tokens->refresh_token);
  account_.access_expires_at = refreshed_expiry(clock_(), tokens->expires_in);
  auto locked = store_.lock();
  // A sign-out, or another account, that came while the refresh was out
  // wins: these tokens belong to an account the user has left.
  auto saved = replace_account_if_unchanged(*locked, stored_, account_);
  if (!saved) return unexpected(store_error(saved.error()));
  if (!*saved) return unexpected(SyncError::account_changed());
  stored_ = account_;
  locked->audit("account.refresh", "");
  return {};
}

SyncResult<void> Run::check_device() {
  if (!account_.device_ulid) return {};
  auto revoked = api_.device_revoked(*account_.device_ulid, account_.access_token);
  if (!revoked) return unexpected(std::move(revoked).error());
  if (!*revoked) return {};
  auto locked = store_.lock();
  // The answer is about the device of the account this run loaded; an
  // account handed over while the check was out is not signed out by it.
  auto signed_out = sign_out_account_if_unchanged(*locked, stored_);
  if (!signed_out) return unexpected(store_error(signed_out.error()));
  if (!*signed_out) return unexpected(SyncError::account_changed());
  return unexpected(SyncError::unauthorized());
}

SyncResult<std::uint64_t> Run::push(std::string_view collection) {
  std::uint64_t pushed = 0;
  for (;;) {
    json::Array batch;
    std::vector<OutboxEntry> carried;
    {
      auto locked = store_.lock();
      auto page = locked->outbox_page(collection, kPushPageSize);
      if (!page) return unexpected(store_error(page.error()));
      for (const OutboxEntry& entry : *page) {
        auto row = locked->push_row(collection, entry.row_id);
        if (!row) return unexpected(store_error(row.error()));
        if (*row) {
          batch.push_back(std::move(**row));
          carried.push_back(entry);
          continue;
        }
        // The row is gone: nothing to push for it.
        auto dropped = locked->delete_outbox(collection, entry.row_id, entry.queued_at);
        if (!dropped) return unexpected(store_error(dropped.error()));
      }
    }
    if (batch.empty()) return pushed;
    auto sent = api_.push(collection, std::move(batch), account_.access_token, account_.device_ulid);
    if (!sent) return unexpected(std::move(sent).error());
    {
      // Each entry goes only while it holds the queue time read with the
      // page: a row changed again while its push was in flight stays queued,
      // and so the pull below leaves it alone too.
      auto locked = store_.lock();
      for (const OutboxEntry& entry : carried) {
        auto removed = locked->delete_outbox(collection, entry.row_id, entry.queued_at);
        if (!removed) return unexpected(store_error(removed.error()));
      }
    }
    pushed += carried.size();
    // A short page means the collection is done for this run (entries
    // dropped above make a page short too; the rest wait for the next run).
    if (carried.size() < kPushPageSize) return pushed;
  }
}

SyncResult<std::uint64_t> Run::pull(std::string_view collection) {
  std::optional<std::string> watermark;
  {
    auto locked = store_.lock();
    auto read = locked->last_pulled_at(collection);
    if (!read) return unexpected(store_error(read.error()));
    watermark = std::move(read).value();
  }
  auto reply = api_.pull(collection, watermark, account_.access_token);
  if (!reply) return unexpected(std::move(reply).error());

  std::uint64_t applied = 0;
  auto locked = store_.lock();
  auto hold = strict_hold(*locked);
  if (!hold) return unexpected(std::move(hold).error());
  for (const json::Value& row : reply->rows) {
    auto written = apply(*locked, *hold, collection, row, &orphan_items_);
    if (!written) return unexpected(std::move(written).error());
    if (*written) ++applied;
  }
  if (auto moved = locked->set_last_pulled_at(collection, reply->server_time); !moved) {
    return unexpected(store_error(moved.error()));
  }
  return applied;
}

// A device pushes a list before its items, so an item whose list is missing
// here was most likely pushed together with its list after this run pulled
// the lists. The watermark of the items has moved past it, so skipping it
// would lose it for good: its list is on the server by now.
SyncResult<std::uint64_t> Run::adopt_orphan_items() {
  if (orphan_items_.empty()) return 0;
  auto applied = pull(kBlocklistsCollection);
  if (!applied) return unexpected(std::move(applied).error());
  auto locked = store_.lock();
  auto hold = strict_hold(*locked);
  if (!hold) return unexpected(std::move(hold).error());
  for (const json::Value& row : std::exchange(orphan_items_, {})) {
    // Still without its list: skipped.
    auto written = apply(*locked, *hold, kBlocklistItemsCollection, row, nullptr);
    if (!written) return unexpected(std::move(written).error());
    if (*written) ++*applied;
  }
  return applied;
}

SyncResult<StrictHold> Run::strict_hold(Store& store) {
  auto hold = StrictHold::read(store, clock_());
  if (!hold) return unexpected(store_error(hold.error()));
  return std::move(hold).value();
}

SyncResult<bool> Run::apply(Store& store, const StrictHold& hold, std::string_view collection, const json::Value& row,
                            std::vector<json::Value>* orphans) {
  const json::Value* id = row.is_object() ? row.find("ulid") : nullptr;
  if (id == nullptr || !id->is_string() || id->as_string().empty()) return false;
  // A local change still waiting to be pushed wins over the server's copy.
  auto queued = store.outbox_contains(collection, id->as_string());
  if (!queued) return unexpected(store_error(queued.error()));
  if (*queued) return false;
  // So does what a running strict session holds. The local row is queued so
  // that the next push puts it back on the server.
  if (auto loosened = hold.loosened_by(collection, row)) {
    const std::string detail = fmt::format("{} {}", collection, id->as_string());
    store.audit("sync.pull_denied", detail);
    log::warn("quellin_service::sync", "pulled change not applied",
              {{"row", detail}, {"reason", *loosened}});
    store.enqueue_outbox(collection, id->as_string());
    return false;
  }
  auto written = store.apply_pulled_row(collection, row);
  if (written) return true;
  if (written.error().kind() != StoreError::Kind::NotFound) return unexpected(store_error(written.error()));
  if (orphans != nullptr) orphans->push_back(row);
  return false;
}

}  // namespace

SyncResult<SyncCounts> sync_once(SharedStore& store, std::string_view base, const SyncRunOptions& options) {
  std::optional<Account> account;
  {
    auto locked = store.lock();
    auto loaded = load_account(*locked);
    if (!loaded) return unexpected(store_error(loaded.error()));
    account = std::move(loaded).value();
  }
  if (!account) return unexpected(SyncError::not_signed_in());

  auto api = ApiClient::create(base, options.api);
  if (!api) return unexpected(std::move(api).error());
  Run run(store, std::move(api).value(), std::move(*account), options.clock);

  if (auto refreshed = run.refresh_if_due(); !refreshed) return unexpected(std::move(refreshed).error());
  if (auto checked = run.check_device(); !checked) return unexpected(std::move(checked).error());
  SyncCounts counts;
  for (std::string_view collection : SYNC_COLLECTIONS) {
    auto pushed = run.push(collection);
    if (!pushed) return unexpected(std::move(pushed).error());
    counts.pushed += *pushed;
  }
  for (std::string_view collection : SYNC_COLLECTIONS) {
    auto pulled = run.pull(collection);
    if (!pulled) return unexpected(std::move(pulled).error());
    counts.pulled += *pulled;
    if (collection == kBlocklistItemsCollection) {
      auto adopted = run.adopt_orphan_items();
      if (!adopted) return unexpected(std::move(adopted).error());
      counts.pulled += *adopted;
    }
  }
  return counts;
}

}  // namespace quellin
