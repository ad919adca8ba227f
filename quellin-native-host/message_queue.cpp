#include "quellin-native-host/message_queue.h"

namespace quellin::native_host {

bool MessageProducer::push(json::Value message) {
  std::lock_guard held(state_->lock);
  if (state_->consumer_gone) return false;
  state_->messages.push_back(std::move(message));
  return true;
}

MessageConsumer::~MessageConsumer() {
  if (!state_) return;  // moved from
  std::lock_guard held(state_->lock);
  state_->consumer_gone = true;
  state_->messages.clear();
}

std::optional<json::Value> MessageConsumer::take() {
  std::lock_guard held(state_->lock);
  if (state_->messages.empty()) return std::nullopt;
  json::Value message = std::move(state_->messages.front());
  state_->messages.pop_front();
  return message;
}

std::pair<MessageProducer, MessageConsumer> make_message_queue() {
  auto state = std::make_shared<detail::QueueState>();
  return {MessageProducer(state), MessageConsumer(state)};
}

}  // namespace quellin::native_host
