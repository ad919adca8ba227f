// account.set_session, account.status, account.sign_out and sync.now: the
// desktop program hands over the account it signed in and asks how the sync
// goes. No token ever leaves these methods: not in a reply, an audit detail
// or an error text.

#include "quellin-service/account/account_store.h"
#include "quellin-service/pipe/dispatch.h"
#include "quellin-service/pipe/methods.h"
#include "quellin-service/pipe/reply_records.h"
#include "quellin-service/sync/sync_error.h"
#include "quellin-service/sync/sync_loop.h"

namespace quellin::pipe {
namespace {

// A failed save or removal of the account reads as the sync's store
// failure, "store error: ...", as the sync itself reports it.
ErrorBody account_store_error(const StoreError& error) {
  return internal_error_body(SyncError::store_failure(error).text());
}

}  // namespace

DispatchResult run_method(MethodCall& call, const AccountSetSession& request) {
  // Not checked for sign: an expiry in the past makes the next sync refresh
  // the tokens at once.
  auto expires_at = expiry_after(call.now, request.expires_in.value_or(kDefaultTokenLifetime.count()));
  if (!expires_at) return unexpected(error_body(kInvalidArgument, "expires_in out of range"));
  const Account account{request.user_ulid,    request.email,         request.device_ulid,
                        request.access_token, request.refresh_token, expires_at};
  if (auto saved = save_account(call.store, account); !saved) return unexpected(account_store_error(saved.error()));
  call.context.account_stored = true;
  call.store.audit("account.sign_in", request.email);
  return json::Object{{"ok", true}};
}

DispatchResult run_method(MethodCall& call, const AccountStatus&) {
  AccountStatusData status;
  if (auto account = load_account(call.store); account && *account) {
    status.signed_in = true;
    status.email = (*account)->email;
  }
  status.last_sync_at = stored_time(call.store, kLastSyncAtKey);
  status.last_sync_error = state_or_nothing(call.store, kLastSyncErrorKey);
  status.pending = call.store.outbox_count().value_or(0);
  return to_json(status);
}

DispatchResult run_method(MethodCall& call, const AccountSignOut& request) {
  // Removes only the account (and audits "account.sign_out"); with nothing
  // stored it succeeds all the same. A wipe is recorded, but the lists,
  // schedules and sessions stay: they are the user's, not the account's.
  if (auto signed_out = sign_out_account(call.store); !signed_out) {
    return unexpected(account_store_error(signed_out.error()));
  }
  call.context.account_stored = false;
  if (request.wipe) call.store.audit("account.wipe", "");
  return json::Object{{"ok", true}};
}

DispatchResult run_method(const SyncNow&) { return json::Object{{"queued", true}}; }

}  // namespace quellin::pipe
