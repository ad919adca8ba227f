/*
 * Checks name lookup and both directions of conversion against the machine's own zone database, so
 * that database must be installed. Expected instants are written as RFC 3339 texts and expected
 * clock times are built from calendar parts, which keeps the two kinds of time apart. Unknown
 * names are also converted through the UTC fallback, where a zone picked up by mistake would show
 * as a shifted hour.
 */
#include "quellin-core/time_zone.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "quellin-core/time_text.h"

namespace quellin {
namespace {

using namespace std::chrono;

// Only for texts that parse: the result is dereferenced without a check.
sys_seconds utc(const char* text) { return floor<seconds>(*parse_rfc3339(text)); }

local_seconds local(int y, unsigned m, unsigned d, hours h, minutes min = 0min) {
  return local_days{year{y} / month{m} / day{d}} + h + min;
}

TEST(TimeZone, KnowsExactDatabaseNamesAndLinks) {
  for (const char* name : {"UTC", "Etc/UTC", "Europe/Berlin", "America/New_York", "GMT",
                           "Etc/GMT+1", "Asia/Kolkata", "America/Argentina/Buenos_Aires"}) {
    EXPECT_TRUE(is_known_time_zone(name)) << name;
  }
}

TEST(TimeZone, AnyOtherTextIsUnknown) {
  // Strings with explicit lengths keep an embedded null as part of the name; taken as a plain C
  // string, the "UTC\0" entry would end early and become the known name UTC.
  const std::string names[] = {
      "", "utc", "Utc", "europe/berlin", "Mars/Olympus", "Europe/Berlin/", "Europe//Berlin",
      "Europe/./Berlin", "Europe/../Europe/Berlin", " UTC", "UTC ", "Europe",
      // files and folders of the zone folder that are not zones
      "posix/Europe/Berlin", "right/UTC", "posixrules", "localtime", "zone.tab", "tzdata.zi",
      "leapseconds", "leap-seconds.list", "iso3166.tab",
      // paths
      "../../etc/passwd", "/etc/localtime", "/usr/share/zoneinfo/UTC", "./UTC",
      std::string("UTC\0", 4), std::string("Europe/Berlin\0/x", 16),
  };
  for (const std::string& name : names) {
    SCOPED_TRACE(name);
    EXPECT_FALSE(is_known_time_zone(name));
    // The date lies in summer, when Berlin would show 14:00 instead of 12:00.
    EXPECT_EQ(time_zone_or_utc(name).to_local(utc("2025-07-01T12:00:00Z")),
              local(2025, 7, 1, 12h));
  }
}

TEST(TimeZone, NamesAreNeverReadAsPaths) {
  // A real zone file placed where a path-shaped name would lead.
  auto dir = std::filesystem::temp_directory_path() /
             ("quellin-zone-test-" + std::to_string(std::random_device{}()));
  std::filesystem::create_directories(dir);
  std::filesystem::copy_file("/usr/share/zoneinfo/Europe/Berlin", dir / "Berlin",
                             std::filesystem::copy_options::overwrite_existing);
  std::string absolute = (dir / "Berlin").string();
  // Three steps up from /usr/share/zoneinfo reach the root, so this name joined to the zone folder
  // would lead to the copied file.
  std::string relative = "../../.." + absolute;
  EXPECT_FALSE(is_known_time_zone(absolute));
  EXPECT_FALSE(is_known_time_zone(relative));
  EXPECT_EQ(time_zone_or_utc(relative).to_local(utc("2025-07-01T12:00:00Z")),
            local(2025, 7, 1, 12h));
  std::filesystem::remove_all(dir);
}

TEST(TimeZone, FindsTheInstantsThatLocalTimesShow) {
  TimeZone berlin = *TimeZone::find("Europe/Berlin");
  EXPECT_EQ(berlin.to_local(utc("2025-01-15T12:00:00Z")), local(2025, 1, 15, 13h));
  EXPECT_EQ(berlin.to_local(utc("2025-07-15T12:00:00Z")), local(2025, 7, 15, 14h));

  struct Case {
    local_seconds local;
    std::optional<sys_seconds> want;
  };
  // In October 02:30 is 00:30 UTC at the summer offset of two hours and 01:30 UTC at the winter
  // offset of one; the earlier is wanted.
  const Case cases[] = {
      {local(2025, 1, 15, 13h), utc("2025-01-15T12:00:00Z")},
      // Clocks set forward from 02:00 to 03:00: 02:30 never shows.
      {local(2025, 3, 30, 2h, 30min), std::nullopt},
      {local(2025, 3, 30, 3h), utc("2025-03-30T01:00:00Z")},
      // Clocks set back from 03:00 to 02:00: 02:30 shows twice, first in summer time.
      {local(2025, 10, 26, 2h, 30min), utc("2025-10-26T00:30:00Z")},
      {local(2025, 10, 26, 3h), utc("2025-10-26T02:00:00Z")},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(berlin.first_instant_showing(c.local), c.want);
  }
  // UTC has no gaps, so the time Berlin skips maps to itself.
  EXPECT_EQ(TimeZone{}.first_instant_showing(local(2025, 3, 30, 2h, 30min)),
            utc("2025-03-30T02:30:00Z"));
}

TEST(TimeZone, LookupsFromSeveralThreadsAgree) {
  // Zones no other test loads, so that the threads race to load them.
  const char* names[] = {"Australia/Lord_Howe", "America/Sao_Paulo", "Asia/Kathmandu",
                         "Pacific/Chatham", "Nonexistent/Zone"};
  // Subtracting the two counts since the epoch leaves the zone's offset: midnight UTC shows as
  // 05:45 in Kathmandu.
  auto offsets = [&] {
    std::vector<seconds> out;
    for (const char* name : names) {
      auto t = utc("2025-07-01T00:00:00Z");
      out.push_back(time_zone_or_utc(name).to_local(t).time_since_epoch() - t.time_since_epoch());
    }
    return out;
  };
  // Sized before the threads start and not resized after, so each thread's reference stays valid
  // and no two write the same element.
  std::vector<std::vector<seconds>> results(8);
  std::vector<std::thread> threads;
  for (auto& r : results) threads.emplace_back([&r, &offsets] { r = offsets(); });
  for (auto& t : threads) t.join();

  // In the order of the names; the unknown last one falls back to UTC.
  const std::vector<seconds> want = {10h + 30min, -3h, 5h + 45min, 12h + 45min, 0h};
  for (const auto& r : results) EXPECT_EQ(r, want);
}

}  // namespace
}  // namespace quellin
