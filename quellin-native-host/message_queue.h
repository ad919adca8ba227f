// The one thing the input reader and the bridge loop share: a first-in
// first-out queue of messages with one producer and one consumer. It is
// bounded by the size of the frames it holds: a push waits while the queue
// is full, so a browser that sends faster than the service takes reports is
// held back in its own pipe instead of growing the bridge's memory. A queue
// holds one message of any size when it is otherwise empty. Its end is out
// of band: the producer closes it, and no message can stand for that.
#pragma once

#include <condition_variable>
#include <cstddef>
#include <deque>
#include <memory>
#include <mutex>
#include <optional>
#include <utility>

#include "quellin-core/json/value.h"

namespace quellin::native_host {

// What the queue holds at most, counted in the bytes of the frames its
// messages came in: the size of the largest incoming frame.
inline constexpr std::size_t kQueuedBytesLimit = 1'000'000;

namespace detail {
struct Queued {
  json::Value message;
  std::size_t size;
};
struct QueueState {
  std::mutex lock;
  std::condition_variable taken;
  std::deque<Queued> messages;
  std::size_t bytes = 0;
  std::size_t limit = kQueuedBytesLimit;
  bool consumer_gone = false;
  bool producer_gone = false;
};
}  // namespace detail

class MessageProducer {
 public:
  explicit MessageProducer(std::shared_ptr<detail::QueueState> state) : state_(std::move(state)) {}
  MessageProducer(MessageProducer&&) = default;
  MessageProducer& operator=(MessageProducer&&) = delete;
  // Closes the queue.
  ~MessageProducer() { close(); }
  // Queues `message`, which came in a frame of `size` bytes, once there is
  // room for it. False, and the message dropped, once the consumer is gone.
  bool push(json::Value message, std::size_t size);
  // No message follows: once the queue is empty the consumer sees it closed.
  void close();

 private:
  std::shared_ptr<detail::QueueState> state_;
};

class MessageConsumer {
 public:
  explicit MessageConsumer(std::shared_ptr<detail::QueueState> state) : state_(std::move(state)) {}
  MessageConsumer(MessageConsumer&&) = default;
  MessageConsumer& operator=(MessageConsumer&&) = default;
  ~MessageConsumer();
  // The oldest message, or nothing when none waits.
  std::optional<json::Value> take();
  // Whether the producer has closed the queue and nothing is left in it.
  bool closed();

 private:
  std::shared_ptr<detail::QueueState> state_;
};

// A queue that holds at most `limit` bytes of frames (and one message of
// any size when empty).
std::pair<MessageProducer, MessageConsumer> make_message_queue(std::size_t limit = kQueuedBytesLimit);

}  // namespace quellin::native_host
