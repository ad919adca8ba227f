#include "quellin-service/account/account.h"

#include <array>
#include <utility>

#include "quellin-core/json/decode.h"
#include "quellin-core/json/reader.h"

namespace quellin {
namespace {

json::Decoded decode_time(const json::Value& value, std::optional<Instant>& out) {
  if (value.is_null()) {
    out.reset();
    return {};
  }
  if (!value.is_string()) return unexpected(json::invalid_type(value, "an RFC 3339 date and time"));
  auto instant = parse_rfc3339(value.as_string());
  if (!instant) return unexpected(json::invalid_value(value, "an RFC 3339 date and time"));
  out = *instant;
  return {};
}

}  // namespace

std::optional<Instant> expiry_after(Instant now, std::int64_t seconds) {
  // Compared in whole seconds, where no difference of the bounds and `now`
  // can overflow; the sum is then within the years an Instant holds.
  const auto in_seconds = [](Instant t) {
    return std::chrono::floor<std::chrono::seconds>(t).time_since_epoch().count();
  };
  if (seconds > in_seconds(kLatestExpiry) - in_seconds(now)) return std::nullopt;
  if (seconds < in_seconds(kEarliestExpiry) - in_seconds(now)) return std::nullopt;
  return now + std::chrono::seconds(seconds);
}

json::WriteResult write_account(const Account& account) {
  // The last months that an Instant holds (2262) are beyond what the time
  // reader takes; stored, such an expiry would read as signed out.
  if (account.access_expires_at && !parse_rfc3339(format_json_time(*account.access_expires_at))) {
    return unexpected(std::string("access_expires_at is out of range"));
  }
  json::RecordWriter record;
  record.field("user_ulid", account.user_ulid)
      .field("email", account.email)
      .field("device_ulid", account.device_ulid)
      .field("access_token", account.access_token)
      .field("refresh_token", account.refresh_token)
      .field("access_expires_at", account.access_expires_at
                                      ? json::Value(format_json_time(*account.access_expires_at))
                                      : json::Value());
  return record.finish();
}

Result<Account, std::string> parse_account(std::string_view text) {
  auto value = json::parse(text);
  if (!value) return unexpected(value.error().text());

  Account account;
  const std::array<json::FieldBinding, 6> fields{
      json::required_field("user_ulid", account.user_ulid),
      json::required_field("email", account.email),
      json::optional_field("device_ulid", account.device_ulid),
      json::required_field("access_token", account.access_token),
      json::required_field("refresh_token", account.refresh_token),
      json::FieldBinding{"access_expires_at", false,
                         [&account](const json::Value& v) { return decode_time(v, account.access_expires_at); }},
  };
  auto decoded = value->is_array()
                     ? json::decode_elements(value->as_array(), "struct Account with 6 elements", fields)
                     : json::decode_fields(*value, "struct Account", fields);
  if (!decoded) return unexpected(std::move(decoded).error());
  return account;
}

}  // namespace quellin
