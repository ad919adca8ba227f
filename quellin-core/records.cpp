/*
 * Turns the record enumerations into their texts and back. Each enumeration has one table of value
 * and text pairs, and both directions scan that same table, so a text written from a row reads
 * back as the same value as long as its texts stay distinct.
 */
#include "quellin-core/records.h"

#include <array>
#include <utility>

namespace quellin {
namespace {

constexpr std::array<std::pair<ItemKind, std::string_view>, 3> kItemKinds{{
    {ItemKind::Domain, "domain"}, {ItemKind::Host, "host"}, {ItemKind::Url, "url"}}};
constexpr std::array<std::pair<SessionSource, std::string_view>, 2> kSources{{
    {SessionSource::Quick, "quick"}, {SessionSource::Schedule, "schedule"}}};
constexpr std::array<std::pair<EndReason, std::string_view>, 3> kEndReasons{{
    {EndReason::Completed, "completed"}, {EndReason::Stopped, "stopped"}, {EndReason::Crashed, "crashed"}}};

// The view returned points at a string literal in the table, so callers may keep it without
// copying.
template <class Enum, std::size_t N>
std::string_view text_of(const std::array<std::pair<Enum, std::string_view>, N>& table, Enum value) {
  for (const auto& [v, text] : table) {
    if (v == value) return text;
  }
  // Reached when a value has no row: a new enumerator needs one above, or it is written as an
  // empty text that value_of does not read back.
  return {};
}

template <class Enum, std::size_t N>
std::optional<Enum> value_of(const std::array<std::pair<Enum, std::string_view>, N>& table,
                             std::string_view text) {
  for (const auto& [v, t] : table) {
    if (t == text) return v;
  }
  return std::nullopt;
}

}  // namespace

std::string_view to_text(ItemKind kind) { return text_of(kItemKinds, kind); }
std::string_view to_text(SessionSource source) { return text_of(kSources, source); }
std::string_view to_text(EndReason reason) { return text_of(kEndReasons, reason); }

std::optional<ItemKind> parse_item_kind(std::string_view text) { return value_of(kItemKinds, text); }
std::optional<SessionSource> parse_session_source(std::string_view text) { return value_of(kSources, text); }
std::optional<EndReason> parse_end_reason(std::string_view text) { return value_of(kEndReasons, text); }

}  // namespace quellin
