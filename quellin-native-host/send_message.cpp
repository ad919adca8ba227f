#include "quellin-native-host/send_message.h"

#include "quellin-native-host/frames.h"
#include "quellin-platform/standard_streams.h"

namespace quellin::native_host {

void send_message(std::string_view body) {
  if (!write_standard_output(frame_bytes(body))) end_process_now(0);
}

}  // namespace quellin::native_host
