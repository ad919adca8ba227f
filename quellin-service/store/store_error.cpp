/*
 * Named factories build the four kinds of error and fill whatever a kind has no use for with an
 * empty message or PatternError::Empty, so two errors of one kind and cause compare equal. text()
 * picks its wording by the kind.
 */
#include "quellin-service/store/store_error.h"

#include <fmt/format.h>

namespace quellin {

StoreError StoreError::db(std::string message) {
  return StoreError(Kind::Db, std::move(message), PatternError::Empty);
}

StoreError StoreError::io(std::string message) {
  return StoreError(Kind::Io, std::move(message), PatternError::Empty);
}

StoreError StoreError::not_found() { return StoreError(Kind::NotFound, {}, PatternError::Empty); }

StoreError StoreError::invalid_pattern(PatternError error) {
  return StoreError(Kind::InvalidPattern, {}, error);
}

std::string StoreError::text() const {
  switch (kind_) {
    case Kind::Db:
      return fmt::format("database error: {}", message_);
    case Kind::Io:
      return fmt::format("io error: {}", message_);
    case Kind::NotFound:
      return "not found";
    case Kind::InvalidPattern:
      return fmt::format("invalid pattern: {}", to_text(pattern_error_));
  }
  // Reached only if kind_ holds none of the four enumerators.
  return "not found";
}

}  // namespace quellin
