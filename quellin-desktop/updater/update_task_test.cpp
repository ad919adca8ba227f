// The update task against an update server double on 127.0.0.1, with keys
// and signatures made at test time.
#include "quellin-desktop/updater/update_task.h"

#include <gtest/gtest.h>

#include <fmt/format.h>

#include <thread>

#include "quellin-desktop/updater/testing/test_signer.h"
#include "quellin-desktop/updater/testing/update_server.h"
#include "quellin-platform/file_system.h"
#include "quellin-platform/testing/temp_folder.h"

namespace quellin::desktop {
namespace {

using namespace std::chrono_literals;
using quellin::testing::TestSigner;
using quellin::testing::UpdateServer;

constexpr const char* kUpdatePath = "/api/v1/updates/linux/x86_64/0.1.2";

class LastTextQuitItem : public QuitItem {
 public:
  void set_text(std::string_view text) override {
    std::lock_guard lock(mutex_);
    text_ = text;
  }
  std::string text() const {
    std::lock_guard lock(mutex_);
    return text_;
  }

 private:
  mutable std::mutex mutex_;
  std::string text_;
};

UpdateStatus status_of(UpdateState state, std::optional<std::string> version = std::nullopt,
                       std::optional<int> progress = std::nullopt, std::string_view message = {}) {
  return UpdateStatus{state, std::move(version), progress,
                      message.empty() ? std::nullopt : std::optional<std::string>(message)};
}

class UpdateTaskTest : public ::testing::Test {
 protected:
  UpdateTaskTest() : env(updates) {
    updates.set_quit_item(quit_item);
    env.data_dir = [this] { return data.path(); };
    env.config = UpdaterConfig{{server.base_url() + std::string(kUpdateEndpointPath)}, signer.public_key_setting(),
                               InstallMode::Quiet};
    env.platform = UpdaterPlatform{"linux", "x86_64", "0.1.2"};
    env.options.check_time_limit = 5s;
    env.options.installer_parent = data.path();
    env.options.exit = [](int) { ADD_FAILURE() << "the program ended"; };
    for (int i = 0; installer.size() < 300'000; ++i) installer += fmt::format("# line {}\n", i);
  }

  void offer(const std::string& version, const std::string& signature) {
    server.answer_release(200, quellin::testing::release_document_for(version, server.installer_url(), signature));
  }
  void offer(const std::string& version) { offer(version, signer.signature_setting(installer)); }

  // Waits until the status satisfies `done`, for a cycle running elsewhere.
  template <class Done>
  UpdateStatus wait_for_status(Done done) {
    for (int i = 0; i < 1000; ++i) {
      const UpdateStatus status = updates.status();
      if (done(status)) return status;
      std::this_thread::sleep_for(5ms);
    }
    ADD_FAILURE() << "the status never came";
    return updates.status();
  }

  quellin::testing::TempFolder data;
  UpdateServer server;
  TestSigner signer;
  Updates updates;
  std::shared_ptr<LastTextQuitItem> quit_item = std::make_shared<LastTextQuitItem>();
  UpdateEnvironment env;
  std::string installer = "#!/bin/sh\nexit 0\n";
};

TEST_F(UpdateTaskTest, NoReleaseMeansUpToDate) {
  run_update_cycle(env);
  EXPECT_EQ(updates.status(), status_of(UpdateState::UpToDate, {}, {}, "Orvane Quellin is up to date."));
  EXPECT_FALSE(updates.has_pending());
  EXPECT_EQ(quit_item->text(), "Quit (service keeps running)");
  EXPECT_EQ(server.count("/installer"), 0u);
}

TEST_F(UpdateTaskTest, ANewerReleaseIsDownloadedVerifiedAndHeldWithProgress) {
  struct Case {
    UpdateServer::Delivery delivery;
    std::optional<int> after_first_half;
  };
  for (const Case& c : {Case{UpdateServer::Delivery::GatedWithLength, 50},
                        Case{UpdateServer::Delivery::GatedWithoutLength, std::nullopt}}) {
    UpdateServer gated;
    env.config.endpoints = {gated.base_url() + std::string(kUpdatePath)};
    gated.answer_release(200, quellin::testing::release_document_for("0.2.0", gated.installer_url(),
                                                                     signer.signature_setting(installer)));
    gated.serve_installer(installer, c.delivery);
    updates.set_pending(std::nullopt);

    std::thread cycle([this] { run_update_cycle(env); });
    // Nothing has arrived yet: 0.
    EXPECT_EQ(wait_for_status([](const UpdateStatus& s) { return s.state == UpdateState::Downloading; }),
              status_of(UpdateState::Downloading, "0.2.0", 0));
    gated.open_gate();
    // Half of it: 50 with a stated length, none without one.
    wait_for_status([&](const UpdateStatus& s) { return s.progress == c.after_first_half; });
    gated.open_gate();
    cycle.join();

    EXPECT_EQ(updates.status(), status_of(UpdateState::Ready, "0.2.0", {},
                                          "Restart Orvane Quellin to finish updating. Your blocks stay on."));
    const auto pending = updates.pending();
    ASSERT_TRUE(pending);
    EXPECT_EQ(pending->version(), "0.2.0");
    EXPECT_EQ(pending->installer, installer);
    EXPECT_EQ(quit_item->text(), "Quit and update");
  }
}

TEST_F(UpdateTaskTest, AnOlderOrEqualVersionIsIgnored) {
  for (const char* version : {"0.1.2", "0.1.1", "0.1.2-rc.1"}) {
    offer(version);
    run_update_cycle(env);
    EXPECT_EQ(updates.status().state, UpdateState::UpToDate) << version;
    EXPECT_FALSE(updates.has_pending()) << version;
  }
  EXPECT_EQ(server.count("/installer"), 0u);
}

TEST_F(UpdateTaskTest, AnInstallerWhoseSignatureDoesNotHoldIsNeverHeld) {
  std::string tampered = installer;
  tampered[installer.size() / 3] ^= 0x01;
  TestSigner stranger;
  struct Case {
    const char* name;
    std::string served;
    std::string signature;
  };
  const Case cases[] = {
      {"tampered byte", tampered, signer.signature_setting(installer)},
      {"wrong key id", installer, stranger.signature_setting(installer)},
      {"changed trusted comment", installer,
       signer.signature_setting(installer, TestSigner::Options::changed_comment(true))},
  };
  for (const Case& c : cases) {
    server.serve_installer(c.served);
    offer("0.2.0", c.signature);
    run_update_cycle(env);
    EXPECT_EQ(updates.status(), status_of(UpdateState::Failed, {}, {},
                                          "The update could not be downloaded. It will try again later."))
        << c.name;
    EXPECT_FALSE(updates.has_pending()) << c.name;
    // Nothing was written either: the data folder holds only the update id.
    std::vector<std::string> names;
    for (const auto& entry : std::filesystem::directory_iterator(data.path())) {
      names.push_back(entry.path().filename().string());
    }
    EXPECT_EQ(names, std::vector<std::string>{"update_id"}) << c.name;
  }

  // With an older update pending, a failed download keeps showing that one.
  PendingUpdate older;
  older.release.version = "0.1.5";
  older.installer = "older";
  updates.set_pending(older);
  run_update_cycle(env);
  EXPECT_EQ(updates.status(), status_of(UpdateState::Ready, "0.1.5", {},
                                        "Restart Orvane Quellin to finish updating. Your blocks stay on."));
  EXPECT_EQ(updates.pending()->installer, "older");
}

TEST_F(UpdateTaskTest, ThePendingVersionIsNotFetchedAgainAndNoReleaseDropsIt) {
  server.serve_installer(installer);
  offer("0.2.0");
  run_update_cycle(env);
  ASSERT_TRUE(updates.has_pending());
  const UpdateStatus shown = status_of(UpdateState::Ready, "0.2.0", {},
                                       "Windows didn't start the update. It's still ready when you are.");
  updates.set_status(shown);

  run_update_cycle(env);
  EXPECT_EQ(server.count("/installer"), 1u);
  EXPECT_EQ(updates.status(), shown);

  server.answer_release(204);
  run_update_cycle(env);
  EXPECT_FALSE(updates.has_pending());
  EXPECT_EQ(updates.status(), status_of(UpdateState::UpToDate, {}, {}, "Orvane Quellin is up to date."));
  EXPECT_EQ(quit_item->text(), "Quit (service keeps running)");
}

TEST_F(UpdateTaskTest, TheHeadersFollowTheChannelFileAndTheStoredId) {
  ASSERT_TRUE(replace_file(data / "update_id", "01JF8Z2K3M4N5P6Q7R8S9T0V1W\n", {}));
  run_update_cycle(env);
  ASSERT_TRUE(replace_file(data / "update_channel", "beta", {}));
  run_update_cycle(env);
  ASSERT_TRUE(replace_file(data / "update_channel", "Beta", {}));
  run_update_cycle(env);
  std::filesystem::remove(data / "update_channel");
  run_update_cycle(env);

  const auto requests = server.requests();
  ASSERT_EQ(requests.size(), 4u);
  const char* channels[] = {"stable", "beta", "stable", "stable"};
  for (std::size_t i = 0; i < requests.size(); ++i) {
    EXPECT_EQ(requests[i].path, kUpdatePath);
    EXPECT_EQ(requests[i].header("X-Orvane-Update-Channel"), channels[i]) << i;
    EXPECT_EQ(requests[i].header("X-Orvane-Update-Id"), "01JF8Z2K3M4N5P6Q7R8S9T0V1W") << i;
  }
}

TEST_F(UpdateTaskTest, AFailedCheckSaysSo) {
  // A stall, at a scaled time limit.
  server.answer_release(200, "", true);
  env.options.check_time_limit = 300ms;
  run_update_cycle(env);
  const UpdateStatus failed =
      status_of(UpdateState::Failed, {}, {}, "Couldn't check for updates. It will try again later.");
  EXPECT_EQ(updates.status(), failed);

  // Settings that cannot make an updater count the same.
  env.config.pubkey = "bm90IGEga2V5";
  updates.set_status({});
  run_update_cycle(env);
  EXPECT_EQ(updates.status(), failed);
}

TEST_F(UpdateTaskTest, WaitsTheRealTimesBetweenCycles) {
  std::stop_source stop;
  std::vector<std::chrono::milliseconds> waits;
  env.wait = [&](std::chrono::milliseconds limit) {
    waits.push_back(limit);
    if (waits.size() == 3) stop.request_stop();
    return false;
  };
  update_task(env, stop.get_token());
  EXPECT_EQ(waits, (std::vector<std::chrono::milliseconds>{15s, 10800s, 10800s}));
  EXPECT_EQ(server.count(kUpdatePath), 2u);  // a cycle after each wait but the last
}

TEST_F(UpdateTaskTest, ACheckNowWakeUpStartsACycleAtOnce) {
  env.timings = UpdateTaskTimings{1h, 1h};
  std::stop_source stop;
  std::thread task([&] { update_task(env, stop.get_token()); });
  std::this_thread::sleep_for(50ms);
  EXPECT_EQ(server.count(kUpdatePath), 0u);
  updates.check_now();
  wait_for_status([](const UpdateStatus& s) { return s.state == UpdateState::UpToDate; });
  EXPECT_EQ(server.count(kUpdatePath), 1u);

  updates.set_status({});
  updates.check_now();
  wait_for_status([](const UpdateStatus& s) { return s.state == UpdateState::UpToDate; });
  EXPECT_EQ(server.count(kUpdatePath), 2u);

  stop.request_stop();
  updates.check_now();
  task.join();
}

}  // namespace
}  // namespace quellin::desktop
