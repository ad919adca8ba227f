#include "quellin-core/sibling.h"

#include <array>

namespace quellin {
namespace {

// Alternates are blocked with their "www." form, so they are listed bare.
// Infrastructure shared with unrelated sites (general CDNs, analytics) does
// not belong here: blocking it would break other sites.
constexpr std::array<std::string_view, 2> kYoutube = {"m.youtube.com", "youtu.be"};
constexpr std::array<std::string_view, 3> kFacebook = {"m.facebook.com", "fb.com", "fbcdn.net"};
constexpr std::array<std::string_view, 1> kInstagram = {"cdninstagram.com"};
constexpr std::array<std::string_view, 3> kReddit = {"old.reddit.com", "redd.it", "redditmedia.com"};
// The site moved to x.com and answers on both, so each name brings the other.
constexpr std::array<std::string_view, 3> kTwitter = {"mobile.twitter.com", "t.co", "x.com"};
constexpr std::array<std::string_view, 3> kX = {"t.co", "twimg.com", "twitter.com"};
constexpr std::array<std::string_view, 1> kTiktok = {"vm.tiktok.com"};

constexpr std::array<SiblingRow, 7> kTable = {{
    {"youtube.com", kYoutube},
    {"facebook.com", kFacebook},
    {"instagram.com", kInstagram},
    {"reddit.com", kReddit},
    {"twitter.com", kTwitter},
    {"x.com", kX},
    {"tiktok.com", kTiktok},
}};

}  // namespace

std::span<const SiblingRow> sibling_table() { return kTable; }

std::span<const std::string_view> sibling_domains(std::string_view host) {
  for (const SiblingRow& row : kTable) {
    if (row.key == host) return row.alternates;
  }
  return {};
}

}  // namespace quellin
