// The one thing the input reader and the bridge loop share: an unbounded
// first-in first-out queue of messages with one producer and one consumer.
// Pushing never waits, so the reader never waits for the loop.
#pragma once

#include <deque>
#include <memory>
#include <mutex>
#include <optional>
#include <utility>

#include "quellin-core/json/value.h"

namespace quellin::native_host {

namespace detail {
struct QueueState {
  std::mutex lock;
  std::deque<json::Value> messages;
  bool consumer_gone = false;
};
}  // namespace detail

class MessageProducer {
 public:
  explicit MessageProducer(std::shared_ptr<detail::QueueState> state) : state_(std::move(state)) {}
  // False, and the message dropped, once the consumer is gone.
  bool push(json::Value message);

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

 private:
  std::shared_ptr<detail::QueueState> state_;
};

std::pair<MessageProducer, MessageConsumer> make_message_queue();

}  // namespace quellin::native_host
