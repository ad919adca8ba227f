#include "quellin-service/runtime/elevation.h"

#include <cstdlib>

#include <gtest/gtest.h>

#include "quellin-platform/file_system.h"
#include "quellin-platform/testing/other_user.h"
#include "quellin-platform/testing/temp_folder.h"

namespace quellin {
namespace {

constexpr std::uint32_t kNobody = 65534;

TEST(ElevationTest, OnlyAnExistingWritableFileCounts) {
  testing::TempFolder dir;
  ASSERT_TRUE(replace_file(dir / "hosts", "127.0.0.1 localhost\n"));
  EXPECT_TRUE(opens_for_appending(dir / "hosts"));
  EXPECT_EQ(read_file(dir / "hosts").value(), "127.0.0.1 localhost\n");  // nothing written

  EXPECT_FALSE(opens_for_appending(dir / "missing"));
  EXPECT_FALSE(std::filesystem::exists(dir / "missing"));  // and not created
  EXPECT_FALSE(opens_for_appending(dir.path()));
}

TEST(ElevationTest, AnAccountThatMayNotWriteTheFileIsNotElevated) {
  if (!testing::running_as_root()) GTEST_SKIP() << "needs root to run a part as another account";
  testing::TempFolder dir;
  std::filesystem::permissions(dir.path(), std::filesystem::perms(0755));
  ASSERT_TRUE(replace_file(dir / "hosts", "127.0.0.1 localhost\n"));  // root's, mode 0644
  const auto hosts = dir / "hosts";
  EXPECT_EQ(testing::run_as_user(kNobody, [&] { return opens_for_appending(hosts) ? 1 : 0; }), 0);
  EXPECT_TRUE(opens_for_appending(hosts));
}

TEST(ElevationTest, LooksAtTheHostsFileUnderTheRoot) {
  testing::TempFolder root;
  ::setenv("ORVANE_QUELLIN_ROOT", root.path().c_str(), 1);
  EXPECT_FALSE(is_elevated());
  ASSERT_TRUE(LinuxFileSystem().create_folders(root / "etc"));
  ASSERT_TRUE(replace_file(root / "etc/hosts", ""));
  EXPECT_TRUE(is_elevated());
  ::unsetenv("ORVANE_QUELLIN_ROOT");
}

}  // namespace
}  // namespace quellin
