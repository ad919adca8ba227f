#include "quellin-service/account/account_store.h"

#include "quellin-service/account/stored_secret.h"

namespace quellin {
namespace {

// The key that seals the account lies beside the database, so that a copy
// of the database alone cannot be opened anywhere.
std::filesystem::path key_folder(const Store& store) { return store.db_path().parent_path(); }

StoreResult<bool> still_stored(Store& store, const Account& loaded) {
  auto stored = load_account(store);
  if (!stored) return unexpected(std::move(stored).error());
  return *stored == loaded;
}

}  // namespace

StoreResult<std::optional<Account>> load_account(Store& store) {
  auto stored = store.get_state(kAccountStateKey);
  if (!stored) return unexpected(std::move(stored).error());
  if (!*stored) return std::optional<Account>();
  auto text = unprotect_secret(**stored, key_folder(store));
  if (!text) return std::optional<Account>();
  auto account = parse_account(*text);
  if (!account) return std::optional<Account>();
  return std::optional<Account>(std::move(account).value());
}

StoreResult<void> save_account(Store& store, const Account& account) {
  auto text = write_account(account);
  if (!text) return unexpected(StoreError::io("the account cannot be written: " + text.error()));
  auto protected_text = protect_secret(*text, key_folder(store));
  if (!protected_text) return unexpected(StoreError::io(protected_text.error().text));
  return store.set_state(kAccountStateKey, *protected_text);
}

StoreResult<void> sign_out_account(Store& store) {
  if (auto deleted = store.delete_state(kAccountStateKey); !deleted) return deleted;
  store.audit("account.sign_out", "");
  return {};
}

StoreResult<bool> replace_account_if_unchanged(Store& store, const Account& loaded, const Account& account) {
  auto unchanged = still_stored(store, loaded);
  if (!unchanged || !*unchanged) return unchanged;
  if (auto saved = save_account(store, account); !saved) return unexpected(std::move(saved).error());
  return true;
}

StoreResult<bool> sign_out_account_if_unchanged(Store& store, const Account& loaded) {
  auto unchanged = still_stored(store, loaded);
  if (!unchanged || !*unchanged) return unchanged;
  if (auto signed_out = sign_out_account(store); !signed_out) return unexpected(std::move(signed_out).error());
  return true;
}

}  // namespace quellin
