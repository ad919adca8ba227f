#include "quellin-native-host/stdin_reader.h"

#include "quellin-platform/standard_streams.h"

namespace quellin::native_host {

void stdin_reader(ByteSource& source, MessageProducer producer) {
  read_frames(source,
              [&](json::Value message, std::size_t size) { return producer.push(std::move(message), size); });
  producer.close();
}

Result<std::size_t, IoError> StandardInput::read(char* buffer, std::size_t size) {
  return read_standard_input(buffer, size);
}

}  // namespace quellin::native_host
