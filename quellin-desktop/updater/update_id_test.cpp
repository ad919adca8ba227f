#include "quellin-desktop/updater/update_id.h"

#include <gtest/gtest.h>

#include "quellin-platform/file_system.h"
#include "quellin-platform/testing/temp_folder.h"

namespace quellin {
namespace {

constexpr const char* kFresh = "01JFRESH0000000000000000AA";

std::string fresh() { return kFresh; }

TEST(UpdateIdTest, KeepsAValidStoredIdAndReplacesAnyOther) {
  const std::string id26 = "01JF8Z2K3M4N5P6Q7R8S9T0V1W";
  struct Case {
    const char* name;
    std::string stored;
    std::string expected;  // what is sent
    bool rewritten;
  };
  const Case cases[] = {
      {"ULID with a line end", id26 + "\n", id26, false},
      {"spaces around", "  a-b-c-d-e \t", "a-b-c-d-e", false},
      {"8 characters", "abcdefgh", "abcdefgh", false},
      {"64 characters", std::string(64, 'Z'), std::string(64, 'Z'), false},
      {"7 characters", "abcdefg", kFresh, true},
      {"65 characters", std::string(65, 'Z'), kFresh, true},
      {"underscore", "abcd_efgh", kFresh, true},
      {"dot", "abcd.efgh", kFresh, true},
      {"inner space", "abcd efgh", kFresh, true},
      {"not UTF-8", "abcdefgh\xff", kFresh, true},
      {"empty", "", kFresh, true},
  };
  for (const Case& c : cases) {
    testing::TempFolder dir;
    ASSERT_TRUE(replace_file(dir / "update_id", c.stored, {}));
    EXPECT_EQ(load_update_id(dir.path(), fresh), c.expected) << c.name;
    EXPECT_EQ(*read_file(dir / "update_id"), c.rewritten ? kFresh : c.stored) << c.name;
  }
}

TEST(UpdateIdTest, AMissingFileGetsAFreshUlid) {
  testing::TempFolder dir;
  const std::string id = load_update_id(dir.path());
  EXPECT_EQ(id.size(), 26u);
  EXPECT_EQ(*read_file(dir / "update_id"), id);  // no line end
  EXPECT_EQ(load_update_id(dir.path()), id);
}

TEST(UpdateIdTest, AnIdThatCannotBeStoredIsStillUsed) {
  testing::TempFolder dir;
  EXPECT_EQ(load_update_id(dir / "missing-folder", fresh), kFresh);
  EXPECT_FALSE(std::filesystem::exists(dir / "missing-folder"));
}

}  // namespace
}  // namespace quellin
