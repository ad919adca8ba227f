// Telling systemd how the service is doing (its readiness protocol), for a
// service of Type=notify.
#pragma once

#include <string_view>

#include "quellin-core/result.h"
#include "quellin-platform/io_error.h"

namespace quellin {

// Whether systemd started this process as a notify service: it then gives
// the socket to report to in NOTIFY_SOCKET.
bool started_by_service_manager();

// Sends one state report, such as "READY=1" or "STOPPING=1". Fails when the
// report cannot be sent or there is nobody to send it to.
Result<void, IoError> notify_service_manager(std::string_view state);

}  // namespace quellin
