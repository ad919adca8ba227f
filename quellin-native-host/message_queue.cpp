#include "quellin-native-host/message_queue.h"

namespace quellin::native_host {

bool MessageProducer::push(json::Value message, std::size_t size) {
  std::unique_lock held(state_->lock);
  state_->taken.wait(held, [&] {
    return state_->consumer_gone || state_->messages.empty() || state_->bytes + size <= state_->limit;
  });
  if (state_->consumer_gone) return false;
  state_->messages.push_back({std::move(message), size});
  state_->bytes += size;
  return true;
}

void MessageProducer::close() {
  const std::shared_ptr<detail::QueueState> state = std::move(state_);
  if (!state) return;  // moved from, or closed before
  std::lock_guard held(state->lock);
  state->producer_gone = true;
}

MessageConsumer::~MessageConsumer() {
  if (!state_) return;  // moved from
  {
    std::lock_guard held(state_->lock);
    state_->consumer_gone = true;
    state_->messages.clear();
    state_->bytes = 0;
  }
  state_->taken.notify_all();
}

std::optional<json::Value> MessageConsumer::take() {
  std::optional<json::Value> message;
  {
    std::lock_guard held(state_->lock);
    if (state_->messages.empty()) return std::nullopt;
    detail::Queued& oldest = state_->messages.front();
    message = std::move(oldest.message);
    state_->bytes -= oldest.size;
    state_->messages.pop_front();
  }
  state_->taken.notify_all();
  return message;
}

bool MessageConsumer::closed() {
  std::lock_guard held(state_->lock);
  return state_->producer_gone && state_->messages.empty();
}

std::pair<MessageProducer, MessageConsumer> make_message_queue(std::size_t limit) {
  auto state = std::make_shared<detail::QueueState>();
  state->limit = limit;
  return {MessageProducer(state), MessageConsumer(state)};
}

}  // namespace quellin::native_host
