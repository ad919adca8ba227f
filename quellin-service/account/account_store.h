// The signed-in account in the store: one sealed text (stored_secret.h)
// under the applied-state key "account", sealed with the key file that lies
// beside the database. Callers hold the store lock.
#pragma once

#include <optional>

#include "quellin-service/account/account.h"
#include "quellin-service/store/store.h"

namespace quellin {

inline constexpr std::string_view kAccountStateKey = "account";

// The stored account, or nothing when signed out. Anything stored that
// cannot be opened or read (no key file, another machine's key, bad
// base64, an unknown prefix, a broken record) also reads as signed out,
// silently, and is left as it is for the next save to replace. The error
// only when the applied state cannot be read.
StoreResult<std::optional<Account>> load_account(Store& store);

// Seals the account and stores it in place of any account before. A
// failure to seal is an Io error, a failure to write a Db error; either way
// the value stored before stays as it was.
StoreResult<void> save_account(Store& store, const Account& account);

// Removes the stored account, if any, and audits "account.sign_out" with an
// empty detail. When the removal fails nothing is audited. The key file is
// kept for the next sign-in; the outbox and watermarks are not touched.
StoreResult<void> sign_out_account(Store& store);

// For a writer that loaded the account earlier and let the store lock go
// since (the sync run, whose requests are out meanwhile): a client may have
// signed out or handed over another account in between, and that must win.
// Each compares the stored account with `loaded` and acts only when they are
// equal, all under the one hold of the store lock that the caller has. True
// when it acted; false, with nothing written or audited, when the stored
// account is another one or gone.
StoreResult<bool> replace_account_if_unchanged(Store& store, const Account& loaded, const Account& account);
StoreResult<bool> sign_out_account_if_unchanged(Store& store, const Account& loaded);

}  // namespace quellin
