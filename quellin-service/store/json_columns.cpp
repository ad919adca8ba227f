/*
 * Turns JSON array texts into typed vectors and back. Both readers share parse_list, which parses
 * the text and then decodes the value into a vector, so the element type alone decides which
 * elements are accepted.
 */
#include "quellin-service/store/json_columns.h"

#include "quellin-core/json/decode.h"
#include "quellin-core/json/reader.h"
#include "quellin-core/json/writer.h"

namespace quellin {
namespace {

template <class T>
Result<std::vector<T>, std::string> parse_list(std::string_view text) {
  auto value = json::parse(text);
  if (!value) return unexpected(value.error().text());
  std::vector<T> list;
  // Elements decoded before a bad one are dropped with the list, so a caller gets the whole list
  // or an error, never a part.
  if (auto decoded = json::decode_into(*value, list); !decoded) return unexpected(std::move(decoded).error());
  return list;
}

}  // namespace

Result<std::vector<std::string>, std::string> parse_string_list(std::string_view text) {
  return parse_list<std::string>(text);
}

Result<std::vector<std::uint8_t>, std::string> parse_day_list(std::string_view text) {
  return parse_list<std::uint8_t>(text);
}

Result<std::string, std::string> string_list_json(std::span<const std::string> texts) {
  json::Array array(texts.begin(), texts.end());
  return json::write(json::Value(std::move(array)));
}

std::string day_list_json(std::span<const std::uint8_t> days) {
  json::Array array;
  array.reserve(days.size());
  for (std::uint8_t day : days) array.emplace_back(day);
  // Numbers always have a JSON form.
  return json::write(json::Value(std::move(array))).value();
}

}  // namespace quellin
