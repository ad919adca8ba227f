// The tray's quit item, whose text tells whether an update waits to be
// installed. The shell makes it; the update state changes its text
// (kQuitText or kQuitAndUpdateText of shell/tray_menu.h).
#pragma once

#include <string_view>

namespace quellin::desktop {

class QuitItem {
 public:
  virtual ~QuitItem() = default;
  // Called on the loop's thread only (MainThread).
  virtual void set_text(std::string_view text) = 0;
};

}  // namespace quellin::desktop
