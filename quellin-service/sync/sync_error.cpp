#include "quellin-service/sync/sync_error.h"

namespace quellin {

SyncError SyncError::store_failure(const StoreError& error) { return SyncError(Kind::StoreFailure, error.text()); }

SyncError SyncError::http(std::string description) { return SyncError(Kind::Http, std::move(description)); }

SyncError SyncError::not_signed_in() { return SyncError(Kind::NotSignedIn, {}); }

SyncError SyncError::unauthorized() { return SyncError(Kind::Unauthorized, {}); }

SyncError SyncError::account_changed() { return SyncError(Kind::AccountChanged, {}); }

std::string SyncError::text() const {
  switch (kind_) {
    case Kind::StoreFailure:
      return "store error: " + detail_;
    case Kind::Http:
      return "http error: " + detail_;
    case Kind::NotSignedIn:
      return "not signed in";
    case Kind::Unauthorized:
      return "unauthorized (token rejected)";
    case Kind::AccountChanged:
      return "account changed during the sync";
  }
  return "unauthorized (token rejected)";
}

}  // namespace quellin
