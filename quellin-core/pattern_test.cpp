#include "quellin-core/pattern.h"
#include "quellin-core/pattern_unicode.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace quellin {
namespace {

struct ParseCase {
  std::string typed;
  std::string pattern;  // expected pattern, when accepted
  ItemKind kind = ItemKind::Domain;
  std::optional<PatternError> error;
};

ParseCase accepts(std::string typed, std::string pattern, ItemKind kind = ItemKind::Domain) {
  return {std::move(typed), std::move(pattern), kind, std::nullopt};
}

ParseCase refuses(std::string typed, PatternError error) { return {std::move(typed), "", {}, error}; }

std::string repeat(std::string_view piece, int times) {
  std::string out;
  for (int i = 0; i < times; ++i) out += piece;
  return out;
}

TEST(ParsePattern, NormalisesAndClassifies) {
  using enum ItemKind;
  using enum PatternError;
  const std::vector<ParseCase> cases = {
      // Nothing left once white space, scheme, port and dots are gone.
      refuses("", Empty),
      refuses(" \t\n ", Empty),
      refuses("\u3000\u00a0\u2029", Empty),  // Unicode white space, not just ASCII
      refuses("https://", Empty),
      refuses(":8080", Empty),
      refuses("...", Empty),
      // A whole address as copied from the address bar.
      accepts("HTTPS://Example.COM:8443/Path/?q=1#top", "example.com/path", Url),
      accepts("  http://example.com  ", "example.com"),
      accepts("example.com/", "example.com"),
      accepts("example.com?q=1", "example.com"),
      accepts("example.com#/app/page", "example.com"),
      accepts("example.com:8080/a//", "example.com/a", Url),
      accepts("example.com//a", "example.com//a", Url),
      accepts("example.com/a b/%20", "example.com/a b/%20", Url),  // the path is not examined
      // "www." goes once, in any case, also after a scheme.
      accepts("WwW.example.com", "example.com"),
      accepts("HTTP://WWW.EXAMPLE.COM", "example.com"),
      accepts("www.www.example.com", "www.example.com"),
      refuses("www.example", BareTld),
      refuses("localhost", BareTld),
      refuses("localhost..", BareTld),
      // Trailing dots go after the name conversion, which makes them of the
      // other full stops and of a character it maps to nothing.
      accepts("example.com。", "example.com"),
      accepts("example.com.\u00AD", "example.com"),
      accepts("https://example.com｡．/inbox", "example.com/inbox", Url),
      accepts(".mail.example.com.\u00AD.", "mail.example.com", Host),
      refuses("localhost。", BareTld),
      refuses("\u00AD.", Empty),
      // A leading dot asks for this host only, unless there is a path: its
      // "www." stays, for "www." names another host there.
      accepts(".mail.example.com", "mail.example.com", Host),
      accepts("...mail.example.com", "mail.example.com", Host),
      accepts(".www.example.org", "www.example.org", Host),
      accepts("https://.WWW.example.org:443/?q#f", "www.example.org", Host),
      accepts(".www.com", "www.com", Host),
      accepts(".www.www.example.com", "www.www.example.com", Host),
      accepts(".example.com/inbox", "example.com/inbox", Url),
      accepts(".www.example.org/inbox", "example.org/inbox", Url),
      accepts("www.example.org", "example.org"),
      // Other schemes are not removed: "ftp:" becomes a bare name.
      refuses("ftp://example.com", BareTld),
      // Characters outside letters, digits, "-" and ".".
      refuses("my_site.com", InvalidHost),
      refuses("*.example.com", InvalidHost),
      refuses("user@example.com", InvalidHost),
      refuses("exa mple.com", InvalidHost),
      refuses("[::1]", InvalidHost),
      refuses("\xff.com", InvalidHost),  // not UTF-8
      refuses("xn--zz-.com", InvalidHost),  // not valid Punycode
      // Loose names that DNS would frown on still pass.
      accepts("-a.com", "-a.com"),
      accepts("a-.com", "a-.com"),
      accepts("ab--cd.com", "ab--cd.com"),
      accepts("a..b.com", "a..b.com"),
      accepts("1.2.3.4", "1.2.3.4"),
      accepts("a.b", "a.b"),
      // International names are stored, and counted, in their "xn--" form.
      accepts("bücher.de", "xn--bcher-kva.de"),
      accepts("BÜCHER.de/Seite", "xn--bcher-kva.de/seite", Url),  // non-ASCII case is folded
      accepts("xn--bcher-kva.de", "xn--bcher-kva.de"),
      accepts("ｅｘａｍｐｌｅ．com", "example.com"),  // full-width letters and dot
      accepts(repeat("ü.", 31) + "com", repeat("xn--tda.", 31) + "com"),  // 251 characters
      refuses(repeat("ü.", 32) + "com", TooLong),  // 65 typed characters, 259 converted
      // One 249- or 250-character label: neither the label nor the name
      // length may be refused by the conversion before our own count.
      accepts(repeat("a", 249) + ".com", repeat("a", 249) + ".com"),
      refuses(repeat("a", 250) + ".com", TooLong),
      // Length is judged before the characters, so the conversion must let "_" through.
      refuses(repeat("a", 250) + "_.com", TooLong),
      accepts("https://www." + repeat("a", 249) + ".com.:80/", repeat("a", 249) + ".com"),
      // Every label separator stays a "." in the converted name.
      accepts("a" + repeat(".", 251) + "b", "a" + repeat(".", 251) + "b"),  // 253 characters
      refuses("a" + repeat(".", 252) + "b", TooLong),
      // Past 253 separators of any of the four forms the name is refused
      // before it is converted (the conversion would take seconds), so the
      // length is judged even before characters the conversion refuses.
      refuses(repeat("ü.", 254) + "com", TooLong),
      refuses(repeat("ü。", 100) + repeat("ü．", 100) + repeat("ü｡", 54) + "com", TooLong),
      refuses(repeat("\xff.", 254) + "com", TooLong),
      refuses(repeat("\xff.", 253) + "com", InvalidHost),
  };
  for (const ParseCase& c : cases) {
    const auto parsed = parse_pattern(c.typed);
    if (c.error) {
      ASSERT_FALSE(parsed) << c.typed << " gave " << parsed->pattern;
      EXPECT_EQ(parsed.error(), *c.error) << c.typed << ": " << to_text(parsed.error());
    } else {
      ASSERT_TRUE(parsed) << c.typed << ": " << to_text(parsed.error());
      EXPECT_EQ(*parsed, (ParsedPattern{c.pattern, c.kind})) << c.typed;
    }
  }
}

TEST(ParsePattern, LabelSeparatorsAreTheFourFullStops) {
  const std::pair<std::string, std::size_t> cases[] = {
      {"", 0},
      {"example.com", 1},
      {"a.b。c．d｡e", 4},
      {"..．．", 4},
      {"a﹒b", 0},                   // the small full stop is no separator
      {"\xe3\x80.", 1},              // a cut-off ideographic stop, then a dot
      {"\xe3\xe3\x80\x82\xbd\xa1", 1},  // stray bytes around one whole stop
  };
  for (const auto& [host, count] : cases) EXPECT_EQ(count_label_separators(host), count) << host;
}

// Whatever an add stores is in the stored form, or the policy would block
// an item added here as something else: also the patterns that the parser
// would change when reading them again.
TEST(StoredForm, HoldsForEveryPatternAnAddStores) {
  const std::string typed[] = {
      "example.com", "mail.example.com/path?q=1", "a..b.com", "-x-.example", "1.2.3.4", ".mail.example.com",
      "bücher.de", "BÜCHER.de/Seite", "xn--bcher-kva.de", "https://example.com｡．/inbox", "x.example/a\nb",
      "www.www.example.com",  // stored as "www.example.com"
      ".www.www.example.com", "www.www.example.com/a", "x.com/a /",  // a path that ends in a space
      "x.com/a\u3000/", "\u3002x.com",  // stored as ".x.com"
      ".www.example.org", ".www.com", ".\u3002x.com", ".\u3002\uff0ewww.x.com", ".www..x.com",  // single hosts
      repeat("a", 249) + ".com", "a" + repeat(".", 251) + "b",
  };
  for (const std::string& text : typed) {
    auto parsed = parse_pattern(text);
    ASSERT_TRUE(parsed) << text;
    EXPECT_TRUE(is_stored_form(parsed->pattern, parsed->kind)) << text << " gave " << parsed->pattern;
  }
}

// A pulled item holds whatever the server sent: only what an add stores
// for some text is in the stored form, and the rest reads as the add reads
// its text.
TEST(StoredForm, OtherTextsReadAsAnAddReadsThem) {
  using enum ItemKind;
  struct Case {
    std::string pattern;
    ItemKind kind;
    std::optional<ParsedPattern> stored;  // what stored_form gives; none: refused
  };
  const Case cases[] = {
      {" example.com", Domain, ParsedPattern{"example.com", Domain}},
      {"  inj6.example  ", Domain, ParsedPattern{"inj6.example", Domain}},
      {"\ninj10.example", Domain, ParsedPattern{"inj10.example", Domain}},
      {"inj2.example#\n6.6.6.6 bank2.example", Domain, ParsedPattern{"inj2.example", Domain}},
      {"ünï11.example", Domain, ParsedPattern{"xn--n11-zma7d.example", Domain}},
      {"EXAMPLE.com", Domain, ParsedPattern{"example.com", Domain}},
      {"https://example.com:8080", Domain, ParsedPattern{"example.com", Domain}},
      {"MAIL.example.com", Host, ParsedPattern{"mail.example.com", Host}},  // still a single host
      {"WWW.example.org", Host, ParsedPattern{"www.example.org", Host}},    // whose "www." stays
      {" www.example.org/", Host, ParsedPattern{"www.example.org", Host}},
      {"www.example.org/inbox", Host, ParsedPattern{"example.org/inbox", Url}},
      {" .mail.example.com", Domain, ParsedPattern{"mail.example.com", Host}},  // typed as one
      {"example.com", Url, ParsedPattern{"example.com", Domain}},  // nothing but a host
      {"example.com/inbox", Domain, ParsedPattern{"example.com/inbox", Url}},
      {"x.com/Inbox/", Url, ParsedPattern{"x.com/inbox", Url}},
      // Paths the parser cuts: at a "/" it ends in, at "?" or "#".
      {"x.com/a/", Url, ParsedPattern{"x.com/a", Url}},
      {"x.com/a?q", Url, ParsedPattern{"x.com/a", Url}},
      {"x.com/a#f", Url, ParsedPattern{"x.com/a", Url}},
      {"x.com/?q", Url, ParsedPattern{"x.com", Domain}},
      // Hosts the name conversion or the parser would change.
      {"x.com.", Domain, ParsedPattern{"x.com", Domain}},
      {"xn--zz-.com", Domain, std::nullopt},
      {"*", Domain, std::nullopt},
      {"evil.example\n0.0.0.0 bank.example", Host, std::nullopt},
      {"", Domain, std::nullopt},
      {"com", Domain, std::nullopt},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.pattern);
    EXPECT_FALSE(is_stored_form(c.pattern, c.kind));
    auto stored = stored_form(c.pattern, c.kind);
    EXPECT_EQ(stored.has_value(), c.stored.has_value());
    if (stored && c.stored) {
      EXPECT_EQ(*stored, *c.stored);
    }
  }
}

