/*
 * Appends to real files in a temporary folder, and checks that earlier content survives and which
 * way of opening may create a file.
 */
#include "quellin-platform/append_file.h"

#include <gtest/gtest.h>

#include "quellin-platform/file_system.h"
#include "quellin-platform/testing/temp_folder.h"

namespace quellin {
namespace {

TEST(AppendFileTest, AddsToTheEndOfWhatIsThere) {
  testing::TempFolder dir;
  ASSERT_TRUE(replace_file(dir / "log", "first\n"));
  {
    auto file = AppendFile::open(dir / "log");
    ASSERT_TRUE(file);
    ASSERT_TRUE(file->write("second\n"));
  }
  // The first object is gone by now, so this open has to find the end again from the file itself.
  auto again = AppendFile::open_existing(dir / "log");
  ASSERT_TRUE(again);
  ASSERT_TRUE(again->write("third\n"));
  EXPECT_EQ(read_file(dir / "log").value(), "first\nsecond\nthird\n");
}

TEST(AppendFileTest, OnlyOpenCreatesAMissingFile) {
  testing::TempFolder dir;
  auto existing = AppendFile::open_existing(dir / "missing");
  ASSERT_FALSE(existing);
  EXPECT_TRUE(existing.error().not_found());
  // The failed open must also leave nothing behind at the name.
  EXPECT_FALSE(std::filesystem::exists(dir / "missing"));

  EXPECT_FALSE(AppendFile::open_existing(dir.path()));  // a folder is no file to append to
  ASSERT_TRUE(AppendFile::open(dir / "new"));
  EXPECT_TRUE(std::filesystem::exists(dir / "new"));
}

}  // namespace
}  // namespace quellin
