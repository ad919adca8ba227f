#include "quellin-desktop/updater/update_install.h"

#include <gtest/gtest.h>

#include "quellin-desktop/updater/testing/fake_installer.h"
#include "quellin-platform/testing/temp_folder.h"

namespace quellin::desktop {
namespace {

class UpdateInstallTest : public ::testing::Test {
 protected:
  UpdateInstallTest() : env(updates) {
    env.options.installer_parent = installs.path();
    env.options.exit = [this](int code) {
      exits.push_back(code);
      status_at_exit = updates.status();
    };
  }

  void hold(std::string installer) {
    PendingUpdate pending;
    pending.release.version = "0.2.0";
    pending.installer = std::move(installer);
    updates.set_pending(std::move(pending));
    updates.set_status({UpdateState::Ready, "0.2.0", std::nullopt,
                        "Restart Orvane Quellin to finish updating. Your blocks stay on."});
  }

  quellin::testing::TempFolder installs;
  quellin::testing::TempFolder records;
  Updates updates;
  UpdateEnvironment env;
  std::vector<int> exits;
  UpdateStatus status_at_exit;
};

TEST_F(UpdateInstallTest, ThePageAsksForARelaunchAndTheQuitDoesNot) {
  hold(quellin::testing::fake_installer(records / "page"));
  ASSERT_TRUE(update_install(env, true));
  EXPECT_EQ(quellin::testing::wait_for_record(records / "page"), "[--quiet][--relaunch] 700\n");
  EXPECT_EQ(exits, std::vector<int>{0});
  EXPECT_EQ(status_at_exit,
            (UpdateStatus{UpdateState::Installing, "0.2.0", std::nullopt, "Starting the update\u2026"}));
  EXPECT_TRUE(updates.has_pending());  // until the program is gone

  hold(quellin::testing::fake_installer(records / "quit"));
  install_pending_on_quit(env);
  EXPECT_EQ(quellin::testing::wait_for_record(records / "quit"), "[--quiet] 700\n");
  EXPECT_EQ(exits, (std::vector<int>{0, 0}));
}

TEST_F(UpdateInstallTest, AnInstallerThatCannotStartLeavesTheUpdateReady) {
  hold(quellin::testing::broken_installer());
  const UpdateStatus still_ready{UpdateState::Ready, "0.2.0", std::nullopt,
                                 "Windows didn't start the update. It's still ready when you are."};

  auto from_page = update_install(env, true);
  ASSERT_FALSE(from_page);
  EXPECT_EQ(from_page.error(), "Windows didn't start the update. It's still ready when you are.");
  EXPECT_EQ(updates.status(), still_ready);
  EXPECT_TRUE(updates.has_pending());

  // The tray's quit returns so that the program can end on its own.
  install_pending_on_quit(env);
  EXPECT_EQ(updates.status(), still_ready);
  EXPECT_TRUE(exits.empty());
  EXPECT_TRUE(std::filesystem::is_empty(installs.path()));
}

TEST_F(UpdateInstallTest, NothingPendingIsAnErrorAndChangesNothing) {
  const UpdateStatus up_to_date{UpdateState::UpToDate, std::nullopt, std::nullopt, "Orvane Quellin is up to date."};
  updates.set_status(up_to_date);
  auto installed = update_install(env, true);
  ASSERT_FALSE(installed);
  EXPECT_EQ(installed.error(), "No update is ready yet.");
  EXPECT_EQ(updates.status(), up_to_date);
  install_pending_on_quit(env);
  EXPECT_TRUE(exits.empty());
}

}  // namespace
}  // namespace quellin::desktop
