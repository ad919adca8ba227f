#include <cerrno>
#include <cstdlib>

#include <gtest/gtest.h>

#include "quellin-platform/browser_policy_folders.h"
#include "quellin-platform/io_error.h"
#include "quellin-platform/system_path.h"

namespace quellin {
namespace {

TEST(IoErrorTest, ShowsTheSystemTextAndNumber) {
  EXPECT_EQ(os_error_text(EACCES), "Permission denied (os error 13)");
  IoError missing = IoError::from_errno(ENOENT);
  EXPECT_EQ(missing.text, "No such file or directory (os error 2)");
  EXPECT_TRUE(missing.not_found());
  EXPECT_FALSE(IoError::other("stream did not contain valid UTF-8").not_found());
}

TEST(SystemPathTest, MovesAbsolutePathsUnderTheRoot) {
  struct Case {
    const char* root;
    const char* absolute;
    const char* expected;
  };
  const Case cases[] = {
      {"", "/etc/hosts", "/etc/hosts"},
      {"/tmp/q", "/etc/hosts", "/tmp/q/etc/hosts"},
      {"/tmp/q/", "/run/orvanequellin/orvanequellin.sock", "/tmp/q/run/orvanequellin/orvanequellin.sock"},
      {"rel", "/var/lib/orvanequellin", "rel/var/lib/orvanequellin"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(system_path_under(c.root, c.absolute), std::filesystem::path(c.expected))
        << c.root << " " << c.absolute;
  }
}

TEST(SystemPathTest, FollowsTheEnvironment) {
  ::unsetenv("ORVANE_QUELLIN_ROOT");
  EXPECT_EQ(hosts_file_path(), std::filesystem::path("/etc/hosts"));
  ::setenv("ORVANE_QUELLIN_ROOT", "", 1);
  EXPECT_EQ(hosts_file_path(), std::filesystem::path("/etc/hosts"));
  ::setenv("ORVANE_QUELLIN_ROOT", "/tmp/root", 1);
  EXPECT_EQ(hosts_file_path(), std::filesystem::path("/tmp/root/etc/hosts"));
  SystemBrowserPolicyFolders folders;
  EXPECT_EQ(folders.managed_folder(Browser::Chrome), "/tmp/root/etc/opt/chrome/policies/managed");
  EXPECT_EQ(folders.managed_folder(Browser::Chromium), "/tmp/root/etc/chromium/policies/managed");
  EXPECT_EQ(folders.managed_folder(Browser::Edge), "/tmp/root/etc/opt/edge/policies/managed");
  EXPECT_EQ(folders.managed_folder(Browser::Brave), "/tmp/root/etc/brave/policies/managed");
  ::unsetenv("ORVANE_QUELLIN_ROOT");
}

}  // namespace
}  // namespace quellin
