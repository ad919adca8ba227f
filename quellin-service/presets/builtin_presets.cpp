/*
 * Hands out the preset catalogue as a view of one constant string. The import parses the whole
 * text anew each time and looks a preset up by its "key". The compiler does not check the JSON: a
 * slip anywhere in it makes the parse fail, and every key is then reported as unknown.
 */
#include "quellin-service/presets/builtin_presets.h"

namespace quellin {

std::string_view builtin_presets_text() {
  // The raw string ends at )json", so quotes inside need no escapes. "$comment" is read and
  // ignored by the parser. A "key" is matched byte for byte, so renaming one breaks whoever asks
  // for it. Patterns are added to the new list in the order given here; the import test expects
  // twelve for "social", from facebook.com to bsky.app.
  static constexpr std::string_view kText = R"json({
  "$comment": "Patterns are stored already normalised: lower-case domain names without scheme, port, path, leading dot or leading www label. Subdomain expansion happens in the rules core through its curated sibling table, not here. Never list shared infrastructure domains (content delivery networks, cloud hosting, sign-in and payment providers) in a preset: blocking them breaks unrelated sites.",
  "presets": [
    {
      "key": "social",
      "name": "Social Media",
      "icon": "users",
      "color": "violet",
      "patterns": [
        "facebook.com",
        "instagram.com",
        "twitter.com",
        "x.com",
        "tiktok.com",
        "reddit.com",
        "snapchat.com",
        "linkedin.com",
        "pinterest.com",
        "tumblr.com",
        "threads.net",
        "bsky.app"
      ]
    },
    {
      "key": "video",
      "name": "Video & Streaming",
      "icon": "play",
      "color": "red",
      "patterns": [
        "youtube.com",
        "netflix.com",
        "twitch.tv",
        "hulu.com",
        "disneyplus.com",
        "primevideo.com",
        "vimeo.com",
        "dailymotion.com"
      ]
    },
    {
      "key": "news",
      "name": "News",
      "icon": "newspaper",
      "color": "amber",
      "patterns": [
        "cnn.com",
        "bbc.com",
        "nytimes.com",
        "theguardian.com",
        "washingtonpost.com",
        "foxnews.com",
        "reuters.com",
        "huffpost.com",
        "news.google.com",
        "news.ycombinator.com"
      ]
    },
    {
      "key": "shopping",
      "name": "Shopping",
      "icon": "shopping-cart",
      "color": "emerald",
      "patterns": [
        "amazon.com",
        "ebay.com",
        "etsy.com",
        "aliexpress.com",
        "walmart.com",
        "temu.com",
        "target.com"
      ]
    },
    {
      "key": "gaming",
      "name": "Gaming",
      "icon": "gamepad-2",
      "color": "sky",
      "patterns": [
        "steampowered.com",
        "epicgames.com",
        "roblox.com",
        "ign.com",
        "gog.com",
        "itch.io",
        "chess.com",
        "miniclip.com"
      ]
    }
  ]
}
)json";
  // The view points to static storage, so it stays valid after the return.
  return kText;
}

}  // namespace quellin
