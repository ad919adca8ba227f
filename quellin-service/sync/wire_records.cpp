#include "quellin-service/sync/wire_records.h"

#include <algorithm>
#include <span>
#include <vector>

#include "quellin-core/json/decode.h"
#include "quellin-core/json/reader.h"

namespace quellin {
namespace {

// Reads `body` into the bound fields, from an object or from an array of
// the fields' values in order (the optional ones at the end may be left
// out). The reader refuses nesting of 128 levels, so 127 is the deepest.
DecodeResult decode_record(std::string_view body, std::string_view expected,
                           std::span<const json::FieldBinding> fields) {
  auto value = json::parse(body);
  if (!value) return unexpected(value.error().text());
  if (!value->is_array()) return json::decode_fields(*value, expected, fields);
  // Required fields come first in every record: an array shorter than
  // them fails on its length, one longer than all of them likewise.
  const json::Array& values = value->as_array();
  std::size_t required = 0;
  for (const json::FieldBinding& field : fields) required += field.required ? 1 : 0;
  const std::size_t bound = std::min(fields.size(), std::max(values.size(), required));
  return json::decode_elements(values, expected, fields.first(bound));
}

}  // namespace

Result<RefreshResp, std::string> parse_refresh_resp(std::string_view body) {
  RefreshResp resp;
  const json::FieldBinding fields[] = {
      json::required_field("access_token", resp.access_token),
      json::required_field("refresh_token", resp.refresh_token),
      json::optional_field("expires_in", resp.expires_in),
  };
  if (auto done = decode_record(body, "struct RefreshResp", fields); !done) return unexpected(done.error());
  return resp;
}

Result<DeviceResp, std::string> parse_device_resp(std::string_view body) {
  DeviceResp resp;
  const json::FieldBinding fields[] = {json::optional_field("revoked", resp.revoked)};
  if (auto done = decode_record(body, "struct DeviceResp", fields); !done) return unexpected(done.error());
  return resp;
}

Result<PullResp, std::string> parse_pull_resp(std::string_view body) {
  PullResp resp;
  const json::FieldBinding fields[] = {
      {"rows", true,
       [&resp](const json::Value& value) -> json::Decoded {
         if (!value.is_array()) return unexpected(json::invalid_type(value, "a sequence"));
         resp.rows = value.as_array();
         return {};
       }},
      json::required_field("server_time", resp.server_time),
  };
  if (auto done = decode_record(body, "struct PullResp", fields); !done) return unexpected(done.error());
  return resp;
}

}  // namespace quellin
