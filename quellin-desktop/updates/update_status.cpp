#include "quellin-desktop/updates/update_status.h"

namespace quellin::desktop {

std::string_view update_state_word(UpdateState state) {
  switch (state) {
    case UpdateState::Idle: return "idle";
    case UpdateState::Checking: return "checking";
    case UpdateState::Downloading: return "downloading";
    case UpdateState::Ready: return "ready";
    case UpdateState::Installing: return "installing";
    case UpdateState::UpToDate: return "up_to_date";
    case UpdateState::Failed: return "failed";
  }
  return "idle";
}

}  // namespace quellin::desktop
