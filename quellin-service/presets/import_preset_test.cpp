/*
 * Runs the import against a store and compares the returned list with what the store holds
 * afterwards. The built-in catalogue serves the ordinary cases; small texts given to
 * import_preset_from serve those it cannot show, an unreadable catalogue and a refused pattern.
 */
#include "quellin-service/presets/import_preset.h"

#include <memory>

#include <gtest/gtest.h>

#include "quellin-service/log/capture_sink.h"
#include "quellin-service/log/logger.h"
#include "quellin-service/store/store_test_fixture.h"

namespace quellin {
namespace {

class ImportPresetTest : public testing::StoreTest {};

TEST_F(ImportPresetTest, CopiesThePresetIntoANewList) {
  auto list = import_preset(store_, "social");
  ASSERT_TRUE(list) << list.error();
  EXPECT_EQ(list->name, "Social Media");
  EXPECT_EQ(list->icon, "users");
  EXPECT_EQ(list->color, "violet");
  ASSERT_EQ(list->items.size(), 12u);
  EXPECT_EQ(list->items[0].pattern, "facebook.com");
  EXPECT_EQ(list->items[11].pattern, "bsky.app");
  for (const auto& item : list->items) EXPECT_EQ(item.kind, ItemKind::Domain) << item.pattern;

  auto stored = store_.list_blocklists();
  ASSERT_TRUE(stored);
  ASSERT_EQ(stored->size(), 1u);
  EXPECT_EQ((*stored)[0].id, list->id);
  // The stored list must hold the twelve items too, not only the copy that was returned.
  EXPECT_EQ((*stored)[0].items.size(), 12u);
}

TEST_F(ImportPresetTest, ImportingTwiceMakesTwoLists) {
  auto first = import_preset(store_, "gaming");
  auto second = import_preset(store_, "gaming");
  ASSERT_TRUE(first && second);
  EXPECT_NE(first->id, second->id);
  // Neither the key nor the name has to be new: a second import makes a second list with its own
  // id.
  EXPECT_EQ(store_.list_blocklists()->size(), 2u);
}

TEST_F(ImportPresetTest, AnUnknownKeyWritesNothing) {
  // Keys are compared exactly, so a capital letter or a trailing space is enough to miss.
  for (const char* key : {"Social", "", "social ", "nope"}) {
    auto list = import_preset(store_, key);
    ASSERT_FALSE(list);
    EXPECT_EQ(list.error(), std::string("unknown preset: ") + key);
  }
  // An unreadable catalogue is an empty one.
  auto list = import_preset_from(store_, "{", "social");
  ASSERT_FALSE(list);
  EXPECT_EQ(list.error(), "unknown preset: social");
  EXPECT_TRUE(store_.list_blocklists()->empty());
  // Beyond the lists, nothing may have been put in the outbox either.
  EXPECT_TRUE(outbox().empty());
}

TEST_F(ImportPresetTest, ARefusedPatternIsSkippedAndLogged) {
  auto capture = std::make_shared<log::CaptureSink>();
  log::ScopedSink scope(capture);
  // The refused "com" stands between two good patterns, to show that the loop goes on after it.
  // The preset has no icon, which must come out as none and not as an empty text.
  auto list = import_preset_from(
      store_, R"({"presets":[{"key":"k","name":"N","patterns":["a.com","com","b.com"]}]})", "k");
  ASSERT_TRUE(list) << list.error();
  ASSERT_EQ(list->items.size(), 2u);
  EXPECT_EQ(list->items[0].pattern, "a.com");
  EXPECT_EQ(list->items[1].pattern, "b.com");
  EXPECT_EQ(list->icon, std::nullopt);
  // All captured lines are compared, so the two accepted patterns must log nothing.
  EXPECT_EQ(capture->lines(),
            std::vector<std::string>{" WARN quellin_service::presets: preset pattern skipped pattern=com "
                                     "error=invalid pattern: " +
                                     std::string(to_text(PatternError::BareTld))});
}

}  // namespace
}  // namespace quellin
