#include "quellin-core/time_zone.h"

#include <date/tz.h>

#include <array>
#include <exception>
#include <fstream>
#include <mutex>
#include <string>
#include <unordered_map>

namespace quellin {
namespace {

using std::chrono::local_seconds;
using std::chrono::sys_seconds;

// Where the library (built to use the system's database) finds its files.
constexpr std::string_view kZoneDir = "/usr/share/zoneinfo";

// The library lists every file of the zone folder that is not on its own
// list of data files, and loads a listed zone by opening the file of that
// name, stopping the program (an assertion) when it is not a zone file.
// So a listed name is only handed on once its file has been seen to start
// like a zone file and has loaded; the verdict is kept per zone, and the
// names it is kept for are all on the library's list, so the cache stays
// bounded whatever names callers try.
bool is_loadable(const date::time_zone& zone) {
  static std::mutex mutex;
  static std::unordered_map<const date::time_zone*, bool> verdicts;
  std::lock_guard lock(mutex);
  auto [it, fresh] = verdicts.try_emplace(&zone, false);
  if (!fresh) return it->second;

  std::ifstream file(std::string(kZoneDir) + "/" + zone.name(), std::ios::binary);
  std::array<char, 4> magic{};
  if (!file.read(magic.data(), magic.size()) || std::string_view(magic.data(), 4) != "TZif") {
    return false;
  }
  try {
    zone.get_info(date::sys_seconds{});  // loads the zone's transitions now
  } catch (const std::exception&) {
    return false;
  }
  it->second = true;
  return true;
}

}  // namespace

std::optional<TimeZone> TimeZone::find(std::string_view name) {
  // The library lists this link to the machine's own zone setting along
  // with the database's names; it is not one of them.
  if (name == "localtime") return std::nullopt;
  const date::time_zone* zone = nullptr;
  try {
    // An exact search of the list read from the zone folder; unknown names
    // (and a machine without the database) throw.
    zone = date::locate_zone(name);
  } catch (const std::exception&) {
    return std::nullopt;
  }
  if (!is_loadable(*zone)) return std::nullopt;
  return TimeZone(zone);
}

local_seconds TimeZone::to_local(sys_seconds t) const {
  if (zone_ != nullptr) {
    try {
      auto info = zone_->get_info(date::sys_seconds{t.time_since_epoch()});
      return local_seconds{(t + info.offset).time_since_epoch()};
    } catch (const std::exception&) {
      // Loaded zones do not throw; should one, UTC is the rule for zones
      // that cannot be used.
    }
  }
  return local_seconds{t.time_since_epoch()};
}

std::optional<sys_seconds> TimeZone::first_instant_showing(local_seconds local) const {
  if (zone_ != nullptr) {
    try {
      auto info = zone_->get_info(date::local_seconds{local.time_since_epoch()});
      auto at = [&](const date::sys_info& period) {
        return sys_seconds{local.time_since_epoch() - period.offset};
      };
      switch (info.result) {
        case date::local_info::unique:
          return at(info.first);
        case date::local_info::ambiguous:
          return std::min(at(info.first), at(info.second));
        default:
          return std::nullopt;  // skipped by the clocks
      }
    } catch (const std::exception&) {
      // As in to_local.
    }
  }
  return sys_seconds{local.time_since_epoch()};
}

bool is_known_time_zone(std::string_view name) { return TimeZone::find(name).has_value(); }

TimeZone time_zone_or_utc(std::string_view name) {
  return TimeZone::find(name).value_or(TimeZone{});
}

}  // namespace quellin
