// The error of a failed reply and the seven codes it can carry.
#pragma once

#include <string>
#include <string_view>

namespace quellin::pipe {

// The line is not a well-formed request (the reply's id is then 0).
inline constexpr std::string_view kBadRequest = "BAD_REQUEST";
// Well-formed parameters with a value that is not acceptable.
inline constexpr std::string_view kInvalidArgument = "INVALID_ARGUMENT";
// A block pattern the rules refused; the message is the pattern error.
inline constexpr std::string_view kInvalidPattern = "INVALID_PATTERN";
// The named session, list, item or schedule does not exist.
inline constexpr std::string_view kNotFound = "NOT_FOUND";
// The request would weaken a strict session that still runs.
inline constexpr std::string_view kStrictLocked = "STRICT_LOCKED";
// The list belongs to a running strict session.
inline constexpr std::string_view kListInUse = "LIST_IN_USE";
// The database or the account store failed; the message is its error.
inline constexpr std::string_view kInternal = "INTERNAL";

struct ErrorBody {
  std::string code;
  std::string message;

  friend bool operator==(const ErrorBody&, const ErrorBody&) = default;
};

ErrorBody error_body(std::string_view code, std::string_view message);

}  // namespace quellin::pipe
