// Waiting for the first of a fresh timer and several notifications, as the
// run loop (5-second timer, reevaluate, stop) and the sync loop (60-second
// timer, sync now) do. When several are ready at once, none is favoured:
// every look at the sources goes round them starting at a random one.
#pragma once

#include <chrono>
#include <cstddef>
#include <functional>
#include <initializer_list>

#include "quellin-service/runtime/notify.h"

namespace quellin {

using SteadyTime = std::chrono::steady_clock::time_point;

// Time and chance as a wait sees them; tests replace them to run waits
// without waiting and to fix the order in which sources are looked at.
struct WaitTools {
  // The clock the timer runs on.
  std::function<SteadyTime()> now;
  // Sleeps until `wakeup` rings or `deadline` (by `now`) has passed. May
  // return early; the wait looks again and sleeps again.
  std::function<void(Wakeup& wakeup, SteadyTime deadline)> pause;
  // A uniformly random whole number from 0 to n - 1.
  std::function<std::size_t(std::size_t n)> random;
};

// The steady clock, a real sleep and a pseudo-random generator.
WaitTools system_wait_tools();

// Starts a timer of `timer` and waits until it has run out or one of the
// notifications is signalled. Returns which source ended the wait: 0 for the
// timer, i for the i-th notification (counting from 1), whose permit it has
// taken. Permits of the others stay stored. The sources are looked at in
// the cyclic order timer, first notification, second, ...
std::size_t wait_first(std::chrono::milliseconds timer, std::initializer_list<Notify*> notifications,
                       const WaitTools& tools);

}  // namespace quellin
