// Writing to the extension.
#pragma once

#include <string_view>

namespace quellin::native_host {

// Writes `body` as one frame to standard output, unbuffered, so the message
// leaves the process at once. When that fails (the browser has closed the
// port), the process ends at once with exit code 0: nobody is left to tell.
void send_message(std::string_view body);

}  // namespace quellin::native_host
