#include "quellin-service/sync/sync_error.h"

namespace quellin {

SyncError SyncError::store_failure(const StoreError& error) { return SyncError(Kind::StoreFailure, error.text()); }

SyncError SyncError::http(std::string description) { return SyncError(Kind::Http, std::move(description)); }

SyncError SyncError::not_signed_in() { return SyncError(Kind::NotSignedIn, {}); }

SyncError SyncError::unauthorized() { return SyncError(Kind::Unauthorized, {}); }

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
  }
  return "unauthorized (token rejected)";
}

}  // namespace quellin
