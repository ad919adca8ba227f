// The signed-in account: the user, this device's registration with the API
// server, and the pair of API tokens. The service keeps at most one; being
// signed in means exactly that a stored account can be opened and read
// (account_store.h).
#pragma once

#include <chrono>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "quellin-core/json/writer.h"
#include "quellin-core/result.h"
#include "quellin-core/time_text.h"

namespace quellin {

struct Account {
  std::string user_ulid;
  std::string email;
  // Absent: the sync run makes no device check and sends no device header.
  std::optional<std::string> device_ulid;
  std::string access_token;
  std::string refresh_token;
  // When access_token expires; absent: the sync run never refreshes.
  std::optional<Instant> access_expires_at;

  friend bool operator==(const Account&, const Account&) = default;
};

// How long an access token lives when whoever hands it over does not say.
inline constexpr std::chrono::seconds kDefaultTokenLifetime{900};

// The first instant, and the start of the last second, that an expiry can
// have and still be read back from the record: the years 1678 to 2261, which
// the time reader takes.
inline constexpr Instant kEarliestExpiry = std::chrono::sys_days{std::chrono::year{1678} / 1 / 1};
inline constexpr Instant kLatestExpiry =
    std::chrono::sys_days{std::chrono::year{2261} / 12 / 31} + std::chrono::seconds(86399);

// `now` moved by `seconds` (into the past when negative), or nothing when
// that lies before kEarliestExpiry or past the second of kLatestExpiry.
std::optional<Instant> expiry_after(Instant now, std::int64_t seconds);

// The record's JSON text: the six keys in the order above (not sorted),
// compact, absent values as null, the expiry in UTC ending in Z. Fails when
// a text is not UTF-8 or the expiry lies outside the years 1678 to 2261,
// which parse_account could not read back.
json::WriteResult write_account(const Account& account);

// Reads an object holding the four required texts (the two optional fields
// may be absent or null; other keys are ignored; a key given twice is
// refused), or an array of the six values in order. The expiry may carry any
// offset and is folded into UTC. The error is the reader's or the decoder's
// text; it may quote the input, so it is never logged.
Result<Account, std::string> parse_account(std::string_view text);

}  // namespace quellin
