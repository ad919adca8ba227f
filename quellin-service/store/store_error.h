// The error of every store operation, with the texts that callers log, store
// or hand to clients.
#pragma once

#include <string>

#include "quellin-core/pattern.h"
#include "quellin-core/result.h"

namespace quellin {

class StoreError {
 public:
  enum class Kind { Db, Io, NotFound, InvalidPattern };

  // A failure of the database: opening, preparing, binding, stepping, or a
  // column that holds the wrong type of value. `message` is the cause.
  static StoreError db(std::string message);
  // The data folder could not be made; `message` is the system's text.
  static StoreError io(std::string message);
  // The one row an operation addresses does not exist (or is not live).
  static StoreError not_found();
  // A pattern that add_item refused.
  static StoreError invalid_pattern(PatternError error);

  Kind kind() const { return kind_; }
  // The cause of Db and Io; empty for the others.
  const std::string& message() const { return message_; }
  // The refusal of InvalidPattern; PatternError::Empty for the others.
  PatternError pattern_error() const { return pattern_error_; }

  // "database error: {cause}", "io error: {cause}", "not found",
  // "invalid pattern: {pattern error text}".
  std::string text() const;

  bool operator==(const StoreError&) const = default;

 private:
  StoreError(Kind kind, std::string message, PatternError pattern_error)
      : kind_(kind), message_(std::move(message)), pattern_error_(pattern_error) {}

  Kind kind_;
  std::string message_;
  PatternError pattern_error_;
};

template <class T>
using StoreResult = Result<T, StoreError>;

}  // namespace quellin
