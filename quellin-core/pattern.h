// Block patterns: what a user typed turned into one normalised pattern with
// its kind, and a pattern expanded into the names the hosts file must carry.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "quellin-core/records.h"
#include "quellin-core/result.h"

namespace quellin {

struct ParsedPattern {
  // An ASCII host in lower case ("xn--" form for international names), or
  // for Url the host, "/" and the path.
  std::string pattern;
  ItemKind kind = ItemKind::Domain;

  bool operator==(const ParsedPattern&) const = default;
};

// Why a pattern was refused.
enum class PatternError { Empty, TooLong, InvalidHost, BareTld };

// The fixed English text of each error, e.g. "pattern is empty".
std::string_view to_text(PatternError error);

// Accepts a bare domain, "www." forms, a whole address with scheme, port,
// path, query and fragment, a host with a leading dot (this host only, so
// its "www." stays: ".www.x.com" is the host "www.x.com") and
// international names.
Result<ParsedPattern, PatternError> parse_pattern(std::string_view typed);

// Whether `item.add` stores exactly this pattern with this kind, for some
// text typed: true for every item added here. A stored item comes from a
// local add or from a sync pull, which stores what the server sent. The
// plain lower-case form of most items is told apart without the name
// conversion, which would cost far more than the rest of a compile.
bool is_stored_form(std::string_view pattern, ItemKind kind);

// What `item.add` stores for the text of an item that is not in that form
// (" x.com" gives the domain "x.com"; a single host stays one, read as
// typed with its leading dot, so "WWW.x.com" gives the host
// "www.x.com"), or why it would refuse it. A pulled item blocks only in this form or not at all,
// so nothing else of what a server sent reaches the hosts file, the
// browsers or the bridge.
Result<ParsedPattern, PatternError> stored_form(std::string_view pattern, ItemKind kind);

// The hosts-file names of a pattern, in ascending byte order without
// repeats: a Host gives itself, a Url nothing (paths cannot be blocked
// there), a Domain itself, its "www." form and each sibling domain with its
// "www." form.
std::vector<std::string> expand_for_hosts(std::string_view pattern, ItemKind kind);

// A name that can stand in the hosts file as it is: 1 to 253 bytes, each an
// ASCII letter, digit, '-' or '.'. Names from outside (synced items, the
// browser's reports) are held to it before they are written anywhere.
bool is_plain_host_name(std::string_view name);

}  // namespace quellin
