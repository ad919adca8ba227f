#include "quellin-desktop/updater/updater.h"

#include <gtest/gtest.h>

#include <fmt/format.h>

#include "quellin-desktop/updater/testing/fake_installer.h"
#include "quellin-desktop/updater/testing/test_signer.h"
#include "quellin-desktop/updater/testing/update_server.h"
#include "quellin-desktop/updater/updater_settings.h"
#include "quellin-platform/testing/temp_folder.h"

namespace quellin {
namespace {

using namespace std::chrono_literals;
using testing::TestSigner;
using testing::UpdateServer;

const UpdaterPlatform kPlatform{"linux", "x86_64", "0.1.2"};

// An installer big enough to arrive in several chunks.
std::string installer_bytes() {
  std::string bytes = "#!/bin/sh\nexit 0\n";
  for (int i = 0; bytes.size() < 200'000; ++i) bytes += fmt::format("# line {}\n", i);
  return bytes;
}

class UpdaterTest : public ::testing::Test {
 protected:
  UpdateServer server;
  TestSigner signer;
  testing::TempFolder installs;
  std::vector<int> exits;
  std::string bytes = installer_bytes();

  UpdaterConfig config() const {
    return UpdaterConfig{{server.base_url() + std::string(kUpdateEndpointPath)}, signer.public_key_setting(),
                         InstallMode::Quiet};
  }
  UpdaterOptions options() {
    UpdaterOptions options = default_updater_options();
    options.check_time_limit = 2s;
    options.installer_parent = installs.path();
    options.exit = [this](int code) { exits.push_back(code); };
    return options;
  }
  Updater make(UpdaterOptions options) {
    auto updater = Updater::make(config(), kPlatform,
                                 {{"X-Orvane-Update-Id", "01JF8Z2K3M4N5P6Q7R8S9T0V1W"},
                                  {"X-Orvane-Update-Channel", "stable"}},
                                 std::move(options));
    if (!updater) ADD_FAILURE() << updater.error();
    return std::move(updater).value();
  }
  Updater make() { return make(options()); }

  // Offers `version` with the installer signed as `signature_file` says.
  void offer(const std::string& version, const std::string& signature_setting) {
    server.answer_release(200, testing::release_document_for(version, server.installer_url(), signature_setting));
  }
  void offer(const std::string& version) { offer(version, signer.signature_setting(bytes)); }

  Release checked_release() {
    auto release = make().check();
    if (!release || !*release) ADD_FAILURE() << "no release found";
    return release && *release ? **release : Release{};
  }
};

TEST_F(UpdaterTest, TheReleaseRequestNamesThePlatformAndCarriesTheHeaders) {
  auto none = make().check();
  ASSERT_TRUE(none) << none.error();
  EXPECT_FALSE(*none);  // 204

  const auto requests = server.requests();
  ASSERT_EQ(requests.size(), 1u);
  EXPECT_EQ(requests[0].path, "/api/v1/updates/linux/x86_64/0.1.2");
  EXPECT_EQ(requests[0].header("X-Orvane-Update-Id"), "01JF8Z2K3M4N5P6Q7R8S9T0V1W");
  EXPECT_EQ(requests[0].header("X-Orvane-Update-Channel"), "stable");
}

TEST_F(UpdaterTest, OnlyANewerVersionIsARelease) {
  struct Case {
    const char* version;
    bool taken;
  };
  for (const Case& c : {Case{"0.1.3", true}, Case{"0.2.0-beta.1", true}, Case{"1.0.0", true},
                        Case{"0.1.2", false}, Case{"0.1.2+rebuilt", false}, Case{"0.1.2-rc.9", false},
                        Case{"0.1.1", false}, Case{"0.0.9", false}}) {
    offer(c.version);
    auto release = make().check();
    ASSERT_TRUE(release) << c.version << ": " << release.error();
    ASSERT_EQ(release->has_value(), c.taken) << c.version;
    if (c.taken) {
      EXPECT_EQ((*release)->version(), c.version);
      EXPECT_EQ((*release)->document.url, server.installer_url());
      EXPECT_EQ((*release)->headers.size(), 2u);
    }
  }
}

TEST_F(UpdaterTest, ACheckFailsOnAnyOtherAnswer) {
  const std::pair<int, std::string> answers[] = {
      {404, "not here"},
      {500, ""},
      {200, "not json"},
      {200, R"({"version":"9.9.9","platforms":{"linux-aarch64":{"url":"https://x/i","signature":"x"}}})"},
      {200, testing::release_document_for("9.9.9", "file:///etc/passwd", signer.signature_setting(bytes))},
  };
  for (const auto& [status, body] : answers) {
    server.answer_release(status, body);
    EXPECT_FALSE(make().check()) << status << " " << body;
  }
}

TEST_F(UpdaterTest, AStalledCheckFailsAtItsTimeLimit) {
  server.answer_release(200, "", true);
  UpdaterOptions scaled = options();
  scaled.check_time_limit = 300ms;
  const auto start = std::chrono::steady_clock::now();
  EXPECT_FALSE(make(scaled).check());
  EXPECT_LT(std::chrono::steady_clock::now() - start, 10s);
}

TEST_F(UpdaterTest, DownloadsAndVerifiesTheInstallerWithProgress) {
  for (auto delivery : {UpdateServer::Delivery::WithLength, UpdateServer::Delivery::WithoutLength}) {
    server.serve_installer(bytes, delivery);
    for (bool prehashed : {true, false}) {
      offer("0.2.0", signer.signature_setting(bytes, TestSigner::Options::form(prehashed)));
      const Release release = checked_release();
      std::uint64_t received = 0;
      std::vector<std::optional<std::uint64_t>> totals;
      auto downloaded = make().download(release, [&](std::size_t chunk, std::optional<std::uint64_t> total) {
        received += chunk;
        totals.push_back(total);
      });
      ASSERT_TRUE(downloaded) << downloaded.error();
      EXPECT_EQ(*downloaded, bytes);
      EXPECT_EQ(received, bytes.size());
      ASSERT_GT(totals.size(), 1u);
      const std::optional<std::uint64_t> expected_total =
          delivery == UpdateServer::Delivery::WithLength ? std::optional<std::uint64_t>(bytes.size()) : std::nullopt;
      for (const auto& total : totals) EXPECT_EQ(total, expected_total);
    }
  }
  // The download carries the check's headers.
  const auto requests = server.requests();
  ASSERT_FALSE(requests.empty());
  EXPECT_EQ(requests.back().path, "/installer");
  EXPECT_EQ(requests.back().header("X-Orvane-Update-Id"), "01JF8Z2K3M4N5P6Q7R8S9T0V1W");
  EXPECT_EQ(requests.back().header("X-Orvane-Update-Channel"), "stable");
}

TEST_F(UpdaterTest, RefusesAnInstallerWhoseSignatureDoesNotHold) {
  std::string tampered = bytes;
  tampered[bytes.size() / 2] ^= 0x20;
  TestSigner stranger;
  TestSigner impostor;
  impostor.set_key_id(signer.key_id());
  struct Case {
    const char* name;
    std::string served;
    std::string signature;
    std::string error;
  };
  const Case cases[] = {
      {"tampered byte", tampered, signer.signature_setting(bytes), "signature does not match the file"},
      {"wrong key id", bytes, stranger.signature_setting(bytes), "signature made by another key"},
      {"another key with our id", bytes, impostor.signature_setting(bytes), "signature does not match the file"},
      {"changed trusted comment", bytes,
       signer.signature_setting(bytes, TestSigner::Options::changed_comment(true)),
       "signature's trusted comment was changed"},
  };
  for (const Case& c : cases) {
    server.serve_installer(c.served);
    offer("0.2.0", c.signature);
    auto downloaded = make().download(checked_release(), nullptr);
    ASSERT_FALSE(downloaded) << c.name;
    EXPECT_EQ(downloaded.error(), c.error) << c.name;
  }
}

TEST_F(UpdaterTest, ADownloadFailsOnARefusedStatusOrAStall) {
  offer("0.2.0");
  Release release = checked_release();
  release.document.url = server.base_url() + "/missing";
  auto missing = make().download(release, nullptr);
  ASSERT_FALSE(missing);
  EXPECT_EQ(missing.error(), "HTTP status client error (404 Not Found) for url (" + server.base_url() + "/missing)");

  // Small, so that the first half does not lift the measured speed above
  // the limit for long.
  const std::string small(1000, 'x');
  server.serve_installer(small, UpdateServer::Delivery::StallMidway);
  offer("0.2.0", signer.signature_setting(small));
  UpdaterOptions scaled = options();
  scaled.download_low_speed = LowSpeedLimit{1024, 1s};
  const auto start = std::chrono::steady_clock::now();
  EXPECT_FALSE(make(scaled).download(checked_release(), nullptr));
  EXPECT_LT(std::chrono::steady_clock::now() - start, 10s);
}

TEST_F(UpdaterTest, ReadsNoReleaseDocumentOrInstallerOverItsLimit) {
  const std::string document = testing::release_document_for("0.2.0", server.installer_url(), signer.signature_setting(bytes));
  server.answer_release(200, document);
  for (std::uint64_t limit : {document.size() - 1, std::uint64_t{document.size()}}) {
    UpdaterOptions limited = options();
    limited.release_document_limit = limit;
    auto checked = make(limited).check();
    EXPECT_EQ(checked.has_value(), limit == document.size()) << limit;
  }

  const Release release = checked_release();
  for (auto delivery : {UpdateServer::Delivery::WithLength, UpdateServer::Delivery::WithoutLength}) {
    server.serve_installer(bytes, delivery);
    for (std::uint64_t limit : {bytes.size() - 1, std::uint64_t{bytes.size()}}) {
      UpdaterOptions limited = options();
      limited.installer_limit = limit;
      std::uint64_t received = 0;
      auto downloaded = make(limited).download(release, [&](std::size_t chunk, auto) { received += chunk; });
      EXPECT_EQ(downloaded.has_value(), limit == bytes.size()) << limit;
      EXPECT_LE(received, limit);
    }
  }
}

TEST_F(UpdaterTest, InstallStartsTheInstallerAndEndsTheProgram) {
  testing::TempFolder dir;
  for (bool relaunch : {true, false}) {
    exits.clear();
    const auto record = dir / (relaunch ? "relaunch" : "quiet");
    auto installed = install_release(ReleaseDocument{}, testing::fake_installer(record), relaunch, options());
    ASSERT_TRUE(installed) << installed.error();
    EXPECT_EQ(exits, std::vector<int>{0});
    EXPECT_EQ(testing::wait_for_record(record), relaunch ? "[--quiet][--relaunch] 700\n" : "[--quiet] 700\n");
  }

  exits.clear();
  auto broken = install_release(ReleaseDocument{}, testing::broken_installer(), true, options());
  ASSERT_FALSE(broken);
  EXPECT_TRUE(exits.empty());
}

TEST_F(UpdaterTest, MakingRefusesSettingsThatCannotWork) {
  UpdaterConfig no_endpoint = config();
  no_endpoint.endpoints.clear();
  UpdaterConfig ftp = config();
  ftp.endpoints = {"ftp://127.0.0.1/{{target}}"};
  UpdaterConfig bad_key = config();
  bad_key.pubkey = "bm90IGEga2V5";
  for (const UpdaterConfig& c : {no_endpoint, ftp, bad_key}) {
    EXPECT_FALSE(Updater::make(c, kPlatform, {}, options()));
  }
  EXPECT_FALSE(Updater::make(config(), kPlatform, {{"X-Orvane-Update-Id", "a\r\nInjected: 1"}}, options()));
  EXPECT_FALSE(Updater::make(config(), {"linux", "x86_64", "dev"}, {}, options()));
}

TEST(UpdaterSettingsTest, TheBuiltInSettingsAndTheRealDurations) {
  ::setenv("ORVANE_QUELLIN_API_URL", "http://127.0.0.1:9", 1);
  const UpdaterConfig config = built_in_updater_config();
  ::unsetenv("ORVANE_QUELLIN_API_URL");
  // The environment variable moves sign-in only, never update checks.
  EXPECT_EQ(config.endpoints,
            std::vector<std::string>{"https://api.orvane.com/api/v1/updates/{{target}}/{{arch}}/{{current_version}}"});
  EXPECT_EQ(config.pubkey.size(), 152u);
  EXPECT_TRUE(decode_minisign_public_key(config.pubkey));
  EXPECT_EQ(config.install_mode, InstallMode::Quiet);

  const UpdaterPlatform platform = running_platform();
  EXPECT_EQ(platform.target, "linux");
  EXPECT_EQ(platform.current_version, "0.1.2");
  EXPECT_EQ(platform.key(), "linux-" + platform.arch);

  const UpdaterOptions options = default_updater_options();
  EXPECT_EQ(options.check_time_limit, 30s);
  EXPECT_EQ(options.download_low_speed.bytes_per_second, 1024u);
  EXPECT_EQ(options.download_low_speed.period, 60s);
  EXPECT_EQ(options.release_document_limit, 1024u * 1024u);
  // The build's setting, 512 MiB unless the build changes it.
  EXPECT_EQ(options.installer_limit, 512u * 1024u * 1024u);
}

TEST(DownloadPercentTest, WholePerCentCappedAt100) {
  EXPECT_EQ(download_percent(0, 1000), 0);
  EXPECT_EQ(download_percent(999, 1000), 99);
  EXPECT_EQ(download_percent(1000, 1000), 100);
  EXPECT_EQ(download_percent(5000, 1000), 100);  // more than stated
  EXPECT_EQ(download_percent(UINT64_MAX - 1, UINT64_MAX), 99);
  EXPECT_EQ(download_percent(10, std::nullopt), std::nullopt);
  EXPECT_EQ(download_percent(10, 0), std::nullopt);
}

}  // namespace
}  // namespace quellin
