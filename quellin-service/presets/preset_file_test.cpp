#include "quellin-service/presets/preset_file.h"

#include <set>

#include <gtest/gtest.h>

#include "quellin-core/pattern.h"
#include "quellin-service/presets/builtin_presets.h"

namespace quellin {
namespace {

TEST(BuiltinPresetsTest, HoldsTheFivePresetsInOrder) {
  auto file = parse_preset_file(builtin_presets_text());
  ASSERT_TRUE(file) << file.error().text();
  struct Expected {
    const char* key;
    const char* name;
    const char* icon;
    const char* color;
    size_t patterns;
  };
  const Expected expected[] = {
      {"social", "Social Media", "users", "violet", 12},
      {"video", "Video & Streaming", "play", "red", 8},
      {"news", "News", "newspaper", "amber", 10},
      {"shopping", "Shopping", "shopping-cart", "emerald", 7},
      {"gaming", "Gaming", "gamepad-2", "sky", 8},
  };
  ASSERT_EQ(file->presets.size(), std::size(expected));
  for (size_t i = 0; i < std::size(expected); ++i) {
    const Preset& preset = file->presets[i];
    EXPECT_EQ(preset.key, expected[i].key);
    EXPECT_EQ(preset.name, expected[i].name);
    EXPECT_EQ(preset.icon, expected[i].icon);
    EXPECT_EQ(preset.color, expected[i].color);
    EXPECT_EQ(preset.patterns.size(), expected[i].patterns) << preset.key;
  }
}

TEST(BuiltinPresetsTest, EveryPatternIsANormalisedDomainListedOnce) {
  auto file = parse_preset_file(builtin_presets_text());
  ASSERT_TRUE(file);
  for (const Preset& preset : file->presets) {
    std::set<std::string> seen;
    for (const std::string& pattern : preset.patterns) {
      auto parsed = parse_pattern(pattern);
      ASSERT_TRUE(parsed) << pattern;
      EXPECT_EQ(*parsed, (ParsedPattern{pattern, ItemKind::Domain})) << pattern;
      EXPECT_NE(pattern.rfind("www.", 0), 0u) << pattern;
      EXPECT_TRUE(seen.insert(pattern).second) << preset.key << " repeats " << pattern;
    }
  }
}

TEST(PresetFileTest, ReadsOptionalAndIgnoredKeys) {
  auto file = parse_preset_file(R"({"presets":[{"key":"k","name":"N","icon":null,"extra":[1,{}],"patterns":["a.com"]}],
                                    "$comment":"x","other":{"presets":1}}  )");
  ASSERT_TRUE(file) << file.error().text();
  ASSERT_EQ(file->presets.size(), 1u);
  EXPECT_EQ(file->presets[0], (Preset{"k", "N", std::nullopt, std::nullopt, {"a.com"}}));
}

TEST(PresetFileTest, RefusesWhatIsNotAPresetFile) {
  struct Case {
    const char* text;
    const char* error;
  };
  const Case cases[] = {
      {R"({"presets":[{"key":"a","key":"b","name":"N","patterns":[]}]})",
       "duplicate field `key` at line 1 column 60"},
      {R"({"presets":[],"presets":[]})", "duplicate field `presets` at line 1 column 23"},
      {R"({"presets":[{"key":"a","patterns":[]}]})", "missing field `name` at line 1 column 39"},
      {R"({"presets":[{"key":"a","name":"N"}]})", "missing field `patterns` at line 1 column 36"},
      {R"({"presets":[{"name":"N","patterns":[]}]})", "missing field `key` at line 1 column 40"},
      {R"({"$comment":"no presets"})", "missing field `presets` at line 1 column 25"},
      {R"({"presets":[{"key":"a","name":"N","patterns":"a.com"}]})",
       "invalid type: string \"a.com\", expected a sequence at line 1 column 55"},
      {R"({"presets":[]} x)", "trailing characters at line 1 column 16"},
      {R"([])", "invalid type: sequence, expected struct PresetFile at line 1 column 0"},
      {R"({"presets":[)", "EOF while parsing a list at line 1 column 12"},
  };
  for (const auto& c : cases) {
    auto file = parse_preset_file(c.text);
    ASSERT_FALSE(file) << c.text;
    EXPECT_EQ(file.error().text(), c.error) << c.text;
  }
}

}  // namespace
}  // namespace quellin
