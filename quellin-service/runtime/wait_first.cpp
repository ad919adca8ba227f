#include "quellin-service/runtime/wait_first.h"

#include <random>
#include <vector>

namespace quellin {
namespace {

// Attaches the wakeup to every notification for as long as the wait lasts.
class Attachment {
 public:
  Attachment(std::initializer_list<Notify*> notifications, Wakeup& wakeup)
      : notifications_(notifications), wakeup_(wakeup) {
    for (Notify* notify : notifications_) notify->attach(wakeup_);
  }
  ~Attachment() {
    for (Notify* notify : notifications_) notify->detach(wakeup_);
  }
  Attachment(const Attachment&) = delete;
  Attachment& operator=(const Attachment&) = delete;

 private:
  std::vector<Notify*> notifications_;
  Wakeup& wakeup_;
};

}  // namespace

WaitTools system_wait_tools() {
  return WaitTools{
      [] { return std::chrono::steady_clock::now(); },
      [](Wakeup& wakeup, SteadyTime deadline) { wakeup.wait_until(deadline); },
      [](std::size_t n) {
        thread_local std::minstd_rand generator{std::random_device{}()};
        return std::uniform_int_distribution<std::size_t>(0, n - 1)(generator);
      },
  };
}

std::size_t wait_first(std::chrono::milliseconds timer, std::initializer_list<Notify*> notifications,
                       const WaitTools& tools) {
  Wakeup wakeup;
  Attachment attachment(notifications, wakeup);
  const std::vector<Notify*> sources(notifications);
  const std::size_t count = sources.size() + 1;
  const SteadyTime deadline = tools.now() + timer;
  for (;;) {
    // A signal that arrives after its source was looked at rings the
    // wakeup, so the pause below returns at once and the next round sees it.
    const std::size_t start = tools.random(count);
    for (std::size_t step = 0; step < count; ++step) {
      const std::size_t source = (start + step) % count;
      if (source == 0) {
        if (tools.now() >= deadline) return 0;
      } else if (sources[source - 1]->try_take()) {
        return source;
      }
    }
    tools.pause(wakeup, deadline);
  }
}

}  // namespace quellin
