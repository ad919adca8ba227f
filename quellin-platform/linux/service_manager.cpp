#include "quellin-platform/service_manager.h"

#include <systemd/sd-daemon.h>

#include <cstdlib>
#include <string>

namespace quellin {

bool started_by_service_manager() {
  const char* socket = std::getenv("NOTIFY_SOCKET");
  return socket != nullptr && *socket != '\0';
}

Result<void, IoError> notify_service_manager(std::string_view state) {
  std::string text(state);
  int rc = ::sd_notify(0, text.c_str());
  if (rc < 0) return unexpected(IoError::from_errno(-rc));
  if (rc == 0) return unexpected(IoError::other("NOTIFY_SOCKET is not set"));
  return {};
}

}  // namespace quellin
