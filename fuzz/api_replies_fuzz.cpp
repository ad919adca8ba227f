// The readers of the API server's replies: token refresh, device check and
// pull. Every body goes to all three.
// - A reply that was read, written back as an object and as an array of
//   its values in order, reads back equal in both forms.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "fuzz/check.h"
#include "quellin-core/json/writer.h"
#include "quellin-service/sync/wire_records.h"

namespace quellin::fuzz {
namespace {

// The text of `value`, or nothing when a text in it is not UTF-8.
std::optional<std::string> text_of(const json::Value& value) {
  auto written = json::write(value);
  if (!written) return std::nullopt;
  return *written;
}

template <class Resp, class Parse, class Same>
void check_forms(const Resp& resp, json::Object object, Parse parse, Same same) {
  json::Array array;
  for (const json::Member& member : object) array.push_back(member.value);
  for (const json::Value& form : {json::Value(std::move(object)), json::Value(std::move(array))}) {
    auto text = text_of(form);
    if (!text) return;
    auto again = parse(*text);
    QUELLIN_FUZZ_CHECK(again, "the written reply \"{}\" does not read: {}", escaped(*text),
                       again ? std::string() : escaped(again.error()));
    QUELLIN_FUZZ_CHECK(same(*again, resp), "the written reply \"{}\" reads back otherwise", escaped(*text));
  }
}

}  // namespace
}  // namespace quellin::fuzz

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace quellin;
  using namespace quellin::fuzz;
  const std::string_view body = as_text(data, size);

  if (auto refresh = parse_refresh_resp(body)) {
    json::Object object{{"access_token", refresh->access_token}, {"refresh_token", refresh->refresh_token}};
    object.push_back({"expires_in", refresh->expires_in ? json::Value(*refresh->expires_in) : json::Value()});
    check_forms(*refresh, std::move(object), parse_refresh_resp, [](const RefreshResp& a, const RefreshResp& b) {
      return a.access_token == b.access_token && a.refresh_token == b.refresh_token && a.expires_in == b.expires_in;
    });
  }
  if (auto device = parse_device_resp(body)) {
    check_forms(*device, json::Object{{"revoked", device->revoked}}, parse_device_resp,
                [](const DeviceResp& a, const DeviceResp& b) { return a.revoked == b.revoked; });
  }
  if (auto pull = parse_pull_resp(body)) {
    check_forms(*pull, json::Object{{"rows", pull->rows}, {"server_time", pull->server_time}}, parse_pull_resp,
                [](const PullResp& a, const PullResp& b) {
                  // The writer sorts the keys of the rows: compare their texts.
                  return text_of(a.rows) == text_of(b.rows) && a.server_time == b.server_time;
                });
  }
  return 0;
}
