/*
 * Runs preset requests through the dispatch fixture: ok() yields the reply of a request that
 * succeeds, fails() the error of one that does not. The import test then looks into the store
 * through locked() and at the wakes left behind, so a reply is checked together with its side
 * effects.
 */
#include <gtest/gtest.h>

#include "quellin-service/pipe/dispatch_test_fixture.h"
#include "quellin-service/pipe/reply_records.h"

namespace quellin::pipe {
namespace {

using testing::kNoWakes;
using testing::text;

class PresetMethodsTest : public testing::DispatchTest {};

TEST_F(PresetMethodsTest, ListsTheCatalogueInItsOrderWithPatternCounts) {
  const json::Value reply = ok(PresetList{});
  const auto& presets = reply.find("presets")->as_array();
  std::vector<std::string> keys;
  std::vector<std::uint64_t> counts;
  for (const json::Value& preset : presets) {
    keys.push_back(preset.find("key")->as_string());
    counts.push_back(preset.find("pattern_count")->as_unsigned());
  }
  EXPECT_EQ(keys, (std::vector<std::string>{"social", "video", "news", "shopping", "gaming"}));
  EXPECT_EQ(counts, (std::vector<std::uint64_t>{12, 8, 10, 7, 8}));
  EXPECT_EQ(text(presets.at(0)),
            R"({"color":"violet","icon":"users","key":"social","name":"Social Media","pattern_count":12})");
}

// Needs no fixture, since summarize and to_json touch no store. The count is 2 although one entry
// is no pattern.
TEST(PresetSummary, APresetWithoutIconOrColourWritesNulls) {
  const Preset bare{"bare", "Bare", std::nullopt, std::nullopt, {"a.example", "not a pattern"}};
  EXPECT_EQ(text(to_json(summarize(bare))),
            R"({"color":null,"icon":null,"key":"bare","name":"Bare","pattern_count":2})");
}

TEST_F(PresetMethodsTest, ImportsAPresetAsANewListAndRefusesAnUnknownKey) {
  const json::Value reply = ok(PresetImport{"social"});
  const json::Value& list = *reply.find("blocklist");
  EXPECT_EQ(list.find("name")->as_string(), "Social Media");
  EXPECT_EQ(list.find("items")->as_array().size(), 12u);
  EXPECT_EQ(locked()->list_blocklists()->size(), 1u);
  // Drops the wakes of the successful import, so the later check sees only what the refused one
  // caused.
  take_wakes();

  // Differs from "social" only in case, so keys must match exactly.
  EXPECT_EQ(fails(PresetImport{"Social"}), error_body(kInternal, "unknown preset: Social"));
  EXPECT_EQ(take_wakes(), kNoWakes);
  EXPECT_EQ(locked()->list_blocklists()->size(), 1u);
}

}  // namespace
}  // namespace quellin::pipe
