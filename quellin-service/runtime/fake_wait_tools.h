// Time and chance for tests of waits: time moves only when a wait pauses,
// and then jumps to the timer's end, unless frozen, when the pause sleeps
// until a notification rings. The rotation always starts at `start`.
#pragma once

#include <chrono>
#include <cstddef>
#include <vector>

#include "quellin-service/runtime/wait_first.h"

namespace quellin::testing {

struct FakeWaitTools {
  SteadyTime now{std::chrono::hours(1000)};
  bool frozen = false;
  std::size_t start = 0;
  std::vector<std::size_t> random_ranges;
  std::vector<SteadyTime> pause_deadlines;

  WaitTools tools() {
    return WaitTools{
        [this] { return now; },
        [this](Wakeup& wakeup, SteadyTime deadline) {
          pause_deadlines.push_back(deadline);
          if (frozen) {
            wakeup.wait();
          } else {
            now = deadline;
          }
        },
        [this](std::size_t n) {
          random_ranges.push_back(n);
          return start;
        },
    };
  }
};

}  // namespace quellin::testing
