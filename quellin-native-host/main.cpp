// quellin_native_host: the browser starts it for the extension and talks to
// it over standard input and output in native-messaging frames. It takes no
// arguments (whatever the browser passes is ignored) and keeps no log.
#include <cstdio>
#include <system_error>
#include <thread>
#include <utility>

#include "quellin-native-host/bridge_loop.h"
#include "quellin-native-host/send_message.h"
#include "quellin-native-host/stdin_reader.h"
#include "quellin-platform/service_socket.h"
#include "quellin-platform/standard_streams.h"

using namespace quellin;
using namespace quellin::native_host;

int main() {
  // A browser that closes the port makes the next write fail; that failure
  // ends the program with 0, which a SIGPIPE would pre-empt.
  ignore_broken_pipe_signal();

  auto [producer, consumer] = make_message_queue();
  try {
    // Left to itself: it ends on its own once the input ends.
    std::thread([producer = std::move(producer)]() mutable {
      StandardInput input;
      stdin_reader(input, std::move(producer));
    }).detach();
  } catch (const std::system_error& error) {
    std::fprintf(stderr, "cannot start the input reader: %s\n", error.what());
    return 101;
  }

  const auto socket = service_socket_path();
  BridgePorts ports{
      [&socket](std::string_view method, const json::Value& params) { return call_service(socket, method, params); },
      send_message,
      [](std::chrono::milliseconds pause) { std::this_thread::sleep_for(pause); },
  };
  bridge_loop(consumer, ports);
  return 0;
}
