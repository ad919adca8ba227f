// The JSON forms of the records, as the service puts them in its replies,
// and the schedule's reader for the requests that carry one.
#pragma once

#include "quellin-core/json/decode.h"
#include "quellin-core/json/value.h"
#include "quellin-core/records.h"

namespace quellin {

// Every field under its own name, none left out: an empty optional is null,
// enumerations are their texts, instants RFC 3339 in UTC ending in Z. The
// writer puts the keys in byte order.
json::Value to_json(const BlocklistItem& item);
json::Value to_json(const Blocklist& list);
json::Value to_json(const Session& session);
json::Value to_json(const Schedule& schedule);

// Reads a schedule from an object with all nine keys (members in order,
// unknown ones ignored) or from an array of its nine values in declared
// order. The record checks nothing about the values themselves: a day of 0
// or 9 reads, and is refused later by whoever stores the schedule.
json::Decoded decode_into(const json::Value& value, Schedule& out);

}  // namespace quellin
