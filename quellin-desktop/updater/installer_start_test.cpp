#include "quellin-desktop/updater/installer_start.h"

#include <gtest/gtest.h>

#include "quellin-desktop/updater/testing/fake_installer.h"
#include "quellin-platform/testing/temp_folder.h"

namespace quellin {
namespace {

TEST(InstallerStartTest, StartsTheInstallerFromAPrivateFolderWithItsArguments) {
  for (bool relaunch : {true, false}) {
    testing::TempFolder dir;
    testing::TempFolder parent;
    const auto record = dir / "record";
    ASSERT_TRUE(start_installer(testing::fake_installer(record), relaunch, parent.path()));
    EXPECT_EQ(testing::wait_for_record(record), relaunch ? "[--quiet][--relaunch] 700\n" : "[--quiet] 700\n");
  }
}

TEST(InstallerStartTest, AnInstallerThatCannotStartLeavesNothingBehind) {
  testing::TempFolder parent;
  auto started = start_installer(testing::broken_installer(), true, parent.path());
  ASSERT_FALSE(started);
  EXPECT_EQ(started.error(), "could not start the installer: No such file or directory (os error 2)");
  EXPECT_TRUE(std::filesystem::is_empty(parent.path()));

  auto no_parent = start_installer(testing::broken_installer(), true, parent / "missing");
  ASSERT_FALSE(no_parent);
  EXPECT_EQ(no_parent.error(), "could not make a folder for the installer: No such file or directory (os error 2)");
}

TEST(InstallerStartTest, TheFolderGoesInTheUsersRuntimeFolder) {
  const char* old = std::getenv("XDG_RUNTIME_DIR");
  const std::string saved = old != nullptr ? old : "";
  ::setenv("XDG_RUNTIME_DIR", "/run/user/1234", 1);
  EXPECT_EQ(installer_parent_folder(), "/run/user/1234");
  ::setenv("XDG_RUNTIME_DIR", "relative", 1);
  EXPECT_EQ(installer_parent_folder(), std::filesystem::temp_directory_path());
  ::unsetenv("XDG_RUNTIME_DIR");
  EXPECT_EQ(installer_parent_folder(), std::filesystem::temp_directory_path());
  if (old != nullptr) ::setenv("XDG_RUNTIME_DIR", saved.c_str(), 1);
}

}  // namespace
}  // namespace quellin
