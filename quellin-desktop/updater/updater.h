// The application updater: asks the update server whether a newer release
// exists, downloads its installer and checks the installer's minisign
// signature, and starts the installer. It knows nothing of the program's
// update state; the update task (update_task.h) drives it.
//
// The release request: GET on the configured endpoint with "{{target}}",
// "{{arch}}" and "{{current_version}}" filled in ("linux", the program's
// architecture, the running version), with the extra headers given when
// the updater was made. 204 means no release; 200 carries the release
// document (release_document.h); any other status is an error. A release
// whose version is not newer than the running one counts as none.
#pragma once

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "quellin-core/result.h"
#include "quellin-desktop/updater/minisign.h"
#include "quellin-desktop/updater/release_document.h"
#include "quellin-net/http_client.h"

namespace quellin {

// How a downloaded installer is started; quiet: without any window of its
// own ("--quiet").
enum class InstallMode { Quiet };

// The updater's settings, built into the program.
struct UpdaterConfig {
  // Release addresses with the three placeholders; the first is used.
  std::vector<std::string> endpoints;
  // The base64 of the minisign public-key file that signs every installer.
  std::string pubkey;
  InstallMode install_mode = InstallMode::Quiet;
};

// The built-in settings: the maker's API server (the same built-in address
// that sign-in uses; ORVANE_QUELLIN_API_URL does not move it) followed by
// kUpdateEndpointPath, and the build's public key (the CMake setting
// QUELLIN_UPDATER_PUBKEY).
UpdaterConfig built_in_updater_config();

inline constexpr std::string_view kUpdateEndpointPath = "/api/v1/updates/{{target}}/{{arch}}/{{current_version}}";

// What the release request says about the running program.
struct UpdaterPlatform {
  std::string target;           // "linux"
  std::string arch;             // "x86_64", "aarch64"
  std::string current_version;  // "0.1.2"

  // The key of this platform's entry in a release document: "linux-x86_64".
  std::string key() const { return target + "-" + arch; }
};

// "linux", the architecture this program was built for, and its version.
UpdaterPlatform running_platform();

// One release found by a check, with what the download and the
// installation need from the check.
struct Release {
  ReleaseDocument document;
  std::vector<HttpHeader> headers;  // sent with the download as well
  InstallMode install_mode = InstallMode::Quiet;

  const std::string& version() const { return document.version; }
};

// A download stalls when it moves fewer than `bytes_per_second` for
// `period`; it is then given up.
struct LowSpeedLimit {
  std::uint32_t bytes_per_second = 1024;
  std::chrono::seconds period{60};
};

struct UpdaterOptions {
  // The release request as a whole, from connecting to its last byte. The
  // download has no total limit, only the low-speed one.
  std::chrono::milliseconds check_time_limit{30'000};
  LowSpeedLimit download_low_speed;
  // The largest release document and installer read: a larger answer is
  // given up on its stated length, or once it has passed the limit, and
  // fails the check or the download.
  std::uint64_t release_document_limit = 1024 * 1024;
  std::uint64_t installer_limit = 0;  // the build's setting (default_updater_options)
  // Where the installer's private folder is made.
  std::filesystem::path installer_parent;
  // Ends the program once the installer runs: the shell's clean-up, then
  // exit with the given code. Tests replace it.
  std::function<void(int code)> exit;
};

// The default options: a 30-second check, a download given up under 1 KiB/s
// for 60 seconds, a release document of at most 1 MiB, an installer of at
// most the build's QUELLIN_UPDATER_MAX_INSTALLER_BYTES, the installer in
// installer_parent_folder(), and an exit that flushes the standard streams
// and ends the process at once.
UpdaterOptions default_updater_options();

// Called for every chunk of the installer as it arrives: its length, and the
// whole length when the answer states one.
using DownloadProgress = std::function<void(std::size_t chunk, std::optional<std::uint64_t> total)>;

class Updater {
 public:
  // Fails when the settings cannot work (no endpoint, an address that is
  // not http or https, a public key that does not read) or a header is
  // refused (a control character in its name or value).
  static Result<Updater, std::string> make(const UpdaterConfig& config, UpdaterPlatform platform,
                                           std::vector<HttpHeader> headers, UpdaterOptions options);

  // A release newer than the running version, none, or an error.
  Result<std::optional<Release>, std::string> check();

  // The installer's bytes, only once all of them arrived with a status from
  // 200 to 299 and their signature holds; an error otherwise, and nothing
  // received is kept.
  Result<std::string, std::string> download(const Release& release, const DownloadProgress& progress);

 private:
  Updater(std::string endpoint, MinisignPublicKey key, UpdaterConfig config, UpdaterPlatform platform,
          std::vector<HttpHeader> headers, UpdaterOptions options)
      : endpoint_(std::move(endpoint)),
        key_(key),
        config_(std::move(config)),
        platform_(std::move(platform)),
        headers_(std::move(headers)),
        options_(std::move(options)) {}

  std::string endpoint_;  // filled in
  MinisignPublicKey key_;
  UpdaterConfig config_;
  UpdaterPlatform platform_;
  std::vector<HttpHeader> headers_;
  UpdaterOptions options_;
};

// Starts the installer of `release` (installer_start.h) in its install
// mode and then ends the program with exit code 0 through the options'
// exit. Returns only when the installer did not start (or when a test's
// exit returns).
Result<void, std::string> install_release(const ReleaseDocument& release, std::string_view bytes, bool relaunch,
                                          const UpdaterOptions& options);

// The download's progress in whole per cent: received bytes over the total,
// capped at 100; none when the total is missing or 0.
std::optional<int> download_percent(std::uint64_t received, std::optional<std::uint64_t> total);

}  // namespace quellin
