/*
 * Builds JSON values from the records and reads a schedule back from one. A blocklist writes its
 * items through their own overload, while enumerations and instants become texts on the way. The
 * reader tells the array form from the object form and uses the same nine bindings for both.
 */
#include "quellin-core/records_json.h"

#include <array>
#include <string>

namespace quellin {
namespace {

// Gives an array even for no values, so an empty list is written as [] and not as null.
json::Value texts(const std::vector<std::string>& values) {
  json::Array out;
  out.reserve(values.size());
  for (const auto& v : values) out.emplace_back(v);
  return out;
}

}  // namespace

json::Value to_json(const BlocklistItem& item) {
  return json::Object{
      {"id", item.id},
      {"pattern", item.pattern},
      {"kind", to_text(item.kind)},
      {"note", item.note},
  };
}

json::Value to_json(const Blocklist& list) {
  json::Array items;
  items.reserve(list.items.size());
  for (const auto& item : list.items) items.push_back(to_json(item));
  return json::Object{
      {"id", list.id},
      {"name", list.name},
      {"color", list.color},
      {"icon", list.icon},
      {"sort_order", list.sort_order},
      {"items", std::move(items)},
  };
}

// The end time and end reason need converting to text first, so their null is chosen by hand;
// schedule_id is an optional string already and goes in as it is.
json::Value to_json(const Session& session) {
  return json::Object{
      {"id", session.id},
      {"source", to_text(session.source)},
      {"started_at", format_json_time(session.started_at)},
      {"ends_at", format_json_time(session.ends_at)},
      {"ended_at", session.ended_at ? json::Value(format_json_time(*session.ended_at)) : json::Value()},
      {"end_reason", session.end_reason ? json::Value(to_text(*session.end_reason)) : json::Value()},
      {"strict", session.strict},
      {"blocklist_ids", texts(session.blocklist_ids)},
      {"schedule_id", session.schedule_id},
  };
}

json::Value to_json(const Schedule& schedule) {
  json::Array days;
  days.reserve(schedule.days_of_week.size());
  for (std::uint8_t day : schedule.days_of_week) days.emplace_back(day);
  return json::Object{
      {"id", schedule.id},
      {"name", schedule.name},
      {"enabled", schedule.enabled},
      {"days_of_week", std::move(days)},
      {"start_time", schedule.start_time},
      {"end_time", schedule.end_time},
      {"timezone", schedule.timezone},
      {"strict", schedule.strict},
      {"blocklist_ids", texts(schedule.blocklist_ids)},
  };
}

json::Decoded decode_into(const json::Value& value, Schedule& out) {
  // Decoding fills this local record, so a failure halfway leaves the caller's schedule untouched.
  Schedule schedule;
  // The order is part of the format: the array form is read by position, and of several missing
  // keys the first one here is reported. A new member needs its row, the array size and the count
  // in the text below changed together.
  const std::array<json::FieldBinding, 9> fields{
      json::required_field("id", schedule.id),
      json::required_field("name", schedule.name),
      json::required_field("enabled", schedule.enabled),
      json::required_field("days_of_week", schedule.days_of_week),
      json::required_field("start_time", schedule.start_time),
      json::required_field("end_time", schedule.end_time),
      json::required_field("timezone", schedule.timezone),
      json::required_field("strict", schedule.strict),
      json::required_field("blocklist_ids", schedule.blocklist_ids),
  };
  auto result = value.is_array()
                    ? json::decode_elements(value.as_array(), "struct Schedule with 9 elements", fields)
                    : json::decode_fields(value, "struct Schedule", fields);
  if (!result) return result;
  out = std::move(schedule);
  return {};
}

}  // namespace quellin
