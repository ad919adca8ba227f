// Time zones of the IANA database, looked up by their exact names.
#pragma once

#include <chrono>
#include <optional>
#include <string_view>

namespace date {
class time_zone;
}

namespace quellin {

// A zone of the system's IANA time-zone database, or UTC. Cheap to copy;
// safe to use from several threads at once.
class TimeZone {
 public:
  // UTC, computed without the database.
  TimeZone() = default;

  // The zone or link of exactly this name (case-sensitive: "UTC",
  // "Etc/UTC", "Europe/Berlin"); nothing for any other text. The name is
  // only compared with the database's list of names: it never becomes a
  // path, so "../../etc/passwd", "/etc/localtime" or "posix/Europe/Berlin"
  // are simply unknown, as is "localtime" (the machine's own setting, not
  // a database name).
  static std::optional<TimeZone> find(std::string_view name);

  // The local date and time that the zone's clocks show at t.
  std::chrono::local_seconds to_local(std::chrono::sys_seconds t) const;

  // The first instant at which the zone's clocks show `local`: the earlier
  // of two when the clocks were set back over it, nothing when they were
  // set forward over it.
  std::optional<std::chrono::sys_seconds> first_instant_showing(
      std::chrono::local_seconds local) const;

 private:
  explicit TimeZone(const date::time_zone* zone) : zone_(zone) {}

  const date::time_zone* zone_ = nullptr;  // nullptr: UTC
};

// Whether the database holds a zone or link of exactly this name.
bool is_known_time_zone(std::string_view name);

// The zone of this name, or UTC when the database does not hold it.
TimeZone time_zone_or_utc(std::string_view name);

}  // namespace quellin
