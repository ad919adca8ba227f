// The records the whole service passes around: blocklists with their items,
// blocking sessions and weekly schedules. Plain values without behaviour.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "quellin-core/time_text.h"

namespace quellin {

// What a blocklist item blocks.
enum class ItemKind { Domain, Host, Url };

// How a session began.
enum class SessionSource { Quick, Schedule };

// Why a session ended.
enum class EndReason { Completed, Stopped, Crashed };

// Text forms: "domain", "host", "url"; "quick", "schedule";
// "completed", "stopped", "crashed".
std::string_view to_text(ItemKind kind);
std::string_view to_text(SessionSource source);
std::string_view to_text(EndReason reason);

// The inverse of to_text; nothing for any other text (case-sensitive).
std::optional<ItemKind> parse_item_kind(std::string_view text);
std::optional<SessionSource> parse_session_source(std::string_view text);
std::optional<EndReason> parse_end_reason(std::string_view text);

struct BlocklistItem {
  std::string id;
  std::string pattern;
  ItemKind kind = ItemKind::Domain;
  std::optional<std::string> note;

  bool operator==(const BlocklistItem&) const = default;
};

struct Blocklist {
  std::string id;
  std::string name;
  std::optional<std::string> color;
  std::optional<std::string> icon;
  std::int64_t sort_order = 0;
  std::vector<BlocklistItem> items;

  bool operator==(const Blocklist&) const = default;
};

struct Session {
  std::string id;
  SessionSource source = SessionSource::Quick;
  Instant started_at{};
  Instant ends_at{};
  std::optional<Instant> ended_at;
  std::optional<EndReason> end_reason;
  bool strict = false;
  std::vector<std::string> blocklist_ids;
  std::optional<std::string> schedule_id;

  // Runs at t while it has not ended and t is before its planned end.
  bool runs_at(Instant t) const { return !ended_at && t < ends_at; }

  bool operator==(const Session&) const = default;
};

struct Schedule {
  std::string id;
  std::string name;
  bool enabled = true;
  std::vector<std::uint8_t> days_of_week;  // ISO weekdays, 1 = Monday .. 7 = Sunday
  std::string start_time;                  // "%H:%M"
  std::string end_time;                    // "%H:%M"; not after start: ends next day
  std::string timezone;                    // IANA zone name
  bool strict = false;
  std::vector<std::string> blocklist_ids;

  bool operator==(const Schedule&) const = default;
};

}  // namespace quellin
