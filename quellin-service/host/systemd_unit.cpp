#include "quellin-service/host/systemd_unit.h"

#include <fmt/format.h>

#include "quellin-platform/system_path.h"

namespace quellin {

std::filesystem::path systemd_unit_path() {
  return system_path("/etc/systemd/system/" + std::string(kServiceUnit));
}

std::string systemd_quote(std::string_view word) {
  std::string quoted = "\"";
  for (char c : word) {
    auto byte = static_cast<unsigned char>(c);
    switch (c) {
      case '"': quoted += "\\\""; break;
      case '\\': quoted += "\\\\"; break;
      case '\n': quoted += "\\n"; break;
      case '\t': quoted += "\\t"; break;
      case '%': quoted += "%%"; break;
      case '$': quoted += "$$"; break;
      default:
        if (byte < 0x20 || byte == 0x7f) {
          quoted += fmt::format("\\x{:02x}", byte);
        } else {
          quoted += c;
        }
    }
  }
  return quoted + "\"";
}

std::string systemd_unit_text(const std::filesystem::path& program) {
  // The restart settings follow the recovery the service asks for: restart
  // 5 seconds after each failure, the first, the second and every later
  // one. StartLimitIntervalSec=0 turns systemd's limit on restarts off, so
  // that it never gives up on the service that keeps the blocking in place.
  //
  // The sandbox leaves the service what its work needs and no more. /usr,
  // /boot and /efi are read-only, and /etc writable again: the hosts file
  // is replaced by a rename within /etc, and the browsers' policy folders
  // under /etc are made when missing. Not the stricter read-only-everywhere
  // form: a hosts file linked in from elsewhere (under /var or /run) is
  // written through its link. systemd makes the data folder root's alone.
  // Sockets: local ones for the clients, the resolver's bus and nscd;
  // Internet ones for the API server; netlink for the name lookups of the
  // HTTP client. No UMask: the policy folders it makes must stay readable
  // by the browsers, which run as the users.
  return fmt::format(
      "# Written by `quellin_service install`; `quellin_service uninstall` removes it.\n"
      "[Unit]\n"
      "Description={}\n"
      "StartLimitIntervalSec=0\n"
      "\n"
      "[Service]\n"
      "Type=notify\n"
      "ExecStart={} run\n"
      "Restart=on-failure\n"
      "RestartSec=5\n"
      "StateDirectory=orvanequellin\n"
      "StateDirectoryMode=0700\n"
      "ProtectSystem=full\n"
      "ReadWritePaths=/etc\n"
      "PrivateTmp=yes\n"
      "PrivateDevices=yes\n"
      "ProtectHome=yes\n"
      "ProtectKernelTunables=yes\n"
      "ProtectKernelModules=yes\n"
      "ProtectKernelLogs=yes\n"
      "ProtectControlGroups=yes\n"
      "ProtectClock=yes\n"
      "ProtectHostname=yes\n"
      "NoNewPrivileges=yes\n"
      "RestrictAddressFamilies=AF_UNIX AF_INET AF_INET6 AF_NETLINK\n"
      "RestrictNamespaces=yes\n"
      "RestrictRealtime=yes\n"
      "RestrictSUIDSGID=yes\n"
      "LockPersonality=yes\n"
      "MemoryDenyWriteExecute=yes\n"
      "SystemCallArchitectures=native\n"
      "\n"
      "[Install]\n"
      "WantedBy=multi-user.target\n",
      kServiceDisplayName, systemd_quote(program.string()));
}

}  // namespace quellin
