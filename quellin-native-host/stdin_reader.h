// The reader thread's body: standard input turned into queued messages.
#pragma once

#include "quellin-native-host/frames.h"
#include "quellin-native-host/message_queue.h"

namespace quellin::native_host {

// Queues every message that `source` carries (read_frames) and, once the
// reading has stopped for whatever reason, closes the queue: the producer
// is released when this returns.
void stdin_reader(ByteSource& source, MessageProducer producer);

// The program's standard input as a ByteSource.
class StandardInput : public ByteSource {
 public:
  Result<std::size_t, IoError> read(char* buffer, std::size_t size) override;
};

}  // namespace quellin::native_host
