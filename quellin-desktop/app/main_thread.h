// The thread that runs the window and tray loop, as the code without a
// display sees it. GTK objects (the tray's quit item) may only be touched
// there; the shell gives its loop to the rest of the program through this.
#pragma once

#include <functional>

namespace quellin::desktop {

class MainThread {
 public:
  virtual ~MainThread() = default;

  // True when work must run at once on the calling thread instead of being
  // queued: the caller is the loop's own thread (queueing and then waiting
  // there would wait for ever), or the loop has ended (nothing would run
  // queued work any more).
  virtual bool run_inline_here() const = 0;

  // Queues `work` to run on the loop's thread. Safe from any thread; work
  // queued after the loop ended never runs.
  virtual void post(std::function<void()> work) = 0;
};

}  // namespace quellin::desktop
