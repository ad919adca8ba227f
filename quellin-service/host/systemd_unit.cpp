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
      "\n"
      "[Install]\n"
      "WantedBy=multi-user.target\n",
      kServiceDisplayName, systemd_quote(program.string()));
}

}  // namespace quellin
