#include "quellin-service/host/service_install.h"

#include <chrono>
#include <string_view>
#include <vector>

#include <fmt/format.h>
#include <fmt/ranges.h>

#include "quellin-platform/file_system.h"
#include "quellin-platform/system_path.h"
#include "quellin-service/host/systemd_unit.h"

namespace quellin {
namespace {

using namespace std::chrono_literals;

// Enough for systemd to start a notify service (its own start time-out is 90 s).
constexpr std::chrono::milliseconds kSystemctlLimit = 120s;
// How long uninstall waits for the service to stop before it goes on.
constexpr std::chrono::milliseconds kStopWait = 10s;

Result<ExitStatus, std::string> run_systemctl(const ServiceHost& host, const std::vector<std::string>& args,
                                              std::chrono::milliseconds limit = kSystemctlLimit) {
  // systemctl's own messages say why a step failed, so they are shown.
  // Under ORVANE_QUELLIN_ROOT a trial install never reaches the machine's systemd.
  const std::filesystem::path systemctl = system_path(kSystemctlPath);
  auto status = host.runner->run(systemctl, args, RunOptions{limit, true});
  if (!status) return unexpected(fmt::format("cannot run {}: {}", systemctl.string(), status.error().text));
  return *status;
}

// A step that must succeed.
Result<void, std::string> systemctl_step(const ServiceHost& host, const std::vector<std::string>& args) {
  auto status = run_systemctl(host, args);
  if (!status) return unexpected(std::move(status).error());
  if (!status->success()) {
    return unexpected(fmt::format("systemctl {} failed: {}", fmt::join(args, " "), status->text()));
  }
  return {};
}

std::string unit() { return std::string(kServiceUnit); }

}  // namespace

Result<void, std::string> install_service(const ServiceHost& host, const std::filesystem::path& program) {
  if (auto trusted = check_only_owner_can_change(program, host.program_trust); !trusted) {
    return unexpected(fmt::format(
        "refusing to register {}: {}, and root would run it at every boot. Install the program first "
        "(for example `cmake --install build/default`, which puts it in /usr/local/sbin) and run "
        "`quellin_service install` from the installed copy",
        program.string(), trusted.error()));
  }
  const bool existed = read_file(host.unit_path).has_value();
  ReplaceOptions options;
  options.mode = 0644;
  options.keep_mode_and_owner = false;
  if (auto written = replace_file(host.unit_path, systemd_unit_text(program), options); !written) {
    return unexpected(fmt::format("cannot write {}: {}", host.unit_path.string(), written.error().text));
  }
  if (auto r = systemctl_step(host, {"daemon-reload"}); !r) return r;
  if (auto r = systemctl_step(host, {"--quiet", "enable", unit()}); !r) return r;
  auto active = run_systemctl(host, {"--quiet", "is-active", unit()});
  if (!active) return unexpected(std::move(active).error());
  if (!active->success()) {
    if (auto r = systemctl_step(host, {"start", unit()}); !r) return r;
  }
  host.out << kServiceName << ' ' << (existed ? "updated" : "installed") << " and started\n";
  return {};
}

Result<void, std::string> uninstall_service(const ServiceHost& host,
                                            const std::function<StoreResult<std::size_t>()>& clear) {
  if (auto registered = read_file(host.unit_path); registered) {
    // A service that is not running, or that does not stop in time, is
    // removed all the same; systemd lets go of it once its process ends.
    (void)run_systemctl(host, {"stop", unit()}, kStopWait);
    if (auto r = systemctl_step(host, {"--quiet", "disable", unit()}); !r) return r;
    if (auto removed = LinuxFileSystem().remove_file(host.unit_path); !removed) {
      return unexpected(fmt::format("cannot remove {}: {}", host.unit_path.string(), removed.error().text));
    }
    if (auto r = systemctl_step(host, {"daemon-reload"}); !r) return r;
    host.out << kServiceName << " removed\n";
  } else {
    host.out << kServiceName << " not registered (" << registered.error().text << "); clearing enforcement anyway\n";
  }

  auto remaining = clear();
  if (!remaining) {
    host.err << "warning: could not clear enforcement: " << remaining.error().text() << '\n';
  } else {
    host.out << "enforcement cleared (" << *remaining << " host entries remain)\n";
  }
  return {};
}

}  // namespace quellin