TEST(ParsePattern, ErrorTexts) {
  EXPECT_EQ(to_text(PatternError::Empty), "pattern is empty");
  EXPECT_EQ(to_text(PatternError::TooLong), "pattern is too long (max 253 characters for the host part)");
  EXPECT_EQ(to_text(PatternError::InvalidHost), "invalid host name");
  EXPECT_EQ(to_text(PatternError::BareTld), "bare top-level domains cannot be blocked");
}

TEST(ExpandForHosts, ByKind) {
  using V = std::vector<std::string>;
  EXPECT_EQ(expand_for_hosts("example.com", ItemKind::Domain), (V{"example.com", "www.example.com"}));
  EXPECT_EQ(expand_for_hosts("mail.example.com", ItemKind::Host), (V{"mail.example.com"}));
  EXPECT_EQ(expand_for_hosts("example.com/inbox", ItemKind::Url), V{});
  // A key with three alternates: eight names in byte order.
  EXPECT_EQ(expand_for_hosts("facebook.com", ItemKind::Domain),
            (V{"facebook.com", "fb.com", "fbcdn.net", "m.facebook.com", "www.facebook.com", "www.fb.com",
               "www.fbcdn.net", "www.m.facebook.com"}));
  // Only an exact key has siblings, and siblings bring none of their own.
  EXPECT_EQ(expand_for_hosts("m.youtube.com", ItemKind::Domain), (V{"m.youtube.com", "www.m.youtube.com"}));
  EXPECT_EQ(expand_for_hosts("x.com", ItemKind::Domain),
            (V{"t.co", "twimg.com", "twitter.com", "www.t.co", "www.twimg.com", "www.twitter.com", "www.x.com",
               "x.com"}));
  // A key typed with a leading dot is that host alone.
  EXPECT_EQ(expand_for_hosts("youtube.com", ItemKind::Host), (V{"youtube.com"}));
}

}  // namespace
}  // namespace quellin
