// The error of a sync run. Its text is what the sync loop logs and keeps as
// last_sync_error, and what account.set_session reports for a failed save.
#pragma once

#include <string>

#include "quellin-core/result.h"
#include "quellin-service/store/store_error.h"

namespace quellin {

class SyncError {
 public:
  enum class Kind { StoreFailure, Http, NotSignedIn, Unauthorized, AccountChanged };

  // A store step of the run failed.
  static SyncError store_failure(const StoreError& error);
  // A request failed, was answered with a refused status, or its reply
  // could not be read; `description` says which (http_client.h).
  static SyncError http(std::string description);
  // No account is stored.
  static SyncError not_signed_in();
  // The server answered 401, or reported this device revoked.
  static SyncError unauthorized();
  // A client signed out or handed over another account while the run had
  // its request out; the run dropped what it would have written to the
  // account. Not a failure: the loop records and logs nothing for it.
  static SyncError account_changed();

  Kind kind() const { return kind_; }

  // "store error: {store error}", "http error: {description}",
  // "not signed in", "unauthorized (token rejected)", "account changed
  // during the sync".
  std::string text() const;

  bool operator==(const SyncError&) const = default;

 private:
  SyncError(Kind kind, std::string detail) : kind_(kind), detail_(std::move(detail)) {}

  Kind kind_;
  std::string detail_;
};

template <class T>
using SyncResult = Result<T, SyncError>;

}  // namespace quellin
