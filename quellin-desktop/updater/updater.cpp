#include "quellin-desktop/updater/updater.h"

#include <fmt/format.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>

#include "quellin-desktop/updater/installer_start.h"
#include "quellin-desktop/updater/updater_settings.h"
#include "quellin-net/api_base.h"

namespace quellin {
namespace {

void replace_all(std::string& text, std::string_view placeholder, std::string_view value) {
  for (std::size_t at = text.find(placeholder); at != std::string::npos; at = text.find(placeholder, at + value.size())) {
    text.replace(at, placeholder.size(), value);
  }
}

std::string http_failure_text(const HttpFailure& failure) { return failure.description(); }

}  // namespace

UpdaterConfig built_in_updater_config() {
  UpdaterConfig config;
  config.endpoints.push_back(std::string(trim_base(kBuiltInApiBase)) + std::string(kUpdateEndpointPath));
  config.pubkey = std::string(kUpdaterPublicKey);
  config.install_mode = InstallMode::Quiet;
  return config;
}

UpdaterPlatform running_platform() {
  return UpdaterPlatform{"linux", std::string(kUpdaterArch), std::string(kUpdaterCurrentVersion)};
}

UpdaterOptions default_updater_options() {
  UpdaterOptions options;
  options.installer_limit = kUpdaterMaxInstallerBytes;
  options.installer_parent = installer_parent_folder();
  options.exit = [](int code) {
    std::fflush(nullptr);
    std::_Exit(code);
  };
  return options;
}

std::optional<int> download_percent(std::uint64_t received, std::optional<std::uint64_t> total) {
  if (!total || *total == 0) return std::nullopt;
  // In 128 bits the product cannot overflow, whatever the server states.
  __extension__ using Wide = unsigned __int128;
  const Wide part = std::min(received, *total);
  return static_cast<int>(part * 100 / *total);
}

Result<Updater, std::string> Updater::make(const UpdaterConfig& config, UpdaterPlatform platform,
                                           std::vector<HttpHeader> headers, UpdaterOptions options) {
  if (config.endpoints.empty()) return unexpected(std::string("no update endpoint is configured"));
  std::string endpoint = config.endpoints.front();
  replace_all(endpoint, "{{target}}", platform.target);
  replace_all(endpoint, "{{arch}}", platform.arch);
  replace_all(endpoint, "{{current_version}}", platform.current_version);
  if (!is_http_address(endpoint)) {
    return unexpected("the update endpoint is not an http or https address: " + endpoint);
  }
  auto key = decode_minisign_public_key(config.pubkey);
  if (!key) return unexpected("the updater's public key: " + std::string(signature_error_text(key.error())));
  for (const HttpHeader& header : headers) {
    if (!is_valid_header(header)) return unexpected("invalid header: " + header.name);
  }
  if (!parse_semver(platform.current_version)) {
    return unexpected("the running version is not a semantic version: " + platform.current_version);
  }
  return Updater(std::move(endpoint), *key, config, std::move(platform), std::move(headers), std::move(options));
}

Result<std::optional<Release>, std::string> Updater::check() {
  auto client = HttpClient::create(options_.check_time_limit, nullptr);
  if (!client) return unexpected(http_failure_text(client.error()));
  HttpRequest request;
  request.url = endpoint_;
  request.headers = headers_;
  request.headers.push_back({"Accept", "application/json"});
  request.body_limit = options_.release_document_limit;
  auto reply = client->send(request);
  if (!reply) return unexpected(http_failure_text(reply.error()));
  if (reply->status == 204) return std::optional<Release>();
  if (reply->status != 200) {
    return unexpected(http_failure_text(HttpFailure{HttpFailure::Kind::Status, reply->url, reply->status}));
  }
  auto document = read_release_document(reply->body, platform_.key());
  if (!document) return unexpected(document.error());
  // A release that is not newer is no release, so an honest server's older
  // releases never replace a newer program. The version is only what the
  // unsigned document states: the signature vouches for the installer's
  // bytes, not for its version, so a server that lies can still offer an
  // older signed installer under a newer number.
  if (compare_semver(document->semver, *parse_semver(platform_.current_version)) <= 0) {
    return std::optional<Release>();
  }
  return std::optional<Release>(Release{std::move(*document), headers_, config_.install_mode});
}

Result<std::string, std::string> Updater::download(const Release& release, const DownloadProgress& progress) {
  auto signature = decode_minisign_signature(release.document.signature);
  if (!signature) return unexpected(std::string(signature_error_text(signature.error())));
  auto client = HttpClient::create(std::chrono::milliseconds(0), nullptr);
  if (!client) return unexpected(http_failure_text(client.error()));

  HttpRequest request;
  request.url = release.document.url;
  request.headers = release.headers;
  request.headers.push_back({"Accept", "application/octet-stream"});
  request.low_speed = HttpLowSpeedLimit{options_.download_low_speed.bytes_per_second,
                                        options_.download_low_speed.period};
  request.body_limit = options_.installer_limit;
  std::string bytes;
  request.on_body = [&](const HttpBodyPart& part) {
    // Only a successful answer is the installer; anything else is not
    // read further.
    if (part.status < 200 || part.status > 299) return false;
    bytes.append(part.data);
    if (progress) progress(part.data.size(), part.length);
    return true;
  };
  auto reply = client->send(request);
  if (!reply) return unexpected(http_failure_text(reply.error()));
  if (reply->status < 200 || reply->status > 299) {
    return unexpected(http_failure_text(HttpFailure{HttpFailure::Kind::Status, reply->url, reply->status}));
  }
  if (auto verified = verify_minisign(key_, *signature, bytes); !verified) {
    return unexpected(std::string(signature_error_text(verified.error())));
  }
  return bytes;
}

Result<void, std::string> install_release(const ReleaseDocument& release, std::string_view bytes, bool relaunch,
                                          const UpdaterOptions& options) {
  (void)release;  // one kind of installer on Linux, always started quietly
  auto started = start_installer(bytes, relaunch, options.installer_parent);
  if (!started) return started;
  options.exit(0);
  return {};
}

}  // namespace quellin
